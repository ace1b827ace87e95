// The focuser slider: the window of positions around the focuser, how it follows
// a moving focuser, the jog keys' step captions, and its solid red background.

#include "FocuserFixture.h"
#include "WindowFixture.h"
#include "app/SliderPainting.h"
#include "kit/TestMain.h"
#include "mainwindow/Slider.h"

// Checks how the focuser slider's window of positions is laid out and moved, driven through the
// globals eF, Estado_Focuser.FocuserPosition, Slider_Origen and Slider_Relativo. Each case first
// sets those globals with state(), then calls slider::RescaleSlider to lay a window out and
// slider::UpdateSlider to follow the focuser, and reads the slider's range, ticks and
// Slider_Relativo back. Window-level cases build the whole main window through WindowFixture to
// check the jog key captions, recentring by a click, and the slider's painted background.
class FocuserSliderTest : public QObject {
    Q_OBJECT

    static void state(int e, long position, long origin)
    {
        // Sets the three globals that the slider routines read; it must run before RescaleSlider
        // or UpdateSlider.
        eF = e;
        Estado_Focuser.FocuserPosition = position;
        Slider_Origen = origin;
    }

private slots:
    void rescale_data()
    {
        QTest::addColumn<int>("e");
        QTest::addColumn<long>("position");
        QTest::addColumn<long>("min0");     // the window before, and the value in it
        QTest::addColumn<long>("max0");
        QTest::addColumn<long>("value0");
        // A negative pointer means none is given, so the value's place in the old window is used
        // instead.
        QTest::addColumn<double>("pointer");
        QTest::addColumn<bool>("snap");
        QTest::addColumn<long>("min");
        QTest::addColumn<long>("max");
        QTest::addColumn<long>("tick");
        QTest::addColumn<long>("selStart");
        QTest::addColumn<double>("place");
        // Origin 0 throughout: c is the position.
        QTest::newRow("no position yet: middle of a window around 0")
            << 2 << -1L << 0L << 10L << 0L << -1.0 << true << -500L << 500L << 50L << 0L << 0.5;
        // Width and tick depend on the step exponent e, from 10 wide at e 0 to 60000 at e 4; 60000
        // / 36 rounds to a tick of 1667.
        QTest::newRow("step 10000: 60000 wide, 36 ticks of 1667")
            << 4 << 0L << -5L << 5L << 0L << -1.0 << true << -30000L << 30000L << 1667L << 0L << 0.5;
        QTest::newRow("step 1000: ticks of 333")
            << 3 << 0L << -5L << 5L << 0L << -1.0 << false << -5000L << 5000L << 333L << 0L << 0.5;
        // The value 5 sits at 0.05 of the old window 0..100. The window is 10 wide, so min = 50 -
        // 0.2 * 10 = 48 and max = 58.
        QTest::newRow("place 0.05 becomes 0.2")
            << 0 << 50L << 0L << 100L << 5L << -1.0 << false << 48L << 58L << 1L << 50L << 0.2;
        QTest::newRow("place 0.95 becomes 0.8")
            << 0 << 50L << 0L << 100L << 95L << -1.0 << false << 42L << 52L << 1L << 50L << 0.8;
        QTest::newRow("place 0.1 stays")
            << 0 << 50L << 0L << 100L << 10L << -1.0 << false << 49L << 59L << 1L << 50L << 0.1;
        QTest::newRow("place 0.9 stays")
            << 0 << 50L << 0L << 100L << 90L << -1.0 << false << 41L << 51L << 1L << 50L << 0.9;
        // The old place 42/140 = 0.3 snaps to the nearest of 14 ticks: 0.3 * 14 = 4.2 rounds to 4,
        // giving a min of 500 - 4 * 10 = 460.
        QTest::newRow("snap, 14 ticks: 0.3 gives 4/14 = 0.286")
            << 1 << 500L << 0L << 140L << 42L << -1.0 << true << 460L << 600L << 10L << 500L << 0.286;
        QTest::newRow("snap, 14 ticks: 0.5 stays")
            << 1 << 500L << 0L << 140L << 70L << -1.0 << true << 430L << 570L << 10L << 500L << 0.5;
        QTest::newRow("a given pointer wins")
            << 2 << 300L << 0L << 1000L << 900L << 0.5 << true << -200L << 800L << 50L << 300L << 0.5;
        // Even without snapping, the place is rounded to a tenth: 2/8 = 0.25 becomes 0.2, so min =
        // 0 - 0.2 * 10 = -2.
        QTest::newRow("half-way rounding goes to even: 0.25 x 10 = 2.5 gives 2")
            << 0 << 0L << 0L << 8L << 2L << -1.0 << false << -2L << 8L << 1L << 0L << 0.2;
    }
    void rescale()
    {
        QFETCH(int, e);
        QFETCH(long, position);
        QFETCH(long, min0);
        QFETCH(long, max0);
        QFETCH(long, value0);
        QFETCH(double, pointer);
        QFETCH(bool, snap);
        state(e, position, 0);
        Slider s;
        s.setMin(min0);
        s.setMax(max0);
        s.setValue(value0);
        // With no label, the rescale still succeeds and only the slider and globals change.
        QVERIFY(slider::RescaleSlider(s, nullptr, pointer, snap));
        QTEST(s.Min(), "min");
        QTEST(s.Max(), "max");
        QTEST(s.TickFrequency(), "tick");
        // SelStart marks the focuser position itself, not the window's edge.
        QTEST(s.SelStart(), "selStart");
        QFETCH(double, place);
        // QCOMPARE needs matching types, so the expected place is cast to float.
        QCOMPARE(Slider_Relativo, static_cast<float>(place));
    }

    void diagnosticLine()
    {
        // The window is relative to the origin: c = 520 - 500 = 20, and at a pointer of 0.5 on a
        // 140-wide window it runs from 20 - 70 = -50 to 90.
        state(1, 520, 500);
        Slider s;
        QLabel diag;
        QVERIFY(slider::RescaleSlider(s, &diag, 0.5, true));
        // The line reads: window, value, c, place, window width, then the moves and ticks, which
        // are 140 / 10 = 14.
        QCOMPARE(diag.text(), QStringLiteral("(-50,90) 0 c:20 Rel:0.5 Inc:140 Movs:14 Ticks:14"));
        Estado_Focuser.FocuserPosition = 530;
        QVERIFY(slider::UpdateSlider(s, &diag));
        // The window stays put and the place is recomputed: (30 - -50) / 140 = 0.571, shown
        // rounded as 0.6.
        QCOMPARE(diag.text(), QStringLiteral("(-50,90) 30 c:30 Rel:0.6 Inc:140 Movs:14 Ticks:14"));
    }

    // The window follows a focuser that has left it by two steps per update,
    // the pointer at the window's end until the window has caught up.
    void followsAMovingFocuser_data()
    {
        QTest::addColumn<int>("e");
        QTest::addColumn<long>("target");
        QTest::addColumn<int>("updates");
        QTest::addColumn<long>("min");
        QTest::addColumn<long>("max");
        QTest::addColumn<long>("value");
        QTest::addColumn<double>("rel");
        // From a window -5..5 (step 1) or -500..500 (step 100) around 0.
        QTest::newRow("step 1, 1000 up, 1 update") << 0 << 1000L << 1 << -3L << 7L << 5L << 0.8;
        QTest::newRow("step 1, 1000 up, 100 updates") << 0 << 1000L << 100 << 195L << 205L << 203L << 0.8;
        // Once the window has nearly reached the target, the focuser is shown at 0.9 instead of
        // 0.8.
        QTest::newRow("step 1, 1000 up, caught up") << 0 << 1000L << 499 << 991L << 1001L << 1000L << 0.9;
        QTest::newRow("step 1, 1000 down, 1 update") << 0 << -1000L << 1 << -7L << 3L << -5L << 0.2;
        QTest::newRow("step 100, 3000 up, 5 updates") << 2 << 3000L << 5 << 500L << 1500L << 1300L << 0.8;
        // At 200 inside -500..500, nothing shifts and the place is (200 + 500) / 1000 = 0.7.
        QTest::newRow("inside the window: no shift") << 2 << 200L << 3 << -500L << 500L << 200L << 0.7;
    }
    void followsAMovingFocuser()
    {
        QFETCH(int, e);
        QFETCH(long, target);
        QFETCH(int, updates);
        state(e, 0, 0);
        Slider s;
        QVERIFY(slider::RescaleSlider(s, nullptr, 0.5, true));
        Estado_Focuser.FocuserPosition = target;
        // Each UpdateSlider call moves the window by at most two steps, so the number of updates
        // fixes how far it has come.
        for (int i = 0; i < updates; ++i)
            QVERIFY(slider::UpdateSlider(s, nullptr));
        QTEST(s.Min(), "min");
        QTEST(s.Max(), "max");
        QTEST(s.Value(), "value");
        QFETCH(double, rel);
        QCOMPARE(Slider_Relativo, static_cast<float>(rel));
    }

    void stepExponentOutsideTheTablesIsRefused()
    {
        // Exponent 7 has no entry in the step tables.
        state(7, 10, 0);
        Slider s;
        QVERIFY(!slider::RescaleSlider(s, nullptr, -1, true));
        QVERIFY(!slider::UpdateSlider(s, nullptr));
        // Both refusals leave the range the slider was built with.
        QCOMPARE(s.Min(), 0L);
        QCOMPARE(s.Max(), 10L);
    }

    // The jog captions follow the keypad's step; at 10000 the blank goes.
    void stepCaptions_data()
    {
        QTest::addColumn<int>("e");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::newRow("1") << 0 << "- 1" << "+ 1";
        QTest::newRow("100") << 2 << "- 100" << "+ 100";
        // Five digits leave no room for the blank after the sign.
        QTest::newRow("10000") << 4 << "-10000" << "+10000";
    }
    void stepCaptions()
    {
        QFETCH(int, e);
        WindowFixture f;
        QVERIFY(f.start(0));
        // Both the slider's exponent and the keypad's step are set, because the captions are read
        // from them.
        eF = Exponente_Paso = e;
        f.win->SetStepCaptions();
        QTEST(f.win->focusControl.cmdTeclaFocus[0]->caption(), "up");
        QTEST(f.win->focusControl.cmdTeclaFocus[1]->caption(), "down");
    }

    // A click on the frame behind the slider makes the position the origin, pointer in the middle.
    void clickBehindTheSliderRecentres()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        openSetup(f);
        Slider* s = f.win->focusControl.Slider1;
        // The state is set after the setup panel is open, so the click sees position 4321 with
        // step 100.
        state(2, 4321, 0);
        QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(3, 3));   // falls through to fraSlider
        QCOMPARE(Slider_Origen, 4321L);
        // The range is again relative to the new origin: 1000 wide, centred, so -500..500.
        QCOMPARE(s->Min(), -500L);
        QCOMPARE(s->Max(), 500L);
        QCOMPARE(Slider_Relativo, 0.5f);
    }

    // Every button-face pixel of the slider is drawn red, unless an option keeps the system look.
    void background_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("solid");
        QTest::newRow("default") << "" << true;
        QTest::newRow("-DEBUGSCLAS") << "-DEBUGSCLAS" << false;
        QTest::newRow("-DEBUGLIST") << "-DEBUGLIST" << false;
    }
    void background()
    {
        QFETCH(QString, option);
        QFETCH(bool, solid);
        WindowFixture f;
        // DebugSClas must be set before the window is built for it to take effect.
        DebugSClas = option == "-DEBUGSCLAS";
        const bool list = option == "-DEBUGLIST";
        // The fixture clears DebugList; set it again for the window it builds.
        struct Restore {
            ~Restore() { DebugSClas = DebugList = false; }
        } restore;
        QVERIFY(f.start(0));
        // The window is rebuilt with DebugList set, since the fixture's start has cleared it.
        if (list) {
            f.win.reset();
            DebugList = true;
            f.win = std::make_unique<frmMain>();
            f.win->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.win.get()));
        }
        openSetup(f);
        Slider* s = f.win->focusControl.Slider1;
        // Solid mode expects colour 184, and the system look expects the system index passed
        // through vbColor.
        const QColor expected = solid ? vbColor(184) : vbColor(static_cast<int>(0x8000000Fu));
        // Two opposite corners of a fresh grab are enough to see whether the whole face is filled.
        auto corners = [s] {
            const QImage img = s->grab().toImage();
            return QList<QColor>{img.pixelColor(0, 0), img.pixelColor(img.width() - 1, img.height() - 1)};
        };
        QCOMPARE(corners(), (QList<QColor>{expected, expected}));
        // After the value moves the background stays.
        s->setValue(s->Max());
        QCOMPARE(corners(), (QList<QColor>{expected, expected}));
        // Only the solid mode pins the size. The other branch compares the size with itself.
        QCOMPARE(s->size(), solid ? QSize(140, 22) : s->size());
    }

    void solidColourFromASystemIndexIsStoredAsItsColour()
    {
        QWidget w;
        // A system colour index is stored resolved, as the colour value of what it stands for.
        Pon_ColorSolido(&w, static_cast<int>(0x8000000Fu));
        QCOMPARE(w.property("MySolidColor").toInt(), vbColorFromQColor(vbColor(static_cast<int>(0x8000000Fu))));
        QVERIFY(Engancha_Ventana(&w));
        QGraphicsEffect* first = w.graphicsEffect();
        // Hooking the widget a second time must keep the graphics effect it already has and not
        // replace it.
        QVERIFY(Engancha_Ventana(&w));
        QCOMPARE(w.graphicsEffect(), first);
    }
};

TEST_MAIN(FocuserSliderTest)
#include "tst_focuserslider.moc"
