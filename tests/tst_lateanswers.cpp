// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// answers late, every one or a single one, while the start reads the focuser in full.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;

class LateAnswersTest : public QObject {
    Q_OBJECT

private slots:
    // Every value stored, shown and kept ends as the device holds it; it hears no write unasked.
    void startReadEndsAsTheDeviceHoldsIt_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("count");   // answers the fault takes
        for (int late : {105, 130, 200, 300, 400})
            QTest::addRow("every answer %d ms late", late) << "*" << "late" << late << 8;
        QTest::newRow("Gp1 105 ms late") << "Gp1" << "late" << 105 << 1;
        QTest::newRow("Gh 110 ms late") << "Gh" << "late" << 110 << 1;
        QTest::newRow("Gp1 200 ms late") << "Gp1" << "late" << 200 << 1;
        QTest::newRow("Gb 300 ms late") << "Gb" << "late" << 300 << 1;
        QTest::newRow("Gr 400 ms late") << "Gr" << "late" << 400 << 1;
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

TEST_MAIN(LateAnswersTest)
#include "tst_lateanswers.moc"
