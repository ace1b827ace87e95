// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// a device that restarts, a port the serial layer closed, a list showing the device's value.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;


class LineFaultsTest : public QObject {
    Q_OBJECT

private slots:
    // The device restarts with its multiplexer on the wheel channel: the poll is answered
    // again within 2 s with no user action, and a Backlash typed meanwhile reaches the device.
    void restartedDeviceIsHeardAgainAndGetsTheBacklash()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTest::qWait(300);

        f.emu.restart();
        const qint64 restartedAt = f.emu.clockMs();
        QCOMPARE(f.emu.channel(), 1);
        f.win->focusConfig.tbFocusTConfig[0]->setText(QStringLiteral("60"));
        f.win->tbFocusTConfig_Validate(0);

        // The first focuser answer after the restart.
        const auto answeredAgain = [&] {
            for (const devemu::LogEntry& e : f.emu.log())
                if (e.dir == 'S' && e.channel == 4 && e.msecs > restartedAt && e.bytes.endsWith('#'))
                    return e.msecs;
            return qint64(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain() >= 0, 4000);
        QVERIFY2(answeredAgain() - restartedAt <= 2000,
                 qPrintable(QString("answered %1 ms after the restart").arg(answeredAgain() - restartedAt)));
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gb"), 30, 3000);
        QCOMPARE(FocuserSettings.Backlash, 60);
    }

    // A list showing what the device reported is not sent back: only the user's choice is.
    void valueReadIsNotWrittenBack()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTest::qWait(700);   // the settings the load flagged have gone out
        f.emu.setFocuserRegister("Gr", 0);
        f.emu.setFocuserRegister("Gh", 0);
        f.emu.clearLog();
        Solicita_Lectura_Completa();
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && FocuserSettings.FocRevers == 0 && FocuserSettings.Wiring == 0, 5000);
        QCOMPARE(f.win->focusConfig.cboFocRevers->listIndex(), 0);
        QTest::qWait(700);
        for (const QString& c : f.emu.focuserCommands())
            QVERIFY2(!c.startsWith(":Sr") && !c.startsWith(":Sh") && !c.startsWith(":SH"), qPrintable(c));
        QVERIFY(!FocuserSettings.Pendent_Set_FocRevers && !FocuserSettings.Pendent_Set_Wiring);
    }

    // The serial layer closing the port itself (the adapter gone) forgets the channel too.
    void portClosedByTheSerialLayerForgetsTheChannel()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        QTRY_VERIFY_WITH_TIMEOUT(Canal_MUX == 4, 10000);
        frmComunicaciones::instance().MSCommDevice.close();
        f.emu.restart();
        f.emu.clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":GP#"), 3000);
        // The line is switched before the first focuser command, not after it went unheard.
        const QByteArray heard = f.emu.received();
        const qsizetype sw = heard.indexOf(QByteArray::fromHex("A50724D0"));
        QVERIFY2(sw >= 0 && sw < heard.indexOf(':'), heard.toHex(' ').constData());
    }
};

TEST_MAIN(LineFaultsTest)
#include "tst_linefaults.moc"
