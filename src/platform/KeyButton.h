#pragma once
// A key drawn as a push button.

#include "platform/ControlBase.h"
#include "platform/HeldKeys.h"

#include <QAbstractButton>
#include <QHash>
#include <functional>

class QKeyEvent;
class QMouseEvent;
class QTimer;

// --- key drawn as a push button ---

// A check box drawn as a push button in the original: it acts once per press
// and never stays down. Click comes from a mouse press and release on the key,
// from the space bar (on its release) and, only when enabled with
// setClickOnEnter, from Enter; the position keys get Enter through KeyPress.
// Keyboard auto-repeat is ignored, marked or not: a held key gives one KeyDown,
// KeyPress, KeyUp and Click; a key still down when the focus leaves comes up then, and
// a key already down when the focus comes (the one that answered a message window)
// acts only once it has been let go and pressed again. Mouse coordinates are in twips. GotFocus and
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
    void releaseNow(int key);

    // How long a release waits for the press of a repeat's pair (which comes at once).
    static constexpr int kRepeatPairMs = 50;
    struct PendingUp {
        quint64 time;
        int code;
        int shift;
    };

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
    QHash<int, int> heldKeys_;             // keys down here: Qt key -> key code
    QHash<int, PendingUp> pendingUps_;     // releases waiting for a repeat's press
    QTimer* pairWait_ = nullptr;
    HeldKeys heldAtFocus_;                 // a key down when the focus came is not pressed here
};
