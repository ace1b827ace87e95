#include "platform/FileReplace.h"

#include <cerrno>
#include <unistd.h>

int replaceWithAside(int fd, const QByteArray& aside, const QByteArray& target, const QByteArray& bytes, int error)
{
    for (qsizetype done = 0; !error && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            done += n;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(aside.constData(), target.constData()) != 0)
        error = errno;
    if (error)
        ::unlink(aside.constData());
    return error;
}
