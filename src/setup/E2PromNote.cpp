// The note of an E2Prom sequence that did not end as it should: kept beside "Default.INI"
// in the start folder from the sequence's first report until it ends, so that any end of
// the program (a close, a signal, a lost display, a kill) leaves it, and the next start in
// that folder tells it. "Default.INI" itself stays as other readers know it.

#include "setup/E2Prom.h"

#include "app/SettingsFile.h"
#include "app/SignalClose.h"
#include "app/frmMensaje.h"
#include "platform/FileReplace.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kNoteName[] = ".dunavelt-note";
// The first line of every note: what the start takes for one of its own.
constexpr char kNoteHeader[] = "DUNAVELT REMOTE CONTROL note\r\n";
constexpr qsizetype kNoteMax = 16 * 1024;

QByteArray notePath() { return Ruta_Carpeta_Inicio(QByteArray(kNoteName)); }

// The note's text, when a note of the program's own is there.
std::optional<QString> readNote(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kNoteMax) {
        bytes.resize(kNoteMax + 1);
        qsizetype got = 0;
        for (ssize_t n = 0; got < bytes.size();) {
            n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    if (bytes.size() > kNoteMax || !bytes.startsWith(kNoteHeader))
        return std::nullopt;
    return QString::fromUtf8(bytes.mid(sizeof kNoteHeader - 1));
}

} // namespace

std::optional<QByteArray> Cabecera_Fichero_Propio(const QByteArray& name)
{
    if (name == kNoteName)
        return QByteArray(kNoteHeader);
    // A backup: "save#" + serial + ".txt", whose first lines name the serial and the program.
    if (name.startsWith("save#") && name.endsWith(".txt") && name.size() > 9) {
        const QString serial = QString::fromLatin1(name.mid(5, name.size() - 9));
        if (Serie_Valida(serial))
            return ";#" + serial.toLatin1() + "\r\n;Remote Control   v";
    }
    return std::nullopt;
}

bool Nota_E2P_Existe() { return readNote(notePath()).has_value(); }

bool Escribe_Nota_E2P(const QString& text)
{
    const QByteArray path = notePath();
    QByteArray aside;
    const int fd = openAside(path, aside, 0600);
    if (fd < 0)
        return false;
    return replaceWithAside(fd, aside, path, kNoteHeader + text.toUtf8()) == 0;
}

void Borra_Nota_E2P()
{
    const QByteArray path = notePath();
    struct stat st{};
    // Only the program's own file: a link or another user's file of that name stays.
    if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.constData());
}

void Avisa_Nota_E2P()
{
    if (Saliendo || Cierre_Por_Senal || frmMensaje::loaded())
        return;
    const std::optional<QString> note = readNote(notePath());
    if (!note || note->isEmpty())
        return;
    const QString text = *note;
    QString line = text;
    line.replace(kCrLf, QStringLiteral(" "));
    display().traceAdd(QStringLiteral(">>ERR.E2P ") + line);
    std::fprintf(stderr, "DUNAVELT: %s\n", qPrintable(line));
    std::fflush(stderr);
    Prepara_Mensaje(text + kCrLf, 184, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
    // Told once: answered by the user, the note goes; a close before the answer keeps it.
    if (!Saliendo && !Cierre_Por_Senal)
        Borra_Nota_E2P();
}
