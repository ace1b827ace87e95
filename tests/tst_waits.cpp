// The pause, the clock wait and the beeps.

#include "kit/TestMain.h"
#include "platform/Beep.h"
#include "platform/Timer.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QElapsedTimer>
#include <ctime>
#include <QTimer>
#include <QtTest>

class WaitsTest : public QObject {
    Q_OBJECT
private slots:
    // Tests further down set Saliendo true, and Pausa ends early or refuses to start while it is
    // set, so each test starts with it cleared.
    void init() { Saliendo = false; }

    // Pauses below one timer period, including 1 ms and 4 ms, still have to wait for one tick of
    // the pause timer.
    void pauseLastsAtLeastOnePeriod_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("1") << 1;
        QTest::newRow("4") << 4;
        QTest::newRow("10") << 10;
    }
    void pauseLastsAtLeastOnePeriod()
    {
        QFETCH(int, ms);
        QElapsedTimer clock;
        clock.start();
        Pausa(ms);
        // The one-millisecond slack allows for QElapsedTimer counting whole milliseconds.
        QVERIFY2(clock.elapsed() >= kTimerPeriodMs - 1, qPrintable(QString::number(clock.elapsed())));
        // Once Pausa returns, it has cleared both its pending flag and its timer, so the next
        // pause starts fresh.
        QVERIFY(!Pausa_Pendiente);
        QVERIFY(!tmrPausa().enabled());
    }

    // The pause keeps the event loop running. A 20 ms timer ticks about ten times in 200 ms, and
    // the test asks for at least five.
    void pauseRunsTimersAndLastsItsTime()
    {
        int ticks = 0;
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, [&ticks] { ++ticks; });
        other.start(20);
        QElapsedTimer clock;
        clock.start();
        Pausa(200);
        QVERIFY(clock.elapsed() >= 195);
        QVERIFY(clock.elapsed() < 400);
        QVERIFY(ticks >= 5);
    }

    // About 500 ms of waiting should cost under 100 ms of processor time, which is only possible
    // if both waits block rather than loop.
    void waitsBlockInsteadOfSpinning()
    {
        const std::clock_t before = std::clock();
        Pausa(300);
        Espera_ms(200);
        const double cpuMs = 1000.0 * double(std::clock() - before) / CLOCKS_PER_SEC;
        QVERIFY2(cpuMs < 100, qPrintable(QString::number(cpuMs)));
    }

    // A Pausa(1) started from a timer inside the outer pause ends both, so the outer one returns
    // after about 50 ms instead of 300.
    void innerPauseEndsTheOuterOne()
    {
        QTimer::singleShot(50, [] { Pausa(1); });
        QElapsedTimer clock;
        clock.start();
        Pausa(300);
        QVERIFY2(clock.elapsed() < 200, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(clock.elapsed() >= 50);
    }

    void closingEndsAPauseAndRefusesNewOnes()
    {
        QTimer::singleShot(30, [] { Saliendo = true; });
        QElapsedTimer clock;
        clock.start();
        Pausa(500);
        QVERIFY(clock.elapsed() < 300);
        // Clearing the state the ended pause left lets the two checks below show that the refused
        // call set nothing itself.
        tmrPausa().setEnabled(false);
        Pausa_Pendiente = false;
        Pausa(100);   // returns at once and leaves the timer alone
        QVERIFY(!tmrPausa().enabled());
        QVERIFY(!Pausa_Pendiente);
    }

    // Espera_ms runs its full time even with Saliendo set, unlike Pausa.
    void clockWaitIgnoresClosing()
    {
        Saliendo = true;
        QElapsedTimer clock;
        clock.start();
        Espera_ms(100);
        QVERIFY(clock.elapsed() >= 100);
        QVERIFY(clock.elapsed() < 250);
    }

    // Halves round to the even count, so 2.5 gives 2 beeps and 3.5 gives 4. Zero and negative
    // counts give no beeps.
    void beepsRoundHalfToEven_data()
    {
        QTest::addColumn<double>("n");
        QTest::addColumn<int>("beeps");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("negative") << -3.0 << 0;
        QTest::newRow("200") << 200.0 << 200;
    }
    void beepsRoundHalfToEven()
    {
        QFETCH(double, n);
        QFETCH(int, beeps);
        int count = 0;
        // The handler counts beeps instead of sounding them.
        setBeepHandler([&count] { ++count; });
        Beep_Veces(n);
        // The handler is reset before count goes out of scope, because the lambda holds a
        // reference to it.
        setBeepHandler({});
        QCOMPARE(count, beeps);
    }
};

TEST_MAIN(WaitsTest)
#include "tst_waits.moc"
