// "Default.INI" on disk and the program's variables: the file read at the start and
// written at the close, by the start folder's bytes, never waiting on what is not a file.

#include "app/SettingsFile.h"

#include "app/SignalClose.h"
#include "platform/FileReplace.h"
#include "app/frmMensaje.h"
#include "setup/E2Prom.h"
#include "link/PortList.h"
#include "mainwindow/frmMain.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kFileName = "Default.INI";

int listCount(const frmMain& w, const char* name, int otherwise)
{
    const VbComboBox* list = w.control<VbComboBox>(name);
    return list ? list->count() : otherwise;
}

template <typename T>
T fitTo(long long v)
{
    return static_cast<T>(std::clamp<long long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

QString withSlash(const QString& folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

QString systemError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The start folder, by what it is rather than by its name: a name that is not valid
// UTF-8 does not survive the trip through a QString.
struct Carpeta {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
};
Carpeta g_startFolder;

Carpeta currentFolder()
{
    struct stat st{};
    Carpeta c;
    if (::stat(".", &st) == 0) {
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        c.known = true;
    }
    return c;
}

// The file by its name in the current folder while that is still the start folder.
QString settingsPath() { return QFile::decodeName(Ruta_Carpeta_Inicio(QByteArray(kFileName))); }

// The file a link of that name leads to, as the writer writes it; the path itself when it is none.
QByteArray iniFollow(const QByteArray& path)
{
    QByteArray target = path;
    for (int depth = 0; depth < 40; ++depth) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(target.constData(), buf, sizeof buf - 1);
        if (n < 0)
            break;
        const QByteArray to(buf, n);
        const qsizetype slash = target.lastIndexOf('/');
        target = to.startsWith('/') || slash < 0 ? to : target.left(slash + 1) + to;
    }
    return target;
}

// A regular file the user cannot write, or made read-only (root writes every file, so the
// mode is what tells): it is the user's to keep.
bool iniReadOnly(const struct stat& st, const QByteArray& target)
{
    return S_ISREG(st.st_mode) &&
           ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0);
}

QString iniShown(const QByteArray& path)
{
    return path.startsWith('/') ? QFile::decodeName(path) : withSlash(Ruta_Inicio) + QFile::decodeName(path);
}

bool iniSameBytes(const QByteArray& path, const QByteArray& bytes)
{
    const FicheroLeido f = Lee_Fichero_Configuracion(path);
    return f.read && f.bytes == bytes;
}

// The regular file behind path, renamed to the first free backup name next to it:
// "<name>.bak", then "<name>.2.bak", "<name>.3.bak", ... An older backup is never replaced,
// but by the same bytes.
struct Apartado {
    bool kept = false;         // nothing of it is left to lose in its place (kept, or no file there)
    bool readOnly = false;     // a file the user cannot write: left in its place
    QByteArray bak;            // where its bytes now are, "" when nothing was moved
    QString problem;
};
Apartado iniKeepAside(const QByteArray& path, const QByteArray* bytes)
{
    Apartado a;
    const QByteArray target = iniFollow(path);
    struct stat st{};
    if (::stat(target.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        a.kept = true;   // no bytes of a file there to keep
        return a;
    }
    if (iniReadOnly(st, target)) {
        a.readOnly = true;
        a.problem = QStringLiteral("read-only");
        return a;
    }
    for (int n = 1; n <= 999; ++n) {
        const QByteArray name = n == 1 ? target + ".bak" : target + '.' + QByteArray::number(n) + ".bak";
        if (renameNoReplace(target, name)) {
            a.kept = true;
            a.bak = name;
            return a;
        }
        if (errno != EEXIST) {
            a.problem = systemError(errno);
            return a;
        }
        struct stat old{};
        if (bytes && ::lstat(name.constData(), &old) == 0 && S_ISREG(old.st_mode) && old.st_size == bytes->size() &&
            iniSameBytes(name, *bytes) && ::rename(target.constData(), name.constData()) == 0) {
            a.kept = true;
            a.bak = name;
            return a;
        }
    }
    a.problem = QStringLiteral("no free backup name");
    return a;
}

// Written aside and renamed over the file: an interrupted close leaves the old file whole.
// A link is written through, to the regular file it names (or a new one where it points);
// a link to anything else is not. A file the user made read-only is not replaced. The file
// keeps its permissions. Works on the path's bytes, which need not be valid UTF-8.
QString escribeAtomico(const QByteArray& path, const QByteArray& bytes)
{
    const QByteArray target = iniFollow(path);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st{};
    if (::stat(target.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return systemError(EISDIR);
        // A name of the folder's own (a FIFO, say) is only a name: the file takes its place.
        if (!S_ISREG(st.st_mode) && target != path)
            return QStringLiteral("a link to what is not a regular file; it was not replaced");
        if (iniReadOnly(st, target))
            return QStringLiteral("read-only; it was not replaced");
        if (S_ISREG(st.st_mode))
            mode = st.st_mode & 07777;
    }
    QByteArray aside;
    const int fd = openAside(target, aside, 0600);
    if (fd < 0)
        return systemError(errno);
    const int e = replaceWithAside(fd, aside, target, bytes, ::fchmod(fd, mode) == 0 ? 0 : errno);
    return e ? systemError(e) : QString();
}

constexpr const char* kCabecera = "DUNAVELT REMOTE CONTROL v";

// Asides that a run killed before their rename left: of the settings file, here and next
// to the file a link names, and of the program's other files here. Each is told.
void iniRemoveStale(frmMain& w)
{
    const QByteArray base(kFileName);
    QList<QByteArray> removed;
    for (const QByteArray& n : removeStaleAsides(QByteArray("."), [&base](const QByteArray& b) -> std::optional<QByteArray> {
             if (b == base)
                 return QByteArray(kCabecera);
             return Cabecera_Fichero_Propio(b);
         }))
        removed << n;
    const QByteArray target = iniFollow(base);
    const qsizetype slash = target.lastIndexOf('/');
    if (target != base && slash >= 0) {
        const QByteArray folder = slash == 0 ? QByteArray("/") : target.left(slash);
        for (const QByteArray& n : removeStaleAsides(folder, target.mid(slash + 1), kCabecera))
            removed << folder + '/' + n;
    }
    for (const QByteArray& n : removed) {
        const QString shown = iniShown(n);
        const QString line = QStringLiteral("Removed ") + shown +
                             QStringLiteral(": a file of the program's own, left unfinished by a run that was killed.");
        w.traceAdd(line);
        std::fprintf(stderr, "DUNAVELT: %s\n", line.toLocal8Bit().constData());
    }
}

} // namespace

QByteArray Ruta_Carpeta_Inicio(const QByteArray& name)
{
    if (Ruta_Inicio.isEmpty())
        return name;
    const Carpeta now = currentFolder();
    if (g_startFolder.known && now.known && now.dev == g_startFolder.dev && now.ino == g_startFolder.ino)
        return name;
    return QFile::encodeName(withSlash(Ruta_Inicio)) + name;
}

FicheroLeido Lee_Fichero_Configuracion(const QByteArray& localPath)
{
    FicheroLeido f;
    // Non-blocking: opening a FIFO must not wait for a writer.
    const int fd = ::open(localPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        struct stat st{};
        f.exists = e != ENOENT || ::lstat(localPath.constData(), &st) == 0;
        if (f.exists)
            f.problem = systemError(e);
        return f;
    }
    f.exists = true;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        f.problem = QStringLiteral("not a regular file");
    } else if (st.st_size > kMaxFicheroConfiguracion) {
        f.problem = QStringLiteral("%1 bytes, too large for a settings file").arg(st.st_size);
    } else {
        // The size is checked again while reading: the file may grow meanwhile.
        QByteArray data(static_cast<qsizetype>(kMaxFicheroConfiguracion + 1), Qt::Uninitialized);
        qsizetype got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                f.problem = systemError(errno);
                break;
            }
            if (n == 0)
                break;
            got += n;
            if (got > kMaxFicheroConfiguracion) {
                f.problem = QStringLiteral("too large for a settings file");
                break;
            }
        }
        if (f.problem.isEmpty()) {
            data.truncate(got);
            f.bytes = data;
            f.read = true;
        }
    }
    ::close(fd);
    return f;
}

void Cargar_Configuracion(frmMain& w)
{
    // What a missing key leaves in force: the table's defaults, the offsets' start values.
    Configuracion c;
    c.NoScanPort = NoScanPort;
    for (size_t i = 1; i < c.FocusOffset.size(); ++i)
        c.FocusOffset[i] = FocusOffset[i];
    for (int n = 1; n <= 5; ++n)
        c.Nombres[static_cast<size_t>(n - 1)] = QStringLiteral("Eyepiece-") + QString::number(n);

    Ruta_Inicio = QDir::currentPath();
    Ruta_INI = withSlash(Ruta_Inicio);
    g_startFolder = currentFolder();
    ListasConfiguracion lists;
    lists.motorTypes = listCount(w, "cboMotorType", lists.motorTypes);
    lists.wirings[0] = listCount(w, "cboWiring_0", lists.wirings[0]);
    lists.wirings[1] = listCount(w, "cboWiring_1", lists.wirings[1]);
    lists.focRevers = listCount(w, "cboFocRevers", lists.focRevers);
    lists.resetPos = listCount(w, "cboResetPos", lists.resetPos);

    iniRemoveStale(w);
    ResultadoLectura r;
    const FicheroLeido file = Lee_Fichero_Configuracion(QByteArray(kFileName));
    if (file.read)
        r = Lee_Configuracion(file.bytes, c, lists);
    if (!r.complete)
        Ruta_INI = Ruta_Inicio;
    Configuracion_Incompleta = false;
    Aviso_Configuracion.clear();
    if (file.exists && !(r.complete && r.clean)) {
        // Told now, kept aside now: the user learns where the bytes are, and the close's
        // file cannot take their place.
        const QString shown = withSlash(Ruta_Inicio) + QLatin1String(kFileName);
        QString why, what;
        if (!file.read) {
            why = file.problem;
            what = QStringLiteral("The settings file was not used");
        } else if (!r.complete) {
            why = QStringLiteral("line %1 holds a value that cannot be read").arg(r.failedLine);
            what = QStringLiteral("The settings file was not read whole");
        } else {
            why = QStringLiteral("not text of this program's own: another encoding, or bytes that are no text");
            what = r.keys > 0 ? QStringLiteral("The settings file was not read cleanly")
                              : QStringLiteral("The settings file was not used");
        }
        QString kept;
        const Apartado a = iniKeepAside(QByteArray(kFileName), file.read ? &file.bytes : nullptr);
        if (a.kept && !a.bak.isEmpty())
            kept = QStringLiteral("Its bytes are kept in ") + iniShown(a.bak) + u'.';
        else if (a.kept)
            kept = QStringLiteral("It is not a regular file: it holds no bytes to keep.");
        else if (a.readOnly)
            kept = QStringLiteral("It is read-only: it stays as it is, and the settings are not saved over it.");
        else
            kept = QStringLiteral("It could not be kept aside (") + a.problem +
                   QStringLiteral("): it stays as it is, and the settings are not saved over it.");
        Configuracion_Incompleta = !a.kept;
        const QString defaults =
            r.complete && r.keys > 0
                ? QStringLiteral("What could be read of it is used; the rest starts from the defaults.")
            : !file.read || r.failedLine <= 1
                ? QStringLiteral("The settings start from their defaults.")
                : QStringLiteral("The settings from that line on start from their defaults.");
        Aviso_Configuracion = what + QStringLiteral(":") + kCrLf + shown + kCrLf + u'(' + why + QStringLiteral(").") +
                              kCrLf + defaults + kCrLf + kept;
        const QString line = what + u' ' + shown + QStringLiteral(" (") + why + QStringLiteral("). ") + defaults +
                             u' ' + kept;
        w.traceAdd(QStringLiteral(">>ERR.INI ") + line);
        std::fprintf(stderr, "DUNAVELT: %s\n", line.toLocal8Bit().constData());
    }

    Puerto_INI = c.COM;
    Setup = c.Setup ? 1 : 0;
    Auto = true;
    w.ampliado.chkRevers->setValue(c.Rvs);
    Estado_Wheel.Estado_Led = c.Led;
    Orienta = c.Orienta ? 1 : 0;
    Posicion_Ventana = {c.Posicion_Ventana[0], c.Posicion_Ventana[1], c.Posicion_Ventana[2], c.Posicion_Ventana[3]};
    if (c.windowLeft || c.windowTop)
        w.Coloca_Ventana(c.windowLeft.value_or(w.Posicion_Guardar().x()), c.windowTop.value_or(w.Posicion_Guardar().y()));
    for (size_t i = 0; i < 5; ++i) {
        w.ampliado.tbNombre[i]->setText(c.Nombres[i]);
        Posicion_Habilitada[i] = c.Habilitada[i];
    }
    eF = c.eF;
    Exponente_Paso = eF;
    Speed = c.Speed;
    for (size_t i = 1; i < c.FocusOffset.size(); ++i)
        FocusOffset[i] = c.FocusOffset[i];
    w.miniControl = c.miniControl;
    if (VbCheckBox* mini = w.control<VbCheckBox>("chkMiniControl"))
        mini->setValue(c.miniControl);
    BloqueFocuser& s = FocuserSettings;
    s.Backlash = c.Backlash;
    s.Inertia = c.Inertia;
    s.InertiaFromSteps = c.InertiaFromSteps;
    s.MinSpeed = c.MinSpeed;
    s.MaxSpeed = c.MaxSpeed;
    s.MotorType = c.MotorType;
    s.Wiring = c.Wiring;
    s.FocRevers = c.FocRevers;
    s.PowerMoving = c.PowerMoving;
    s.PowerStopped = c.PowerStopped;
    s.MaxPosition = c.MaxPosition;
    ResetPos = c.ResetPos;
    s.MirrorLock = c.MirrorLock;
    NoScanPort = c.NoScanPort;
    if (r.motorTypeLines > 0)
        w.Carga_cboWiring();
}

void Guardar_Configuracion(frmMain& w)
{
    // A window closed before it read the file has nothing of the user's to write.
    if (Configuracion_Guardada || Ruta_Inicio.isEmpty())
        return;
    Configuracion_Guardada = true;
    const QString folder = withSlash(Ruta_Inicio.isEmpty() ? QDir::currentPath() : Ruta_Inicio);

    const QPoint at = w.Posicion_Guardar();
    const size_t slot = Orienta ? 0 : 2;
    Posicion_Ventana[slot] = at.x();
    Posicion_Ventana[slot + 1] = at.y();

    Configuracion c;
    const VbComboBox* ports = w.ampliado.cboCOM;
    const int selected = ports->listIndex();
    // Closed while the port list is being filled: the saved port stays saved.
    Puerto_COM = selected < 0 ? Puerto_INI : Puerto_De_Entrada(ports->itemText(selected));
    c.COM = Puerto_COM;
    c.Setup = Setup != 0;
    c.Auto = Auto;
    c.Rvs = w.ampliado.chkRevers->value();
    c.Led = w.ampliado.chkLight->value();
    c.Orienta = Orienta != 0;
    for (size_t i = 0; i < 4; ++i)
        c.Posicion_Ventana[i] = fitTo<int32_t>(Posicion_Ventana[i]);
    for (size_t i = 0; i < 5; ++i) {
        c.Nombres[i] = w.ampliado.tbNombre[i]->text();
        c.Habilitada[i] = Posicion_Habilitada[i];
    }
    c.eF = fitTo<int32_t>(eF);
    c.Speed = fitTo<int16_t>(Speed);
    for (size_t i = 1; i < c.FocusOffset.size(); ++i)
        c.FocusOffset[i] = FocusOffset[i];
    const VbCheckBox* mini = w.control<VbCheckBox>("chkMiniControl");
    c.miniControl = mini ? mini->value() : w.miniControl;
    const BloqueFocuser& s = FocuserSettings;
    c.Backlash = fitTo<int16_t>(s.Backlash);
    c.Inertia = fitTo<int16_t>(s.Inertia);
    c.InertiaFromSteps = fitTo<int16_t>(s.InertiaFromSteps);
    c.MinSpeed = fitTo<int16_t>(s.MinSpeed);
    c.MaxSpeed = fitTo<int16_t>(s.MaxSpeed);
    c.MotorType = fitTo<int32_t>(s.MotorType);
    c.Wiring = fitTo<int32_t>(s.Wiring);
    c.FocRevers = fitTo<int16_t>(s.FocRevers);
    c.PowerMoving = fitTo<int16_t>(s.PowerMoving);
    c.PowerStopped = fitTo<int16_t>(s.PowerStopped);
    c.MaxPosition = fitTo<int32_t>(s.MaxPosition);
    c.ResetPos = fitTo<int16_t>(ResetPos);
    const VbCheckBox* mirror = w.control<VbCheckBox>("chkSCTMirrorLock");
    c.MirrorLock = mirror ? mirror->value() : s.MirrorLock;
    c.NoScanPort = NoScanPort;

    Error_Guardado.clear();
    const QString path = settingsPath();
    const QString shown = folder + QLatin1String(kFileName);
    if (Configuracion_Incompleta) {
        // The file the start could not keep aside: kept now, or left as it is.
        const Apartado a = iniKeepAside(QFile::encodeName(path), nullptr);
        if (!a.kept) {
            Error_Guardado = shown + QStringLiteral(": ") +
                             (a.readOnly ? QStringLiteral("read-only; it was not replaced")
                                         : QStringLiteral("it could not be kept aside (") + a.problem +
                                               QStringLiteral("); it was not replaced"));
            w.traceAdd(QStringLiteral(">>ERR.INI ") + Error_Guardado);
            return;
        }
        Configuracion_Incompleta = false;
    }
    const QString error = escribeAtomico(QFile::encodeName(path), Escribe_Configuracion(c, Version_Programa));
    if (!error.isEmpty()) {
        Error_Guardado = shown + QStringLiteral(": ") + error;
        w.traceAdd(QStringLiteral(">>ERR.INI ") + Error_Guardado);
    }
}

void Avisa_Configuracion()
{
    if (Aviso_Configuracion.isEmpty() || Saliendo || Cierre_Por_Senal || frmMensaje::loaded())
        return;
    const QString text = Aviso_Configuracion;
    Aviso_Configuracion.clear();
    Prepara_Mensaje(text + kCrLf, 184, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}

void Avisa_Error_Guardado()
{
    if (Error_Guardado.isEmpty())
        return;
    const QString error = Error_Guardado;
    Error_Guardado.clear();
    std::fprintf(stderr, "DUNAVELT: the settings were not saved: %s\n", qPrintable(error));
    if (Cierre_Por_Senal)
        return;
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(QStringLiteral("The settings could not be saved.") + kCrLf + kCrLf + error + kCrLf, 184, 0, true,
                    QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}
