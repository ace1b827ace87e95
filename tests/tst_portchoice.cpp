// The port list and its scan, the port choice and the option boxes with their waits.

#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "link/PortList.h"
#include "link/UsbLink.h"

#include <QElapsedTimer>

namespace {

// A ports folder where every COMn but the emulators' points nowhere, so the scan's
// result does not depend on this machine's serial ports.
void deadLinksBut(const QString& dir, const QList<int>& present)
{
    for (int n = 1; n <= 80; ++n)
        if (!present.contains(n))
            QFile::link(QStringLiteral("/nonexistent/tty%1").arg(n), QDir(dir).filePath(QStringLiteral("COM%1").arg(n)));
}

} // namespace

class PortChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void entriesAndSavedPort_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("index");
        const QStringList none{"_USB_"};
        const QStringList oneThree{"_USB_", "COM1", "COM3"};
        const QStringList thirteen{"_USB_", "COM1", "COM13"};
        const QStringList twelve{"_USB_", "COM2", "COM12", "COM80"};
        QTest::newRow("no serial port, COM saved") << none << 4 << 0;
        QTest::newRow("COM3 saved and present") << oneThree << 3 << 2;
        QTest::newRow("COM13 is not COM3") << thirteen << 3 << 0;
        QTest::newRow("COM12 by its last two characters") << twelve << 12 << 2;
        QTest::newRow("COM80") << twelve << 80 << 3;
        QTest::newRow("USB saved") << oneThree << 0 << 0;
    }
    void entriesAndSavedPort()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, saved);
        QFETCH(int, index);
        QCOMPARE(Indice_Puerto(entries, static_cast<int16_t>(saved)), index);
    }

    void scanListsThePortsThatOpen()
    {
        LinkFixture f;
        QVERIFY(f.start(3));
        devemu::DeviceEmulator second;
        QVERIFY(second.start(f.ports.path(), 13));
        deadLinksBut(f.ports.path(), {3, 13});
        NoScanPort = false;
        DebugCom = true;
        frmComunicaciones& com = f.com();
        const QStringList entries = Busca_Puertos(com);
        DebugCom = false;
        QCOMPARE(entries, (QStringList{"_USB_", "COM3", "COM13"}));
        QVERIFY(!com.MSCommDevice.isOpen());
        QCOMPARE(f.fake->trace.size(), 78);
        QVERIFY(f.fake->trace[0].startsWith(QStringLiteral("1 ComERR ")));
        QVERIFY(f.fake->trace[2].startsWith(QStringLiteral("4 ComERR ")));
        // Even a quick scan stops the testing 2 s after it began.
        QVERIFY(!NoScanPort);
        QTRY_VERIFY_WITH_TIMEOUT(NoScanPort, 3000);
        QVERIFY(!com.tmrDelay.enabled());
        NoScanPort = false;
    }

    void noScanListsEveryPortUntested()
    {
        LinkFixture f;
        QVERIFY(f.start(3));
        NoScanPort = true;
        DebugCom = true;
        const QStringList entries = Busca_Puertos(f.com());
        DebugCom = false;
        QCOMPARE(entries.size(), 81);
        QCOMPARE(entries[1], QStringLiteral("COM1"));
        QCOMPARE(entries[80], QStringLiteral("COM80"));
        QVERIFY(f.fake->trace.isEmpty());
        QCOMPARE(f.emu.received(), QByteArray());
        NoScanPort = false;
    }

    void choosingAPortForgetsUsbAndQueriesOnceLoaded()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        VbComboBox* list = f.win->ampliado.cboCOM;
        QCOMPARE(list->count(), 81);   // the tests list the ports untested
        HidDeviceFound = true;
        QVERIFY(f.emu.start(f.ports.path(), 5));
        f.emu.clearLog();
        Estado_Wheel.Alarma_Wheel = true;
        list->setListIndex(5);
        QCOMPARE(Puerto_COM, int16_t(5));
        QVERIFY(!HidDeviceFound);
        QVERIFY(!Estado_Wheel.Alarma_Wheel);
        // The window is loaded: the wheel is queried on the new port.
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        QVERIFY(f.emu.received().contains(hex("A50620CB")));
        list->setListIndex(0);
        QCOMPARE(Puerto_COM, int16_t(0));
        QVERIFY(Error_Comunicacion);
        QVERIFY(!frmComunicaciones::instance().MSCommDevice.isOpen());
    }

    // The option box's frame, the wait for its answer, and what the box shows afterwards.
    void optionBoxWaitsForItsAnswer_data()
    {
        QTest::addColumn<int>("delay");      // ms before the device answers; -1 never
        QTest::addColumn<int>("shown");
        QTest::newRow("answer in the first pause") << 0 << 1;
        QTest::newRow("answer in the third pause") << 250 << 1;
        QTest::newRow("no answer") << -1 << 0;
    }
    void optionBoxWaitsForItsAnswer()
    {
        QFETCH(int, delay);
        QFETCH(int, shown);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(2));
        f.win->ampliado.chkAutoMax->setValue(0);
        Estado_Wheel.Estado_AutoMax = 0;
        f.emu.setAutoMax(0);
        f.emu.clearLog();
        if (delay < 0)
            f.emu.silenceCode(kWheelAutoMax, 4);   // the re-sends too
        else
            f.emu.delayCode(kWheelAutoMax, delay);
        QElapsedTimer clock;
        clock.start();
        f.win->ampliado.chkAutoMax->setValue(1);
        // At most three pauses of 100 ms; a loaded machine under the sanitizers stretched them
        // past 600 ms, still far below a wait that did not end.
        QVERIFY2(clock.elapsed() < 1200, QByteArray::number(clock.elapsed()).constData());
        if (delay < 0) {
            // Unanswered, the frame may go out again from the wheel's re-send timer while the
            // box waits (on a busy machine the wait outlasts a timer period): up to 3 more times.
            const QByteArray heard = f.wheelCommands();
            QVERIFY2(!heard.isEmpty() && heard.size() <= 16 && heard == hex("A50C01B2").repeated(heard.size() / 4),
                     heard.toHex().constData());
        } else {
            QCOMPARE(f.wheelCommands(), hex("A50C01B2"));
        }
        QCOMPARE(f.win->ampliado.chkAutoMax->value(), shown);
        QCOMPARE(Estado_Wheel.Estado_AutoMax, shown);
    }

    void highLoadTwoAsksTheDevice()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.setHighLoad(1);
        f.emu.clearLog();
        Estado_Wheel.Estado_HighLoad = 2;
        f.win->chkHighLoad_Click();
        QCOMPARE(f.wheelCommands(), hex("A50DFFB1"));
        QCOMPARE(f.win->ampliado.chkHighLoad->value(), 1);
        QCOMPARE(Estado_Wheel.Estado_HighLoad, 1);
    }

    // Asking for the LED: the answer shows; without one, the user's own toggle is sent as it is.
    void ledRequestThenUserToggle()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        VbCheckBox* led = f.win->ampliado.chkLight;
        led->setValue(1);
        f.emu.setLed(0);
        f.emu.clearLog();
        Estado_Wheel.Estado_Led = 255;
        f.win->chkLight_Click();
        QCOMPARE(f.wheelCommands(), hex("A508FFAC"));
        QCOMPARE(led->value(), 0);
        QVERIFY(FocuserSettings.Pendent_Set_Led);
        QCOMPARE(FocuserSettings.Estado_Led_Focuser, 0);

        f.emu.silenceCode(kWheelLed, 1);
        f.emu.clearLog();
        Estado_Wheel.Estado_Led = 255;
        f.win->chkLight_Click();
        QCOMPARE(led->value(), 0);
        led->setValue(1);
        // Unanswered, the request may go out again from the wheel's re-send timer while the
        // box waits (on a busy machine the wait outlasts a timer period): up to 3 more times.
        QByteArray heard = f.wheelCommands();
        int asks = 0;
        while (heard.startsWith(hex("A508FFAC"))) {
            heard.remove(0, 4);
            ++asks;
        }
        QVERIFY2(asks >= 1 && asks <= 4, qPrintable(QString::number(asks)));
        QCOMPARE(heard, hex("A50801AE"));
        QCOMPARE(FocuserSettings.Estado_Led_Focuser, 1);
    }

    void optionsOverUsbSendTheirReports()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        f.win->ampliado.chkLight->setValue(0);
        Estado_Wheel.Estado_Led = 0;
        f.win->ampliado.chkLight->setValue(1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ReportBytes.data()), 6), hex("000501000000"));
        Estado_Wheel.Estado_AutoMax = 0;
        f.win->ampliado.chkAutoMax->setValue(0);
        f.win->ampliado.chkAutoMax->setValue(1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(ReportBytes.data()), 6), hex("0C0100000000"));
    }
};

TEST_MAIN(PortChoiceTest)
#include "tst_portchoice.moc"
