#include "app/SignalClose.h"

#include "app/frmMensaje.h"
#include "mainwindow/frmMain.h"
#include "shared/State.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

// A window thread held in a call that does not wait on events (a USB read
// waits up to 2 s) still ends; the settings are written if it comes back first.
constexpr unsigned kHeldLimitS = 3;
// Once every window is closed: the time left for the stack to unwind.
constexpr int kUnwindLimitMs = 500;

extern "C" void onAlarm(int) { _exit(0); }

extern "C" void onSignal(int)
{
    const int saved = errno;
    static volatile sig_atomic_t armed = 0;
    if (!armed) {
        armed = 1;
        alarm(kHeldLimitS);
    }
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

void endsWithin(int ms)
{
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

} // namespace

std::function<void()>& Fin_Por_Senal()
{
    static std::function<void()> end = [] {
        endsWithin(kUnwindLimitMs);
        // Not quit(): that asks every window to close, and the message window refuses.
        QCoreApplication::exit(0);
    };
    return end;
}

void Cierra_Por_Senal()
{
    if (Cierre_Por_Senal)
        return;
    Cierre_Por_Senal = true;
    // The window may still be loading: it closes from inside its wait.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w))
            m->close();
    Saliendo = true;
    if (frmMensaje::loaded())
        frmMensaje::unload();
    // The file dialog, the viewer, the input and message boxes: each modal wait returns.
    QList<QPointer<QDialog>> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
            open << d;
    for (const QPointer<QDialog>& d : open)
        if (d)
            d->done(QDialog::Rejected);
    Fin_Por_Senal()();
}

void Instala_Senales()
{
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char c[16];
        while (::read(g_pipe[0], c, sizeof c) > 0) {
        }
        Cierra_Por_Senal();
    });
    struct sigaction end{};
    end.sa_handler = onAlarm;
    sigemptyset(&end.sa_mask);
    sigaction(SIGALRM, &end, nullptr);
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
}
