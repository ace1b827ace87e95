// Command-line options and the number reading they use.

#include "app/Options.h"
#include "kit/TestMain.h"
#include "platform/VbNumber.h"

#include <QtTest>

// Checks how Lee_Opciones reads switches and the extra VID and PID numbers from one command line,
// and how roundHalfEven rounds.
class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void flags_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("set");   // the flags expected on, by option name
        QTest::newRow("none") << "" << "";
        QTest::newRow("lower case") << "-debugww" << "DEBUGWW";
        // The option is found even with text on both sides of it, so a match does not need the
        // spaces around it.
        QTest::newRow("inside a word") << "x-NOSCANPORTy" << "NOSCANPORT";
        QTest::newRow("several, any order") << "-READE2P foo -Beep -DebugMP" << "BEEP DEBUGMP READE2P";
        // DEBUGLIST must set only its own flag, not also DEBUGAUX.
        QTest::newRow("DEBUGLIST is not DEBUGAUX") << "-DEBUGLIST" << "DEBUGLIST";
        QTest::newRow("all") << "-BEEP -DEBUGLIST -DEBUGAUX -DEBUGWW -DEBUGCOM -DEBUGSCLAS -DEBUGMP -NOSCANPORT -READE2P"
                             << "BEEP DEBUGLIST DEBUGAUX DEBUGWW DEBUGCOM DEBUGSCLAS DEBUGMP NOSCANPORT READE2P";
        // Only ASCII letters change case: a dotless i does not make an option.
        QTest::newRow("non-ASCII") << QString::fromUtf8("-beep -debugl\u0131st") << "BEEP";
    }
    void flags()
    {
        QFETCH(QString, line);
        QFETCH(QString, set);
        const Opciones o = Lee_Opciones(line);
        // The names are added in a fixed order, not in the order they appear on the line; each
        // expected string lists them in this same order, e.g. "-READE2P foo -Beep -DebugMP" gives
        // "BEEP DEBUGMP READE2P".
        QStringList on;
        if (o.BeepOn) on << "BEEP";
        if (o.DebugList) on << "DEBUGLIST";
        if (o.DebugAux) on << "DEBUGAUX";
        if (o.DebugWW) on << "DEBUGWW";
        if (o.DebugCom) on << "DEBUGCOM";
        if (o.DebugSClas) on << "DEBUGSCLAS";
        if (o.DebugMP) on << "DEBUGMP";
        if (o.NoScanPort) on << "NOSCANPORT";
        if (o.ReadE2P) on << "READE2P";
        QCOMPARE(on.join(' '), set);
    }

    void extraIds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        // -1 is what an option that is not on the line reads as.
        QTest::newRow("absent") << "-BEEP" << -1 << -1;
        QTest::newRow("blank after") << "-VID -PID" << 0 << 0;
        QTest::newRow("decimal") << "-VID1234 -pid77" << 1234 << 77;
        // The hex is read as a signed 16-bit value: &HA01A is 40986, which is past 32767, so it
        // becomes 40986 - 65536 = -24550; &H0101 stays 257.
        QTest::newRow("hex pattern") << "-VID&HA01A -PID&h0101" << -24550 << 257;
        // &HFFFF is 65535, which wraps to -1, the same value an absent option gives.
        QTest::newRow("hex FFFF is -1") << "-VID&HFFFF" << -1 << -1;
        QTest::newRow("first occurrence") << "-VID12 -VID34" << 12 << -1;
        QTest::newRow("stops at non-digit") << "-VID12x5" << 12 << -1;
        QTest::newRow("tab ends it") << "-VID7\t-PID8" << 7 << 8;
        QTest::newRow("no number") << "-VIDabc" << 0 << -1;
        QTest::newRow("half to even") << "-VID2.5 -PID3.5" << 2 << 4;
        // 40000 and &H10000 (65536) do not fit in 16 bits, so both read as absent (-1) rather than
        // wrapping.
        QTest::newRow("too big is absent") << "-VID40000 -PID&H10000" << -1 << -1;
        QTest::newRow("negative") << "-VID-5" << -5 << -1;
    }
    void extraIds()
    {
        QFETCH(QString, line);
        QFETCH(int, vid);
        QFETCH(int, pid);
        const Opciones o = Lee_Opciones(line);
        // VID_Extra and PID_Extra are narrower than int, so they are widened for the comparison.
        QCOMPARE(int(o.VID_Extra), vid);
        QCOMPARE(int(o.PID_Extra), pid);
    }

    void roundsHalfToEven_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("2.6") << 2.6 << 3.0;
    }
    void roundsHalfToEven()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        // An exact double comparison works here because every expected result is a whole number.
        QCOMPARE(roundHalfEven(in), out);
    }
};

TEST_APPLESS_MAIN(OptionsTest)
#include "tst_options.moc"
