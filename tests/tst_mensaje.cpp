/*
 * Exercises the message window frmMensaje on its own: the twip arithmetic of computeLayout, the
 * widgets Prepara_Mensaje fills, the answers that keys, clicks and the timer give through
 * showModal, and where the window places itself beside a bare widget tree named like the main
 * window's controls. Prepara_Mensaje loads and fills the window, setting Respuesta_Mensaje to 0
 * and Estado_Forms[3].Cargado. showModal or showModeless then shows it, and an answer or unload
 * clears Cargado again. init resets those globals with Setup and Orienta before each case, and
 * cleanup unloads and flushes deferred deletes so that every case starts with no window.
 */
#include "app/frmMensaje.h"
#include "kit/TestMain.h"
#include "shared/State.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Two-button question; a nonzero interval arms the window's timer, which closes it with answer 0.
void question(int interval = 0)
{
    Prepara_Mensaje("Are you sure?", 184, interval, true, "Yes", false, true, "No");
}

// Only the first button shows; the second caption is passed but that button stays hidden, as
// laidOutWindow checks.
void information()
{
    Prepara_Mensaje("Done", 184, 0, true, "OK", false, false, "Botón Aux.");
}

// Keys are sent to whichever widget holds the application focus, so they reach the button the
// window focused.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Shows the loaded window modally and runs `whileShown` once it is active.
// A window still open a few seconds later is unloaded so that a failing case
// cannot hang the run.
int runModal(bool secondFocused, const std::function<void(frmMensaje*)>& whileShown)
{
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] { frmMensaje::unload(); });
    rescue.start(5000);
    // Queued before the modal loop starts, this runs inside it; a failing QVERIFY here only leaves
    // the lambda, and the rescue timer then ends the loop.
    QTimer::singleShot(0, [&] {
        frmMensaje* w = frmMensaje::instance();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        whileShown(w);
    });
    // secondFocused puts the starting focus on the second button, which answers 7 to Enter or
    // Space.
    const int answer = frmMensaje::showModal(secondFocused);
    rescue.stop();
    return answer;
}

// The "main window" the message window places itself against, with the controls
// it looks at, at the places (in pixels) the test chooses.
struct MainFixture {
    // Members are built in declaration order, so each child's parent already exists when its
    // initializer runs; the children are owned by main and deleted with it.
    QWidget main;
    QWidget* fraAmpliado = new QWidget(&main);
    QWidget* cmdClose = new QWidget(fraAmpliado);
    QWidget* fraTeclas = new QWidget(&main);
    QWidget* tbFondoError = new QWidget(fraTeclas);

    MainFixture()
    {
        main.setObjectName("frmMain");
        fraAmpliado->setObjectName("fraAmpliado");
        cmdClose->setObjectName("cmdClose");
        fraTeclas->setObjectName("fraTeclas");
        tbFondoError->setObjectName("tbFondoError");
        // Pixel geometries the placement expectations are computed from: tbFondoError 37 high at y
        // 100 inside fraTeclas, the setup panel 433 wide at x 200, cmdClose at y 300 inside it.
        main.setGeometry(40, 30, 660, 450);
        fraTeclas->setGeometry(7, 8, 193, 433);
        tbFondoError->setGeometry(20, 100, 140, 37);
        fraAmpliado->setGeometry(200, 8, 433, 433);
        cmdClose->setGeometry(10, 300, 57, 25);
        main.show();
    }
};

} // namespace

class TestMensaje : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutArithmetic_data();
    void layoutArithmetic();
    void laidOutWindow();
    void answers_data();
    void answers();
    void queuedShiftTab();
    void otherKeysSwallowed();
    void tabMovesFocus();
    void timerCloses();
    void clickClosesOnlyWithTimer();
    void formRecord();
    void modelessNotice();
    void placement();
};

void TestMensaje::init()
{
    // 5 is no answer the window gives, so seeing 0, 6 or 7 later proves the window wrote it; Setup
    // 0 with Orienta -1 selects the vertical placement.
    Respuesta_Mensaje = 5;
    Estado_Forms[3] = Estado_Form{};
    Setup = 0;
    Orienta = -1;
}

void TestMensaje::cleanup()
{
    frmMensaje::unload();
    // Flushing deferred deletes here finishes any deleteLater the unload posted before the next
    // case builds another window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMensaje::layoutArithmetic_data()
{
    // All sizes are twips. With two 1000-wide buttons the spare width is cut into three equal
    // gaps: for width 4000, (4000 − 2000) / 3 = 666.67 places the second button and the first sits
    // at 4000 − 666.67 − 1000 = 2333.33. A lone first button is centred, (4000 − 1000) / 2 = 1500,
    // while a second alone keeps the two-button gap.
    QTest::addColumn<int>("textWidth");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");     // for a text 300 high
    QTest::addColumn<double>("firstLeft");
    QTest::addColumn<double>("secondLeft");
    QTest::newRow("question, wide text") << 3000 << true << true << 4000.0 << 2035.0 << 2333.3333 << 666.6667;
    QTest::newRow("question, narrow text") << 1000 << true << true << 3100.0 << 2035.0 << 1733.3333 << 366.6667;
    QTest::newRow("question, text 1100") << 1100 << true << true << 2100.0 << 2035.0 << 1066.6667 << 33.3333;
    QTest::newRow("information") << 3000 << true << false << 4000.0 << 2035.0 << 1500.0 << 0.0;
    QTest::newRow("information, empty text") << 0 << true << false << 1000.0 << 2035.0 << 0.0 << 0.0;
    QTest::newRow("notice") << 3000 << false << false << 4000.0 << 1300.0 << 0.0 << 0.0;
    QTest::newRow("second alone") << 3000 << false << true << 4000.0 << 2235.0 << 0.0 << 666.6667;
}

void TestMensaje::layoutArithmetic()
{
    QFETCH(int, textWidth);
    QFETCH(bool, first);
    QFETCH(bool, second);
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, firstLeft);
    QFETCH(double, secondLeft);
    // Pure arithmetic with no window: text size in, window size and button positions out, for a
    // text 300 twips high.
    const auto l = frmMensaje::computeLayout(textWidth, 300, first, second);
    QCOMPARE(l.width, width);
    QCOMPARE(l.height, height);
    // The thirds do not end, so positions are compared to within 0.001.
    QVERIFY(std::abs(l.firstLeft - firstLeft) < 0.001);
    QVERIFY(std::abs(l.secondLeft - secondLeft) < 0.001);
    if (first)
        QCOMPARE(l.firstTop, 1100.0);   // 400 below the text's bottom edge
    if (second)
        QCOMPARE(l.secondTop, 1100.0);
}

void TestMensaje::laidOutWindow()
{
    Prepara_Mensaje("Line one\r\nand a second line", 184, 0, true, "Yes", true, true, "No");
    frmMensaje* w = frmMensaje::instance();
    QVERIFY(w);
    QCOMPARE(Respuesta_Mensaje, 0);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w->backColor(), 184);

    // The \r\n line break of the message reaches the label as \n.
    QCOMPARE(w->TextoMensaje->text(), QString("Line one\nand a second line"));
    QCOMPARE(w->TextoMensaje->pos(), QPoint(33, 27));
    QCOMPARE(w->TextoMensaje->font().pointSizeF(), 14.25);
    QVERIFY(w->TextoMensaje->font().bold());
    QCOMPARE(w->TextoMensaje->foreColor(), 0xF4F4F9);
    QCOMPARE(w->TextoMensaje->backColor(), 184);

    // The window is 1000 twips wider than the text at least; the buttons 1000 x 435.
    const QSize text = w->TextoMensaje->size();
    // At 15 twips per pixel 1000 twips is 66.7 pixels, so 66 is the lower bound; the 1000 × 435
    // buttons round to 67 × 29.
    QVERIFY(w->width() >= text.width() + 66);
    for (KeyButton* b : w->cmdMens) {
        QCOMPARE(b->size(), QSize(67, 29));
        QCOMPARE(b->fontSize(), 11.25);
        QCOMPARE(b->captionColor(), 0xF4F4F9);
        QVERIFY(!b->isHidden());
    }
    QCOMPARE(w->cmdMens[0]->caption(), QString("Yes"));
    QCOMPARE(w->cmdMens[1]->caption(), QString("No"));
    // Before showing, the first button carries the highlight colour 255 and the second the window
    // colour 184; tabMovesFocus shows the highlight following the focus.
    QCOMPARE(w->cmdMens[0]->backColor(), 255);
    QCOMPARE(w->cmdMens[1]->backColor(), 184);
    // Matches computeLayout, where the second button's left is the smaller one.
    QVERIFY(w->cmdMens[1]->x() < w->cmdMens[0]->x());   // "No" on the left

    QVERIFY(!w->lblESC->isHidden());
    QCOMPARE(w->lblESC->text(), QString("<ESC> -  Exit"));
    QVERIFY(w->lblESC->geometry().bottom() < w->height());
    QVERIFY(w->lblESC->y() > w->cmdMens[0]->geometry().bottom());

    // A second message in the same window: the buttons and the hint follow it.
    Prepara_Mensaje("Done", 184, 0, true, "OK", false, false, "Botón Aux.");
    // The window is refilled in place without an unload, and the hint and second button hide.
    QVERIFY(w->lblESC->isHidden());
    QVERIFY(w->cmdMens[1]->isHidden());
    QCOMPARE(w->cmdMens[0]->caption(), QString("OK"));
}

void TestMensaje::answers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("secondFocused");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");
    // The starting focus decides a key answer (second button 7, first 6), while a click answers
    // for the button clicked whatever holds the focus; keypad Enter counts as Return.
    QTest::newRow("question Enter at once") << "question" << true << "enter" << 7;
    QTest::newRow("question Space at once") << "question" << true << "space" << 7;
    QTest::newRow("confirmation Enter") << "question" << false << "enter" << 6;
    QTest::newRow("click Yes") << "question" << true << "click0" << 6;
    QTest::newRow("click No") << "question" << false << "click1" << 7;
    QTest::newRow("information Enter") << "information" << false << "enter" << 6;
    QTest::newRow("information Space") << "information" << false << "space" << 6;
    QTest::newRow("information keypad Enter") << "information" << false << "keypad" << 6;
}

void TestMensaje::answers()
{
    QFETCH(QString, kind);
    QFETCH(bool, secondFocused);
    QFETCH(QString, how);
    QFETCH(int, expected);

    kind == "question" ? question() : information();
    const int answer = runModal(secondFocused, [&](frmMensaje* w) {
        if (how == "enter")
            QTest::keyClick(focused(), Qt::Key_Return);
        else if (how == "space")
            QTest::keyClick(focused(), Qt::Key_Space);
        else if (how == "keypad")
            QTest::keyClick(focused(), Qt::Key_Enter, Qt::KeypadModifier);
        else
            QTest::mouseClick(w->cmdMens[how == "click0" ? 0 : 1], Qt::LeftButton);
    });
    QCOMPARE(answer, expected);
    // The answer is both returned and left in Respuesta_Mensaje, and answering unloads the window
    // and clears its record.
    QCOMPARE(Respuesta_Mensaje, expected);
    QVERIFY(!frmMensaje::loaded());
    QVERIFY(!Estado_Forms[3].Cargado);
}

void TestMensaje::queuedShiftTab()
{
    // Keys queued before the window opens reach it once it is shown, as a Shift+Tab
    // sent just before the show does: the question then opens on "No".
    question();
    // Queued before runModal's own shot, so it runs first, inside the modal loop, and is delivered
    // at once to the focused first button; that alone moves focus and highlight to "No".
    QTimer::singleShot(0, [] {
        QWidget* target = QApplication::activeModalWidget()->focusWidget();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::sendEvent(target, &press);
    });
    const int answer = runModal(false, [](frmMensaje* w) {
        QCOMPARE(focused(), w->cmdMens[1]);
        QCOMPARE(w->cmdMens[1]->backColor(), 255);
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    QCOMPARE(answer, 7);
}

void TestMensaje::otherKeysSwallowed()
{
    question();
    bool stillOpen = false;
    const int answer = runModal(true, [&](frmMensaje* w) {
        // None of Escape, a letter, F4, an arrow or Y, nor Alt+Esc, may answer or close the
        // window; processEvents lets any close they queued happen before the check.
        for (Qt::Key k : {Qt::Key_Escape, Qt::Key_A, Qt::Key_F4, Qt::Key_Left, Qt::Key_Y})
            QTest::keyClick(focused(), k);
        QTest::keyClick(focused(), Qt::Key_Escape, Qt::AltModifier);
        QCoreApplication::processEvents();
        stillOpen = frmMensaje::instance() == w && w->isVisible() && Respuesta_Mensaje == 0;
        // Return then answers with the focused "No", 7.
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    QVERIFY(stillOpen);
    QCOMPARE(answer, 7);
}

void TestMensaje::tabMovesFocus()
{
    question();
    QList<QWidget*> seen;
    bool coloursFollow = false;
    const int answer = runModal(false, [&](frmMensaje* w) {
        seen << focused();
        // Focus starts on cmdMens_0; Tab moves it to cmdMens_1, a second Tab wraps back, Shift+Tab
        // returns to cmdMens_1, whose Space answers 7. The focused button must be 255 and bold,
        // the other 184 and plain.
        QTest::keyClick(focused(), Qt::Key_Tab);
        seen << focused();
        coloursFollow = w->cmdMens[1]->backColor() == 255 && w->cmdMens[1]->bold() &&
                        w->cmdMens[0]->backColor() == 184 && !w->cmdMens[0]->bold();
        QTest::keyClick(focused(), Qt::Key_Tab);
        seen << focused();
        QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
        seen << focused();
        QTest::keyClick(focused(), Qt::Key_Space);
    });
    QCOMPARE(seen.size(), 4);
    QCOMPARE(seen[0]->objectName(), QString("cmdMens_0"));
    QCOMPARE(seen[1]->objectName(), QString("cmdMens_1"));
    QCOMPARE(seen[2]->objectName(), QString("cmdMens_0"));
    QCOMPARE(seen[3]->objectName(), QString("cmdMens_1"));
    QVERIFY(coloursFollow);
    QCOMPARE(answer, 7);
}

void TestMensaje::timerCloses()
{
    // The window arms its timer as it loads: the clock starts before.
    QElapsedTimer clock;
    clock.start();
    question(100);
    const int answer = runModal(true, [](frmMensaje*) {});
    // A timer close answers 0, and the lower bound shows the full 100 ms interval ran first.
    QCOMPARE(answer, 0);
    QVERIFY(clock.elapsed() >= 100);
    QVERIFY(clock.elapsed() < 4000);   // the timer closed it, not the test's rescue
    QVERIFY(!frmMensaje::loaded());
    QVERIFY(!Estado_Forms[3].Cargado);
}

void TestMensaje::clickClosesOnlyWithTimer()
{
    // Without a timer a click on the text does nothing.
    question();
    bool stillOpen = false;
    int answer = runModal(true, [&](frmMensaje* w) {
        // A click at the text's centre, then processEvents, must leave the same window open; the
        // Yes click then answers 6.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->TextoMensaje->geometry().center());
        QCoreApplication::processEvents();
        stillOpen = frmMensaje::instance() == w;
        QTest::mouseClick(w->cmdMens[0], Qt::LeftButton);
    });
    QVERIFY(stillOpen);
    QCOMPARE(answer, 6);

    // With a timer running it closes at once, answer 0.
    question(3000);
    QElapsedTimer clock;
    clock.start();
    // The 3000 ms timer has not run out within 2500 ms, so an answer 0 by then comes from the
    // click.
    answer = runModal(true, [](frmMensaje* w) {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->TextoMensaje->geometry().center());
    });
    QCOMPARE(answer, 0);
    QVERIFY(clock.elapsed() < 2500);
}

void TestMensaje::formRecord()
{
    question();
    // Loaded but not yet active: Activo is set only while the window is shown, and the answer
    // clears both flags.
    QVERIFY(Estado_Forms[3].Cargado);
    QVERIFY(!Estado_Forms[3].Activo);
    bool activeWhileShown = false;
    runModal(true, [&](frmMensaje* w) {
        activeWhileShown = Estado_Forms[3].Cargado && Estado_Forms[3].Activo;
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
    });
    QVERIFY(activeWhileShown);
    QVERIFY(!Estado_Forms[3].Cargado);
    QVERIFY(!Estado_Forms[3].Activo);

    // The caller's protocol: a loaded window is unloaded before the next message.
    question();
    frmMensaje* first = frmMensaje::instance();
    frmMensaje::unload();
    QVERIFY(!Estado_Forms[3].Cargado);
    question();
    QVERIFY(Estado_Forms[3].Cargado);
    // A fresh Prepara after unload sets Cargado again; the pointer check asks only for an instance
    // other than the unloaded one.
    QVERIFY(frmMensaje::instance() != first || first == nullptr);
}

void TestMensaje::modelessNotice()
{
    // Interval 150 ms and no buttons: showModeless returns at once and the timer alone closes the
    // window.
    Prepara_Mensaje("Restoring E2Prom...", 184, 150, false, "", false, false, "");
    frmMensaje::showModeless();
    frmMensaje* w = frmMensaje::instance();
    QVERIFY(w && w->isVisible());
    QVERIFY(w->cmdMens[0]->isHidden() && w->cmdMens[1]->isHidden());
    // The shown height is the layout's twip height over 15, rounded; 1300 twips, say, would give
    // 87 pixels.
    QCOMPARE(w->height(), qRound(w->layout().height / 15.0));
    QVERIFY(Estado_Forms[3].Cargado);
    // The caller goes on while it shows; the timer closes it.
    QTRY_VERIFY_WITH_TIMEOUT(!Estado_Forms[3].Cargado, 3000);
    QVERIFY(!frmMensaje::loaded());
    QCOMPARE(Respuesta_Mensaje, 0);
}

void TestMensaje::placement()
{
    MainFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(&f.main));
    const QPoint outer = f.main.frameGeometry().topLeft();
    information();
    frmMensaje* w = frmMensaje::instance();

    // Vertical layout: at the main window's left, 2.5 box heights below the box's top.
    Setup = 0;
    Orienta = -1;
    // Worked: 2.5 × 37 = 92.5, rounded to 93, so the top lies 193 pixels under the frame's top;
    // screenPosition reads Setup and Orienta afresh at each call.
    QCOMPARE(w->screenPosition(), QPoint(outer.x(), outer.y() + 100 + qRound(2.5 * 37)));

    // Horizontal layout: a third of the window's width right of the keys frame.
    Orienta = 0;
    // Were the frame 660 wide, 660 / 3 = 220, so x would be 227 pixels right of the frame's left
    // edge.
    QCOMPARE(w->screenPosition(),
             QPoint(outer.x() + 7 + qRound(f.main.frameGeometry().width() / 3.0), outer.y()));

    // Setup panel open: centred over the panel, level with "Close Setup".
    Setup = -1;
    const QPoint setup = w->screenPosition();
    // 433 / 2 is 216 in integer arithmetic; a pixel of slack covers the rounding of the window's
    // own half width.
    QVERIFY(std::abs(setup.x() + w->width() / 2 - (outer.x() + 200 + 433 / 2)) <= 1);
    // 8 is the panel's top and 300 the Close button's top inside it.
    QCOMPARE(setup.y(), outer.y() + 8 + 300);

    // Placed that way when shown.
    frmMensaje::showModeless();
    // QTRY waits for the window system to apply the move.
    QTRY_COMPARE(w->pos(), setup);

    // Far to the right: off the screen, so 200 pixels further left.
    const int screenRight = f.main.screen()->geometry().right() + 1;
    // The main window is moved so its frame starts just past the screen's right edge.
    f.main.move(screenRight, f.main.y());
    QTRY_COMPARE(f.main.frameGeometry().x(), screenRight);
    const int offLeft = screenRight + 200 + 433 / 2;   // panel centre, before the shift
    // The expected centre is the panel centre computed from the new edge, shifted 200 pixels left.
    QVERIFY(std::abs(w->screenPosition().x() + w->width() / 2 - (offLeft - 200)) <= 1);
}

TEST_MAIN(TestMensaje)
#include "tst_mensaje.moc"
