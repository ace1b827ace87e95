#include "app/SignalClose.h"

#include "app/frmMensaje.h"
#include "mainwindow/frmMain.h"
#include "platform/CutShort.h"
#include "platform/Hid.h"
#include "shared/State.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

// Every call of the window thread that waits without events gives up when a signal
// comes, so the close starts at once. Should it still not start (a call nobody
// foresaw), the process ends after this, telling that the settings were not written.
constexpr int kHeldLimitMs = 900;
// Once the window thread has the close: the save and a maintenance sequence's last reports.
constexpr int kCloseLimitMs = 5000;
// Once every window is closed: the time left for the stack to unwind.
constexpr int kUnwindLimitMs = 500;

// 0: not tried yet, 1: written, 2: failed (and told).
volatile std::sig_atomic_t g_save = 0;
volatile std::sig_atomic_t g_failed = 0;
volatile std::sig_atomic_t g_armed = 0;   // a signal has set the end's time limit

QPointer<frmMain> g_window;

void endsWithin(int ms)
{
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

extern "C" void onAlarm(int)
{
    if (g_save == 0) {
        static const char word[] = "DUNAVELT: ended by a signal before the settings could be written\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, word, sizeof word - 1);
    }
    _exit(g_save == 1 && !g_failed ? 0 : 1);
}

extern "C" void onSignal(int)
{
    const int saved = errno;
    cutshort::request();
    if (!g_armed) {
        g_armed = 1;
        endsWithin(kHeldLimitMs);
    }
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

// The toolkit ends the process with exit() when its display connection breaks, always
// with status 1: the status is the close's own, whether it kept everything.
extern "C" void onExitWithoutClose()
{
    if (frmMain* w = g_window.data(); w && w->Cierre_Sin_Pantalla()) {
        std::fflush(nullptr);
        _exit(Estado_Salida());
    }
}

} // namespace

void Marca_Guardado(bool ok)
{
    g_save = ok ? 1 : 2;
    if (!ok)
        g_failed = 1;
}

void Marca_Cierre_Fallido() { g_failed = 1; }

int Estado_Salida() { return g_failed ? 1 : 0; }

std::function<void()>& Fin_Por_Senal()
{
    static std::function<void()> end = [] {
        endsWithin(kUnwindLimitMs);
        // Not quit(): that asks every window to close, and the message window refuses.
        QCoreApplication::exit(Estado_Salida());
    };
    return end;
}

void Cierra_Por_Senal()
{
    if (Cierre_Por_Senal)
        return;
    Cierre_Por_Senal = true;
    // The window thread has the close now: what it still has to send waits its own time.
    cutshort::clear();
    if (g_armed)
        endsWithin(kCloseLimitMs);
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

void Instala_Perdida_Pantalla(frmMain* w)
{
    static bool installed = false;
    g_window = w;
    if (installed)
        return;
    installed = true;
    // What the last close uses is made before the handler is registered, so it is
    // destroyed only after the handler has run.
    hidBackend();
    std::atexit(onExitWithoutClose);
}
