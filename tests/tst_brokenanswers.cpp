// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// doubled answers and answers split in two while the start reads the focuser in full.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;

class BrokenAnswersTest : public QObject {
    Q_OBJECT

private slots:
    // Every value stored, shown and kept ends as the device holds it; it hears no write unasked.
    void startReadEndsAsTheDeviceHoldsIt_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("count");   // answers the fault takes
        for (int gap : {5, 12, 40})
            QTest::addRow("every answer doubled %d ms later", gap) << "*" << "double" << gap << 8;
        for (int gap : {20, 130, 200})
            QTest::addRow("every answer split, tail %d ms later", gap) << "*" << "split" << gap << 8;
    }
    void startReadEndsAsTheDeviceHoldsIt()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        QFETCH(int, ms);
        QFETCH(int, count);
        WindowFixture f;
        fillDevice(f.emu);
        f.emu.focuserFault(code, kind, ms, count);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QElapsedTimer settle;
        settle.start();
        while ((readsPending() || FocuserLine::inEpisode() || !wrongValues().isEmpty()) && settle.elapsed() < 20000)
            QTest::qWait(50);
        QVERIFY2(wrongValues().isEmpty(), qPrintable(wrongValues().join(", ")));
        QVERIFY2(!readsPending(), qPrintable(readsPendingList().join(", ")));
        QVERIFY2(!FocuserLine::inEpisode(), "the line is not trusted again");
        QTRY_VERIFY2(wrongShown(f).isEmpty(), qPrintable(wrongShown(f).join(", ")));
        QVERIFY2(unaskedWrites(f.emu).isEmpty(), qPrintable(unaskedWrites(f.emu).join(" ")));
        f.win->close();
        const QStringList file = wrongInFile(f.settingsFile());
        QVERIFY2(file.isEmpty(), qPrintable(file.join(", ")));
        QVERIFY(unaskedWrites(f.emu).isEmpty());
    }

};

TEST_MAIN(BrokenAnswersTest)
#include "tst_brokenanswers.moc"
