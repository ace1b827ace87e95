// The main window's controls and vertical layout, and a picture of it at rest.

#include "WindowFixture.h"
#include "app/frmMensaje.h"
#include "kit/TestMain.h"

#include <QDir>

// Each slot builds its own WindowFixture and checks the built window through its control groups
// (teclas, aux, ampliado, debugList) or by object name.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Expected rectangles are in twips, turned to pixels by twipsRect, and each is relative to its
    // parent: the five fraTecla frames step down 600 twips apiece (key 3 at 3295 + 1200 = 4495),
    // while the buttons inside every frame share one set of rects.
    void controlsStandWhereTheVerticalLayoutPutsThem()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        frmMain& w = *f.win;
        // Answers an empty QRect for a missing child, so an absent or renamed control fails the
        // comparison instead of dereferencing null.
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
        // These controls are only required to exist under their names; their places are not
        // checked here.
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

    // Tab can land on any of them; Space then acts on it: the user must see where it is.
    void everyKeyThatTakesTheFocusShowsIt()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        QVERIFY(QTest::qWaitForWindowActive(f.win.get()));
        QStringList keys;
        // Only keys a user could reach with Tab are tried: visible, enabled and with a focus
        // policy that includes TabFocus.
        for (KeyButton* k : f.win->findChildren<KeyButton*>()) {
            if (!k->isVisible() || !k->isEnabled() || !(k->focusPolicy() & Qt::TabFocus))
                continue;
            // Focus goes to the key frame first so the baseline picture shows the key without
            // focus; the grab after setFocus must then differ, or the key draws no focus mark.
            f.win->teclas.fraTeclas->setFocus();
            const QImage plain = k->grab().toImage();
            k->setFocus(Qt::TabFocusReason);
            QVERIFY(k->hasFocus());
            QVERIFY2(k->grab().toImage() != plain, qPrintable(k->objectName()));
            keys << k->objectName();
        }
        // Requiring the small side keys of the third row keeps the test from passing on an empty
        // or shortened list.
        QVERIFY2(keys.contains("cmdTeclaLMas_2") && keys.contains("cmdTeclaRMenos_2"), qPrintable(keys.join(' ')));
    }

    void tabOrderRunsResetSetupThenTheKeys()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        frmMain& w = *f.win;
        // Only these links are checked: Reset, Setup, the five main keys in order, then the side
        // keys row by row, each row's last side key leading to the next row's first.
        QCOMPARE(w.teclas.cmdReset->nextInFocusChain(), w.teclas.cmdAmpliar);
        QCOMPARE(w.teclas.cmdAmpliar->nextInFocusChain(), w.teclas.cmdTecla[0]);
        QCOMPARE(w.teclas.cmdTecla[4]->nextInFocusChain(), w.teclas.cmdTeclaLMas[0]);
        QCOMPARE(w.teclas.cmdTeclaRMenos[0]->nextInFocusChain(), w.teclas.cmdTeclaLMas[1]);
    }

    // The message window over the real window: its answers, Esc swallowed, its place under the message box.
    void messageWindowAnswers_data()
    {
        // The answer showModal returns: 6 for the first button, 7 for the second, 0 when the 300
        // ms timer closes the window with no button pressed.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("first button") << "first" << 6;
        QTest::newRow("second button") << "second" << 7;
        QTest::newRow("timer") << "timer" << 0;
    }
    void messageWindowAnswers()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        WindowFixture f;
        QVERIFY(f.start(0));
        f.win->move(60, 40);
        if (how == "timer")
            Prepara_Mensaje(QStringLiteral("Restoring..."), 184, 300, false, QString(), false, false, QString());
        else
            Prepara_Mensaje(QStringLiteral("Go on?"), 184, 0, true, QStringLiteral("Yes"), false, true,
                            QStringLiteral("No"));
        bool escKeptItOpen = false;
        int top = -1;
        QTimer rescue;
        rescue.setSingleShot(true);
        // If nothing answers within 5 s the window is unloaded so showModal returns instead of
        // hanging; the isActive check after it then tells that case apart.
        QObject::connect(&rescue, &QTimer::timeout, [] { frmMensaje::unload(); });
        rescue.start(5000);
        // A zero-delay shot runs inside showModal's own event loop, after the window exists; Esc
        // goes first and loaded() is read straight after, so an Esc that closed the window would
        // show here.
        QTimer::singleShot(0, [&] {
            frmMensaje* m = frmMensaje::instance();
            if (!m || !QTest::qWaitForWindowExposed(m))
                return;
            top = m->y();
            QTest::keyClick(m, Qt::Key_Escape);
            escKeptItOpen = frmMensaje::loaded();
            if (how == "first")
                QTest::mouseClick(m->cmdMens[0], Qt::LeftButton);
            else if (how == "second")
                QTest::mouseClick(m->cmdMens[1], Qt::LeftButton);
        });
        // The argument puts the starting focus on the second button for the two-button rows; the
        // timer row passes false.
        QCOMPARE(frmMensaje::showModal(how != "timer"), expected);
        QVERIFY(rescue.isActive());
        QVERIFY(escKeptItOpen);
        QVERIFY(!frmMensaje::loaded());
        // Below the background-message box by one and a half of its heights.
        const int expectedTop = qRound((pixelsToTwips(f.win->frameGeometry().y()) + 2350 + 2.5 * 555) / 15.0);
        QVERIFY2(std::abs(top - expectedTop) <= 1, qPrintable(QStringLiteral("%1 %2").arg(top).arg(expectedTop)));
    }

    void picturesTheVerticalWindowAtRestOnThree()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        // The focuser timer is stopped and events run for 50 ms so no poll tick changes the window
        // while it is grabbed.
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
        QTest::qWait(50);
        // The picture goes to the folder named by DUNAVELT_TEST_OUT, else to the system temporary
        // folder, and the folder is created if absent.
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

TEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
