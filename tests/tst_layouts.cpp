// The window's layouts: sizes and places in twips, the toggle, Setup, mini control and
// the page tabs; each layout is also rendered to a picture.

#include "WindowFixture.h"
#include "kit/TestMain.h"

namespace {

QSize windowPixels(int widthTwips, int heightTwips)
{
    // The stored sizes count the border (120) and the title bar with the border (510).
    return QSize(twipsToPixels(widthTwips - 120), twipsToPixels(heightTwips - 510));
}

QRect at(const frmMain& w, const QString& name)
{
    const QWidget* c = w.findChild<QWidget*>(name);
    return c ? c->geometry() : QRect();
}

void picture(frmMain& w, const char* name)
{
    const QString dir = qEnvironmentVariable("DUNAVELT_TEST_OUT", QDir::tempPath());
    QVERIFY(QDir().mkpath(dir));
    const QString path = QDir(dir).filePath(QStringLiteral("layout-%1.png").arg(QLatin1String(name)));
    QVERIFY(w.grab().toImage().save(path));
    qInfo("picture: %s", qPrintable(path));
}

} // namespace

class LayoutsTest : public QObject {
    Q_OBJECT

private slots:
    void layoutsHaveTheirSizes_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("keyFrame");
        QTest::newRow("vertical") << QByteArray() << 3225 << 7245 << twipsRect(100, 120, 2895, 6495);
        QTest::newRow("vertical-setup") << QByteArray("Setup: 1\r\n") << 10070 << 7245 << twipsRect(100, 120, 2895, 6495);
        QTest::newRow("horizontal") << QByteArray("Orienta: 0\r\n") << 11905 << 2495 << twipsRect(100, 120, 11575, 1775);
        QTest::newRow("horizontal-setup") << QByteArray("Orienta: 0\r\nSetup: 1\r\n") << 6495 + 11575 + 400 << 2495
                                          << twipsRect(100, 120, 11575, 1775);
        QTest::newRow("minicontrol") << QByteArray("miniControl: 1\r\n") << 3225 << 10080
                                     << twipsRect(100, 120, 2895, 9330);
    }
    void layoutsHaveTheirSizes()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRect, keyFrame);
        WindowFixture f;
        QVERIFY(f.launch(0, settings));
        frmMain& w = *f.win;
        QCOMPARE(w.size(), windowPixels(width, height));
        QCOMPARE(at(w, "fraTeclas"), keyFrame);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == "vertical-setup") {
            QCOMPARE(at(w, "fraAmpliado"), twipsRect(3225, 120, 6495, 6495));
            QCOMPARE(at(w, "fraFocusControl"), twipsRect(6225, 240, 3415, 2895));
            QCOMPARE(at(w, "fraFocusMenu"), twipsRect(8640, 350, 900, 800));
            QVERIFY(w.focusControl.fraFocusControl->isVisible());
            QVERIFY(w.focusMenu.fraFocusMenu->isVisible());
        }
        if (tag.startsWith("horizontal")) {
            QCOMPARE(at(w, "fraTecla_0"), twipsRect(3080, 360, 2540, 480));
            QCOMPARE(at(w, "fraTecla_3"), twipsRect(3080 + 2540 + 150, 1040, 2540, 480));
            QCOMPARE(at(w, "fraTecla_4"), twipsRect(3080 + 2 * 2540 + 300, 360, 2540, 480));
            QCOMPARE(at(w, "tbFondoError"), twipsRect(8680, 980, 2100, 555));
            QCOMPARE(at(w, "cmdReset"), twipsRect(350, 1040, 855, 372));
            QVERIFY(!w.focusControl.fraFocusControl->isVisible());
            QCOMPARE(w.ampliado.fraAmpliado->isVisible(), tag == "horizontal-setup");
            QVERIFY(!w.focusMenu.fraFocusMenu->isVisible());
        }
        if (tag == "minicontrol") {
            QCOMPARE(at(w, "fraFocusControl"), twipsRect(320, 6415, 2540, 2895));
            QVERIFY(w.focusControl.fraFocusControl->isVisible());
        }
        if (tag == "vertical")
            QVERIFY(!w.focusControl.fraFocusControl->isVisible());
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" PRO")));
        picture(w, QTest::currentDataTag());
    }

    // Each layout keeps its own window place; Setup exists in the vertical layout only.
    void toggleAndSetupKeepEachLayoutsPlace()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("SHL: 150\r\nSHT: 750\r\n")));
        frmMain& w = *f.win;
        w.move(20, 30);
        w.fraOrienta_Click();
        QVERIFY(!Orienta);
        QCOMPARE(Posicion_Ventana[0], 300);
        QCOMPARE(Posicion_Ventana[1], 450);
        QCOMPARE(w.pos(), QPoint(10, 50));
        QCOMPARE(w.size(), windowPixels(11905, 2495));

        // Setup from the horizontal layout: vertical, panel open.
        w.move(40, 10);
        w.cmdAmpliar_Click();
        QVERIFY(Orienta);
        QVERIFY(Setup);
        QCOMPARE(Posicion_Ventana[2], 600);
        QCOMPARE(Posicion_Ventana[3], 150);
        QCOMPARE(w.size(), windowPixels(10070, 7245));
        QVERIFY(w.ampliado.fraAmpliado->isVisible());

        // The toggle closes the panel first.
        w.fraOrienta_Click();
        QVERIFY(!Setup);
        QVERIFY(!Orienta);
        QVERIFY(!w.ampliado.fraAmpliado->isVisible());
        w.fraOrienta_Click();
        QVERIFY(Orienta);
        QCOMPARE(w.size(), windowPixels(3225, 7245));
    }

    // "-DEBUGLIST": shown from the start, the design places, the trace list; the toggle lays nothing out.
    void debugListKeepsTheDesignLayout()
    {
        WindowFixture f;
        QVERIFY(f.prepare(0, QByteArrayLiteral("Orienta: 0\r\n")));
        DebugList = true;
        bool shownWhileLoading = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<frmMain*>(w))
                    shownWhileLoading = w->isVisible();
        });
        f.win = std::make_unique<frmMain>();
        DebugList = false;
        QVERIFY(shownWhileLoading);
        frmMain& w = *f.win;
        QVERIFY(Orienta);
        QCOMPARE(w.width(), twipsToPixels(7800 - 120));
        QVERIFY(w.debugList.lstResults->isVisible());
        QVERIFY(w.debugList.lstResults->item(0)->text().startsWith(QStringLiteral("Ruta:")));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" PRO")));
        QCOMPARE(w.teclas.fraTeclas->geometry(), twipsRect(100, 120, 2895, 6495));
        picture(w, "debuglist");
        const QRect keys = w.teclas.fraTeclas->geometry();
        w.cmdAmpliar_Click();
        QVERIFY(Setup);
        QCOMPARE(w.width(), twipsToPixels(14820 - 120));
        w.fraOrienta_Click();
        QVERIFY(!Setup);
        QVERIFY(Orienta);
        QCOMPARE(w.width(), twipsToPixels(14820 - 120));
        QCOMPARE(w.teclas.fraTeclas->geometry(), keys);
        Modo_DebugList = false;
    }

    void oneTabNamesThePageItLeadsTo()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("Setup: 1\r\n")));
        std::array<KeyButton*, 2>& tab = f.win->focusMenu.cmdTab;
        QVERIFY(!tab[0]->isVisible());
        QCOMPARE(tab[1]->geometry(), twipsRect(0, 0, 900, 305));
        QCOMPARE(tab[1]->caption(), QStringLiteral("Config"));
        QCOMPARE(tab[1]->backColor(), 184);
        QCOMPARE(tab[1]->captionColor(), 0xF4F4F9);
        QCOMPARE(Pagina_Focus, 0);
        QTest::mouseClick(tab[1], Qt::LeftButton);
        QCOMPARE(Pagina_Focus, 1);
        QCOMPARE(tab[1]->caption(), QStringLiteral("Control"));
        QCOMPARE(tab[1]->backColor(), 184);
        tab[1]->press();
        QCOMPARE(Pagina_Focus, 0);
        QCOMPARE(tab[1]->caption(), QStringLiteral("Config"));
    }
};

TEST_MAIN(LayoutsTest)
#include "tst_layouts.moc"
