#pragma once
// The text box.

#include "platform/ControlBase.h"
#include "platform/HeldKeys.h"

#include <QLineEdit>
#include <functional>

// --- text box ---

// Change runs on every change of the text, typed or set by code. Validate and
// LostFocus run when the focus moves to another control of the same window,
// not when another window (a modal one, a popup) takes it. Validate may cancel,
// which puts the focus back. KeyPress may change or swallow (0) the character.
// A selection GotFocus makes survives the mouse click that gave the focus.
// An Enter already down when the focus comes (the one that answered a message
// window) gives no KeyPress until it has been let go and pressed again.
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
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::function<void()> change_, gotFocus_, lostFocus_;
    std::function<void(bool&)> validate_;
    std::function<void(int&)> keyPress_;
    int back_ = 0x0000B8;
    int fore_ = 0xFFFFFF;
    bool focusReported_ = false;
    bool refocusing_ = false;
    bool keepSelection_ = false;   // the click that brought the focus keeps GotFocus's selection
    bool clickHeld_ = false;
    QPoint clickAt_;
    HeldKeys heldAtFocus_;
};
