#pragma once
// The window controls every panel is built from, with the event rules of the
// forms they come from: lists, check boxes and text boxes run their handlers
// also when code sets them, keys act once per press, colours are 0x00BBGGRR
// integers and geometry is in twips.

#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRect>
#include <QString>
#include <functional>

class QKeyEvent;
class QMouseEvent;
class QTimer;

// --- colours, geometry, fonts, names ---

constexpr int kTwipsPerPixel = 15;
// A window's size in twips counts its border and title bar; Qt sizes the inside only.
constexpr int kTitleAndBorderTwips = 510;

// 0x00BBGGRR -> QColor. A value with the high bit set names a system colour
// (its low byte is the index), which is taken from the application palette.
QColor vbColor(int bgr);
int vbColorFromQColor(const QColor& c);

int twipsToPixels(int twips);
int pixelsToTwips(int pixels);
QRect twipsRect(int left, int top, int width, int height);
void placeTwips(QWidget* w, int left, int top, int width, int height);

// Arial in the original; Liberation Sans has the same metrics.
QFont vbFont(double pointSize, bool bold = false);

// "cmdTecla", 2 -> "cmdTecla_2"; a negative index gives the bare name.
QString controlName(const char* base, int index = -1);

// Event arguments as the original handlers see them.
int vbShiftMask(Qt::KeyboardModifiers m);      // 1 Shift, 2 Ctrl, 4 Alt
int vbMouseButton(Qt::MouseButton b);          // 1 left, 2 right, 4 middle
int vbKeyCode(const QKeyEvent* e);             // virtual key code: 13 Enter, 32 Space, 65 'A'..., 0 unknown
int vbKeyAscii(const QKeyEvent* e);            // character code of a key press, -1 when it has none

// --- key drawn as a push button ---

// A check box drawn as a push button in the original: it acts once per press
// and never stays down. Click comes from a mouse press and release on the key,
// from the space bar (on its release) and, only when enabled with
// setClickOnEnter, from Enter; the position keys get Enter through KeyPress.
// Keyboard auto-repeat is ignored: a held key gives one KeyDown, KeyPress, KeyUp
// and Click. Mouse coordinates are in twips. GotFocus and
// LostFocus follow the text box's rule (no events for a change of window).
class KeyButton : public QAbstractButton {
    Q_OBJECT
public:
    using MouseHandler = std::function<void(int button, int shift, int x, int y)>;
    using KeyHandler = std::function<void(int keyCode, int shift)>;

    explicit KeyButton(QWidget* parent = nullptr, const QString& caption = QString());

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void onMouseDown(MouseHandler h) { mouseDown_ = std::move(h); }
    void onMouseUp(MouseHandler h) { mouseUp_ = std::move(h); }
    void onKeyDown(KeyHandler h) { keyDown_ = std::move(h); }
    void onKeyUp(KeyHandler h) { keyUp_ = std::move(h); }
    void onKeyPress(std::function<void(int ascii)> h) { keyPress_ = std::move(h); }
    void onGotFocus(std::function<void()> h) { gotFocus_ = std::move(h); }
    void onLostFocus(std::function<void()> h) { lostFocus_ = std::move(h); }

    // Ticking the key from code: one Click, and it stays up.
    void press();

    void setClickOnEnter(bool on) { clickOnEnter_ = on; }
    bool clickOnEnter() const { return clickOnEnter_; }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setCaptionColor(int bgr);
    int captionColor() const { return caption_; }
    void setBold(bool on);
    bool bold() const { return font().bold(); }
    void setFontSize(double points);
    double fontSize() const { return font().pointSizeF(); }
    void setCaption(const QString& s) { setText(s); }
    QString caption() const { return text(); }
    void setShowFocusRect(bool on);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void fireClick();

    std::function<void()> click_, gotFocus_, lostFocus_;
    MouseHandler mouseDown_, mouseUp_;
    KeyHandler keyDown_, keyUp_;
    std::function<void(int)> keyPress_;
    int back_ = 0x0000B8;
    int caption_ = 0xF4F4F9;
    bool clickOnEnter_ = false;
    bool showFocusRect_ = true;
    bool mouseHeld_ = false;
    bool spaceHeld_ = false;
    bool focusReported_ = false;
};

// --- captioned frame ---

// Children are placed with placeTwips relative to the frame's top-left corner.
class CaptionFrame : public QFrame {
    Q_OBJECT
public:
    explicit CaptionFrame(QWidget* parent = nullptr, const QString& caption = QString());

    void setCaption(const QString& s);
    QString caption() const { return caption_; }
    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setCaptionColor(int bgr);
    int captionColor() const { return captionColor_; }
    void setBorder(bool on);
    bool border() const { return border_; }

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void onDblClick(std::function<void()> h) { dblClick_ = std::move(h); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    QString caption_;
    int back_ = 0x000080;
    int captionColor_ = 0xCCCCCF;
    bool border_ = true;
    bool pressed_ = false;
    std::function<void()> click_, dblClick_;
};

// --- light (round shape) ---

class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(QWidget* parent = nullptr);

    void setFillColor(int bgr);
    int fillColor() const { return fill_; }
    void setBorderColor(int bgr);
    int borderColor() const { return border_; }
    void setBackColor(int bgr);     // behind the shape, outside the circle
    int backColor() const { return back_; }
    void setRound(bool on);
    bool round() const { return round_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int fill_ = 0x000080;
    int border_ = 0xCCCCCF;
    int back_ = 0x000080;
    bool round_ = true;
};

// --- label ---

class VbLabel : public QLabel {
    Q_OBJECT
public:
    explicit VbLabel(QWidget* parent = nullptr, const QString& caption = QString());

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

private:
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};

// --- check box ---

// Value 0 cleared, 1 ticked, 2 greyed. Click runs on every change of the
// value, by the user or by setValue; setting the value it already has does not.
class VbCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit VbCheckBox(QWidget* parent = nullptr, const QString& caption = QString());

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void setValue(int v);
    int value() const { return value_; }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void nextCheckState() override;

private:
    void stateChangedTo(int state);

    std::function<void()> click_;
    int value_ = 0;
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};

// --- lists ---

// Click runs when the user picks an entry (also the one already selected) and
// when code calls setListIndex with an entry, also the one already selected:
// the handlers treat a repeated choice as a choice. Clearing the selection
// (index -1) runs Click only when there was one.
class VbComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit VbComboBox(QWidget* parent = nullptr);

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void setListIndex(int i);
    int listIndex() const { return currentIndex(); }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

private:
    std::function<void()> click_;
    int back_ = 0x0000B8;
    int fore_ = 0xCCCCCF;
};

class VbListBox : public QListWidget {
    Q_OBJECT
public:
    explicit VbListBox(QWidget* parent = nullptr);

    void onClick(std::function<void()> h) { click_ = std::move(h); }
    void onDblClick(std::function<void()> h) { dblClick_ = std::move(h); }
    void setListIndex(int i);
    int listIndex() const { return currentRow(); }
    void addItemText(const QString& s) { addItem(s); }
    // Every line one line high: a long list is laid out, added to and scrolled
    // at the cost of a short one (the trace list gets a line per exchange).
    void setUniformLines();
    // Changes made from now on are drawn together, at most ms later: a burst of lines
    // (a poll tick adds and completes several) costs one redraw, not one each.
    void gatherRedraws(int ms);
    // Draws the gathered changes now.
    void drawGathered();
    // Scrolls to the last line now, or with the gathered redraw (or when next shown).
    void scrollToEnd();
    void doItemsLayout() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool event(QEvent*) override;
    bool viewportEvent(QEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void runClick() { if (click_) click_(); }
    void flushLayout();
    void showLast();

    std::function<void()> click_, dblClick_;
    bool byCode_ = false;
    bool redrawHeld_ = false;
    bool scrollHeld_ = false;
    bool inTimer_ = false;
    bool layoutOwed_ = false;
    bool scrollOwed_ = false;
    QTimer* release_ = nullptr;
    int back_ = 0x000080;
    int fore_ = 0xCCCCCF;
};

// --- text box ---

// Change runs on every change of the text, typed or set by code. Validate and
// LostFocus run when the focus moves to another control of the same window,
// not when another window (a modal one, a popup) takes it. Validate may cancel,
// which puts the focus back. KeyPress may change or swallow (0) the character.
class VbTextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit VbTextBox(QWidget* parent = nullptr);

    void onChange(std::function<void()> h) { change_ = std::move(h); }
    void onValidate(std::function<void(bool& cancel)> h) { validate_ = std::move(h); }
    void onGotFocus(std::function<void()> h) { gotFocus_ = std::move(h); }
    void onLostFocus(std::function<void()> h) { lostFocus_ = std::move(h); }
    void onKeyPress(std::function<void(int& ascii)> h) { keyPress_ = std::move(h); }

    void setBackColor(int bgr);
    int backColor() const { return back_; }
    void setForeColor(int bgr);
    int foreColor() const { return fore_; }

protected:
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::function<void()> change_, gotFocus_, lostFocus_;
    std::function<void(bool&)> validate_;
    std::function<void(int&)> keyPress_;
    int back_ = 0x0000B8;
    int fore_ = 0xFFFFFF;
    bool focusReported_ = false;
    bool refocusing_ = false;
};
