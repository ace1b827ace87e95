#include "platform/SingleInstance.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder, not a link, owned by this user and closed to everyone else.
bool ownPrivateFolder(const QByteArray& path)
{
    struct stat st{};
    return !path.isEmpty() && path.startsWith('/') && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool ownFolder(const QByteArray& path)
{
    struct stat st{};
    return path.startsWith('/') && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// "<cache>/dunavelt", made 0700 when missing; "" when it is not the user's own.
QByteArray cacheFolder(const QByteArray& cache)
{
    if (!cache.startsWith('/'))
        return {};
    // The cache folder itself may be missing on a new account; it is made only in a folder of
    // this user's own: under sudo -E, $HOME is another user's, whose cache must not become root's.
    QByteArray parent = cache;
    while (parent.size() > 1 && parent.endsWith('/'))
        parent.chop(1);
    parent.truncate(std::max<qsizetype>(parent.lastIndexOf('/'), 1));
    if (ownFolder(parent))
        ::mkdir(cache.constData(), 0700);
    if (!ownFolder(cache))
        return {};
    const QByteArray dir = cache + "/dunavelt";
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st{};
    if (ownFolder(dir) && ::lstat(dir.constData(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(dir.constData(), 0700);
    return ownPrivateFolder(dir) ? dir : QByteArray();
}

QByteArray lockFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (ownPrivateFolder(runtime))
        return runtime;
    QByteArray cache = qgetenv("XDG_CACHE_HOME");
    if (!cache.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        cache = home.startsWith('/') ? home + "/.cache" : QByteArray();
    }
    QByteArray dir = cacheFolder(cache);
    // Kept through sudo -E, $HOME is another user's: take this user's own home.
    if (dir.isEmpty())
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir)
            dir = cacheFolder(QByteArray(pw->pw_dir) + "/.cache");
    return dir;
}

} // namespace

QString SingleInstance::lockPath(const QString& name)
{
    const QByteArray dir = lockFolder();
    return dir.isEmpty() ? QString() : QFile::decodeName(dir + '/' + QFile::encodeName(name) + ".lock");
}

SingleInstance::SingleInstance(const QString& name)
{
    const QByteArray dir = lockFolder();
    if (dir.isEmpty())
        return;   // no folder of the user's own: let this run go on rather than refuse it
    const QByteArray path = dir + '/' + QFile::encodeName(name) + ".lock";
    const QString shown = QFile::decodeName(path);
    // Never waits: a FIFO opens at once without blocking, and is refused below.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd_ < 0) {
        const int e = errno;
        struct stat st{};
        const bool link = ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        problem_ = shown + (link ? QStringLiteral(" is a symbolic link")
                                 : QStringLiteral(" cannot be opened (") + QString::fromLocal8Bit(std::strerror(e)) +
                                       u')');
        return;
    }
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        problem_ = shown + (S_ISFIFO(st.st_mode)  ? QStringLiteral(" is a FIFO")
                            : S_ISDIR(st.st_mode) ? QStringLiteral(" is a folder")
                            : !S_ISREG(st.st_mode) ? QStringLiteral(" is not a regular file")
                                                   : QStringLiteral(" belongs to another user"));
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        other_ = true;
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstance::~SingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}
