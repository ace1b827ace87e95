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
        QTest::newRow("every answer doubled 120 ms later") << "*" << "double" << 120 << 40;
        for (int gap : {20, 130, 200})
            QTest::addRow("every answer split, tail %d ms later", gap) << "*" << "split" << gap << 8;
    }
    void startReadEndsAsTheDeviceHoldsIt()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        QFETCH(int, ms);
        QFETCH(int, count);
        checkStartRead(code, kind, ms, count);
    }

};

TEST_MAIN(BrokenAnswersTest)
#include "tst_brokenanswers.moc"
