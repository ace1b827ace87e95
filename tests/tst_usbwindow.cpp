// The main window over USB, against the emulator's USB device behind the fake HID
// backend: the reports each key sends and what their answers show.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "kit/TestMain.h"

#include <QtTest>

// Drives frmMain's key handlers over USB to a devemu::UsbDevice behind FakeHidBackend. It compares
// the reports the device hears, built with report(), with the window state their answers leave.
// The Fixture gives the device a 250 ms travel time before the window starts, so moves need
// several status polls. After the window's start sequence it resets the USB state and clears the
// device log, so each slot checks only its own traffic.
class UsbWindowTest : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeHidBackend hid;
        devemu::UsbDevice device;
        WindowFixture window;
        bool start()
        {
            plug(hid, device);
            device.setTravelTimeMs(250);
            if (!window.start(0))
                return false;
            resetUsbState();
            device.clearLog();   // the window's start sequence talked to the device
            return true;
        }
        QStringList heard() const
        {
            QStringList out;
            for (const QByteArray& r : device.reports())
                out << QString::fromLatin1(r.toHex(' ')).toUpper();
            return out;
        }
        frmMain& w() { return *window.win; }
    };

private slots:
    void queryThenPositionThreeLightsKeyThree()
    {
        Fixture f;
        QVERIFY(f.start());
        f.device.setPosition(1);
        // The query begins with the all-zero status poll and leaves StatusWheel at 11 for a wheel
        // standing at position 1.
        f.w().cmdInterroga_Click();
        QCOMPARE(f.heard().value(0), report({0, 0, 0, 0, 0, 0}));
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        f.device.clearLog();
        QVERIFY(f.window.key(2)->isEnabled());
        QTest::mouseClick(f.window.key(2), Qt::LeftButton);
        const QStringList heard = f.heard();
        // Key index 2 sends position 3 first, then all-zero polls until the 250 ms travel ends.
        // Once arrived, key 2 and key 0 show different back colours.
        QCOMPARE(heard.value(0), report({3, 0, 0, 0, 0, 0}));
        QVERIFY(heard.size() >= 2);
        for (int i = 1; i < heard.size(); ++i)
            QCOMPARE(heard[i], report({0, 0, 0, 0, 0, 0}));
        // The polls are 300 ms apart.
        const QList<devemu::UsbLogEntry> log = f.device.log();
        // The first poll follows the move command by at least 290 ms, which is the 300 ms poll
        // spacing less some leeway.
        QVERIFY(log[1].msecs - log[0].msecs >= 290);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 3);
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
        QCOMPARE(f.window.key(2)->backColor(), 255);
        QCOMPARE(f.window.key(0)->backColor(), 184);
    }

    void reversMoveSendsPositionPlus128()
    {
        Fixture f;
        QVERIFY(f.start());
        f.w().ampliado.chkRevers->setValue(1);
        f.w().cmdTecla_Click(1);
        // With Revers on, key index 1 sends position 2 plus 128, that is 130, while the polls
        // still report position 2.
        QCOMPARE(f.heard().value(0), report({130, 0, 0, 0, 0, 0}));
        QCOMPARE(Estado_Wheel.Posicion_Actual, 2);   // from the status polls
    }

    void resetRunsTheStartSequenceThenQueries()
    {
        Fixture f;
        QVERIFY(f.start());
        f.device.setPosition(4);
        f.w().cmdReset_Click();
        const QStringList heard = f.heard();
        // Reset sends 0 1 first and ends with the query's status poll and its LED request. Both
        // the Reset and the Interroga flags are clear afterwards.
        QCOMPARE(heard.value(0), report({0, 1, 0, 0, 0, 0}));
        QVERIFY(heard.size() >= 4);
        // The query's status poll, then its LED request.
        QCOMPARE(heard.value(heard.size() - 2), report({0, 0, 0, 0, 0, 0}));
        QCOMPARE(heard.last(), report({0, 5, 255, 0, 0, 0}));
        QCOMPARE(Estado_Wheel.Posicion_Actual, 1);
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        QVERIFY(!Reset_Activo && !Interroga_Activo);
    }

    void versionFineAdjustAndOptionAnswersReachTheWindow()
    {
        Fixture f;
        QVERIFY(f.start());
        f.device.setPosition(2);
        f.w().cmdInterroga_Click();
        f.device.clearLog();
        f.w().InterrogaVersion();
        QCOMPARE(f.w().lblFocusTVer[1]->text(), QStringLiteral("2.3.7"));
        f.w().Envia_MicroPas(0, true);
        f.w().Envia_MicroPas(1, false);
        // The version query is 0 6 9. Envia_MicroPas(0, true) sends 10 32 and Envia_MicroPas(1,
        // false) sends 11 16, and the labels then show -1 and 1.
        QCOMPARE(f.heard(), (QStringList{report({0, 6, 9, 0, 0, 0}), report({10, 32, 0, 0, 0, 0}),
                                         report({11, 16, 0, 0, 0, 0})}));
        QCOMPARE(f.w().debugList.lblMicroPas[2]->text(), QStringLiteral("-1"));
        QCOMPARE(f.w().debugList.lblMicroPas[3]->text(), QStringLiteral("1"));
        QCOMPARE(f.device.fineAdjust(10, 2), -1);
        f.device.setLed(1);
        // LED and option exchanges are made directly, and their answers still reach the window's
        // check boxes.
        ReadAndWriteToDevice2(0, 5, 255, 0, 0, 0);
        QCOMPARE(f.w().ampliado.chkLight->value(), 1);
        ReadAndWriteToDevice2(12, 1, 0, 0, 0, 0);
        ReadAndWriteToDevice2(13, 255, 0, 0, 0, 0);
        QCOMPARE(f.w().ampliado.chkAutoMax->value(), 1);
        QCOMPARE(f.w().ampliado.chkHighLoad->value(), 0);
        QCOMPARE(f.device.autoMax(), 1);
    }

    void alarmAnswerShowsTheAlarm()
    {
        Fixture f;
        QVERIFY(f.start());
        // An alarm in the device's answer sets Alarma_Wheel and StatusWheel 3, shows the error key
        // and starts its blink timer.
        f.device.setAlarm(0x90);
        f.w().cmdInterroga_Click();
        QVERIFY(Estado_Wheel.Alarma_Wheel);
        QCOMPARE(Estado_Wheel.StatusWheel, 3);
        QVERIFY(f.w().teclas.tbError->isVisible());
        QVERIFY(f.w().tmrLedError.enabled());
    }

    // A silent device: the key's poll ends, "Device Not Found" is not shown (the
    // device was found), the next press rediscovers it.
    void silentDeviceEndsTheKeyAndIsFoundAgain()
    {
        Fixture f;
        QVERIFY(f.start());
        f.device.setPosition(1);
        f.w().cmdInterroga_Click();
        // The move's poll gets no answer and times out. That ends the key with position 0, both
        // handles closed and "No Con" shown.
        f.device.silenceNext(1);
        f.w().cmdTecla_Click(3);
        QVERIFY(!HidDeviceFound);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 0);
        QCOMPARE(f.hid.openHandles(), 0);
        QCOMPARE(f.w().aux.tbConectado->text(), QStringLiteral("No Con"));
        // The next press rediscovers the device, and key index 3 reaches position 4.
        f.w().cmdTecla_Click(3);
        QVERIFY(HidDeviceFound);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 4);
    }

    void noDeviceShowsDeviceNotFound()
    {
        Fixture f;
        QVERIFY(f.start());
        // With no interfaces left, discovery fails and the key background reads "Device Not
        // Found".
        f.hid.interfaces.clear();
        f.w().cmdTecla_Click(0);
        QCOMPARE(f.w().teclas.tbFondoError->text(), QStringLiteral("Device Not Found"));
        QVERIFY(!HidDeviceFound);
    }
};

TEST_MAIN(UsbWindowTest)
#include "tst_usbwindow.moc"
