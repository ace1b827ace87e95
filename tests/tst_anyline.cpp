// The configuration panel typed into and passed through by Tab while the device plays a
// seeded fault schedule; after a clean spell nothing is written, lost or kept that should
// not be (see LineProperty.h). More seeds: scripts/soak.sh.

#include "LineProperty.h"
#include "kit/TestMain.h"

class AnyLineTest : public QObject {
    Q_OBJECT

private slots:
    void configPanelHoldsOnAnyLine_data() { lineproperty::seedRows({4, 8, 2019, 5035, 5039, 5086}); }
    void configPanelHoldsOnAnyLine()
    {
        QFETCH(quint32, seed);
        lineproperty::runSeed(seed, false);
    }
};

TEST_MAIN(AnyLineTest)
#include "tst_anyline.moc"
