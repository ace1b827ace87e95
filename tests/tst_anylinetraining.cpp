// Trainings confirmed and the configuration panel typed into while the device plays a
// seeded fault schedule, restarts included (see LineProperty.h). More seeds: scripts/soak.sh.

#include "LineProperty.h"
#include "kit/TestMain.h"

class AnyLineTrainingTest : public QObject {
    Q_OBJECT

private slots:
    void trainingHoldsOnAnyLine_data() { lineproperty::seedRows({5, 102, 103, 1176, 5040, 20203}); }
    void trainingHoldsOnAnyLine()
    {
        QFETCH(quint32, seed);
        lineproperty::runSeed(seed, true);
    }
};

TEST_MAIN(AnyLineTrainingTest)
#include "tst_anylinetraining.moc"
