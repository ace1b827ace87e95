// Port names and the timer's rules.

#include "kit/TestMain.h"
#include "platform/PortNames.h"
#include "platform/Timer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks how a COM number becomes a device path, and when a VbTimer fires.
class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    void defaultDevices_data()
    {
        QTest::addColumn<int>("com");
        QTest::addColumn<QString>("path");
        // The defaults map COM1–32 to ttyS0–31, COM33–64 to ttyUSB0–31 and COM65–80 to ttyACM0–15.
        // Any number outside 1–80 gives an empty path.
        QTest::newRow("COM1") << 1 << "/dev/ttyS0";
        QTest::newRow("COM32") << 32 << "/dev/ttyS31";
        QTest::newRow("COM33") << 33 << "/dev/ttyUSB0";
        QTest::newRow("COM64") << 64 << "/dev/ttyUSB31";
        QTest::newRow("COM65") << 65 << "/dev/ttyACM0";
        QTest::newRow("COM80") << 80 << "/dev/ttyACM15";
        QTest::newRow("COM0") << 0 << "";
        QTest::newRow("COM81") << 81 << "";
    }
    void defaultDevices()
    {
        QFETCH(int, com);
        QFETCH(QString, path);
        // HOME points at an empty folder and DUNAVELT_PORTS is unset, so no ports folder can exist
        // and only the defaults apply.
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("DUNAVELT_PORTS");
        QCOMPARE(devicePathForCom(com), path);
    }

    void portsFolderComesFirst()
    {
        QTemporaryDir home, ports;
        qputenv("HOME", home.path().toLocal8Bit());
        QDir(home.path()).mkpath(".config/dunavelt/ports");
        const QString user = home.path() + "/.config/dunavelt/ports/COM5";
        QVERIFY(QFile::link("/dev/null", user));
        QCOMPARE(devicePathForCom(5), user);

        // Once DUNAVELT_PORTS is set, that folder is looked at first. A port with no link there
        // still falls back to the user's folder.
        qputenv("DUNAVELT_PORTS", ports.path().toLocal8Bit());
        QCOMPARE(devicePathForCom(5), user);   // not in the named folder: the user's
        const QString dangling = ports.filePath("COM5");
        QVERIFY(QFile::link("/nonexistent", dangling));
        QCOMPARE(devicePathForCom(5), dangling);   // a broken link still names the port
        // COM6 has a link in neither folder, so it gets the default path.
        QCOMPARE(devicePathForCom(6), QString("/dev/ttyS5"));
        // Unset so that later tests start with no named folder.
        qunsetenv("DUNAVELT_PORTS");
    }

    void timerNeverFiresSoonerThanOnePeriod()
    {
        // The interval is 1 ms, but the first call must still wait a whole timer period. The 1 ms
        // of slack covers the elapsed clock's rounding, and disabling inside the callback stops
        // any repeats.
        VbTimer t(nullptr, 1);
        QElapsedTimer clock;
        qint64 firedAt = -1;
        t.onTimer([&] {
            firedAt = clock.elapsed();
            t.setEnabled(false);
        });
        clock.start();
        t.setEnabled(true);
        QTRY_VERIFY(firedAt >= 0);
        QVERIFY(firedAt >= kTimerPeriodMs - 1);
    }

    void enablingARunningTimerKeepsItsPhase()
    {
        // Enabled at 0 ms and enabled again at 120 ms. Keeping the phase fires near 200 ms; a
        // restart would fire near 320 ms, which the 290 ms limit rules out.
        VbTimer t(nullptr, 200);
        QElapsedTimer clock;
        qint64 firedAt = -1;
        t.onTimer([&] {
            if (firedAt < 0)
                firedAt = clock.elapsed();
        });
        clock.start();
        t.setEnabled(true);
        QTest::qWait(120);
        t.setEnabled(true);   // no restart
        QTRY_VERIFY(firedAt >= 0);
        QVERIFY2(firedAt < 290, qPrintable(QString::number(firedAt)));

        t.setEnabled(false);

        // setInterval does restart the timer: 120 + 200 = 320 ms, checked against a 300 ms floor.
        VbTimer u(nullptr, 200);
        qint64 uFiredAt = -1;
        u.onTimer([&] {
            if (uFiredAt < 0)
                uFiredAt = clock.elapsed();
        });
        clock.restart();
        u.setEnabled(true);
        QTest::qWait(120);
        u.setInterval(200);   // restarts
        QTRY_VERIFY(uFiredAt >= 0);
        QVERIFY2(uFiredAt >= 300, qPrintable(QString::number(uFiredAt)));
    }

    void zeroIntervalNeverFires()
    {
        // With an interval of 0, the timer never fires while it is enabled.
        VbTimer t(nullptr, 0);
        int fired = 0;
        t.onTimer([&] { ++fired; });
        t.setEnabled(true);
        QTest::qWait(60);
        QCOMPARE(fired, 0);
    }
};

TEST_MAIN(PlatformTest)
#include "tst_platform.moc"
