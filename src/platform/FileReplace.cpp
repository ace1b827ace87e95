/*
 * Replaces a file by writing the new bytes to an exclusively created "aside" file beside it and
 * renaming that over the target. The aside's name is the target name, kAsideMarker and six random
 * alphanumerics. openAside must come first, and replaceWithAside then consumes its descriptor.
 * removeStaleAsides deletes leftover asides only after checking ownership, link count and leading
 * bytes. renameNoReplace moves a name without overwriting.
 */
#include "platform/FileReplace.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAsideLetters = 6;
// sizeof counts the literal's closing NUL, hence the minus one.
constexpr qsizetype kMarkerSize = sizeof kAsideMarker - 1;

bool asideLetters(const char* s, qsizetype n)
{
    if (n != kAsideLetters)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

QByteArray newAsideLetters()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray s(kAsideLetters, '0');
    for (char& c : s)
        c = kAlphabet[QRandomGenerator::system()->bounded(62)];
    return s;
}

// The file an aside name was made for; "" when the name is none.
QByteArray asideBase(const QByteArray& name)
{
    // at <= 0 rejects a name that is only marker and letters, with no base before them.
    const qsizetype at = name.size() - kAsideLetters - kMarkerSize;
    if (at <= 0 || name.mid(at, kMarkerSize) != QByteArray(kAsideMarker) ||
        !asideLetters(name.constData() + at + kMarkerSize, kAsideLetters))
        return {};
    return name.left(at);
}

} // namespace

int replaceWithAside(int fd, const QByteArray& aside, const QByteArray& target, const QByteArray& bytes, int error)
{
    // A short write advances done and EINTR retries. An error passed in skips writing, but the
    // descriptor is still closed and the aside removed.
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    // The bytes reach the disk before the rename makes the target name point at them.
    if (!error && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed on every path, so the caller must not close it again.
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(aside.constData(), target.constData()) != 0)
        error = errno;
    // On failure the target is untouched and the aside is gone; otherwise 0 is returned.
    if (error)
        ::unlink(aside.constData());
    return error;
}

int openAside(const QByteArray& target, QByteArray& aside, mode_t mode)
{
    // O_EXCL turns a name collision into EEXIST, which retries with new letters, and O_NOFOLLOW
    // refuses a symlink planted there. Any other error returns -1 with errno set.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = target + kAsideMarker + newAsideLetters();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            aside = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool isAsideName(const QByteArray& name, const QByteArray& base)
{
    // An empty base never matches, because asideBase gives empty for every non-aside name.
    return !base.isEmpty() && asideBase(name) == base;
}

QList<QByteArray> removeStaleAsides(const QByteArray& folder, const QByteArray& base, const QByteArray& header)
{
    return removeStaleAsides(folder, [&](const QByteArray& b) -> std::optional<QByteArray> {
        if (b == base)
            return header;
        return std::nullopt;
    });
}

QList<QByteArray> removeStaleAsides(const QByteArray& folder,
                                    const std::function<std::optional<QByteArray>(const QByteArray& base)>& headerFor)
{
    QList<QByteArray> removed;
    // An empty folder means the current directory. dirFd anchors the later openat and unlinkat
    // calls to this same folder.
    const int dirFd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return removed;
    // The dup is needed because closedir closes the descriptor fdopendir took, and dirFd is still
    // needed afterwards.
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (!dir) {
        ::close(dirFd);
        return removed;
    }
    QList<std::pair<QByteArray, QByteArray>> names;   // each aside and its file's header
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        const QByteArray base = asideBase(name);
        if (base.isEmpty())
            continue;
        if (const std::optional<QByteArray> header = headerFor(base))
            names.append({name, *header});
    }
    ::closedir(dir);

    for (const auto& [name, header] : names) {
        // O_NONBLOCK keeps a FIFO at that name from blocking the open, and O_NOFOLLOW refuses
        // symlinks.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st{};
        bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
        if (ours) {
            // Only as many bytes as the file holds are compared. A 3-byte file against an 8-byte
            // header must equal its first 3 bytes, and an empty file always passes.
            const qsizetype want = std::min<qsizetype>(header.size(), static_cast<qsizetype>(st.st_size));
            QByteArray start(want, '\0');
            qsizetype got = 0;
            while (got < want) {
                const ssize_t n = ::read(fd, start.data() + got, static_cast<size_t>(want - got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += n;
            }
            ours = got == want && start == header.left(want);
        }
        ::close(fd);
        // Still the file looked at, not one put in its place meanwhile.
        struct stat now{};
        // The device and inode must still match between fstat and removal.
        if (ours && ::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(dirFd, name.constData(), 0) == 0)
            removed << name;
    }
    ::close(dirFd);
    return removed;
}

bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // The rename fails with EEXIST when to already exists.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only an unsupported flag falls back; any other failure is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a second link cannot take an existing name either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    // If the old name cannot be removed, the new link is undone and the first errno kept.
    if (::unlink(from.constData()) != 0) {
        const int e = errno;
        ::unlink(to.constData());
        errno = e;
        return false;
    }
    return true;
}
