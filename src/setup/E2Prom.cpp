// E2Prom backup and restore over USB. Every report of a sequence is one exchange
// followed by 200 ms; the answers set Error_E2P and, for a block read, add a line
// to Texto_E2P. The restore writes device memory only from a complete image, and
// a sequence that has sent its opening report always sends its closing one.

#include "setup/E2Prom.h"

#include "app/frmCargar_Guardar.h"
#include "app/frmMensaje.h"
#include "link/UsbLink.h"
#include "mainwindow/frmMain.h"
#include "platform/FileReplace.h"
#include "platform/VbNumber.h"
#include "setup/Maintenance.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"
#include "shared/Waits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTitleSerial = QStringLiteral("Serial Number");
const QString kTitleNotValid = QStringLiteral("DUNAVELT, Not a valid File");
constexpr int kBlocks[4] = {16, 32, 48, 64};
constexpr int kPauseMs = 200;
// At close: how long each of the last reports waits for its answer.
constexpr int kCloseAnswerMs = 1000;

// Where the running sequence stands, for a close that comes in the middle of it.
struct E2PSequence {
    bool running = false;
    bool restore = false;
    bool halfPending = false;   // a row's first half went out, its second not yet
    FilaE2P row{};
    int rowsSent = 0;
    bool closingSent = false;   // the closing report went out: the close does not send it again
    bool noteOwned = false;     // the note beside the settings is this sequence's
    bool endedByClose = false;
    QElapsedTimer lastReport;   // the device gets its 200 ms after every report
};
E2PSequence g_e2pSequence;

// Marks a sequence running for its lifetime.
struct E2PSequenceRun {
    explicit E2PSequenceRun(bool restore)
    {
        g_e2pSequence = E2PSequence{};
        g_e2pSequence.running = true;
        g_e2pSequence.restore = restore;
    }
    ~E2PSequenceRun() { g_e2pSequence.running = false; }
    E2PSequenceRun(const E2PSequenceRun&) = delete;
    E2PSequenceRun& operator=(const E2PSequenceRun&) = delete;
};

void e2pReportStarts() { g_e2pSequence.lastReport.start(); }

void e2pPauseSinceLastReport()
{
    const E2PSequence& s = g_e2pSequence;
    if (!s.lastReport.isValid())
        return;
    const qint64 left = kPauseMs - s.lastReport.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

QString lines(std::initializer_list<const char*> ls, bool finalBreak = true)
{
    QStringList out;
    for (const char* l : ls)
        out << QString::fromUtf8(l);
    return out.join(kCrLf) + (finalBreak ? kCrLf : QString());
}

const QString kBackupQuestion = lines({"This procedure is ", "intended to Save", "the DUNAVELT internal",
                                       "E2Prom memory", "", "   Are You Sure    ", "to start the process ?"});
const QString kRestoreQuestion =
    lines({"This procedure is ", "intended to Restore", "Factory Settings of", "the DUNAVELT internal",
           "E2Prom memory", "", "   Are You Sure    ", "to start the process ?"});
const QString kSuccessPrompt = lines({" Internal E2Prom memory was successfully read.", "", " Enter serial number.",
                                      " It will be appended to the filename", ""}) +
                               QString(40, u' ') + QStringLiteral("save#.txt");
const QString kFailurePrompt =
    lines({" Internal E2Prom memory was NOT successfully read.", " This feature may not be available.", ""});
const QString kRestored = lines({"DUNAVELT internal", "E2Prom memory", "was successfully", "restored.", ""});
const QString kNotRestored = lines({"DUNAVELT internal", "E2Prom memory", "was not successfully.", "restored.", "",
                                    "This feature may", "not be available.", ""});

// What a sequence cut short leaves for the next start.
QString restoreCut(int rows, bool byClose)
{
    return (byClose ? QStringLiteral("The E2Prom restore was cut short by the close: %1 of its 4 rows were sent.")
                    : QStringLiteral("The E2Prom restore was cut short when the program ended: %1 of its 4 rows "
                                     "were sent."))
        .arg(rows);
}
QString backupCut(bool byClose)
{
    return byClose ? QStringLiteral("The E2Prom backup was cut short by the close: no file was written.")
                   : QStringLiteral("The E2Prom backup was cut short when the program ended: no file was written.");
}
QString restoreNote(const QString& cut)
{
    return cut + kCrLf + kCrLf +
           QStringLiteral("Run the restore again: until one completes, the device's E2Prom may hold rows of two "
                          "images.");
}
QString backupNote(const QString& cut)
{
    return cut + kCrLf + kCrLf + QStringLiteral("The device's memory was not changed: run the backup again.");
}

QString existsPrompt(const QString& serial)
{
    return lines({" Filename Exist. Choose another value or", " press enter to overwrite the file", ""}) +
           QString(40, u' ') + QStringLiteral("save#") + serial + QStringLiteral(".txt");
}

QString fileName(const QString& serial) { return QStringLiteral("save#") + serial + QStringLiteral(".txt"); }

frmMain* mainWindow() { return dynamic_cast<frmMain*>(&display()); }

// Where the input boxes stand, in twips on the screen.
QPoint inputBoxCorner()
{
    frmMain* w = mainWindow();
    if (!w)
        return {};
    const QRect outer = w->frameGeometry();
    const int left = pixelsToTwips(outer.x()), top = pixelsToTwips(outer.y());
    // The client area's offset inside the frame.
    const QPoint inside = w->mapToGlobal(QPoint(0, 0)) - outer.topLeft();
    auto inWindow = [&](QWidget* c) {
        const QPoint p = c->mapTo(w, QPoint(0, 0)) + inside;
        return QRect(pixelsToTwips(p.x()), pixelsToTwips(p.y()), pixelsToTwips(c->width()), pixelsToTwips(c->height()));
    };
    if (Setup) {
        const QRect fra = inWindow(w->ampliado.fraAmpliado);
        // The message window before any layout: its design width.
        constexpr int kMessageWidth = 4800;
        int x = left + fra.x() + fra.width() / 2 - kMessageWidth / 2;
        const int y = top + fra.y() + pixelsToTwips(w->ampliado.cmdClose->y());
        const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (screen && x > pixelsToTwips(screen->geometry().width()))
            x -= 200;
        return {x, y};
    }
    if (Orienta) {
        const QRect box = inWindow(w->teclas.tbFondoError);
        return {left, top + box.y() + box.height() * 5 / 2};
    }
    return {left + inWindow(w->teclas.fraTeclas).x() + pixelsToTwips(outer.width()) / 3, top};
}

E2PromWindows makeDefaults()
{
    E2PromWindows d;
    d.question = [](const QString& text) {
        if (frmMensaje::loaded())
            frmMensaje::unload();
        Prepara_Mensaje(text, 184, 0, true, QStringLiteral("Yes"), false, true, QStringLiteral("No"));
        return frmMensaje::showModal(true) == 6;
    };
    d.inputBox = [](const QString& prompt, const QString& title, const QString& def, QPoint at) {
        QInputDialog box(mainWindow());
        box.setWindowTitle(title);
        box.setLabelText(prompt);
        box.setTextValue(def);
        box.move(twipsToPixels(at.x()), twipsToPixels(at.y()));
        return box.exec() == QDialog::Accepted ? box.textValue() : QString();
    };
    d.critical = [](const QString& text, const QString& title) {
        QMessageBox::critical(mainWindow(), title, text, QMessageBox::Ok);
    };
    d.information = [](const QString& text) {
        if (frmMensaje::loaded())
            frmMensaje::unload();
        Prepara_Mensaje(text, 184, 0, true, QStringLiteral("OK"), false, false, QStringLiteral("Botón Aux."));
        frmMensaje::showModal(false);
        Respuesta_Mensaje = 5;
    };
    d.notice = [](const QString& text) {
        if (frmMensaje::loaded())
            frmMensaje::unload();
        Prepara_Mensaje(text, 184, 5000, false, QString(), false, false, QString());
        frmMensaje::showModeless();
    };
    d.endNotice = [] {
        if (frmMensaje::loaded())
            frmMensaje::unload();
    };
    d.fileDialog = [](const QString& tipo) {
        Tipo_Fichero = tipo;
        return frmCargar_Guardar::Muestra(QApplication::activeWindow());
    };
    return d;
}

// One report of a sequence. Error_E2P is raised first, so a report that got no
// decoded answer (no device, the exchange refused) counts as failed. sent runs once
// the exchange is over, before the pause.
bool sendReport(int b1, int b2, int b3 = 0, int b4 = 0, int b5 = 0, const std::function<void()>& sent = {})
{
    Error_E2P = true;
    e2pReportStarts();
    ReadAndWriteToDevice2(0, b1, b2, b3, b4, b5);
    const bool ok = HidDeviceFound && !Error_E2P;
    if (sent)
        sent();
    Pausa(kPauseMs);
    return ok;
}

void sendFrame(int b1, int b2)
{
    // Marked before it goes: a close inside the exchange finds it sent.
    if (b1 == 7 && b2 == 0)
        g_e2pSequence.closingSent = true;
    e2pReportStarts();
    ReadAndWriteToDevice2(0, b1, b2, 0, 0, 0);
    Pausa(kPauseMs);
}

// A field as the restore reads it: a decimal number rounded half to even, 0 when
// it is empty, not a number or outside 0 to 255.
uint8_t fieldValue(const QString& field, bool* ok = nullptr)
{
    bool isNumber = false;
    const double v = field.trimmed().isEmpty() ? 0 : QLocale::c().toDouble(field.trimmed(), &isNumber);
    const double r = isNumber ? roundHalfEven(v) : -1;
    const bool inRange = isNumber && r >= 0 && r <= 255;
    if (ok)
        *ok = inRange;
    return inRange ? static_cast<uint8_t>(r) : 0;
}

QList<QByteArray> fileLines(const QByteArray& file)
{
    QList<QByteArray> out;
    QByteArray line;
    for (int i = 0; i < file.size(); ++i) {
        const char c = file[i];
        if (c == '\r' || c == '\n') {
            out << line;
            line.clear();
            if (c == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        out << line;
    return out;
}

// Writes name in the current folder, aside and renamed over it: an interrupted write
// keeps the old file, and a link of that name is replaced, never written through.
QString escribeEnCarpeta(const QByteArray& name, const QByteArray& text)
{
    QByteArray aside;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int fd = openAside(name, aside, 0600);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int error = replaceWithAside(fd, aside, name, text, ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno);
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

} // namespace

QString Termina_E2P_Al_Cerrar()
{
    E2PSequence& s = g_e2pSequence;
    if (!s.running || s.endedByClose)
        return {};
    s.endedByClose = true;
    if (s.halfPending) {
        e2pPauseSinceLastReport();
        e2pReportStarts();
        Envia_Informe_Al_Cerrar(0, 84, (s.row[0] + 3) & 0xFF, s.row[4], s.row[5], 0, kCloseAnswerMs);
        s.halfPending = false;
        ++s.rowsSent;
    }
    if (!s.closingSent) {
        e2pPauseSinceLastReport();
        Envia_Informe_Al_Cerrar(0, 7, 0, 0, 0, 0, kCloseAnswerMs);
        s.closingSent = true;
    }
    if (!s.restore) {
        // A restore's note left from before stays: it says more.
        if (s.noteOwned || !Nota_E2P_Existe())
            Escribe_Nota_E2P(backupNote(backupCut(true)));
        return backupCut(true);
    }
    if (s.rowsSent >= 4) {
        Borra_Nota_E2P();
        return {};
    }
    Escribe_Nota_E2P(restoreNote(restoreCut(s.rowsSent, true)));
    return restoreCut(s.rowsSent, true);
}

E2PromWindows& e2promWindows()
{
    static E2PromWindows w = makeDefaults();
    return w;
}

bool Serie_Valida(const QString& serial)
{
    if (serial.isEmpty() || serial.size() > 32)
        return false;
    for (QChar c : serial)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_')
            return false;
    return true;
}

QByteArray Texto_Fichero_E2P(const QString& serial, const QString& dump)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale l = QLocale::system();
    QString t;
    t += QStringLiteral(";#") + serial + kCrLf;
    t += QStringLiteral(";Remote Control   v") + Version_Programa + kCrLf;
    t += QStringLiteral(";EPWheel Firmware v") + Estado_Wheel.Version_Wheel + kCrLf;
    t += u';' + l.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("   ") +
         l.toString(now.time(), QLocale::LongFormat) + kCrLf;
    t += QStringLiteral(";") + kCrLf;
    t += dump + kCrLf;
    return t.toLatin1();
}

std::vector<FilaE2P> Lee_Filas_E2P(const QByteArray& file, QString* dump)
{
    std::vector<FilaE2P> rows;
    if (dump)
        dump->clear();
    for (const QByteArray& raw : fileLines(file)) {
        if (!raw.startsWith(':'))
            continue;
        const QString line = QString::fromLatin1(raw);
        if (dump)
            *dump += line + kCrLf;
        FilaE2P row{};
        const QStringList fields = line.mid(1).split(u' ');
        for (int k = 0; k < 6 && k < fields.size(); ++k)
            row[static_cast<size_t>(k)] = fieldValue(fields[k]);
        rows.push_back(row);
    }
    return rows;
}

bool Filas_E2P_Completas(const QByteArray& file)
{
    int n = 0;
    for (const QByteArray& raw : fileLines(file)) {
        if (!raw.startsWith(':'))
            continue;
        const QStringList fields = QString::fromLatin1(raw).mid(1).split(u' ');
        if (fields.size() != 6)
            return false;
        for (int k = 0; k < 6; ++k) {
            const QString& f = fields[k];
            bool ok = !f.isEmpty();
            for (QChar c : f)
                ok = ok && c >= u'0' && c <= u'9';
            if (!ok || f.size() > 3 || f.toInt() > 255)
                return false;
        }
        if (fields[0].toInt() != kBlocks[n])
            return false;
        if (++n == 4)
            return true;
    }
    return false;
}

void Lee_E2P()
{
    Interroga_Activo = false;
    Reset_Activo = false;
    if (Puerto_COM != 0)
        return;
    const E2PSequenceRun run(false);
    E2PSequence& s = g_e2pSequence;
    if (!Nota_E2P_Existe())
        s.noteOwned = Escribe_Nota_E2P(backupNote(backupCut(false)));
    sendFrame(7, 1);
    bool failed = false;
    for (int a : kBlocks)
        if (!s.endedByClose)
            failed = !sendReport(82, a) || failed;
    if (!s.endedByClose)
        sendFrame(7, 0);
    Error_E2P = failed;
    if (!s.endedByClose && s.noteOwned)
        Borra_Nota_E2P();
}

void Escribe_E2P()
{
    Interroga_Activo = false;
    Reset_Activo = false;
    if (Puerto_COM != 0)
        return;
    const E2PSequenceRun run(true);
    E2PSequence& s = g_e2pSequence;
    // Before the device's memory changes: a kill at any point leaves the note.
    Escribe_Nota_E2P(restoreNote(restoreCut(0, false)));
    sendFrame(7, 1);
    bool failed = Filas_E2P.size() < 4;
    for (size_t i = 0; i < 4 && i < Filas_E2P.size() && !s.endedByClose; ++i) {
        const FilaE2P r = Filas_E2P[i];
        s.row = r;
        s.halfPending = true;
        failed = !sendReport(85, r[0], r[1], r[2], r[3]) || failed;
        if (s.endedByClose)
            break;
        s.halfPending = false;
        s.rowsSent = static_cast<int>(i) + 1;
        failed = !sendReport(84, (r[0] + 3) & 0xFF, r[4], r[5], 0, [] {
                     const E2PSequence& now = g_e2pSequence;
                     if (!now.endedByClose)
                         Escribe_Nota_E2P(restoreNote(restoreCut(now.rowsSent, false)));
                 }) ||
                 failed;
    }
    if (!s.endedByClose)
        sendFrame(7, 0);
    Error_E2P = failed;
    // Ended as it should: the user is told the result now.
    if (!s.endedByClose)
        Borra_Nota_E2P();
}

void Save_E2P()
{
    if (Puerto_COM != 0)
        return;
    const SecuenciaMantenimiento secuencia;
    if (!secuencia.puedeEmpezar())
        return;
    E2PromWindows& win = e2promWindows();
    if (!win.question(kBackupQuestion))
        return;
    Error_E2P = false;
    Texto_E2P.clear();
    Lee_E2P();
    if (Saliendo || Texto_E2P.isEmpty())
        return;
    const QPoint at = inputBoxCorner();
    if (Error_E2P) {
        win.inputBox(kFailurePrompt, kTitleSerial, QString(), at);
        return;
    }
    QString serial = win.inputBox(kSuccessPrompt, kTitleSerial, QStringLiteral("001"), at);
    // Each answer is tested: a name already warned about is overwritten on purpose.
    QString warned;
    for (;;) {
        if (serial.isEmpty())
            return;
        if (!Serie_Valida(serial)) {
            win.critical(QStringLiteral("The serial number \"") + serial +
                             QStringLiteral("\" cannot be part of a file name: use 1 to 32 letters, digits, "
                                            "\"-\" or \"_\"."),
                         kTitleSerial);
            serial = win.inputBox(kSuccessPrompt, kTitleSerial, QStringLiteral("001"), at);
            continue;
        }
        // Anything of that name but a folder is a file the write would replace: a link,
        // dangling or not, a pipe, a socket, a device. Looked at, never opened.
        struct stat there{};
        const bool exists = ::lstat(QFile::encodeName(fileName(serial)).constData(), &there) == 0 &&
                            !S_ISDIR(there.st_mode);
        if (serial == warned || !exists)
            break;
        warned = serial;
        serial = win.inputBox(existsPrompt(serial), kTitleSerial, serial, at);
    }
    const QString error = escribeEnCarpeta(QFile::encodeName(fileName(serial)), Texto_Fichero_E2P(serial, Texto_E2P));
    if (!error.isEmpty()) {
        win.critical(QStringLiteral("The file \"") + fileName(serial) + QStringLiteral("\" could not be written (") +
                         error + QStringLiteral("). An existing file of that name is kept."),
                     kTitleSerial);
    }
}

void Restore_E2P()
{
    if (Puerto_COM != 0)
        return;
    const SecuenciaMantenimiento secuencia;
    if (!secuencia.puedeEmpezar())
        return;
    E2PromWindows& win = e2promWindows();
    if (!win.question(kRestoreQuestion))
        return;
    for (;;) {
        Modo_Cargar = true;
        Nombre_Fichero.clear();
        Ruta_Fichero_Local.clear();
        if (win.fileDialog(QStringLiteral("save#*.txt")) == kCancela_Fichero || Nombre_Fichero.isEmpty())
            return;
        const int dot = Nombre_Fichero.indexOf(u'.');
        const QString extension = dot < 0 ? Nombre_Fichero : Nombre_Fichero.mid(dot + 1);
        if (extension.toUpper() == QStringLiteral("TXT"))
            break;
        win.critical(QStringLiteral("El archivo \"") + Nombre_Fichero + QStringLiteral("\" no es un archivo válido."),
                     kTitleNotValid);
    }
    QCoreApplication::processEvents();
    // By the path as the file system holds it: the name need not be valid UTF-8.
    const QByteArray local = Ruta_Fichero_Local.isEmpty() ? QFile::encodeName(Ruta_Fichero) : Ruta_Fichero_Local;
    QByteArray file;
    bool read = false;
    // Opened without waiting and tested once open: a pipe or a device put in the file's
    // place since it was chosen is never read.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        file.resize(1 << 20);
        qsizetype got = 0;
        ssize_t n = 0;
        while (got < file.size() && ((n = ::read(fd, file.data() + got, static_cast<size_t>(file.size() - got))) > 0 ||
                                     (n < 0 && errno == EINTR)))
            got += n > 0 ? n : 0;
        file.resize(got);
        read = n >= 0;
    }
    if (fd >= 0)
        ::close(fd);
    // Device memory is written only from a complete image.
    if (!read || !Filas_E2P_Completas(file)) {
        win.critical(QStringLiteral("El archivo \"") + Nombre_Fichero +
                         QStringLiteral("\" no es un archivo válido.\r\n\r\n") +
                         (read ? QStringLiteral("It must hold the E2Prom rows 16, 32, 48 and 64, each with five "
                                                "values from 0 to 255. Nothing was sent to the device.")
                               : QStringLiteral("It cannot be read. Nothing was sent to the device.")),
                     kTitleNotValid);
        return;
    }
    Filas_E2P = Lee_Filas_E2P(file, &Texto_E2P);
    win.notice(kCrLf + QStringLiteral("Restoring the factory settings ...") + kCrLf);
    Error_E2P = false;
    Escribe_E2P();
    if (Saliendo)
        return;
    win.endNotice();
    win.information(Error_E2P ? kNotRestored : kRestored);
}

void frmMain::cmdReadE2P_Click() { Save_E2P(); }
void frmMain::cmdWriteE2P_Click() { Restore_E2P(); }
