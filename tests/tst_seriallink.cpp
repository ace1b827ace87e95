// The serial link against the device emulator: the bytes the device heard, in order.

#include "LinkFixture.h"
#include "kit/TestMain.h"
#include "link/Focuser.h"
#include "platform/Beep.h"
#include "platform/SerialControl.h"

#include <QThread>
#include "platform/Timer.h"

#include <QFile>
#include <qpa/qwindowsysteminterface.h>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using devemu::LogEntry;

namespace {
// A port on a pseudo-terminal whose far end the test writes itself: the bytes come
// without any event of the test's own.
struct PtyPort {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    QTemporaryDir dir;
    QByteArray oldPorts = qgetenv("DUNAVELT_PORTS");
    bool hadPorts = qEnvironmentVariableIsSet("DUNAVELT_PORTS");
    SerialControl port;
    QByteArray received;   // what the receive events read

    bool open()
    {
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0
            || !QFile::link(QString::fromLocal8Bit(::ptsname(master)), dir.filePath(QStringLiteral("COM9"))))
            return false;
        qputenv("DUNAVELT_PORTS", dir.path().toLocal8Bit());
        port.setCommPort(9);
        port.onComm = [this](int e) {
            if (e == SerialControl::comEvReceive)
                received += port.input();
        };
        if (!port.open())
            return false;
        port.setRThreshold(1);
        return true;
    }
    void device(const QByteArray& bytes) const { QCOMPARE(::write(master, bytes.constData(), bytes.size()), bytes.size()); }
    ~PtyPort()
    {
        port.close();
        if (hadPorts)
            qputenv("DUNAVELT_PORTS", oldPorts);
        else
            qunsetenv("DUNAVELT_PORTS");
        if (master >= 0)
            ::close(master);
    }
};
}  // namespace

class SerialLinkTest : public QObject {
    Q_OBJECT

    static QList<LogEntry> heard(const devemu::DeviceEmulator& emu)
    {
        QList<LogEntry> out;
        for (const LogEntry& e : emu.log())
            if (e.dir == 'R')
                out << e;
        return out;
    }
    static void send(uint8_t code, int value)
    {
        frmComunicaciones::instance().Envia_Comando_Serie(code, value);
    }

private slots:
    void firstCommandOpensSwitchesAndWaitsForAck()
    {
        LinkFixture f;
        QVERIFY2(f.start(), qPrintable(f.emu.errorString()));
        f.emu.delayCode(7, 60);   // a slow acknowledge shows the frame waits for it
        QElapsedTimer clock;
        clock.start();
        send(kWheelGoTo, 3);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelGoTo]);

        QCOMPARE(f.emu.received(), hex("A50721CD" "A50103A9"));
        const QList<LogEntry> r = heard(f.emu);
        QVERIFY(r.size() >= 2);
        // The port settles 200 ms before the switch; the frame follows the acknowledge.
        QVERIFY2(clock.elapsed() - (f.emu.log().last().msecs - r.first().msecs) >= 190, "no settling pause");
        QVERIFY(r.last().msecs - r.first().msecs >= 60);
        QCOMPARE(Canal_MUX, 1);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 3);
        QVERIFY(!Error_Comunicacion);
        QVERIFY(!f.com().TimerWheel.enabled());
        QCOMPARE(f.fake->trace.mid(0, 3),
                 (QStringList{"M:1", "> > > > R:7.1", "E:1.x3"}));
        QVERIFY(f.fake->trace.contains("> > > > R:1.51"));

        // The move ends with the unasked status frame: position 3 of 5.
        QTRY_VERIFY(f.fake->trace.contains("> > > > R:6.3_5"));
        QCOMPARE(Estado_Wheel.Posicion_Destino, 3);
        QCOMPARE(Estado_Wheel.Num_Posiciones, 5);

        // Already on the wheel channel: only the frame goes.
        f.emu.clearLog();
        send(kWheelStatus, 0);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelStatus]);
        QCOMPARE(f.emu.received(), hex("A50620CB"));
    }

    void silentDeviceIsResentThreeTimesThenInError()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.silenceCode(kWheelGoTo, 10);
        send(kWheelGoTo, 2);
        QTRY_VERIFY_WITH_TIMEOUT(Error_Comunicacion, 3000);
        QStringList resends;
        for (const QString& l : f.fake->trace)
            if (l.startsWith("  I:"))
                resends << l;
        QCOMPARE(resends, (QStringList{"  I:1", "  I:2", "  I:3"}));
        QCOMPARE(f.emu.received(), hex("A50721CD") + hex("A50102A8").repeated(4));
        QVERIFY(!f.com().TimerWheel.enabled());
        QVERIFY(Pendiente_Wheel[kWheelGoTo]);
    }

    void wrongChecksumIsTracedAndResent()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.setTravelTimeMs(800);   // the status frame at the end of the move must not stop the re-send
        f.emu.corruptNextChecksum(kWheelGoTo);
        send(kWheelGoTo, 4);
        QTRY_VERIFY2_WITH_TIMEOUT(!Pendiente_Wheel[kWheelGoTo], qPrintable(f.fake->trace.join('|')), 2000);
        const int bad = f.fake->trace.indexOf(QRegularExpression("^>>ERR\\.W>> \\S \\S \\S \\S$"));
        QVERIFY2(bad >= 0, qPrintable(f.fake->trace.join('|')));
        QVERIFY(f.fake->trace.indexOf("  I:1") > bad);
        QCOMPARE(f.emu.received(), hex("A50721CD") + hex("A50104AA").repeated(2));
        QVERIFY(!Error_Comunicacion);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 4);
    }

    void answerSplitOrMergedIsDecodedOnce()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.splitNextAnswer(kWheelGoTo, 40);
        send(kWheelGoTo, 2);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelGoTo]);
        QCOMPARE(f.fake->trace.count("> > > > R:1.50"), 1);
        QVERIFY(!f.fake->trace.join('|').contains(">>ERR"));
        QTRY_VERIFY(f.fake->trace.contains("> > > > R:6.2_5"));

        // The position answer and the status frame in one write: both applied.
        f.fake->trace.clear();
        f.emu.setTravelTimeMs(100);   // the held answer goes out before any re-send
        f.emu.mergeNextAnswers(kWheelGoTo);
        send(kWheelGoTo, 5);
        QTRY_VERIFY(f.fake->trace.contains("> > > > R:6.5_5"));
        QCOMPARE(f.fake->trace.count("> > > > R:1.53"), 1);
        QVERIFY(!f.fake->trace.join('|').contains(">>ERR"));
    }

    void unansweredSwitchIsTakenAsDoneAfterItsPasses()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.setMuxAckEnabled(1, false);
        QElapsedTimer clock;
        clock.start();
        send(kWheelStatus, 0);
        const qint64 took = clock.elapsed();
        // 200 ms to settle, then 51 passes of one timer period each.
        QVERIFY2(took >= 200 + 51 * (kTimerPeriodMs - 2) && took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(Canal_MUX, 1);
        QTRY_VERIFY(f.emu.received().endsWith(hex("A50620CB")));
        QVERIFY(f.emu.received().startsWith(hex("A50721CD")));
    }

    void focuserSwitchIsNotAcknowledgedAndTextFollowsOnePeriodLater()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.setMuxAckEnabled(4, false);
        Estado_Wheel.StatusWheel = 13;
        QString code = "GP";
        int width = 0;
        QVERIFY(f.com().Envia_Comando_Focuser(code, 0, width, 4));
        QTRY_COMPARE(f.emu.received(), QByteArray("\xA5\x07\x24\xD0:GP#"));
        // The pause is timed where the bytes are written (each is traced as it goes out): on a
        // busy machine the device's side can read the switch late, and see the two closer.
        const qsizetype sw = f.fake->trace.indexOf("M:4");
        const qsizetype text = f.fake->trace.indexOf(QRegularExpression(":GP#.*"));
        QVERIFY2(sw >= 0 && text > sw, qPrintable(f.fake->trace.join(" | ")));
        const qint64 paused = f.fake->traceMs[text] - f.fake->traceMs[sw];
        QVERIFY2(paused >= kTimerPeriodMs - 4, qPrintable(QString::number(paused)));
        const QList<LogEntry> r = heard(f.emu);
        const qint64 gap = r.last().msecs - r.first().msecs;
        QVERIFY2(gap < 150, qPrintable(QString::number(gap)));
        QCOMPARE(Canal_MUX, 4);
        // The answer is appended to the command's line once it is decoded.
        QCOMPARE(f.fake->trace.filter(QRegularExpression("^:GP# ")).size(), 1);
    }

    void wheelCommandDuringTheSwitchTakesTheLineBack()
    {
        LinkFixture f;
        QVERIFY(f.start());
        send(kWheelStatus, 0);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelStatus]);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 0);   // the fake display leaves it alone
        Estado_Wheel.StatusWheel = 11;
        f.emu.clearLog();
        // A key press handled inside the one-period pause after the switch frame.
        QTimer::singleShot(0, [] { send(kWheelGoTo, 4); });
        QString code = "Gb";
        int width = 0;
        QVERIFY(!f.com().Envia_Comando_Focuser(code, 0, width, 2));
        QTest::qWait(100);
        QCOMPARE(f.emu.received().left(12), hex("A50724D0" "A50721CD" "A50104AA"));
        QVERIFY(f.emu.focuserCommands().isEmpty());
        QCOMPARE(Canal_MUX, 1);
        QCOMPARE(Modo_Comunicacion, 1);
    }

    void focuserCommandDroppedWhileWheelMoves()
    {
        LinkFixture f;
        QVERIFY(f.start());
        Estado_Wheel.StatusWheel = 2;
        QString code = "GP";
        int width = 0;
        QVERIFY(!f.com().Envia_Comando_Focuser(code, 0, width, 4));
        QTest::qWait(100);
        QVERIFY(f.emu.received().isEmpty());
        QCOMPARE(Canal_MUX, 0);
    }

    void resendTickNeverRepeatsAFocuserCommand()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.silenceCode(kWheelGoTo, 10);
        send(kWheelGoTo, 2);
        // A motor start goes to the focuser while the wheel answer is still awaited.
        Estado_Wheel.StatusWheel = 12;
        QString code = "FK";
        int width = 2;
        QVERIFY(f.com().Envia_Comando_Focuser(code, 1, width, 0));
        QTRY_VERIFY_WITH_TIMEOUT(Error_Comunicacion, 3000);
        QCOMPARE(f.emu.focuserCommands(), QStringList{":FK01#"});
        QCOMPARE(f.emu.received().count("\xA5\x01\x02\xA8"), 1);
        QVERIFY(!f.fake->trace.join('|').contains("  I:"));
    }

    // A key press waiting when a re-send tick comes runs after the tick, not inside it.
    void resendTickLeavesUserInputForLater()
    {
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.silenceCode(kWheelGoTo, 10);
        send(kWheelGoTo, 2);
        // The re-send below is the first: on a loaded machine the key's showing can outlast
        // the timer's own period.
        f.com().TimerWheel.setInterval(60000);
        QPushButton key;
        bool pressed = false;
        QObject::connect(&key, &QPushButton::clicked, [&pressed] { pressed = true; });
        key.show();
        QVERIFY(QTest::qWaitForWindowExposed(&key));
        // Queued as the window system queues a real click.
        using WSI = QWindowSystemInterface;
        const QPointF at(5, 5);
        WSI::handleMouseEvent<WSI::AsynchronousDelivery>(key.windowHandle(), at, key.mapToGlobal(at), Qt::LeftButton,
                                                          Qt::LeftButton, QEvent::MouseButtonPress);
        WSI::handleMouseEvent<WSI::AsynchronousDelivery>(key.windowHandle(), at, key.mapToGlobal(at), Qt::NoButton,
                                                          Qt::LeftButton, QEvent::MouseButtonRelease);
        f.com().TimerWheel_Timer();
        QVERIFY(!pressed);
        QCOMPARE(f.fake->trace.last(), QString("  I:1"));
        WSI::flushWindowSystemEvents();   // still waiting: handed over now
        QVERIFY(pressed);
    }

    void missingPortEndsInErrorWithoutResends()
    {
        LinkFixture f;
        QVERIFY(f.start());
        QFile::link("/nonexistent/tty", f.ports.filePath("COM7"));
        Puerto_COM = 7;
        send(kWheelGoTo, 1);
        QVERIFY(!f.com().MSCommDevice.isOpen());
        QVERIFY(f.com().Cerrar_Comunicaciones);
        QTRY_VERIFY_WITH_TIMEOUT(Error_Comunicacion, 3000);
        QVERIFY(!f.fake->trace.join('|').contains("  I:"));
    }

    // Behind a closed port the device may have restarted: its channel is not known any more.
    void disconnectSetsErrorClosesAndForgetsTheChannel()
    {
        LinkFixture f;
        QVERIFY(f.start());
        send(kWheelStatus, 0);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelStatus]);
        f.com().Desconectar_Device();
        QVERIFY(Error_Comunicacion);
        QVERIFY(!f.com().MSCommDevice.isOpen());
        QVERIFY(!f.com().TimerWheel.enabled());
        QCOMPARE(Canal_MUX, 0);
        // The next command opens the port again and switches the line to the wheel first.
        f.emu.clearLog();
        Error_Comunicacion = false;
        send(kWheelStatus, 0);
        QTRY_VERIFY(!Pendiente_Wheel[kWheelStatus]);
        QVERIFY(f.emu.received().startsWith(hex("A50721CD") + hex("A50620CB")));
    }

    // The port opened again by a command: the re-send tick armed by the opening
    // has nothing older to send and no old count of re-sends.
    void reopenedPortResendsNothingOld_data()
    {
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("after an answered fine adjustment") << false;
        QTest::newRow("after a command given up") << true;
    }
    void reopenedPortResendsNothingOld()
    {
        QFETCH(bool, givenUp);
        LinkFixture f;
        QVERIFY(f.start());
        f.emu.setPosition(2);
        if (givenUp) {
            f.emu.silenceCode(kWheelFineLeft, 4);
            send(kWheelFineLeft, 16);
            QTRY_VERIFY_WITH_TIMEOUT(Error_Comunicacion, 3000);
        } else {
            send(kWheelFineLeft, 16);
            QTRY_VERIFY(!Pendiente_Wheel[kWheelFineLeft]);
        }
        const int applied = f.emu.fineAdjust(kWheelFineLeft, 2);
        f.com().Desconectar_Device();
        f.emu.clearLog();
        Error_Comunicacion = false;
        send(kWheelStatus, 0);
        QVERIFY2(!Error_Comunicacion, "a port error before the answer could come");
        QTRY_VERIFY(!Pendiente_Wheel[kWheelStatus]);
        QTest::qWait(400);
        QCOMPARE(f.emu.received(), hex("A50721CD") + hex("A50620CB"));
        QCOMPARE(f.emu.fineAdjust(kWheelFineLeft, 2), applied);
        QVERIFY(!Error_Comunicacion);
        QVERIFY(!f.com().TimerWheel.enabled());
    }

    void lineEventsAreTracedAndModemChangesBeep()
    {
        LinkFixture f;
        QVERIFY(f.start());
        int beeps = 0;
        setBeepHandler([&beeps] { ++beeps; });
        f.com().Cerrar_Comunicaciones = true;
        f.com().MSCommDevice_OnComm(SerialControl::comEvDSR);
        QCOMPARE(beeps, 0);
        QVERIFY(!f.com().Cerrar_Comunicaciones);
        BeepOn = true;
        f.com().MSCommDevice_OnComm(SerialControl::comEvRing);
        QCOMPARE(beeps, 600);
        setBeepHandler({});
        f.com().MSCommDevice_OnComm(SerialControl::comEventBreak);
        f.com().MSCommDevice_OnComm(SerialControl::comEventFrame);
        f.com().MSCommDevice_OnComm(SerialControl::comEventOverrun);
        QCOMPARE(f.fake->trace, (QStringList{">>ERR.Break 1001 0", ">>ERR.Frame 1004 0", ">>ERR.MSComm: 1006 0 "}));
    }

    // More than the driver takes at once: the rest is queued, never dropped, and a later
    // write waits behind it. The far end reads every byte in the order written.
    void writeLargerThanTheDriverTakesArrivesWholeAndInOrder()
    {
        PtyPort p;
        QVERIFY(p.open());
        QByteArray big(256 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>((i * 7) % 251);
        QVERIFY(p.port.output(big));
        QVERIFY(p.port.output(QByteArrayLiteral(":GP#")));
        const QByteArray expected = big + QByteArrayLiteral(":GP#");
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < expected.size() && clock.elapsed() < 20000) {
            char buf[4096];
            const ssize_t n = ::read(p.master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            QCoreApplication::processEvents();
        }
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    // A held receive: bytes that arrive do not wake the program; the next wake reads them.
    void heldReceiveWaitsForTheNextWake()
    {
        PtyPort p;
        QVERIFY(p.open());
        // Armed first: any event after the bytes came, even a timer being made, would read them.
        bool fired = false, receivedBefore = true;
        QTimer::singleShot(30, [&] {
            fired = true;
            receivedBefore = !p.received.isEmpty();
        });
        p.port.holdReceive();
        p.device("12#");
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY2(!receivedBefore, "the bytes woke the program");
        QTRY_COMPARE(p.received, QByteArray("12#"));
    }

    // A sender that empties or reads the port while the receive is held finds the
    // bytes decoded first, as if they had woken the program when they came.
    void useOfThePortRaisesTheHeldReceiveFirst_data()
    {
        QTest::addColumn<int>("use");
        QTest::newRow("clearInput") << 0;
        QTest::newRow("takeWaiting") << 1;
        QTest::newRow("output") << 2;
        QTest::newRow("inBufferCount") << 3;
    }
    void useOfThePortRaisesTheHeldReceiveFirst()
    {
        QFETCH(int, use);
        PtyPort p;
        QVERIFY(p.open());
        p.port.holdReceive();
        p.device("0BB8#");
        QByteArray atUse = "-";
        QTimer::singleShot(20, [&] {
            switch (use) {
            case 0: p.port.clearInput(); break;
            case 1: QVERIFY(p.port.takeWaiting().isEmpty()); break;
            case 2: p.port.output(":GB#"); break;
            default: QCOMPARE(p.port.inBufferCount(), 0); break;
            }
            atUse = p.received;
        });
        QTRY_COMPARE(atUse, QByteArray("0BB8#"));
    }

    // Bytes the driver holds, not yet read by the port's notifier, are waiting all the same
    // (a quiet line would be measured past them).
    void bytesTheDriverHoldsAreWaiting()
    {
        PtyPort p;
        QVERIFY(p.open());
        p.device("01#");
        QThread::msleep(30);   // no event: only the driver has them
        QCOMPARE(p.port.inBufferCount(), 3);
        QCOMPARE(p.port.takeWaiting(), QByteArray("01#"));
        QCOMPARE(p.port.inBufferCount(), 0);
        QVERIFY(p.received.isEmpty());
    }

    // A window's own event loop opened while held: bytes that come later wake it.
    void nestedEventLoopEndsTheHold()
    {
        PtyPort p;
        QVERIFY(p.open());
        QEventLoop nested;
        p.port.onComm = [&](int e) {
            if (e == SerialControl::comEvReceive)
                p.received += p.port.input();
            nested.quit();
        };
        p.port.holdReceive();
        QTimer::singleShot(10, [&] {
            QTimer::singleShot(10, [&] { p.device("07#"); });
            QTimer::singleShot(3000, &nested, &QEventLoop::quit);
            QElapsedTimer clock;
            clock.start();
            nested.exec();
            QVERIFY2(clock.elapsed() < 2000, "the bytes waited for a later event");
        });
        QTRY_COMPARE(p.received, QByteArray("07#"));
    }

    // The focuser's answer wait sleeps out its period: the answer, ready at once, is
    // read as the period ends, not on a wake of its own. The answer is still the query's.
    void focuserAnswerIsReadAsThePeriodEnds()
    {
        LinkFixture f;
        QVERIFY(f.focuserLineReady(2000));
        f.emu.setLineTime(false);   // the answer ready at once, before the period ends
        SerialControl& port = f.com().MSCommDevice;
        QElapsedTimer clock;
        qint64 readAt = -1;
        const auto handler = port.onComm;
        port.onComm = [&](int e) {
            if (e == SerialControl::comEvReceive && readAt < 0)
                readAt = clock.elapsed();
            handler(e);
        };
        f.emu.setFocuserRegister("Gp2", 3000);
        int n = 2;
        clock.start();
        QCOMPARE(Enviar_Get_FocusOffset(n), SendResult::Written);
        QVERIFY(Espera_Respuesta_Focuser());
        port.onComm = handler;
        QCOMPARE(FocusOffset[2], QString("3000"));
        QVERIFY2(readAt >= kTimerPeriodMs - 1, qPrintable(QString("read after %1 ms").arg(readAt)));
    }

    void usbPortNeverOpensTheSerialLine()
    {
        LinkFixture f;
        QVERIFY(f.start());
        Puerto_COM = 0;
        Modo_Comunicacion = 1;
        f.com().Conectar_Device();
        QVERIFY(Error_Comunicacion);
        QVERIFY(!f.com().MSCommDevice.isOpen());
    }
};

TEST_MAIN(SerialLinkTest)
#include "tst_seriallink.moc"
