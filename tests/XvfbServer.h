#pragma once
// A private X server for tests that need a real display: Xvfb on the first free
// display number, which it reports itself. Without Xvfb, ok() is false and the
// test skips.

#include <QByteArray>
#include <QString>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class XvfbServer {
public:
    XvfbServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const QByteArray fd = QByteArray::number(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                              nullptr};
        const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.isEmpty())
            display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~XvfbServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }

private:
    pid_t pid_ = 0;
    QString display_;
};
