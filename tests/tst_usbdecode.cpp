// Decoding of USB answers against the command of the same exchange.

#include "UsbFixture.h"
#include "kit/TestMain.h"

#include <QtTest>

namespace {

QByteArray bytes(const char* hexText) { return QByteArray::fromHex(hexText); }

void setCommand(const QByteArray& c)
{
    // Every exchange starts from six zero bytes, so a short command such as "0A10" leaves bytes
    // 10, 16, 0, 0, 0, 0, and bytes past the sixth are dropped.
    ReportBytes.fill(0);
    for (int i = 0; i < c.size() && i < 6; ++i)
        ReportBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(c[i]);
}

// The answer bytes a1.. after the report id, in a report of `length` bytes.
void decode(const QByteArray& answer, int length = 9)
{
    // Byte 0 stays zero as the report id, and answer bytes that do not fit in `length` are cut:
    // "200102030405" with length 6 gives 00 20 01 02 03 04, so only four data bytes reach the
    // decoder.
    QByteArray r(length, '\0');
    for (int i = 0; i < answer.size() && i + 1 < length; ++i)
        r[i + 1] = answer[i];
    Decodifica_Respuesta_Usb(reinterpret_cast<const uint8_t*>(r.constData()), length);
}

} // namespace

class UsbDecodeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDisplay> fake;

private slots:
    // The fake display is made after the state resets and anew for each test, so its recorded
    // calls hold only what this test's decoding produced.
    void init()
    {
        resetProgramState();
        resetUsbState();
        fake = std::make_unique<FakeDisplay>();
    }
    void cleanup() { fake.reset(); }

    void positionAnswers_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("a0");          // A and N before
        QTest::addColumn<int>("n0");
        QTest::addColumn<QString>("flags");   // a auto off, q query running, r reset running
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("t");
        QTest::addColumn<bool>("start");      // Secuencia_Inicio
        QTest::addColumn<int>("bits");        // Bits_MensajeFondo after (starts at 7)
        QTest::addColumn<QString>("call");    // a display call expected, or "-" for none of the alarm calls
        // Each row sets A and N, decodes the answer against the command, and expects A, N, T, the
        // start flag, the waiting bits and one display call; the four rows answering 03 05 end
        // with A 3 and T 5 and must also hide the alarm.
        QTest::newRow("status settled") << bytes("000000") << bytes("0305") << 0 << 1 << "" << 3 << 3 << 5 << false << 0 << "-";
        QTest::newRow("move, Auto on") << bytes("040000") << bytes("0305") << 0 << 4 << "" << 3 << 4 << 5 << false << 0 << "-";
        QTest::newRow("move, Auto off") << bytes("040000") << bytes("0305") << 0 << 4 << "a" << 4 << 4 << 5 << false << 0 << "-";
        QTest::newRow("move during a query") << bytes("040000") << bytes("0305") << 0 << 4 << "q" << 3 << 3 << 5 << false << 0 << "-";
        QTest::newRow("start sequence in a reset") << bytes("000100") << bytes("0000") << 1 << 1 << "r" << 0 << 1 << 0 << true << 7 << "Error_NO";
        QTest::newRow("start sequence, A differs") << bytes("000000") << bytes("0000") << 2 << 1 << "" << 0 << 1 << 0 << true << 7 << "Error_NO";
        QTest::newRow("start sequence, A equals N") << bytes("000000") << bytes("0000") << 1 << 1 << "" << 1 << 1 << 0 << true << 7 << "Error_NO";
        QTest::newRow("moving") << bytes("030000") << bytes("0003") << 1 << 3 << "" << 1 << 3 << 0 << false << 7 << "Error_NO";
        QTest::newRow("moving in a reset") << bytes("000000") << bytes("0003") << 1 << 2 << "r" << 1 << 2 << 0 << false << 7 << "HighlightTargetButton(3)";
        QTest::newRow("position alarm") << bytes("000000") << bytes("0090") << 1 << 1 << "" << 1 << 1 << 0 << false << 7 << "ErrorPosicion";
        QTest::newRow("start alarm") << bytes("000000") << bytes("008F") << 1 << 1 << "" << 1 << 1 << 0 << false << 7 << "ErrorStart";
        QTest::newRow("7F: no alarm") << bytes("000000") << bytes("007F") << 1 << 1 << "" << 1 << 1 << 0 << false << 7 << "Error_NO";
        QTest::newRow("position 8: nothing") << bytes("000000") << bytes("0805") << 1 << 1 << "" << 1 << 1 << 0 << false << 7 << "-";
        // Command byte 0x82 has its top bit set; every field keeps its value from before, and the
        // start flag is not compared for it.
        QTest::newRow("Revers move: not decoded") << bytes("820000") << bytes("0205") << 1 << 2 << "" << 1 << 2 << 0 << false << 7 << "-";
    }
    void positionAnswers()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(int, a0);
        QFETCH(int, n0);
        QFETCH(QString, flags);
        QFETCH(int, a);
        QFETCH(int, n);
        QFETCH(int, t);
        QFETCH(bool, start);
        QFETCH(int, bits);
        QFETCH(QString, call);
        EstadoWheel& w = Estado_Wheel;
        // Bits start at 7 and the alarm flag starts on, so a decode that changes or clears them is
        // seen by the checks below.
        w.Posicion_Actual = a0;
        w.Posicion_Destino = n0;
        w.Bits_MensajeFondo = 7;
        w.Alarma_Wheel = true;
        // The flag starts as the opposite of the expected value, so the comparison passes only if
        // decoding set it.
        Secuencia_Inicio = !start;
        Auto = !flags.contains(u'a');
        Interroga_Activo = flags.contains(u'q');
        Reset_Activo = flags.contains(u'r');
        setCommand(command);
        decode(answer);
        QCOMPARE(w.Posicion_Actual, a);
        QCOMPARE(w.Posicion_Destino, n);
        QCOMPARE(w.Num_Posiciones, t);
        // Any command with bit 0x80 in its first byte counts as reversed, e.g. 0x82 & 0x80 is
        // nonzero.
        const bool reversed = command.at(0) & 0x80;
        if (!reversed)
            QCOMPARE(Secuencia_Inicio, start);
        QCOMPARE(w.Bits_MensajeFondo, bits);
        const QStringList alarmCalls = {QStringLiteral("ErrorPosicion"), QStringLiteral("ErrorStart"),
                                        QStringLiteral("Error_NO"), QStringLiteral("HighlightTargetButton(3)")};
        // "-" means none of the four alarm-related calls may appear; otherwise the named call must
        // appear, and a failure prints every recorded call.
        if (call == "-")
            for (const QString& c : alarmCalls)
                QVERIFY2(!fake->calls.contains(c), qPrintable(c));
        else
            QVERIFY2(fake->calls.contains(call), qPrintable(fake->calls.join(u',')));
        // The two alarm rows must also leave the alarm flag on and show the alarm.
        if (call == "ErrorPosicion" || call == "ErrorStart") {
            QVERIFY(w.Alarma_Wheel);
            QVERIFY(fake->calls.contains(QStringLiteral("showAlarm")));
        }
        if (a == 3 && t == 5)
            QVERIFY(!w.Alarma_Wheel && fake->calls.contains(QStringLiteral("hideAlarm")));
    }

    // After a status answer of zeros, code and bits are both expected at 2; a move from 1 to 3
    // answered with position 3 then expects code 3 and bits 4.
    void startSequenceAndWaitingBits()
    {
        EstadoWheel& w = Estado_Wheel;
        setCommand(bytes("000000"));
        decode(bytes("0000"));
        QCOMPARE(w.Codigo_MensajeFondo, 2);
        QCOMPARE(w.Bits_MensajeFondo, 2);
        w.Bits_MensajeFondo = 0;
        w.Posicion_Actual = 1;
        w.Posicion_Destino = 3;
        setCommand(bytes("030000"));
        decode(bytes("0003"));
        QCOMPARE(w.Codigo_MensajeFondo, 3);
        QCOMPARE(w.Bits_MensajeFondo, 4);
    }

    // Option answers: the state and the box the window shows.
    void optionAnswers_data()
    {
        QTest::addColumn<QByteArray>("command");
        // The byte lands at report index 3, after the report id and two zero answer bytes.
        QTest::addColumn<int>("byte3");       // -1: the report ends before byte 3
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("box");
        QTest::newRow("LED on") << bytes("0005FF") << 1 << 1 << "setCheck(0,1)";
        QTest::newRow("LED 2 is on") << bytes("0005FF") << 2 << 1 << "setCheck(0,1)";
        QTest::newRow("LED off") << bytes("0005FF") << 0 << 0 << "setCheck(0,0)";
        // Digit rows send the character code (49 for '1'); for AutoMax and High Load only that
        // code turns the state on, while the LED takes 1 and 2 alike as on.
        QTest::newRow("AutoMax digit 1") << bytes("0CFF") << 49 << 1 << "setCheck(1,1)";
        QTest::newRow("AutoMax digit 2 is off") << bytes("0CFF") << 50 << 0 << "setCheck(1,0)";
        QTest::newRow("AutoMax raw 1 is off") << bytes("0C01") << 1 << 0 << "setCheck(1,0)";
        QTest::newRow("High Load digit 1") << bytes("0D00") << 49 << 1 << "setCheck(2,1)";
        QTest::newRow("High Load short report keeps 255 as 0") << bytes("0DFF") << -1 << 0 << "setCheck(2,0)";
    }
    void optionAnswers()
    {
        QFETCH(QByteArray, command);
        QFETCH(int, byte3);
        QFETCH(int, state);
        QFETCH(QString, box);
        EstadoWheel& w = Estado_Wheel;
        // All three states start at 255, so a field the decode leaves alone does not read as 0 or
        // 1.
        w.Estado_Led = w.Estado_AutoMax = w.Estado_HighLoad = 255;
        setCommand(command);
        if (byte3 < 0)
            decode(bytes("000000"), 3);
        else
            decode(QByteArray(2, '\0') + char(byte3));
        const int c0 = static_cast<uint8_t>(command[0]);
        // The first command byte picks the state compared: 12 is AutoMax, 13 is High Load, and
        // every other value is the LED.
        const int got = c0 == 12 ? w.Estado_AutoMax : c0 == 13 ? w.Estado_HighLoad : w.Estado_Led;
        QCOMPARE(got, state);
        QVERIFY2(fake->calls.contains(box), qPrintable(fake->calls.join(u',')));
    }

    void versionAnswers()
    {
        setCommand(bytes("000609"));
        decode(bytes("0000170700"));
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("2.3.7"));
        QVERIFY(fake->calls.contains(QStringLiteral("setCaption(0,1,2.3.7)")));
        // The command from the first decode is still in place, since ReportBytes changes only
        // through setCommand; a 5-byte report yields three version parts, and a 4-byte one yields
        // two.
        decode(bytes("0000050C"), 5);
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("0.5.12"));
        decode(bytes("000005"), 4);
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("0.5"));
    }

    void e2promAnswers()
    {
        setCommand(bytes("005220"));
        Texto_E2P = QStringLiteral(":16 0 0 0 0 0\r\n");
        // The answer's first byte, 0x20 = 32, equals the command's third byte, so a row ":32 1 2 3
        // 4 5" with CRLF is appended and no error is set.
        decode(bytes("200102030405"));
        QCOMPARE(Texto_E2P, QStringLiteral(":16 0 0 0 0 0\r\n:32 1 2 3 4 5\r\n"));
        QVERIFY(!Error_E2P);
        // Address 0x30 = 48 differs from the command's 0x20; the error is set, yet the row is
        // still appended.
        decode(bytes("300102030405"));
        QVERIFY(Error_E2P);
        QVERIFY(Texto_E2P.endsWith(QStringLiteral(":48 1 2 3 4 5\r\n")));
        // A 7-byte report carries all five data bytes, a 6-byte one four.
        Texto_E2P.clear();
        decode(bytes("200102030405"), 6);
        QCOMPARE(Texto_E2P, QStringLiteral(":32 1 2 3 4\r\n"));

        // Write echoes: bytes 2.. echo command bytes 1..
        setCommand(bytes("005510070809"));
        // The answer's third and fourth bytes echo the command's 0x10 and 0x07, while the fifth
        // must echo 0x08; 09 in that place sets the error.
        decode(bytes("0055100708"));
        QVERIFY(!Error_E2P);
        decode(bytes("0055100709"));
        QVERIFY(Error_E2P);
        setCommand(bytes("0054130405"));
        // For this write the echo covers the answer's third and fourth bytes, 0x13 and 0x04.
        decode(bytes("00541304"));
        QVERIFY(!Error_E2P);
        decode(bytes("00541305"));
        QVERIFY(Error_E2P);
        // Opening and closing reports are not decoded: the flag stays.
        setCommand(bytes("000701"));
        decode(bytes("0000000000"));
        QVERIFY(Error_E2P);
        // A block answer replaces the text.
        setCommand(bytes("005110"));
        // The block text has no leading colon and no line end, and the last answer byte, 04, does
        // not appear in it.
        decode(bytes("10090807060504"));
        QCOMPARE(Texto_E2P, QStringLiteral("16 9 8 7 6 5"));
    }

    void fineAdjustAnswers()
    {
        EstadoWheel& w = Estado_Wheel;
        w.Posicion_Actual = 2;
        setCommand(bytes("0A10"));
        // 0xFB is stored unsigned as 251, while the caption shows it as the signed byte -5, in the
        // row of the current position 2.
        decode(bytes("0A00FB"));
        QCOMPARE(w.MicroPas_L[2], 251);
        QVERIFY(fake->calls.contains(QStringLiteral("setCaption(1,2,-5)")));
        // The side is the one the answer names.
        decode(bytes("0B0003"));
        QCOMPARE(w.MicroPas_R[2], 3);
        QVERIFY(fake->calls.contains(QStringLiteral("setCaption(1,3,3)")));
        fake->calls.clear();
        w.Posicion_Actual = 0;
        // At position 0 the value is still stored, but no caption is set.
        decode(bytes("0A0007"));
        QCOMPARE(w.MicroPas_L[0], 7);
        QVERIFY(fake->calls.filter(QStringLiteral("setCaption")).isEmpty());
        w.Posicion_Actual = 7;   // no place for it
        // Position 7 gets no caption either.
        decode(bytes("0A0009"));
        QVERIFY(fake->calls.filter(QStringLiteral("setCaption")).isEmpty());
    }
};

TEST_MAIN(UsbDecodeTest)
#include "tst_usbdecode.moc"
