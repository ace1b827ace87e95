#include "app/SettingsFile.h"

#include "platform/VbNumber.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the five unassigned ones.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
};

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s)
{
    int b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// A decimal number and nothing else but blanks around it.
std::optional<double> strictNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = trimBlanks(text);
    if (!re.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

template <typename T>
std::optional<T> roundInto(double v)
{
    const double r = roundHalfEven(v);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(r);
}

template <typename T>
std::optional<T> integer(const QString& text)
{
    const auto v = strictNumber(text);
    return v ? roundInto<T>(*v) : std::nullopt;
}

std::optional<bool> trueFalse(const QString& text)
{
    const QString t = trimBlanks(text);
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const auto v = strictNumber(t);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

std::optional<int> flag(const QString& text)
{
    const auto v = strictNumber(text);
    if (!v)
        return std::nullopt;
    return *v == 1 ? 1 : 0;
}

// The number at the start of the text; 0 when there is none.
template <typename T>
std::optional<T> lenient(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[ \\t]*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = re.match(text);
    double v = 0;
    if (m.hasMatch()) {
        bool ok = false;
        v = m.captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
    }
    return roundInto<T>(v);
}

template <typename T>
T clampTo(T v, int last)
{
    if (v > last)
        v = static_cast<T>(last);
    if (v < 0)
        v = 0;
    return v;
}

// One line of the file applied to c; false for a bad value.
bool applyLine(const QString& key, const QString& value, Configuracion& c, const ListasConfiguracion& lists,
               ResultadoLectura& r)
{
    auto set16 = [&value](int16_t& target) {
        const auto v = integer<int16_t>(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto set32 = [&value](int32_t& target) {
        const auto v = integer<int32_t>(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto setBool = [&value](bool& target) {
        const auto v = trueFalse(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto setFlag = [&value](int& target) {
        const auto v = flag(value);
        if (v)
            target = *v;
        return v.has_value();
    };
    auto edge = [&](int slot, bool vertical) {
        if (!set32(c.Posicion_Ventana[static_cast<size_t>(slot)]))
            return false;
        if (c.Orienta == vertical) {
            const int32_t e = std::max<int32_t>(c.Posicion_Ventana[static_cast<size_t>(slot)], 0);
            (slot % 2 == 0 ? c.windowLeft : c.windowTop) = e;
        }
        return true;
    };

    if (key == QLatin1String("COM"))
        return set16(c.COM);
    if (key == QLatin1String("Setup"))
        return setBool(c.Setup);
    if (key == QLatin1String("Auto"))
        return true;   // every start is automatic
    if (key == QLatin1String("Rvs"))
        return setFlag(c.Rvs);
    if (key == QLatin1String("Led"))
        return setFlag(c.Led);
    if (key == QLatin1String("Orienta"))
        return setBool(c.Orienta);
    if (key == QLatin1String("SVL"))
        return edge(0, true);
    if (key == QLatin1String("SVT"))
        return edge(1, true);
    if (key == QLatin1String("SHL"))
        return edge(2, false);
    if (key == QLatin1String("SHT"))
        return edge(3, false);
    for (int n = 1; n <= 5; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        if (key == QStringLiteral("F%1").arg(n)) {
            c.Nombres[i] = trimBlanks(value);
            return true;
        }
        if (key == QStringLiteral("E%1").arg(n))
            return setBool(c.Habilitada[i]);
        const struct { const char* prefix; int base; } offsets[] = {{"FON", 0}, {"FOF", 5}, {"FOVF", 10}};
        for (const auto& o : offsets)
            if (key == QLatin1String(o.prefix) + QString::number(n)) {
                c.FocusOffset[static_cast<size_t>(o.base + n)] = trimBlanks(value);
                return true;
            }
    }
    if (key == QLatin1String("eF")) {
        if (!set32(c.eF))
            return false;
        c.eF = clampTo(c.eF, 4);
        return true;
    }
    if (key == QLatin1String("Speed")) {
        const auto v = lenient<int16_t>(value);
        if (!v)
            return false;
        c.Speed = clampTo(*v, 3);
        return true;
    }
    if (key == QLatin1String("miniControl"))
        return setFlag(c.miniControl);
    if (key == QLatin1String("Backlash"))
        return set16(c.Backlash);
    if (key == QLatin1String("Inertia"))
        return set16(c.Inertia);
    if (key == QLatin1String("InertiaFromSteps"))
        return set16(c.InertiaFromSteps);
    if (key == QLatin1String("MinSpeed"))
        return set16(c.MinSpeed);
    if (key == QLatin1String("MaxSpeed"))
        return set16(c.MaxSpeed);
    if (key == QLatin1String("MotorType")) {
        const auto v = lenient<int32_t>(value);
        if (!v)
            return false;
        c.MotorType = clampTo(*v, lists.motorTypes - 1);
        ++r.motorTypeLines;
        return true;
    }
    if (key == QLatin1String("Wiring")) {
        if (!set32(c.Wiring))
            return false;
        if (c.MotorType == 0 || c.MotorType == 1)
            c.Wiring = clampTo(c.Wiring, lists.wirings[static_cast<size_t>(c.MotorType)] - 1);
        return true;
    }
    if (key == QLatin1String("FocRevers")) {
        if (!set16(c.FocRevers))
            return false;
        c.FocRevers = clampTo(c.FocRevers, lists.focRevers - 1);
        return true;
    }
    if (key == QLatin1String("PowerMoving"))
        return set16(c.PowerMoving);
    if (key == QLatin1String("PowerStopped"))
        return set16(c.PowerStopped);
    if (key == QLatin1String("MaxPosition"))
        return set32(c.MaxPosition);
    if (key == QLatin1String("ResetPos")) {
        if (!set16(c.ResetPos))
            return false;
        c.ResetPos = clampTo(c.ResetPos, lists.resetPos - 1);
        return true;
    }
    if (key == QLatin1String("MirrorLock"))
        return setFlag(c.MirrorLock);
    if (key == QLatin1String("ScanPort")) {
        int v = 0;
        if (!setFlag(v))
            return false;
        c.NoScanPort = v != 1;
        return true;
    }
    return true;   // no key of this file: skipped
}

bool isKey(const QString& key)
{
    static const QStringList keys = [] {
        QStringList k{"COM", "Setup", "Auto", "Rvs", "Led", "Orienta", "SVL", "SVT", "SHL", "SHT", "eF", "Speed",
                      "miniControl", "Backlash", "Inertia", "InertiaFromSteps", "MinSpeed", "MaxSpeed", "MotorType",
                      "Wiring", "FocRevers", "PowerMoving", "PowerStopped", "MaxPosition", "ResetPos", "MirrorLock",
                      "ScanPort"};
        for (int n = 1; n <= 5; ++n)
            for (const char* p : {"F", "E", "FON", "FOF", "FOVF"})
                k << QLatin1String(p) + QString::number(n);
        return k;
    }();
    return keys.contains(key);
}

// Text as written: a line break inside a value would be read back as another line.
QString oneLine(const QString& s)
{
    QString out = s;
    out.remove(u'\r');
    out.remove(u'\n');
    return out;
}

int16_t fit16(long long v)
{
    return static_cast<int16_t>(std::clamp<long long>(v, std::numeric_limits<int16_t>::min(),
                                                      std::numeric_limits<int16_t>::max()));
}

} // namespace

QString decodeCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        const char16_t hi = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
        out += QChar(hi ? hi : static_cast<char16_t>(b));
    }
    return out;
}

QByteArray encodeCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i))
                b = static_cast<char>(0x80 + i);
        out += b;
    }
    return out;
}

ResultadoLectura Lee_Configuracion(const QByteArray& file, Configuracion& c, const ListasConfiguracion& lists)
{
    ResultadoLectura r;
    r.found = true;
    // A byte-order mark left by an editor is no part of the first line.
    const QByteArray body = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    bool binary = false;
    for (char ch : body) {
        const auto b = static_cast<uint8_t>(ch);
        binary = binary || (b < 0x20 && b != '\r' && b != '\n' && b != '\t') || b == 0x7F;
    }
    int keys = 0;
    const QString text = decodeCp1252(body);
    int line = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString l = text.mid(at, end - at);
        at = end;
        if (at < text.size() && text[at] == u'\r')
            ++at;
        if (at < text.size() && text[at] == u'\n' && (at == end || at == end + 1))
            ++at;
        ++line;
        const qsizetype colon = l.indexOf(u':');
        if (colon <= 0)
            continue;
        if (!applyLine(l.left(colon), l.mid(colon + 1), c, lists, r)) {
            r.failedLine = line;
            return r;
        }
        keys += isKey(l.left(colon)) ? 1 : 0;
    }
    r.complete = true;
    // UTF-16, a binary file, or text holding no setting at all: not this program's file.
    r.clean = !binary && (keys > 0 || body.trimmed().isEmpty());
    return r;
}

QByteArray Escribe_Configuracion(const Configuracion& c, const QString& version)
{
    QString out;
    auto put = [&out](const QString& key, const QString& value) {
        out += key + QStringLiteral(": ") + oneLine(value) + QStringLiteral("\r\n");
    };
    auto num = [](long long v) { return QString::number(v); };
    auto b = [](bool v) { return QString::number(v ? 1 : 0); };
    auto f = [](int v) { return QString::number(v == 1 ? 1 : 0); };

    out += QStringLiteral("DUNAVELT REMOTE CONTROL v") + version + QStringLiteral("\r\n");
    put(QStringLiteral("COM"), num(fit16(c.COM)));
    put(QStringLiteral("Setup"), b(c.Setup));
    put(QStringLiteral("Auto"), b(c.Auto));
    put(QStringLiteral("Rvs"), f(c.Rvs));
    put(QStringLiteral("Led"), f(c.Led));
    put(QStringLiteral("Orienta"), b(c.Orienta));
    const char* edges[4] = {"SVL", "SVT", "SHL", "SHT"};
    for (int i = 0; i < 4; ++i)
        put(QLatin1String(edges[i]), num(c.Posicion_Ventana[static_cast<size_t>(i)]));
    for (int n = 1; n <= 5; ++n)
        put(QStringLiteral("F%1").arg(n), c.Nombres[static_cast<size_t>(n - 1)]);
    for (int n = 1; n <= 5; ++n)
        put(QStringLiteral("E%1").arg(n), b(c.Habilitada[static_cast<size_t>(n - 1)]));
    put(QStringLiteral("eF"), num(c.eF));
    put(QStringLiteral("Speed"), num(c.Speed));
    const struct { const char* prefix; int base; } offsets[] = {{"FON", 0}, {"FOF", 5}, {"FOVF", 10}};
    for (const auto& o : offsets)
        for (int n = 1; n <= 5; ++n)
            put(QLatin1String(o.prefix) + QString::number(n), c.FocusOffset[static_cast<size_t>(o.base + n)]);
    put(QStringLiteral("miniControl"), f(c.miniControl));
    put(QStringLiteral("Backlash"), num(c.Backlash));
    put(QStringLiteral("Inertia"), num(c.Inertia));
    put(QStringLiteral("InertiaFromSteps"), num(c.InertiaFromSteps));
    put(QStringLiteral("MinSpeed"), num(c.MinSpeed));
    put(QStringLiteral("MaxSpeed"), num(c.MaxSpeed));
    put(QStringLiteral("MotorType"), num(c.MotorType));
    put(QStringLiteral("Wiring"), num(c.Wiring));
    put(QStringLiteral("FocRevers"), num(c.FocRevers));
    put(QStringLiteral("PowerMoving"), num(c.PowerMoving));
    put(QStringLiteral("PowerStopped"), num(c.PowerStopped));
    put(QStringLiteral("MaxPosition"), num(c.MaxPosition));
    put(QStringLiteral("ResetPos"), num(c.ResetPos));
    put(QStringLiteral("MirrorLock"), f(c.MirrorLock));
    if (c.NoScanPort)
        put(QStringLiteral("ScanPort"), QStringLiteral("0"));
    out += QStringLiteral("\r\n");
    return encodeCp1252(out);
}

// --- the file and the program's variables ---

#include "link/PortList.h"
#include "mainwindow/frmMain.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include "app/SignalClose.h"
#include "app/frmMensaje.h"
#include "shared/TextRoutines.h"

#include <QDir>
#include <QFile>
#include <climits>
#include <cerrno>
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
QString settingsPath()
{
    const Carpeta now = currentFolder();
    if (g_startFolder.known && now.known && now.dev == g_startFolder.dev && now.ino == g_startFolder.ino)
        return QLatin1String(kFileName);
    return withSlash(Ruta_Inicio) + QLatin1String(kFileName);
}

// Written aside and renamed over the file: an interrupted close leaves the old file whole.
// A link is written through, to the file it names; the file keeps its permissions. Works
// on the path's bytes, which need not be valid UTF-8.
QString escribeAtomico(const QByteArray& path, const QByteArray& bytes)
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
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st{};
    if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    QByteArray aside = target + ".XXXXXX";
    const int fd = ::mkstemp(aside.data());
    if (fd < 0)
        return systemError(errno);
    int e = ::fchmod(fd, mode) == 0 ? 0 : errno;
    for (qsizetype done = 0; !e && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            e = errno;
        else if (n > 0)
            done += n;
    }
    if (!e && ::fsync(fd) != 0)
        e = errno;
    if (::close(fd) != 0 && !e)
        e = errno;
    if (!e && ::rename(aside.constData(), target.constData()) != 0)
        e = errno;
    if (e) {
        ::unlink(aside.constData());
        return systemError(e);
    }
    return {};
}

} // namespace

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

    ResultadoLectura r;
    const FicheroLeido file = Lee_Fichero_Configuracion(QByteArray(kFileName));
    if (file.read)
        r = Lee_Configuracion(file.bytes, c, lists);
    if (!r.complete)
        Ruta_INI = Ruta_Inicio;
    // A file that was there but not read whole and cleanly is kept aside before the close rewrites it.
    Configuracion_Incompleta = file.exists && !(r.complete && r.clean);
    if (file.exists && !file.read) {
        const QString why = QStringLiteral(">>ERR.INI ") + QLatin1String(kFileName) + QStringLiteral(" not read (") +
                            file.problem + QStringLiteral("): the settings start from their defaults");
        w.traceAdd(why);
        std::fprintf(stderr, "DUNAVELT: %s\n", qPrintable(why.mid(10)));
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
        // The old file, whatever it holds and whoever may read it, stays whole under the
        // other name. Without that the old file stays as it is: it may be the user's only copy.
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = from + ".bak";
        struct stat st{};
        // A folder of that name is no file of ours: it stays, and the save fails on it below.
        if (::lstat(from.constData(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            ::rename(from.constData(), to.constData()) != 0) {
            Error_Guardado = shown + QStringLiteral(".bak: ") + systemError(errno);
            w.traceAdd(QStringLiteral(">>ERR.INI ") + Error_Guardado);
            return;
        }
    }
    const QString error = escribeAtomico(QFile::encodeName(path), Escribe_Configuracion(c, Version_Programa));
    if (!error.isEmpty()) {
        Error_Guardado = shown + QStringLiteral(": ") + error;
        w.traceAdd(QStringLiteral(">>ERR.INI ") + Error_Guardado);
    }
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
