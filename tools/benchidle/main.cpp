// bench-idle: the main window at rest on the device at COMn, the focuser poll running, for a
// given time; prints the share of one core the program took meanwhile. A benchmark, not a test.
#include "link/frmComunicaciones.h"
#include "mainwindow/frmMain.h"
#include "shared/State.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The program at rest with the focuser poll running."));
    parser.addHelpOption();
    QCommandLineOption comOpt(QStringLiteral("com"), QStringLiteral("Port number (default 5)."), QStringLiteral("N"),
                              QStringLiteral("5"));
    QCommandLineOption secondsOpt(QStringLiteral("seconds"), QStringLiteral("Time measured (default 20)."),
                                  QStringLiteral("S"), QStringLiteral("20"));
    QCommandLineOption linesOpt(QStringLiteral("lines"), QStringLiteral("Trace lines added before (default 0)."),
                                QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption hiddenOpt(QStringLiteral("hidden-list"), QStringLiteral("Leave the trace list hidden."));
    QCommandLineOption noPollOpt(QStringLiteral("no-poll"), QStringLiteral("Stop the poll: the program's floor."));
    parser.addOptions({comOpt, secondsOpt, linesOpt, hiddenOpt, noPollOpt});
    parser.process(app);

    Inicializa_Estado();
    Base_Textos = 100;
    DebugList = !parser.isSet(hiddenOpt);
    Puerto_COM = static_cast<int16_t>(parser.value(comOpt).toInt());
    frmMain w;
    w.show();
    // The query puts the wheel at rest; the redraw then starts the focuser poll.
    w.cmdInterroga_Click();
    if (Estado_Wheel.StatusWheel < 11 || Estado_Wheel.StatusWheel > 15) {
        std::fprintf(stderr, "bench-idle: the wheel is not at rest (status %d)\n", Estado_Wheel.StatusWheel);
        return 1;
    }
    for (int i = 0, n = parser.value(linesOpt).toInt(); i < n; ++i)
        w.traceAdd(QStringLiteral("line %1").arg(i));
    runFor(1000);   // the first full read of the focuser
    if (!frmComunicaciones::instance().TimerFocuser.enabled()) {
        std::fprintf(stderr, "bench-idle: the focuser poll is not running\n");
        return 1;
    }

    if (parser.isSet(noPollOpt))
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
    const int seconds = parser.value(secondsOpt).toInt();
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    runFor(seconds * 1000);
    const double cpu = cpuSeconds() - cpu0;
    const double share = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    std::printf("cpu %.2f %% of one core over %.1f s, %d trace lines at the end\n", share,
                double(wall.elapsed()) / 1000.0, w.traceCount());
    Saliendo = true;
    frmComunicaciones::unload();
    return 0;
}
