#include "kit/TestMain.h"
#include "platform/Controls.h"
#include "platform/VbNumber.h"

#include <QApplication>
#include <cmath>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace {

void sendKey(QWidget* w, QEvent::Type type, Qt::Key key, bool autoRepeat, const QString& text = QString(),
             quint64 time = 0)
{
    QKeyEvent e(type, key, Qt::NoModifier, text, autoRepeat);
    e.setTimestamp(time);
    QApplication::sendEvent(w, &e);
}

// A list drawn as the trace list, of the given size, holding the lines "0".."lines-1", on screen.
bool showLines(VbListBox& list, QSize size, int lines, bool columns = false)
{
    list.setUniformLines();
    list.setWrapping(columns);
    list.resize(size);
    for (int i = 0; i < lines; ++i)
        list.addItemText(QString::number(i));
    list.show();
    return QTest::qWaitForWindowExposed(&list);
}

// Records every event of one key as a short line, in order.
struct KeyLog {
    QStringList lines;
    int clicks = 0;

    void attach(KeyButton& k)
    {
        k.onClick([this] { ++clicks; lines << "Click"; });
        k.onMouseDown([this](int b, int s, int x, int y) { lines << QString("MouseDown %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y); });
        k.onMouseUp([this](int b, int s, int x, int y) { lines << QString("MouseUp %1 %2 %3 %4").arg(b).arg(s).arg(x).arg(y); });
        k.onKeyDown([this](int c, int s) { lines << QString("KeyDown %1 %2").arg(c).arg(s); });
        k.onKeyUp([this](int c, int s) { lines << QString("KeyUp %1 %2").arg(c).arg(s); });
        k.onKeyPress([this](int a) { lines << QString("KeyPress %1").arg(a); });
    }
};

QColor centrePixel(QWidget& w)
{
    const QImage img = w.grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

} // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void keyActsOncePerPress_data();
    void keyActsOncePerPress();
    void keyAutoRepeat();
    void keyRepeatUnmarked_data();
    void keyRepeatUnmarked();
    void keyMouseEvents();
    void keyPaintsBackColour();
    void ledPaintsFill();
    void colourHelpers_data();
    void colourHelpers();
    void twips_data();
    void twips();
    void names();
    void numberReading_data();
    void numberReading();
    void checkBoxClick();
    void listIndexClick();
    void uniformLinesDrawAsTheStyle();
    void gatheredRedraws();
    void lastLineShown_data();
    void lastLineShown();
    void clickWhileRedrawsGathered();
    void textBoxChange();
    void textBoxValidate();
};

void TestControls::keyActsOncePerPress_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("clickOnEnter");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("mouse") << "mouse" << false << 1
                           << QStringList{"MouseDown 1 0 150 75", "MouseUp 1 0 150 75", "Click"};
    QTest::newRow("space") << "space" << false << 1
                           << QStringList{"KeyDown 32 0", "KeyPress 32", "KeyUp 32 0", "Click"};
    QTest::newRow("enter on") << "enter" << true << 1
                              << QStringList{"KeyDown 13 0", "KeyPress 13", "Click", "KeyUp 13 0"};
    // The position keys take Enter through KeyPress; the key itself gives no Click.
    QTest::newRow("enter off") << "enter" << false << 0
                               << QStringList{"KeyDown 13 0", "KeyPress 13", "KeyUp 13 0"};
    QTest::newRow("escape") << "escape" << true << 0
                            << QStringList{"KeyDown 27 0", "KeyPress 27", "KeyUp 27 0"};
}

void TestControls::keyActsOncePerPress()
{
    QFETCH(QString, how);
    QFETCH(bool, clickOnEnter);
    QFETCH(int, clicks);
    QFETCH(QStringList, events);

    KeyButton key(nullptr, "IN");
    key.setClickOnEnter(clickOnEnter);
    key.resize(60, 30);
    KeyLog log;
    log.attach(key);

    if (how == "mouse")
        QTest::mouseClick(&key, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    else if (how == "space")
        QTest::keyClick(&key, Qt::Key_Space);
    else if (how == "enter")
        QTest::keyClick(&key, Qt::Key_Return);
    else
        QTest::keyClick(&key, Qt::Key_Escape);

    QCOMPARE(log.lines, events);
    QCOMPARE(log.clicks, clicks);
    QVERIFY(!key.isDown());
}

void TestControls::keyAutoRepeat()
{
    // Holding the space bar: the window system repeats press and release pairs.
    KeyButton key;
    KeyLog log;
    log.attach(key);
    sendKey(&key, QEvent::KeyPress, Qt::Key_Space, false, " ");
    for (int i = 0; i < 2; ++i) {
        sendKey(&key, QEvent::KeyRelease, Qt::Key_Space, true, " ");
        sendKey(&key, QEvent::KeyPress, Qt::Key_Space, true, " ");
    }
    QVERIFY(key.isDown());
    QCOMPARE(log.clicks, 0);
    sendKey(&key, QEvent::KeyRelease, Qt::Key_Space, false, " ");

    QCOMPARE(log.lines.count("KeyDown 32 0"), 1);
    QCOMPARE(log.lines.count("KeyPress 32"), 1);
    QCOMPARE(log.lines.count("KeyUp 32 0"), 1);
    QCOMPARE(log.clicks, 1);
    QCOMPARE(log.lines.last(), QString("Click"));
    QVERIFY(!key.isDown());

    // Held Enter with Click on Enter: one Click for the press, none for the repeats.
    KeyButton enter;
    enter.setClickOnEnter(true);
    KeyLog elog;
    elog.attach(enter);
    sendKey(&enter, QEvent::KeyPress, Qt::Key_Return, false, "\r");
    sendKey(&enter, QEvent::KeyRelease, Qt::Key_Return, true, "\r");
    sendKey(&enter, QEvent::KeyPress, Qt::Key_Return, true, "\r");
    sendKey(&enter, QEvent::KeyRelease, Qt::Key_Return, false, "\r");
    QCOMPARE(elog.clicks, 1);
    QCOMPARE(elog.lines.count("KeyUp 13 0"), 1);
    // The position keys move on KeyPress: a held Enter moves once.
    QCOMPARE(elog.lines.count("KeyPress 13"), 1);
    QCOMPARE(elog.lines.count("KeyDown 13 0"), 1);
}

// X11 does not always mark its repeats: pairs of release and press with one time stamp,
// or presses alone, are repeats all the same; a press with a time of its own is a new one.
void TestControls::keyRepeatUnmarked_data()
{
    QTest::addColumn<QString>("events");   // P press, R release at the time that follows; F focus leaves
    QTest::addColumn<int>("downs");
    QTest::addColumn<int>("ups");
    QTest::addColumn<int>("clicks");
    QTest::newRow("pairs with one time stamp") << "P100 R700 P700 R740 P740 R900" << 1 << 1 << 1;
    QTest::newRow("presses alone") << "P100 P700 P740 P780 R900" << 1 << 1 << 1;
    QTest::newRow("a real second press") << "P100 R200 P300 R400" << 2 << 2 << 2;
    QTest::newRow("focus leaves while held") << "P100 P700 F" << 1 << 1 << 0;
    QTest::newRow("focus leaves as it comes up") << "P100 R200 F" << 1 << 1 << 1;
}

void TestControls::keyRepeatUnmarked()
{
    QFETCH(QString, events);
    QWidget window;
    KeyButton key(&window, "IN");
    QLineEdit other(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    key.setFocus();
    KeyLog log;
    log.attach(key);
    for (const QString& ev : events.split(' ')) {
        const quint64 t = ev.mid(1).toULongLong();
        if (ev[0] == u'F')
            other.setFocus();
        else
            sendKey(&key, ev[0] == u'P' ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Space, false, " ", t);
    }
    QTest::qWait(100);   // past the wait for a repeat's press
    QTEST(int(log.lines.count("KeyDown 32 0")), "downs");
    QTEST(int(log.lines.count("KeyUp 32 0")), "ups");
    QTEST(log.clicks, "clicks");
    QVERIFY(!key.isDown());
}

void TestControls::keyMouseEvents()
{
    KeyButton key;
    key.resize(60, 30);
    KeyLog log;
    log.attach(key);

    // Right button and Shift: reported, but no Click.
    QTest::mouseClick(&key, Qt::RightButton, Qt::ShiftModifier, QPoint(2, 3));
    QCOMPARE(log.lines, (QStringList{"MouseDown 2 1 30 45", "MouseUp 2 1 30 45"}));

    // Released outside the key: no Click.
    log.lines.clear();
    QTest::mousePress(&key, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(key.isDown());
    QTest::mouseRelease(&key, Qt::LeftButton, Qt::NoModifier, QPoint(200, 5));
    QCOMPARE(log.clicks, 0);
    QVERIFY(!key.isDown());

    // Ticking the key from code: one Click, and it does not stay down.
    key.press();
    QCOMPARE(log.clicks, 1);
    QVERIFY(!key.isDown());
    QVERIFY(!key.isChecked());
}

void TestControls::keyPaintsBackColour()
{
    KeyButton key(nullptr, "Yes");
    key.resize(67, 29);
    key.setBackColor(0x0000B8);
    key.setCaptionColor(0xF4F4F9);
    key.setBold(true);
    key.setFontSize(11.25);
    QCOMPARE(key.backColor(), 0x0000B8);
    QCOMPARE(key.captionColor(), 0xF4F4F9);
    QVERIFY(key.bold());
    QCOMPARE(key.fontSize(), 11.25);
    QCOMPARE(key.caption(), QString("Yes"));

    // A corner pixel is bevel, the caption sits in the middle: look beside it.
    const QImage img = key.grab().toImage();
    QCOMPARE(img.pixelColor(5, img.height() / 2), QColor(0xB8, 0, 0));

    key.setBackColor(0x0000FF);
    key.setEnabled(false);
    QCOMPARE(key.grab().toImage().pixelColor(5, img.height() / 2), QColor(0xFF, 0, 0));
}

void TestControls::ledPaintsFill()
{
    Led led;
    led.resize(15, 15);
    led.setFillColor(0x00FF00);
    led.setBackColor(0x000080);
    QCOMPARE(centrePixel(led), QColor(0, 0xFF, 0));
    const QImage img = led.grab().toImage();
    QCOMPARE(img.pixelColor(0, 0), QColor(0x80, 0, 0));   // outside the circle
    led.setRound(false);
    QCOMPARE(led.grab().toImage().pixelColor(1, 1), QColor(0, 0xFF, 0));
}

void TestControls::colourHelpers_data()
{
    QTest::addColumn<int>("bgr");
    QTest::addColumn<QColor>("color");
    QTest::newRow("frame 128") << 0x000080 << QColor(0x80, 0, 0);
    QTest::newRow("key 184") << 0x0000B8 << QColor(0xB8, 0, 0);
    QTest::newRow("selected 255") << 0x0000FF << QColor(0xFF, 0, 0);
    QTest::newRow("background message 96") << 0x000060 << QColor(0x60, 0, 0);
    QTest::newRow("caption") << 0xCCCCCF << QColor(0xCF, 0xCC, 0xCC);
    QTest::newRow("near white") << 0xF4F4F9 << QColor(0xF9, 0xF4, 0xF4);
    QTest::newRow("blue") << 0xFF0000 << QColor(0, 0, 0xFF);
    QTest::newRow("green") << 0x00FF00 << QColor(0, 0xFF, 0);
}

void TestControls::colourHelpers()
{
    QFETCH(int, bgr);
    QFETCH(QColor, color);
    QCOMPARE(vbColor(bgr), color);
    QCOMPARE(vbColorFromQColor(color), bgr);
}

void TestControls::twips_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("7") << 7 << 0;
    QTest::newRow("8") << 8 << 1;
    QTest::newRow("15") << 15 << 1;
    QTest::newRow("435") << 435 << 29;
    QTest::newRow("1000") << 1000 << 67;
    QTest::newRow("6495") << 6495 << 433;
}

void TestControls::twips()
{
    QFETCH(int, twips);
    QFETCH(int, pixels);
    QCOMPARE(twipsToPixels(twips), pixels);
}

void TestControls::names()
{
    QCOMPARE(twipsRect(3000, 240, 3415, 2895), QRect(200, 16, 228, 193));
    QCOMPARE(controlName("cmdTecla", 2), QString("cmdTecla_2"));
    QCOMPARE(controlName("cmdMens", 0), QString("cmdMens_0"));
    QCOMPARE(controlName("fraTeclas"), QString("fraTeclas"));
    QCOMPARE(pixelsToTwips(67), 1005);
    const QFont f = vbFont(14.25, true);
    QVERIFY(f.bold());
    QCOMPARE(f.pointSizeF(), 14.25);
    QCOMPARE(f.families().value(0), QString("Liberation Sans"));
}

void TestControls::numberReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("digits and a point") << "12.5x" << 12.5;
    QTest::newRow("nothing") << "" << 0.0;
    QTest::newRow("a comma ends it") << "7,5" << 7.0;
    QTest::newRow("&H of four digits is 16-bit") << "&HFFFF" << -1.0;
    QTest::newRow("400 digits: above every range") << QString(400, u'9') << qInf();
    QTest::newRow("400 digits after a minus") << "-" + QString(400, u'9') << -qInf();
    QTest::newRow("underflow") << "0." + QString(400, u'0') + "1" << 0.0;
}

void TestControls::numberReading()
{
    QFETCH(QString, text);
    QTEST(vbVal(text), "value");
    if (std::isinf(vbVal(text)))
        QVERIFY(!vbValInt16(text));
}

void TestControls::checkBoxClick()
{
    VbCheckBox box(nullptr, "Led ON");
    QList<int> seen;   // the value the handler finds in the box
    box.onClick([&] { seen << box.value(); });

    box.setValue(1);
    QCOMPARE(seen, QList<int>{1});
    box.setValue(1);   // same value: no Click
    QCOMPARE(seen, QList<int>{1});
    box.setValue(0);
    QCOMPARE(seen, (QList<int>{1, 0}));

    // The user's click runs the same handler once.
    box.resize(100, 20);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 10));
    QCOMPARE(seen, (QList<int>{1, 0, 1}));
    QCOMPARE(box.value(), 1);

    // A handler that sets the box back runs once more, as the original does.
    VbCheckBox guard;
    int runs = 0;
    guard.onClick([&] { ++runs; if (guard.value() == 1) guard.setValue(0); });
    guard.setValue(1);
    QCOMPARE(runs, 2);
    QCOMPARE(guard.value(), 0);
}

void TestControls::listIndexClick()
{
    VbComboBox combo;
    combo.addItems({"Stepper", "DC", "Other"});
    combo.setListIndex(-1);
    QList<int> seen;
    combo.onClick([&] { seen << combo.listIndex(); });

    combo.setListIndex(1);
    combo.setListIndex(1);     // a repeated choice is a choice
    combo.setListIndex(5);     // no such entry: nothing
    combo.setListIndex(-1);
    combo.setListIndex(-1);    // nothing selected already: nothing
    QCOMPARE(seen, (QList<int>{1, 1, -1}));

    VbListBox list;
    list.addItemText("a");
    list.addItemText("b");
    QList<int> rows;
    list.onClick([&] { rows << list.listIndex(); });
    list.setListIndex(0);
    list.setListIndex(1);
    list.setListIndex(1);
    QCOMPARE(rows, (QList<int>{0, 1, 1}));
}

// The quick drawing of plain lines must look as the style's: same place, same colour;
// a line that does not fit is still cut short with "...", markup stays text.
void TestControls::uniformLinesDrawAsTheStyle()
{
    const QStringList lines{":GI# 00 0", ":GP# 1F40 8000", "<b>not bold</b> & more",
                            QStringLiteral("a line far too long for the list ").repeated(6)};
    VbListBox quick;
    quick.setUniformLines();
    VbListBox styled;
    styled.setUniformItemSizes(true);
    for (VbListBox* l : {&quick, &styled}) {
        l->resize(300, 120);
        l->addItems(lines);
    }
    QCOMPARE(quick.grab().toImage(), styled.grab().toImage());
    // A selected line goes the style's way.
    quick.setCurrentRow(1);
    styled.setCurrentRow(1);
    QCOMPARE(quick.grab().toImage(), styled.grab().toImage());
}

// Lines added and scrolled to in a burst are drawn once, together, and the view ends
// on the last line.
void TestControls::gatheredRedraws()
{
    VbListBox list;
    QVERIFY(showLines(list, QSize(200, 60), 20));
    QTest::qWait(50);

    struct PaintCount : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } paints;
    list.viewport()->installEventFilter(&paints);
    for (int i = 0; i < 3; ++i) {
        list.gatherRedraws(40);
        list.addItemText(QStringLiteral("new %1").arg(i));
        list.scrollToEnd();
        QTest::qWait(10);
    }
    QCOMPARE(paints.n, 0);
    QTRY_COMPARE(paints.n, 1);
    QTest::qWait(60);
    QCOMPARE(paints.n, 1);
    QCOMPARE(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    QVERIFY(list.verticalScrollBar()->maximum() > 0);
}

// The trace list ends on its last line however it is laid out: in one column it scrolls
// down, in several (the serial link's two) across to the last column.
void TestControls::lastLineShown_data()
{
    QTest::addColumn<bool>("columns");
    QTest::addColumn<bool>("gathered");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("one column") << false << false << false;
    QTest::newRow("one column, gathered") << false << true << false;
    QTest::newRow("columns") << true << false << false;
    QTest::newRow("columns, gathered") << true << true << false;
    QTest::newRow("columns, scrolled while hidden") << true << false << true;
}

void TestControls::lastLineShown()
{
    QFETCH(bool, columns);
    QFETCH(bool, gathered);
    QFETCH(bool, hidden);
    VbListBox list;
    QVERIFY(showLines(list, QSize(200, 80), 10, columns));
    if (hidden)
        list.hide();
    for (int i = 0; i < 60; ++i) {
        if (gathered)
            list.gatherRedraws(40);
        list.addItemText(QStringLiteral("line %1").arg(i));
        list.scrollToEnd();
    }
    if (hidden) {
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    const QRect view = list.viewport()->rect();
    QTRY_VERIFY(view.contains(list.visualItemRect(list.item(list.count() - 1))));
    QVERIFY(!view.intersects(list.visualItemRect(list.item(0))));
}

// A click while the redraw is held lands on the line under the pointer, new lines included.
void TestControls::clickWhileRedrawsGathered()
{
    VbListBox list;
    QVERIFY(showLines(list, QSize(200, 120), 2));
    const int h = list.sizeHintForRow(0);
    QVERIFY(h > 0 && 4 * h < list.viewport()->height());

    list.gatherRedraws(2000);
    list.addItemText(QStringLiteral("new 2"));
    list.addItemText(QStringLiteral("new 3"));
    QTest::qWait(20);   // the view's own layout pass has come and gone
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 3 * h + h / 2));
    QCOMPARE(list.currentRow(), 3);
}

void TestControls::textBoxChange()
{
    VbTextBox box;
    QStringList seen;
    box.onChange([&] { seen << box.text(); });
    box.setText("120");
    box.setText("120");   // unchanged text: no Change
    QCOMPARE(seen, QStringList{"120"});

    QTest::keyClick(&box, Qt::Key_5);
    QCOMPARE(seen, (QStringList{"120", "1205"}));

    // A clamping handler: setting the text from Change runs Change once more.
    VbTextBox clamp;
    int runs = 0;
    clamp.onChange([&] { ++runs; if (clamp.text().toInt() > 500) clamp.setText("0"); });
    clamp.setText("600");
    QCOMPARE(clamp.text(), QString("0"));
    QCOMPARE(runs, 2);

    // KeyPress can swallow a character.
    VbTextBox digits;
    digits.onKeyPress([](int& a) { if (a < '0' || a > '9') a = 0; });
    QTest::keyClicks(&digits, "5a0");
    QCOMPARE(digits.text(), QString("50"));
}

void TestControls::textBoxValidate()
{
    QStringList log;   // outlives the boxes, whose destruction moves the focus
    QWidget window;
    auto* a = new VbTextBox(&window);
    auto* b = new VbTextBox(&window);
    a->setObjectName("tbFocusTConfig_0");
    b->setObjectName("tbFocusTConfig_1");
    a->move(0, 0);
    b->move(0, 40);
    a->onGotFocus([&] { log << "a GotFocus"; });
    a->onValidate([&](bool&) { log << "a Validate"; });
    a->onLostFocus([&] { log << "a LostFocus"; });
    b->onGotFocus([&] { log << "b GotFocus"; });
    b->onValidate([&](bool&) { log << "b Validate"; });
    b->onLostFocus([&] { log << "b LostFocus"; });

    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    a->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(a->hasFocus());
    log.clear();

    b->setFocus(Qt::TabFocusReason);
    QCOMPARE(log, (QStringList{"a Validate", "a LostFocus", "b GotFocus"}));

    // Another window takes the focus (a modal message): no Validate, no LostFocus,
    // and no second GotFocus when the focus comes back.
    log.clear();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    other.close();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(b->hasFocus());
    QCOMPARE(log, QStringList{});

    // Validate cancels: the focus comes back to the box, LostFocus does not run.
    b->onValidate([&](bool& cancel) { log << "b Validate"; cancel = true; });
    a->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(b->hasFocus());
    QVERIFY(!log.contains("b LostFocus"));
    QCOMPARE(log.count("b Validate"), 1);
}

TEST_MAIN(TestControls)
#include "tst_controls.moc"
