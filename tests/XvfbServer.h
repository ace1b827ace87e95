#pragma once
// A private X server for tests that need a real display. Without Xvfb, ok() is
// false and the test skips. Its display number comes from the test's process id,
// away from the low numbers other servers take first: a server that ends removes
// its socket by name, and must not take a newer server's socket with it. It never
// resets: a server that resets when its last client leaves drops the connections
// made meanwhile, as a freshly started program's.

#include <QByteArray>
#include <QString>
#include <csignal>
#include <poll.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer {
public:
    // screen: Xvfb's "WxHxD"; a window test needs room for the widest layout.
    explicit XvfbServer(const char* screen = "800x600x24") : screen_(screen)
    {
        const int base = 200 + static_cast<int>(getpid() % 3000) * 3;
        for (int n = base; n < base + 12 && !ok(); ++n)
            tryDisplay(n);
    }
    ~XvfbServer() { stop(); }
    bool ok() const { return !display_.isEmpty(); }
    QString display() const { return display_; }
    // The server goes away, as a dropped remote session's or a crashed desktop's does.
    void vanish() { stop(); }

private:
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = 0;
        }
    }

    // Xvfb on :n; it reports the number once it takes connections, or ends at once when n
    // is taken. It ends with the test program, also one that crashed, and keeps quiet.
    void tryDisplay(int n)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const QByteArray name = ":" + QByteArray::number(n);
        const QByteArray fd = QByteArray::number(fds[1]);
        const char* argv[] = {"Xvfb", name.constData(), "-displayfd", fd.constData(), "-nolisten", "tcp", "-noreset",
                              "-screen", "0", screen_, nullptr};
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(fds[0]);
            execvp("Xvfb", const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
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
        if (number.isEmpty())
            stop();
        else
            display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }

    const char* screen_;
    pid_t pid_ = 0;
    QString display_;
};
