// The main window's controls and vertical layout, and a picture of it at rest.

#include "WindowFixture.h"

#include <QDir>

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsStandWhereTheVerticalLayoutPutsThem()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        frmMain& w = *f.win;
        auto at = [&w](const char* name) {
            QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(name));
            return c ? c->geometry() : QRect();
        };
        QCOMPARE(at("fraTeclas"), twipsRect(100, 120, 2895, 6495));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(at(qPrintable(controlName("fraTecla", i))), twipsRect(200, 3295 + 600 * i, 2540, 480));
            QCOMPARE(at(qPrintable(controlName("cmdTecla", i))), twipsRect(360, 60, 1800, 375));
            QCOMPARE(at(qPrintable(controlName("cmdTeclaLMas", i))), twipsRect(0, 0, 300, 240));
            QCOMPARE(at(qPrintable(controlName("cmdTeclaLMenos", i))), twipsRect(0, 240, 300, 240));
            QCOMPARE(at(qPrintable(controlName("cmdTeclaRMas", i))), twipsRect(2220, 0, 300, 240));
            QCOMPARE(at(qPrintable(controlName("cmdTeclaRMenos", i))), twipsRect(2220, 240, 300, 240));
        }
        QCOMPARE(at("tbFondoError"), twipsRect(400, 2350, 2100, 555));
        QCOMPARE(at("tbError"), at("tbFondoError"));
        QCOMPARE(at("cmdReset"), twipsRect(420, 1560, 855, 372));
        QCOMPARE(at("cmdAmpliar"), twipsRect(1665, 1560, 855, 372));
        QCOMPARE(at("imgLogo"), twipsRect(200, 720, 2595, 375));
        QCOMPARE(at("fraOrienta"), twipsRect(2500, 120, 345, 435));
        for (const char* n : {"chkRevers", "cmdInterroga", "cmdInterrogaNumF", "Label1", "tbConectado", "lblFilter",
                              "shLed_0", "shLed_6", "cmdTeclaFocus_8", "tbFocus_5", "lstResults"})
            QVERIFY2(w.findChild<QWidget*>(QString::fromLatin1(n)), n);
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" PRO")));
        QCOMPARE(w.teclas.fraTeclas->caption(), QStringLiteral("DUNAVELT CAM"));
        QCOMPARE(w.teclas.cmdTecla[1]->caption(), QStringLiteral("Eyepiece-2"));
        // Without "-DEBUGAUX", "-DEBUGLIST" and the Setup panel only the key frame shows.
        QVERIFY(!w.aux.fraTeclasAux->isVisible());
        QVERIFY(!w.debugList.lstResults->isVisible());
        QVERIFY(!w.ampliado.fraAmpliado->isVisible());
        QCOMPARE(w.teclas.tbFondoError->backColor(), 0x000060);
        QCOMPARE(w.teclas.tbError->backColor(), 0x0000FF);
        QCOMPARE(w.teclas.fraTeclas->backColor(), 128);
        QCOMPARE(w.teclas.cmdReset->backColor(), 184);
    }

    void tabOrderRunsResetSetupThenTheKeys()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        frmMain& w = *f.win;
        QCOMPARE(w.teclas.cmdReset->nextInFocusChain(), w.teclas.cmdAmpliar);
        QCOMPARE(w.teclas.cmdAmpliar->nextInFocusChain(), w.teclas.cmdTecla[0]);
        QCOMPARE(w.teclas.cmdTecla[4]->nextInFocusChain(), w.teclas.cmdTeclaLMas[0]);
        QCOMPARE(w.teclas.cmdTeclaRMenos[0]->nextInFocusChain(), w.teclas.cmdTeclaLMas[1]);
    }

    void picturesTheVerticalWindowAtRestOnThree()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
        QTest::qWait(50);
        const QString dir = qEnvironmentVariable("DUNAVELT_TEST_OUT", QDir::tempPath());
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QStringLiteral("mainwindow-vertical-position3.png"));
        const QImage img = f.win->grab().toImage();
        QVERIFY(img.save(path));
        // Key 3 is drawn in the selected red, key 1 in the normal one.
        const QPoint key3 = f.key(2)->mapTo(f.win.get(), QPoint(6, 6));
        const QPoint key1 = f.key(0)->mapTo(f.win.get(), QPoint(6, 6));
        QCOMPARE(img.pixelColor(key3 * img.devicePixelRatio()), vbColor(255));
        QCOMPARE(img.pixelColor(key1 * img.devicePixelRatio()), vbColor(184));
        qInfo("picture: %s", qPrintable(path));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
