// "Default.INI": the reader's conversions, limits and stop at the first bad value,
// the writer's format, and the round trip byte for byte.

#include "app/SettingsFile.h"
#include "kit/TestMain.h"

#include <QtTest>

namespace {

// One field of the record as text, to compare cases in one table.
QString field(const Configuracion& c, const QString& name)
{
    // Maps a table's key name to the record member it sets, as text, so each row of the reader's
    // table can name one field. SVL reads the first window position and SHL the third; "left"
    // gives "none" while windowLeft holds no value. Any other name gives "?", so a mistyped name
    // fails its comparison instead of passing.
    if (name == "COM") return QString::number(c.COM);
    if (name == "Setup") return QString::number(c.Setup);
    if (name == "Auto") return QString::number(c.Auto);
    if (name == "Rvs") return QString::number(c.Rvs);
    if (name == "Orienta") return QString::number(c.Orienta);
    if (name == "SVL") return QString::number(c.Posicion_Ventana[0]);
    if (name == "SHL") return QString::number(c.Posicion_Ventana[2]);
    if (name == "left") return c.windowLeft ? QString::number(*c.windowLeft) : QStringLiteral("none");
    if (name == "F1") return c.Nombres[0];
    if (name == "E3") return QString::number(c.Habilitada[2]);
    if (name == "eF") return QString::number(c.eF);
    if (name == "Speed") return QString::number(c.Speed);
    if (name == "FON2") return c.FocusOffset[2];
    if (name == "Backlash") return QString::number(c.Backlash);
    if (name == "MotorType") return QString::number(c.MotorType);
    if (name == "Wiring") return QString::number(c.Wiring);
    if (name == "FocRevers") return QString::number(c.FocRevers);
    if (name == "MaxPosition") return QString::number(c.MaxPosition);
    if (name == "ResetPos") return QString::number(c.ResetPos);
    if (name == "NoScanPort") return QString::number(c.NoScanPort);
    return QStringLiteral("?");
}

// Starting record for the reader's tests: each eyepiece name and focus offset gets a value of its
// own, so a row can tell a field the reader set from one it left alone.
Configuracion startValues()
{
    Configuracion c;
    // The labels count from 1 while the array counts from 0, so "Eyepiece-1" lands in Nombres[0].
    for (int n = 1; n <= 5; ++n)
        c.Nombres[static_cast<size_t>(n - 1)] = QStringLiteral("Eyepiece-%1").arg(n);
    // FocusOffset is filled from index 1 through 15, so index 0 keeps the record's default.
    for (int i = 1; i <= 15; ++i)
        c.FocusOffset[static_cast<size_t>(i)] = QString::number(i);
    return c;
}

} // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the file's bytes, the one field checked, its expected text and the line the
    // reader stopped at, counted from 1.
    void readerAppliesEachLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("failedLine");   // 0: read to the end

        // The stop line defaults to 0, so only rows that expect the reader to stop pass a fifth
        // argument.
        auto row = [](const char* tag, const QByteArray& f, const char* n, const QString& e, int failed = 0) {
            QTest::newRow(tag) << f << QString::fromLatin1(n) << e << failed;
        };
        row("first line ignored", "DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 7\r\n", "COM", "7");
        row("COM word stops", "Setup: 1\r\nCOM: five\r\nSetup: 0\r\n", "Setup", "1", 2);
        row("COM out of 16 bits stops", "COM: 40000\r\n", "COM", "0", 1);
        // 4.5 gives 4, the even neighbour; Backlash 3.5 below gives 4 by the same rule.
        row("COM rounds half to even", "COM: 4.5\r\n", "COM", "4");
        row("Auto is never read", "Auto: 0\r\n", "Auto", "1");
        row("Rvs 2 unchecks", "Rvs: 2\r\n", "Rvs", "0");
        row("Rvs 0 unchecks", "Rvs: 0\r\n", "Rvs", "0");
        row("Rvs empty stops", "Rvs: \r\nCOM: 3\r\n", "COM", "0", 1);
        row("true/false words", "Orienta: false\r\nE3: TRUE\r\n", "Orienta", "0");
        row("true/false other word stops", "E3: no\r\n", "E3", "1", 1);
        row("true/false any number", "E3: 0\r\nOrienta: -2\r\n", "E3", "0");
        row("SVL negative: stored, edge 0", "SVL: -300\r\n", "SVL", "-300");
        row("SVL negative places at 0", "SVL: -300\r\n", "left", "0");
        // SHL is stored either way, but it moves the window's left edge only after "Orienta: 0".
        row("SHL in vertical moves nothing", "SHL: 900\r\n", "left", "none");
        row("SHL after Orienta 0 moves", "Orienta: 0\r\nSHL: 900\r\n", "left", "900");
        row("SHL stored", "SHL: 900\r\n", "SHL", "900");
        row("F1 trimmed", "F1:   Plossl 25  \r\n", "F1", "Plossl 25");
        row("F1 empty", "F1: \r\n", "F1", "");
        row("F1 keeps its colon", "F1: Nagler: 13mm\r\n", "F1", "Nagler: 13mm");
        row("eF above 4", "eF: 9\r\n", "eF", "4");
        row("eF below 0", "eF: -1\r\n", "eF", "0");
        row("eF word stops", "eF: big\r\n", "eF", "0", 1);
        // Speed is capped at 3, a fraction is cut toward zero, a leading number is taken, and a
        // word gives 0 without stopping the reader.
        row("Speed 4 becomes 3", "Speed: 4\r\n", "Speed", "3");
        row("Speed 2.5 gives 2", "Speed: 2.5\r\n", "Speed", "2");
        row("Speed word gives 0 and goes on", "Speed: fast\r\nCOM: 2\r\n", "COM", "2");
        row("Speed leading number", "Speed: 2x\r\n", "Speed", "2");
        row("FON kept as text", "FON2: 1234\r\n", "FON2", "1234");
        row("Backlash 3.5 rounds to 4", "Backlash: 3.5\r\n", "Backlash", "4");
        row("Backlash no limit", "Backlash: 30000\r\n", "Backlash", "30000");
        row("MotorType 5 becomes 1", "MotorType: 5\r\n", "MotorType", "1");
        // With MotorType capped at 1, a Wiring of 9 is held to 1.
        row("Wiring limited by DC list", "MotorType: 5\r\nWiring: 9\r\n", "Wiring", "1");
        row("Wiring below 0", "Wiring: -4\r\n", "Wiring", "0");
        row("FocRevers 7", "FocRevers: 7\r\n", "FocRevers", "1");
        row("FocRevers -3", "FocRevers: -3\r\n", "FocRevers", "0");
        row("ResetPos 9", "ResetPos: 9\r\n", "ResetPos", "4");
        row("MaxPosition out of 32 bits stops", "MaxPosition: 3000000000\r\n", "MaxPosition", "60000", 1);
        row("ScanPort 1 scans again", "ScanPort: 1\r\n", "NoScanPort", "0");
        row("ScanPort 2 stops scanning", "ScanPort: 2\r\n", "NoScanPort", "1");
        // A key is matched exactly: a lower-case name or a blank before the colon matches nothing,
        // and that line is passed over without stopping.
        row("lower-case key skipped", "com: 9\r\n", "COM", "0");
        row("blank before colon skipped", "COM : 9\r\n", "COM", "0");
        row("line starting with colon skipped", ": 9\r\nCOM: 4\r\n", "COM", "4");
        row("key twice takes the last", "COM: 4\r\nCOM: 6\r\n", "COM", "6");
        row("lone LF ends a line", "COM: 4\nSetup: 1\n", "Setup", "1");
        row("lone CR ends a line", "COM: 4\rSetup: 1\r", "Setup", "1");
        row("no end on the last line", "COM: 4\r\nSetup: 1", "Setup", "1");
        row("a bad value keeps later keys", "COM: 3\r\nBacklash: x\r\nMaxPosition: 10\r\n", "MaxPosition",
            "60000", 2);
    }
    void readerAppliesEachLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(int, failedLine);
        Configuracion c = startValues();
        // The flag starts as 1 only in the "ScanPort: 1" row, so that row shows the reader
        // clearing it.
        c.NoScanPort = file.contains("ScanPort: 1");   // as "-NOSCANPORT" leaves it
        const ResultadoLectura r = Lee_Configuracion(file, c);
        QCOMPARE(field(c, name), expected);
        QCOMPARE(r.failedLine, failedLine);
        // The read must count as complete exactly when no line failed.
        QCOMPARE(r.complete, failedLine == 0);
    }

    // A file the user made with every value changed, names in Windows-1252.
    void handMadeFileRoundTripsByteForByte()
    {
        // Every key in the writer's own order, ending with an empty line. F3 holds bytes that
        // Windows-1252 leaves unassigned, and they must come back unchanged.
        QByteArray file = "DUNAVELT REMOTE CONTROL v1.11.43\r\n"
                          "COM: 12\r\nSetup: 1\r\nAuto: 1\r\nRvs: 0\r\nLed: 0\r\nOrienta: 0\r\n"
                          "SVL: -300\r\nSVT: 450\r\nSHL: 1500\r\nSHT: 2250\r\n"
                          "F1: Pl\xF6ssl 25mm\r\nF2: \x80 Nagler: 13\r\nF3: \x81\x8D\x8F\x90\x9D raw\r\n"
                          "F4: \x93quoted\x94\r\nF5: \xFF\r\n"
                          "E1: 1\r\nE2: 0\r\nE3: 1\r\nE4: 0\r\nE5: 1\r\neF: 3\r\nSpeed: 2\r\n"
                          "FON1: 100\r\nFON2: 200\r\nFON3: 300\r\nFON4: 400\r\nFON5: 500\r\n"
                          "FOF1: 600\r\nFOF2: 700\r\nFOF3: 800\r\nFOF4: 900\r\nFOF5: 1000\r\n"
                          "FOVF1: 1100\r\nFOVF2: 1200\r\nFOVF3: 1300\r\nFOVF4: 1400\r\nFOVF5: 1500\r\n"
                          "miniControl: 1\r\nBacklash: 40\r\nInertia: 12\r\nInertiaFromSteps: 7\r\n"
                          "MinSpeed: 25\r\nMaxSpeed: 3\r\nMotorType: 1\r\nWiring: 1\r\nFocRevers: 1\r\n"
                          "PowerMoving: 80\r\nPowerStopped: 10\r\nMaxPosition: 123456\r\nResetPos: 3\r\n"
                          "MirrorLock: 1\r\nScanPort: 0\r\n\r\n";
        Configuracion c = startValues();
        const ResultadoLectura r = Lee_Configuracion(file, c);
        QVERIFY(r.complete);
        QCOMPARE(c.Nombres[0], QStringLiteral("Pl\u00F6ssl 25mm"));
        QCOMPARE(c.Nombres[1], QStringLiteral("\u20AC Nagler: 13"));
        // The writer rebuilds the header from the version text, so the whole file, header
        // included, must match.
        QCOMPARE(Escribe_Configuracion(c, QStringLiteral("1.11.43")), file);
    }

    // The name holds line breaks that would start new COM and Setup lines if written as they are.
    void writerKeepsEveryValueReadable()
    {
        Configuracion c = startValues();
        c.Nombres[0] = QStringLiteral("Evil\r\nCOM: 7\nSetup: 1");
        c.Nombres[1] = QStringLiteral("\u0142\u4E2D");   // outside the code page
        const QByteArray file = Escribe_Configuracion(c, QStringLiteral("1.11.43"));
        QVERIFY(!file.contains("\nCOM: 7"));
        // The writer drops the CR and LF from the name, so the injected keys stay text inside F1.
        QVERIFY(file.contains("F1: EvilCOM: 7Setup: 1\r\n"));
        // Each character the code page cannot hold is written as "?".
        QVERIFY(file.contains("F2: ??\r\n"));
        // Every line ends CR LF, and the file with an empty line.
        QVERIFY(file.endsWith("MirrorLock: 0\r\n\r\n"));
        // Equal counts mean that every LF follows a CR.
        QCOMPARE(file.count('\n'), file.count("\r\n"));
        Configuracion back = startValues();
        const ResultadoLectura r = Lee_Configuracion(file, back);
        QVERIFY(r.complete);
        // Reading the file back leaves COM and Setup at their defaults, so the name added no keys.
        QCOMPARE(back.COM, int16_t(0));
        QVERIFY(!back.Setup);
        // With NoScanPort left at the record's default, no ScanPort line is written.
        QVERIFY(!file.contains("ScanPort"));
    }

    // Each byte from 1 to 255, the unassigned ones included, decodes and encodes back to itself.
    // Byte 0 is left out.
    void codePageBytesSurvive()
    {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all += static_cast<char>(b);
        QCOMPARE(encodeCp1252(decodeCp1252(all)), all);
    }
};

// Every test here calls the reader and writer directly, so the runner makes no application object.
TEST_APPLESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
