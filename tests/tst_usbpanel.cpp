// The USB test panel and the trace list's handling, against the emulator's USB
// device behind the fake HID backend, and the serial "Once" against the emulator.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "setup/UsbTestPanel.h"

#include <QPlainTextEdit>
#include <QtTest>

// Exercises UsbTestPanel inside the main window that WindowFixture starts in the debug-list
// layout. The panel talks over USB to a devemu::UsbDevice behind FakeHidBackend, or, when COM port
// 5 is chosen, to the serial emulator. The nested Fixture plugs the device before the window
// starts, because the window's start sequence already exchanges reports. It then resets the USB
// state and clears the device log, so each slot checks only its own traffic. Panel buttons are
// driven both by mouse clicks and by calling their click handlers directly. heard() turns each
// received report into upper-case, space-separated hex that includes the report id.
class UsbPanelTest : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeHidBackend hid;
        devemu::UsbDevice device;
        WindowFixture window;
        // com 0 keeps the panel on USB; 5 starts the window on the serial emulator's port.
        bool start(int com = 0)
        {
            plug(hid, device);
            window.debugList = true;
            const bool ok = window.start(com);
            resetUsbState();
            device.clearLog();   // the window's start sequence talked to the device
            // Puerto_COM is written after resetUsbState, so the chosen port holds for the slot's
            // exchanges.
            Puerto_COM = static_cast<int16_t>(com);
            return ok;
        }
        UsbTestPanel& p() { return *window.win->usbTest; }
        QStringList heard() const
        {
            QStringList out;
            for (const QByteArray& r : device.reports())
                out << QString::fromLatin1(r.toHex(' ')).toUpper();
            return out;
        }
    };

private slots:
    void panelStandsInTheDebugListLayoutOnly()
    {
        {
            Fixture f;
            QVERIFY(f.start());
            for (const char* n : {"fraBytesToSend", "fraSendAndReceive", "fraBytesReceived", "cboByte_5",
                                  "txtBytesReceived", "cmdOnce", "cmdContinuous", "chkAutoincrement"})
                QVERIFY2(f.window.win->findChild<QWidget*>(QString::fromLatin1(n))->isVisible(), n);
            // Each byte combo holds 256 hex entries, 00 to FF; the continuous timer is built at
            // 300 ms and starts switched off.
            QCOMPARE(f.p().cboByte[0]->count(), 256);
            QCOMPARE(f.p().cboByte[0]->itemText(255), QStringLiteral("FF"));
            QCOMPARE(f.p().cboByte[3]->listIndex(), 0);
            QCOMPARE(f.p().cmdContinuous->caption(), QStringLiteral("Cont."));
            QCOMPARE(f.p().tmrContinuousDataCollect.interval(), 300);
            QVERIFY(!f.p().tmrContinuousDataCollect.enabled());
        }
        WindowFixture plain;
        QVERIFY(plain.start(0));
        // Outside the debug-list layout, the panel's frames stay hidden.
        QVERIFY(!plain.win->usbTest->fraBytesToSend->isVisible());
    }

    void onceSendsTheSixBytesAndShowsTheAnswer()
    {
        Fixture f;
        QVERIFY(f.start());
        const int bytes[6] = {0x00, 0x05, 0xFF, 0x00, 0x00, 0x3A};
        for (int i = 0; i < 6; ++i)
            f.p().cboByte[static_cast<size_t>(i)]->setListIndex(bytes[i]);
        f.device.setLed(1);
        QTest::mouseClick(f.p().cmdOnce, Qt::LeftButton);
        // The wire carries report id 00, the six chosen bytes, then zero padding up to the
        // device's 9-byte output report.
        QCOMPARE(f.heard(), QStringList{QStringLiteral("00 00 05 FF 00 00 3A 00 00")});
        QCOMPARE(Estado_Wheel.Estado_Led, 1);
        QCOMPARE(f.window.win->ampliado.chkLight->value(), 1);
        // The received box shows the 8 answer bytes without the report id, each followed by a
        // space.
        QCOMPARE(f.p().txtBytesReceived->toPlainText(), QStringLiteral("00 00 01 00 00 00 00 00 "));
        auto lastLine = [&] { return f.window.win->traceLine(f.window.win->traceCount() - 1); };
        QCOMPARE(lastLine(), QStringLiteral(" "));
        // Byte 0 = 3A (":"): no blank line after the report.
        f.p().cboByte[0]->setListIndex(0x3A);
        // With byte 0 set to 3A, the last trace line is the DataR report itself, with no blank
        // line after it.
        f.p().cmdOnce_Click();
        QVERIFY(lastLine().startsWith(QStringLiteral(" Report DataR: ")));
    }

    void autoIncrementWrapsBytesZeroAndOne()
    {
        Fixture f;
        QVERIFY(f.start());
        // Byte 0 = FE and byte 1 = FF with auto-increment on: each click first adds one to both
        // bytes, each wrapping at 256 on its own. So the sends are FF 00, then 00 01, and byte 2
        // stays 07.
        f.p().cboByte[0]->setListIndex(0xFE);
        f.p().cboByte[1]->setListIndex(0xFF);
        f.p().cboByte[2]->setListIndex(0x07);
        f.p().chkAutoincrement->setValue(1);
        f.p().cmdOnce_Click();
        f.p().cmdOnce_Click();
        QCOMPARE(f.heard(), (QStringList{QStringLiteral("00 FF 00 07 00 00 00 00 00"),
                                         QStringLiteral("00 00 01 07 00 00 00 00 00")}));
    }

    void continuousSendsEvery300msUntilCancelled()
    {
        Fixture f;
        QVERIFY(f.start());
        // The first report goes out at once, before any timer tick.
        f.p().cmdContinuous_Click();
        QCOMPARE(f.p().cmdContinuous->caption(), QStringLiteral("Cancel Cont."));
        QCOMPARE(f.heard().size(), 1);   // one at once
        QTest::qWait(1050);
        const int sent = static_cast<int>(f.heard().size());
        // The range 3 to 5 for 1050 ms leaves room for timer jitter.
        QVERIFY2(sent >= 3 && sent <= 5, qPrintable(QString::number(sent)));
        const QList<devemu::UsbLogEntry> log = f.device.log();
        // The timer's ticks (the first send comes at once, before them) keep 300 ms on
        // average: a late tick is not made up.
        QVERIFY((log.last().msecs - log[1].msecs) / (log.size() - 2) >= 280);
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(log[i].msecs - log[i - 1].msecs >= 150);
        // "Once" stops it and sends one more.
        f.p().cmdOnce_Click();
        QCOMPARE(f.p().cmdContinuous->caption(), QStringLiteral("Cont."));
        const int afterOnce = static_cast<int>(f.heard().size());
        QCOMPARE(afterOnce, sent + 1);
        QTest::qWait(400);
        QCOMPARE(f.heard().size(), afterOnce);
        // The window's closing stops it.
        f.p().cmdContinuous_Click();
        // Closing the window switches the timer off. Saliendo is cleared afterwards so later slots
        // can exchange.
        f.window.win->close();
        QVERIFY(!f.p().tmrContinuousDataCollect.enabled());
        Saliendo = false;
    }

    void clearAndForgetKeys()
    {
        Fixture f;
        QVERIFY(f.start());
        f.p().cmdOnce_Click();
        QVERIFY(HidDeviceFound);
        QVERIFY(f.window.win->traceCount() > 0);
        QTest::mouseClick(f.p().cmdCLS, Qt::LeftButton);
        QCOMPARE(f.window.win->traceCount(), 0);
        QCOMPARE(Estado_Wheel.Contador_Comandos, 0L);
        f.p().cmdOnce_Click();
        QCOMPARE(f.window.win->traceLine(0), QStringLiteral(" Report DataW: 00 00 00 00 00 00 00 00 "));
        QCOMPARE(Estado_Wheel.Contador_Comandos, 1L);
        // Disconnect only forgets the device: the indicator reads "No Con" and both handles stay
        // open. The next "Once" rediscovers the device, and the handle count stays at 2.
        f.p().cmdDesconecta_Click();
        QVERIFY(!HidDeviceFound);
        QCOMPARE(f.window.win->aux.tbConectado->text(), QStringLiteral("No Con"));
        QCOMPARE(f.hid.openHandles(), 2);   // left open until the next discovery
        f.p().cmdOnce_Click();
        QCOMPARE(f.hid.openHandles(), 2);
        QVERIFY(HidDeviceFound);
    }

    void doubleClicksOnTheFrames()
    {
        Fixture f;
        QVERIFY(f.start());
        UsbTestPanel& p = f.p();
        // With one column, a double-click on fraBytesToSend leaves the count at one.
        p.setTraceColumns(1);
        QTest::mouseDClick(p.fraBytesToSend, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(p.traceColumns(), 1);
        // Twenty double-clicks on fraSendAndReceive stop at kMaxColumns, and the list then wraps.
        for (int i = 0; i < 20; ++i)
            p.fraSendAndReceive_DblClick();
        QCOMPARE(p.traceColumns(), UsbTestPanel::kMaxColumns);
        QVERIFY(f.window.win->debugList.lstResults->isWrapping());
        QVERIFY(!HidTestReport_Activo);
        // Each double-click on fraBytesReceived toggles the verbose HID trace.
        QTest::mouseDClick(p.fraBytesReceived, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(HidTestReport_Activo);
        p.fraBytesReceived_DblClick();
        QVERIFY(!HidTestReport_Activo);
    }

    void resizeSetsTheListHeightInDebugListMode()
    {
        Fixture f;
        QVERIFY(f.start());
        VbListBox* list = f.window.win->debugList.lstResults;
        const int before = list->height();
        f.window.win->setFixedSize(twipsToPixels(7800), twipsToPixels(9000));
        // The list height is the window height plus 510 twips minus 1575 and 800. For a 9000-twip
        // window that gives 7135 twips.
        const int expected = twipsToPixels(9000 + 510 - 1575 - 800);
        QCOMPARE(list->height(), expected);
        // A 1000-twip window would give a negative height, so the previous height is kept. With
        // DebugList off, resizing leaves the height alone.
        f.window.win->setFixedSize(twipsToPixels(7800), twipsToPixels(1000));   // too small: kept
        QCOMPARE(list->height(), expected);
        DebugList = false;
        f.window.win->setFixedSize(twipsToPixels(7800), twipsToPixels(12000));
        QCOMPARE(list->height(), expected);
        QVERIFY(before != expected);
    }

    // Noise at line rate on the wheel channel: a ">>ERR.W>> " line every 4 bytes, and wheel
    // traffic never trims the list. It stays within its bound all the same, its first line
    // kept, the oldest lines after it gone and the newest noise shown.
    void traceListStaysBoundedUnderNoiseOnTheWheelChannel()
    {
        Fixture f;
        QVERIFY(f.start(5));
        frmMain& w = *f.window.win;
        // The test byte leaves the line on the wheel channel.
        QVERIFY(f.window.returnsWithin([&] { f.p().cmdOnce_Click(); }, 5000));
        QCOMPARE(Modo_Comunicacion, 1);
        // The list is filled to 950 lines, "first" then 949 "earlier" lines, so the noise pushes
        // it toward its bound.
        w.debugList.lstResults->clear();
        w.traceAdd(QStringLiteral("first"));
        for (int i = 1; i < 950; ++i)
            w.traceAdd(QStringLiteral("earlier %1").arg(i));

        int most = 0;
        // Every 16 ms the timer sends 16 bytes, about 1000 a second. The highest line count is
        // sampled at each tick.
        QTimer noise;   // about 960 bytes a second, as a 9600-baud line carries them
        noise.setInterval(16);
        int sent = 0;
        connect(&noise, &QTimer::timeout, [&] {
            f.window.emu.sendUnasked(QByteArray("\x11\x22\x33\x44").repeated(4));
            sent += 16;
            most = std::max(most, w.traceCount());
        });
        noise.start();
        QTest::qWait(1200);
        noise.stop();
        // The short wait lets the last noise bytes be turned into trace lines before they are
        // counted.
        QTest::qWait(50);
        most = std::max(most, w.traceCount());
        int noiseLines = 0;
        for (int i = 0; i < w.traceCount(); ++i)
            noiseLines += w.traceLine(i).startsWith(QStringLiteral(">>ERR.W>> ")) ? 1 : 0;
        QVERIFY2(noiseLines >= 150, qPrintable(QString("%1 lines of %2 bytes").arg(noiseLines).arg(sent)));
        QVERIFY2(most <= 1000, qPrintable(QString::number(most)));
        QCOMPARE(w.traceLine(0), QStringLiteral("first"));
        QCOMPARE(w.traceLine(1).startsWith(QStringLiteral("earlier ")), true);
        QVERIFY(w.traceLine(1) != QStringLiteral("earlier 1"));
        QVERIFY(w.traceLine(w.traceCount() - 1).startsWith(QStringLiteral(">>ERR.W>> ")));
    }

    // The serial "Once": the wheel's test command; an answer that never comes ends
    // in the port-error state even when another frame has stopped the re-sends.
    void serialOnceSendsTheTestByte()
    {
        Fixture f;
        QVERIFY(f.start(5));
        // Byte 1 of the panel becomes part of the test frame sent on the serial line.
        f.p().cboByte[1]->setListIndex(0x42);
        QVERIFY(f.window.returnsWithin([&] { f.p().cmdOnce_Click(); }, 5000));
        QVERIFY(f.window.wheelCommands().startsWith(QByteArray::fromHex("A5054 2EC")));
        QVERIFY(!Error_Comunicacion);
        // On the serial port, "Once" writes nothing to the USB device.
        QVERIFY(f.heard().isEmpty());
    }

    void serialOnceWithoutAnswerIsBounded()
    {
        Fixture f;
        QVERIFY(f.start(5));
        // The emulator leaves the test command unanswered, so only the panel's own bound can end
        // the exchange.
        f.window.emu.silenceCode(5, 100);
        // A valid frame of another code, just after the test command, stops the re-sends.
        bool sent = false;
        // Each time bytes arrive, the handler checks channel 1 for the test frame. The first time
        // it sees it, it sends a valid frame of code 8 40 ms later, which stops the re-sends.
        QObject::connect(&f.window.emu, &devemu::DeviceEmulator::bytesReceived, [&](const QByteArray&) {
            if (!sent && f.window.emu.receivedOnChannel(1).contains(QByteArray::fromHex("A50542"))) {
                sent = true;
                QTimer::singleShot(40, [&] { f.window.emu.sendFrame(8, '1'); });
            }
        });
        f.p().cboByte[1]->setListIndex(0x42);
        QElapsedTimer t;
        t.start();
        QVERIFY(f.window.returnsWithin([&] { f.p().cmdOnce_Click(); }, 4000));
        // Even with the re-sends stopped, the click must return within 3 s and leave the
        // port-error flag set with StatusWheel 5.
        QVERIFY(t.elapsed() < 3000);
        QVERIFY(sent);
        QVERIFY(Error_Comunicacion);
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
    }
};

TEST_MAIN(UsbPanelTest)
#include "tst_usbpanel.moc"
