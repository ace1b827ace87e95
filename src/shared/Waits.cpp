/*
 * Implements the program's waits as loops that keep processing events until a flag, a timer or a
 * clock says stop. Pausa shares one timer, created on first use, whose handler clears
 * Pausa_Pendiente and disables itself. Espera_ms re-arms a local precise timer for whatever time
 * is left.
 */
#include "shared/Waits.h"

#include "platform/Beep.h"
#include "platform/Timer.h"
#include "platform/VbNumber.h"
#include "shared/State.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

VbTimer& tmrPausa()
{
    // Built on the first call and parented to the application object.
    static VbTimer* timer = [] {
        auto* t = new VbTimer(QCoreApplication::instance());
        t->onTimer([t] {
            Pausa_Pendiente = false;
            t->setEnabled(false);
        });
        return t;
    }();
    return *timer;
}

void Pausa(int ms)
{
    if (Saliendo)
        return;
    VbTimer& t = tmrPausa();
    Pausa_Pendiente = true;
    t.setInterval(ms);
    t.setEnabled(true);
    while (Pausa_Pendiente && !Saliendo)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    t.setEnabled(false);
}

void Espera_ms(double ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        const double left = ms - static_cast<double>(clock.nsecsElapsed()) / 1e6;
        if (left <= 0)
            break;
        // The timer only wakes the blocking processEvents; the loop re-reads the clock, so an
        // early wake re-arms for the rest, e.g. 2.3 ms left arms 3 ms.
        wake.start(static_cast<int>(std::ceil(left)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void Beep_Veces(double n)
{
    const double r = roundHalfEven(n);
    if (!(r > 0))
        return;
    // A rounded n above 32767 is capped at 32767 beeps.
    const int times = r > 32767 ? 32767 : static_cast<int>(r);
    for (int i = 0; i < times; ++i)
        systemBeep();
}
