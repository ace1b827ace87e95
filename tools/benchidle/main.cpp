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
#include <QListWidget>
#include <QPaintEvent>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <map>
#include <sys/resource.h>

namespace {

struct CpuTimes {
    double user = 0, system = 0;
};

CpuTimes cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paint events each widget receives: where the redraws of a tick go.
class PaintCounter : public QObject {
public:
    std::map<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            QObject* named = o;
            while (named && named->objectName().isEmpty())
                named = named->parent();
            const QRect r = static_cast<QPaintEvent*>(e)->rect();
            ++counts[QString::fromLatin1(o->metaObject()->className()) + u' '
                     + (named ? named->objectName() : QString())
                     + QStringLiteral(" %1x%2").arg(r.width()).arg(r.height())];
        }
        return false;
    }
};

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
    QCommandLineOption hiddenOpt(QStringLiteral("hidden-list"),
                                 QStringLiteral("Leave the trace list hidden, as without -DEBUGLIST (the default)."));
    QCommandLineOption debugListOpt(QStringLiteral("debug-list"), QStringLiteral("Show the trace list (-DEBUGLIST)."));
    QCommandLineOption noPollOpt(QStringLiteral("no-poll"), QStringLiteral("Stop the poll: the program's floor."));
    QCommandLineOption paintsOpt(QStringLiteral("paints"), QStringLiteral("Count the paint events per widget."));
    parser.addOptions({comOpt, secondsOpt, linesOpt, hiddenOpt, debugListOpt, noPollOpt, paintsOpt});
    parser.process(app);

    Inicializa_Estado();
    Base_Textos = 100;
    // At rest as a user runs it: the trace list is not shown unless asked for.
    DebugList = parser.isSet(debugListOpt) && !parser.isSet(hiddenOpt);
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
    PaintCounter paints;
    if (parser.isSet(paintsOpt))
        app.installEventFilter(&paints);
    const int seconds = parser.value(secondsOpt).toInt();
    // Measured in windows of a few seconds as well: an interrupt taken while the program
    // runs is charged to it, and the median window leaves out such bursts.
    const int windows = std::max(1, seconds / 5);
    std::vector<double> shares;
    QElapsedTimer wall;
    const CpuTimes cpu0 = cpuSeconds();
    wall.start();
    CpuTimes from = cpu0;
    qint64 fromMs = 0;
    for (int i = 1; i <= windows; ++i) {
        runFor(static_cast<int>(qint64(seconds) * 1000 * i / windows - wall.elapsed()));
        const CpuTimes to = cpuSeconds();
        const qint64 toMs = wall.elapsed();
        shares.push_back(100.0 * (to.user + to.system - from.user - from.system) * 1000.0 / double(toMs - fromMs));
        from = to;
        fromMs = toMs;
    }
    const CpuTimes cpu1 = cpuSeconds();
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    const double user = 100.0 * (cpu1.user - cpu0.user) / wallSeconds;
    const double system = 100.0 * (cpu1.system - cpu0.system) / wallSeconds;
    std::printf("cpu %.2f %% of one core over %.1f s (user %.2f, system %.2f), %d trace lines at the end\n",
                user + system, wallSeconds, user, system, w.traceCount());
    std::vector<double> sorted = shares;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    std::printf("median %.2f %% over %zu windows of %.0f s:", median, n, double(seconds) / double(windows));
    for (double v : shares)
        std::printf(" %.2f", v);
    std::printf("\n");
    if (parser.isSet(paintsOpt)) {
        const QListWidget* list = w.debugList.lstResults;
        std::printf("list %dx%d, rows %d px high\n", list->viewport()->width(), list->viewport()->height(),
                    list->sizeHintForRow(0));
    }
    for (const auto& [widget, n] : paints.counts)
        std::printf("%6d paints  %s\n", n, qPrintable(widget));
    Saliendo = true;
    frmComunicaciones::unload();
    return 0;
}
