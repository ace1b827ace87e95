// Where the window comes back for a stored corner, over sets of screens: kept on any
// screen that holds it (a second monitor too), pulled in to fit, brought back into sight
// when its screen is gone.

#include "app/WindowPlace.h"
#include "kit/TestMain.h"

class WindowPlaceTest : public QObject {
    Q_OBJECT
private slots:
    void placeOnScreens_data()
    {
        QTest::addColumn<QList<QRect>>("screens");   // usable areas, the primary first
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("placed");
        const QRect primary(0, 0, 1920, 1040);
        const QRect right(1920, 0, 1280, 1024);
        const QRect left(-1280, 200, 1280, 800);
        QTest::newRow("on the primary") << QList<QRect>{primary} << QPoint(300, 200) << QPoint(300, 200);
        QTest::newRow("on a second monitor at the right") << QList<QRect>{primary, right} << QPoint(2400, 300)
                                                          << QPoint(2400, 300);
        QTest::newRow("on a monitor at the left, negative edges") << QList<QRect>{primary, left}
                                                                  << QPoint(-1000, 400) << QPoint(-1000, 400);
        QTest::newRow("second monitor gone") << QList<QRect>{primary} << QPoint(2400, 300) << QPoint(1240, 300);
        QTest::newRow("sticking out of the second monitor") << QList<QRect>{primary, right} << QPoint(3000, 900)
                                                            << QPoint(2520, 504);
        QTest::newRow("corner above every screen, window mostly on the right one")
            << QList<QRect>{primary, right} << QPoint(2000, -100) << QPoint(2000, 0);
        QTest::newRow("far away from all") << QList<QRect>{primary, right} << QPoint(-5000, -5000) << QPoint(0, 0);
        QTest::newRow("no screens known") << QList<QRect>{} << QPoint(-5000, 7) << QPoint(-5000, 7);
    }
    void placeOnScreens()
    {
        QFETCH(QList<QRect>, screens);
        QFETCH(QPoint, stored);
        QTEST(::placeOnScreens(stored, QSize(680, 520), screens), "placed");
    }
};

TEST_APPLESS_MAIN(WindowPlaceTest)
#include "tst_windowplace.moc"
