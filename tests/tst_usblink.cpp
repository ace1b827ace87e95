// The USB link against the emulator's USB device behind the fake HID backend:
// discovery, the output reports on the wire, time-outs, and the faults of nested
// exchanges, late answers, forgotten handles and short reports.

#include "UsbFixture.h"
#include "kit/TestMain.h"
#include "shared/Waits.h"

#include <QTimer>
#include <QtTest>

// Drives ReadAndWriteToDevice2 directly against a devemu::UsbDevice plugged into a FakeHidBackend,
// and checks both the bytes the device hears and the lines the FakeDisplay collects in its trace.
// Each slot builds its own UsbFixture, and most call f.start(). Most then make a first all-zero
// exchange, so discovery is done and the exchange under test starts with both handles open.
// HidDeviceFound, Estado_Wheel, Saliendo, ReportBytes and the trace are globals shared with the
// code under test. Because of that, each slot that sets Saliendo clears it again before it
// returns. Each _data table feeds the slot of the same name through QFETCH.
class UsbLinkTest : public QObject {
    Q_OBJECT

private slots:
    // Builds the fixture by hand instead of calling f.start(), so that a foreign interface sits at
    // index 0, ahead of the two emulated devices at indexes 1 and 2.
    void takesTheFirstMatchingInterfaceAndOpensNoOther()
    {
        UsbFixture f;
        // Clears the program and USB globals first, so state left by an earlier slot cannot decide
        // the discovery.
        resetProgramState();
        resetUsbState();
        // The display is created here because f.start(), which would create it, is not called.
        f.fake = std::make_unique<FakeDisplay>();
        FakeHidInterface& other = f.hid.add(0x046D, 0xC077);
        plug(f.hid, f.device);
        devemu::UsbDevice second;
        plug(f.hid, second);
        // The first exchange runs discovery; the expected path carries the index of the first
        // matching interface.
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QVERIFY(HidDeviceFound);
        QCOMPARE(HidDevicePath, QStringLiteral("/dev/hidraw1"));
        QCOMPARE(other.opens, 0);
        QCOMPARE(f.hid.interfaces[1].opens, 2);   // write and read handles
        QCOMPARE(f.hid.interfaces[2].opens, 0);
        QVERIFY(f.fake->trace.contains(QStringLiteral("  DeviceInfoSet for device #0: ")));
        // No device info is read for index 2, so enumeration stops at the first match, and the
        // second device is never opened or written.
        QVERIFY(!f.fake->trace.contains(QStringLiteral("  DeviceInfoSet for device #2: ")));
        QVERIFY(f.fake->trace.contains(QStringLiteral("  My device detected")));
        QCOMPARE(f.heard(), QStringList{report({0, 0, 0, 0, 0, 0})});
        QVERIFY(second.reports().isEmpty());
        // Found: the "Device Not Found" bit is clear.
        QCOMPARE(Estado_Wheel.Bits_MensajeFondo & 32, 0);
    }

    // Rows cover three fixed accepted pairs and FFFF FFFF, which is accepted even with no options
    // set. They also cover a pair given through VID_Extra/PID_Extra, and two that must fail:
    // halves of two different accepted pairs, and a foreign device while an extra pair is set. A
    // value of -1 means no extra id.
    void acceptedIds_data()
    {
        QTest::addColumn<int>("vendor");
        QTest::addColumn<int>("product");
        QTest::addColumn<int>("vidExtra");
        QTest::addColumn<int>("pidExtra");
        QTest::addColumn<bool>("found");
        QTest::newRow("A01A 0101") << 0xA01A << 0x0101 << -1 << -1 << true;
        QTest::newRow("04D8 0050") << 0x04D8 << 0x0050 << -1 << -1 << true;
        QTest::newRow("1278 0920") << 0x1278 << 0x0920 << -1 << -1 << true;
        QTest::newRow("FFFF FFFF without options") << 0xFFFF << 0xFFFF << -1 << -1 << true;
        QTest::newRow("-VID -PID pair") << 0x1234 << 0x5678 << 0x1234 << 0x5678 << true;
        QTest::newRow("half a pair") << 0xA01A << 0x0050 << -1 << -1 << false;
        QTest::newRow("other device") << 0x046D << 0xC077 << 0x1234 << 0x5678 << false;
    }
    void acceptedIds()
    {
        QFETCH(int, vendor);
        QFETCH(int, product);
        QFETCH(int, vidExtra);
        QFETCH(int, pidExtra);
        QFETCH(bool, found);
        UsbFixture f;
        f.device.vendorId = static_cast<uint16_t>(vendor);
        f.device.productId = static_cast<uint16_t>(product);
        f.start();
        // The extra ids are set after f.start() and before the exchange, so the discovery in that
        // exchange sees them.
        VID_Extra = static_cast<int16_t>(vidExtra);
        PID_Extra = static_cast<int16_t>(pidExtra);
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(HidDeviceFound, found);
        // Found means exactly one report written and two opens (write and read handles); not found
        // means nothing written or opened.
        QCOMPARE(f.heard().size(), found ? 1 : 0);
        QCOMPARE(f.hid.interfaces[0].opens, found ? 2 : 0);
        QCOMPARE(f.fake->trace.contains(QStringLiteral(" Device not found.")), !found);
        QCOMPARE((Estado_Wheel.Bits_MensajeFondo & 32) != 0, !found);
    }

    // Report id 0, the command bytes, zeros to the device's output length.
    void outputReportLength_data()
    {
        // Length 9 gives the report id 00, the six command bytes 00 05 FF 00 00 00, then two zero
        // pads. Length 7 gives id plus six bytes with no padding, and length 12 adds five pads.
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("wire");
        QTest::newRow("9") << 9 << "00 00 05 FF 00 00 00 00 00";
        QTest::newRow("7") << 7 << "00 00 05 FF 00 00 00";
        QTest::newRow("12") << 12 << "00 00 05 FF 00 00 00 00 00 00 00 00";
    }
    void outputReportLength()
    {
        QFETCH(int, length);
        QFETCH(QString, wire);
        UsbFixture f;
        f.device.outputLength = length;
        f.start();
        ReadAndWriteToDevice2(0, 5, 255, 0, 0, 0);
        QCOMPARE(f.heard(), QStringList{wire});
        // The trace's DataW line leaves out the report id, so the wire string loses its first "00
        // " and the line ends with a space after the last byte.
        QVERIFY(f.fake->trace.contains(QStringLiteral(" Report DataW: ") + wire.mid(3) + u' '));
    }

    // An ordinary exchange leaves three lines: bytes sent, bytes received, a blank.
    void exchangeTraceAndPause()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        // Clearing the trace after the discovering exchange leaves only the lines of the exchange
        // under test.
        f.fake->trace.clear();
        QElapsedTimer t;
        t.start();
        ReadAndWriteToDevice2(0, 6, 9, 0, 0, 0);
        // The exchange holds a pause of at least 10 ms.
        QVERIFY(t.elapsed() >= 10);
        QCOMPARE(f.fake->trace, (QStringList{QStringLiteral(" Report DataW: 00 06 09 00 00 00 00 00 "),
                                             QStringLiteral(" Report DataR: 00 00 17 07 00 00 00 00 "),
                                             QStringLiteral(" ")}));
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("2.3.7"));
        // The counter is 2 because the discovering exchange counts as well.
        QCOMPARE(Estado_Wheel.Contador_Comandos, 2L);
        // The read waits up to 2 s; the drain before the write does not wait.
        QCOMPARE(f.hid.readTimeouts.back(), 2000);
    }

    void timeOutClosesBothHandlesAndTheNextExchangeRediscovers()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(f.hid.openHandles(), 2);
        Estado_Wheel.Version_Wheel = QStringLiteral("x");
        // Version_Wheel and Error_E2P are set to markers that show a timed-out exchange decodes
        // nothing and leaves them as they were.
        Error_E2P = true;
        // The device leaves the next report unanswered, so the read runs into its 2 s time-out.
        f.device.silenceNext(1);
        ReadAndWriteToDevice2(0, 6, 9, 0, 0, 0);
        QVERIFY(!HidDeviceFound);
        QCOMPARE(f.hid.openHandles(), 0);
        QCOMPARE(HidWriteHandle, 0);
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("x"));
        QVERIFY(Error_E2P);
        for (const char* line : {"Readfile timeout", "************ReadFile timeout*************", "CancelIO",
                                 "CloseHandle (HIDHandle)", "CloseHandle (ReadHandle)"})
            QVERIFY2(f.fake->trace.contains(QString::fromLatin1(line)), line);
        // The redraw clears the position without a device.
        QVERIFY(f.fake->calls.contains(QStringLiteral("ActualizaPantalla")));

        ReadAndWriteToDevice2(0, 6, 9, 0, 0, 0);
        QVERIFY(HidDeviceFound);
        // Four opens: the first discovery's pair plus the rediscovery's pair. Open handles stay at
        // 2, so nothing leaks.
        QCOMPARE(f.hid.interfaces[0].opens, 4);
        QCOMPARE(f.hid.openHandles(), 2);
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("2.3.7"));
    }

    // A failure other than a time-out forgets the device and leaves the handles open;
    // the next discovery closes them before it opens new ones.
    void forgottenDeviceDoesNotKeepItsHandles()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        HidDeviceFound = false;   // forgotten, as by the key "R" or the port choice
        // Rediscovery while the old pair is still open ends with two open handles, so the old pair
        // was closed first.
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(f.hid.openHandles(), 2);
        f.hid.interfaces[0].present = false;   // the device vanishes
        // With the interface gone, the read fails with an undefined error rather than a time-out,
        // and that path leaves both handles open.
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QVERIFY(!HidDeviceFound);
        QVERIFY(f.fake->trace.contains(QStringLiteral("Readfile undefined error")));
        QCOMPARE(f.hid.openHandles(), 2);
        // The next discovery finds nothing, still closes the leftover pair, and the trace ends in
        // "Device not found."
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(f.hid.openHandles(), 0);
        QVERIFY(f.fake->trace.endsWith(QStringLiteral(" Device not found.")));
    }

    // A report that came after its read gave up is not taken for the next answer.
    void lateAnswerIsDroppedBeforeTheNextWrite()
    {
        UsbFixture f;
        f.start();
        f.device.setPosition(2);
        // The LED request's answer arrives only after its read has given up. The qWait(80) below
        // gives it time to reach the backend.
        f.device.answerLateNext(50);
        ReadAndWriteToDevice2(0, 5, 255, 0, 0, 0);   // its answer comes late: time-out
        QVERIFY(!HidDeviceFound);
        QTest::qWait(80);
        f.device.setLed(1);
        // The late LED answer is queued ahead of the poll's own answer. Position 2 and 5 positions
        // show the exchange dropped it and decoded the poll's answer, with exactly one "late
        // report dropped" line.
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);     // the late LED answer arrives first
        QVERIFY(HidDeviceFound);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 2);
        QCOMPARE(Estado_Wheel.Num_Posiciones, 5);
        QVERIFY(f.fake->trace.filter(QStringLiteral(">>ERR.USB>> late report dropped: ")).size() == 1);
    }

    // A timer that starts an exchange inside another's pause is refused; the outer
    // answer is decoded against the outer command.
    void nestedExchangeIsRefused()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        f.device.clearLog();
        bool ran = false;
        // The zero-delay timer fires while the outer exchange waits in its pause and tries to
        // start a second exchange from inside it.
        QTimer::singleShot(0, [&] {
            ran = true;
            ReadAndWriteToDevice2(0, 5, 1, 0, 0, 0);
        });
        ReadAndWriteToDevice2(0, 6, 9, 0, 0, 0);
        QVERIFY(ran);
        // Only the outer version command reaches the wire, and Estado_Led staying 0 shows the
        // refused LED command decoded nothing.
        QCOMPARE(f.heard(), QStringList{report({0, 6, 9})});
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("2.3.7"));
        QCOMPARE(Estado_Wheel.Estado_Led, 0);
        QVERIFY(f.fake->trace.contains(QStringLiteral(">>ERR.USB>> exchange refused: another one is running")));
        // Once it has ended, exchanges go out again.
        ReadAndWriteToDevice2(0, 5, 1, 0, 0, 0);
        QCOMPARE(Estado_Wheel.Estado_Led, 1);
    }

    void badBytesAndShortReportsAreStoppedAtTheBoundary()
    {
        UsbFixture f;
        // With an input length of 4, each answer holds the report id and only three data bytes.
        f.device.inputLength = 4;
        f.start();
        // 256 and -1 lie outside a byte, so both are refused before any write and ReportBytes
        // keeps its zero.
        ReadAndWriteToDevice2(0, 256, 0, 0, 0, 0);
        ReadAndWriteToDevice2(-1, 0, 0, 0, 0, 0);
        QVERIFY(f.heard().isEmpty());
        QCOMPARE(ReportBytes[1], uint8_t(0));
        QCOMPARE(f.fake->trace.filter(QStringLiteral(">>ERR.USB>> command byte out of range: ")).size(), 2);
        // Position 4 is a marker: an answer too short for the position byte leaves it untouched.
        Estado_Wheel.Posicion_Actual = 4;
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);    // answer: id and 3 bytes
        QCOMPARE(f.heard().size(), 1);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 4);
        QVERIFY(f.fake->trace.contains(QStringLiteral(">>ERR.USB>> input report too short: 4 bytes")));
        // Bytes the report holds are still read where the layout allows it.
        ReadAndWriteToDevice2(0, 5, 1, 0, 0, 0);
        QCOMPARE(Estado_Wheel.Estado_Led, 1);
    }

    void nothingWhileClosing()
    {
        UsbFixture f;
        f.start();
        // ReportBytes is filled with 9s as a marker, showing the exchange returns before it
        // touches the buffer.
        ReportBytes = {9, 9, 9, 9, 9, 9, 0, 0};
        // While Saliendo is set the exchange returns at once: nothing is written and no trace line
        // appears.
        Saliendo = true;
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        Saliendo = false;
        QVERIFY(f.heard().isEmpty());
        QCOMPARE(ReportBytes[0], uint8_t(9));
        QVERIFY(f.fake->trace.isEmpty());
    }

    void traceIsTrimmedAfterThreeHundredLines_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The exchange adds three lines. 297+3=300 is kept whole, while 298+3=301 passes the bound
        // and loses 100 lines, leaving 201. In both rows the first line stays.
        QTest::newRow("300 stays") << 297 << 300;
        QTest::newRow("301 loses 100") << 298 << 201;
    }
    void traceIsTrimmedAfterThreeHundredLines()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        f.fake->trace.clear();
        // "first" plus before-1 numbered lines give exactly `before` lines ahead of the exchange.
        f.fake->trace << QStringLiteral("first");
        for (int i = 1; i < before; ++i)
            f.fake->trace << QString::number(i);
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);   // three lines
        QCOMPARE(f.fake->trace.size(), after);
        QCOMPARE(f.fake->trace.first(), QStringLiteral("first"));
    }

    void verboseTraceShowsEveryCall()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        // HidTestReport_Activo switches the exchange to a verbose trace that names each HID call
        // and its result.
        HidTestReport_Activo = true;
        f.fake->trace.clear();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        const QStringList& t = f.fake->trace;
        QCOMPARE(t.value(1), QStringLiteral("***** HID Test Report *****"));
        for (const char* line : {"WriteFile", " OutputReportByteLength = 9", " NumberOfBytesWritten = 9", " Report ID: 0",
                                 "ReadFile", "waiting for ReadFile", "WaitForSingleObject",
                                 "ReadFile completed successfully.", "ResetEvent"})
            QVERIFY2(t.contains(QString::fromLatin1(line)), line);
        // In verbose mode no blank separator line is added.
        QVERIFY(!t.contains(QStringLiteral(" ")));
        QVERIFY(t.contains(QStringLiteral("  Result = The operation completed successfully.")));
    }

    void closeShutsBothHandles()
    {
        UsbFixture f;
        f.start();
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        // Closing sets Saliendo and shuts both handles, so the following exchange writes nothing
        // and the count of heard reports stays at 1.
        CloseHidDevice();
        QVERIFY(Saliendo);
        QCOMPARE(f.hid.openHandles(), 0);
        QVERIFY(f.fake->trace.contains(QStringLiteral("CloseHandle (ReadHandle)")));
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(f.heard().size(), 1);
        // Saliendo is cleared so later slots can exchange again.
        Saliendo = false;
    }
};

TEST_MAIN(UsbLinkTest)
#include "tst_usblink.moc"
