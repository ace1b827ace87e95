#include "platform/KeyButton.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <utility>
#include <algorithm>

using namespace controlkit;

// --- KeyButton ---

KeyButton::KeyButton(QWidget* parent, const QString& caption) : QAbstractButton(parent)
{
    setText(caption);
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyButton::press()
{
    fireClick();
}

void KeyButton::fireClick()
{
    if (click_)
        click_();
    emit clicked(false);
}

void KeyButton::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;   // unchanged: no repaint (the status refresh sets every colour often)
    back_ = bgr;
    update();
}

void KeyButton::setCaptionColor(int bgr)
{
    if (caption_ == bgr)
        return;
    caption_ = bgr;
    update();
}

void KeyButton::setBold(bool on)
{
    if (font().bold() == on)
        return;
    QFont f = font();
    f.setBold(on);
    setFont(f);
    update();
}

void KeyButton::setFontSize(double points)
{
    if (font().pointSizeF() == points)
        return;
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
    update();
}

void KeyButton::setShowFocusRect(bool on)
{
    showFocusRect_ = on;
    update();
}

QSize KeyButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 10);
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor back = vbColor(back_);
    const QRect r = rect();
    p.fillRect(r, back);

    // A thin bevel, sunken while the key is held.
    const QColor light = back.lighter(150);
    const QColor dark = back.darker(200);
    const bool down = isDown();
    p.setPen(down ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(down ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    QColor fore = vbColor(caption_);
    if (!isEnabled())
        fore = blend(fore, back);
    p.setPen(fore);
    p.setFont(font());
    const QRect textRect = r.adjusted(2, 2, -2, -2).translated(down ? 1 : 0, down ? 1 : 0);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, text());

    if (showFocusRect_ && hasFocus()) {
        QPen pen(fore);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // The small fine-adjust keys get a narrower margin, so the mark still shows.
        const int m = std::min(r.width(), r.height()) < 24 ? 1 : 3;
        p.drawRect(r.adjusted(m, m, -m - 1, -m - 1));
    }
}

void KeyButton::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        mouseHeld_ = true;
        setDown(true);
    }
    if (mouseDown_)
        mouseDown_(vbMouseButton(e->button()), vbShiftMask(e->modifiers()), pixelsToTwips(pos.x()),
                   pixelsToTwips(pos.y()));
}

void KeyButton::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (mouseHeld_)
        setDown(rect().contains(e->position().toPoint()));
}

void KeyButton::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint pos = e->position().toPoint();
    const bool click = e->button() == Qt::LeftButton && mouseHeld_ && rect().contains(pos);
    if (e->button() == Qt::LeftButton) {
        mouseHeld_ = false;
        setDown(false);
    }
    if (mouseUp_)
        mouseUp_(vbMouseButton(e->button()), vbShiftMask(e->modifiers()), pixelsToTwips(pos.x()),
                 pixelsToTwips(pos.y()));
    if (click)
        fireClick();
}

// A key held down acts once, however the window system repeats it. X11 marks its
// repeats unreliably: they can come as release and press pairs with one time stamp
// and no repeat mark, or as presses alone. So a press of a key already down is a
// repeat, and a release waits a moment for the press of its pair before it counts.
void KeyButton::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    const int key = e->key();
    if (!heldAtFocus_.freshPress(e))
        return;
    if (auto it = pendingUps_.find(key); it != pendingUps_.end()) {
        if (e->isAutoRepeat() || (it->time != 0 && e->timestamp() == it->time)) {
            pendingUps_.erase(it);   // the release was half of a repeat: the key is still down
            return;
        }
        releaseNow(key);   // a real release, then a new press
    }
    if (e->isAutoRepeat() || heldKeys_.contains(key))
        return;
    heldKeys_.insert(key, vbKeyCode(e));
    const int shift = vbShiftMask(e->modifiers());
    if (keyDown_)
        keyDown_(vbKeyCode(e), shift);
    const int ascii = vbKeyAscii(e);
    if (ascii >= 0 && keyPress_)
        keyPress_(ascii);
    if (key == Qt::Key_Space) {
        spaceHeld_ = true;
        setDown(true);
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && clickOnEnter_) {
        fireClick();
    }
}

void KeyButton::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    const int key = e->key();
    // A release of a key pressed elsewhere (before the focus came here) is not this key's.
    if (e->isAutoRepeat() || !heldKeys_.contains(key))
        return;
    PendingUp up{e->timestamp(), vbKeyCode(e), vbShiftMask(e->modifiers())};
    if (up.time == 0) {
        // No time stamp to pair by (a synthesised event): it counts at once.
        pendingUps_.insert(key, up);
        releaseNow(key);
        return;
    }
    pendingUps_.insert(key, up);
    if (!pairWait_) {
        pairWait_ = new QTimer(this);
        pairWait_->setSingleShot(true);
        connect(pairWait_, &QTimer::timeout, this, [this] {
            while (!pendingUps_.isEmpty())
                releaseNow(pendingUps_.begin().key());
        });
    }
    pairWait_->start(kRepeatPairMs);
}

void KeyButton::releaseNow(int key)
{
    const auto it = pendingUps_.find(key);
    if (it == pendingUps_.end())
        return;
    const PendingUp up = *it;
    pendingUps_.erase(it);
    heldKeys_.remove(key);
    if (keyUp_)
        keyUp_(up.code, up.shift);
    if (key == Qt::Key_Space && spaceHeld_) {
        spaceHeld_ = false;
        setDown(false);
        fireClick();
    }
}

void KeyButton::focusInEvent(QFocusEvent* e)
{
    QAbstractButton::focusInEvent(e);
    heldAtFocus_.snapshot();
    if (isWindowChange(e) && focusReported_)
        return;
    focusReported_ = true;
    if (gotFocus_)
        gotFocus_();
}

void KeyButton::focusOutEvent(QFocusEvent* e)
{
    QAbstractButton::focusOutEvent(e);
    // Releases that waited for a repeat's press are real ones.
    while (!pendingUps_.isEmpty())
        releaseNow(pendingUps_.begin().key());
    // A key held while the focus goes never comes up here: it comes up now, without a
    // Click, so that a run it started does not go on with no key down.
    const bool wasHeld = spaceHeld_;
    spaceHeld_ = false;
    const QHash<int, int> held = std::exchange(heldKeys_, {});
    for (int code : held)
        if (keyUp_)
            keyUp_(code, 0);
    if (wasHeld || mouseHeld_) {
        mouseHeld_ = false;
        setDown(false);
    }
    if (focusLeftWindow(this, e))
        return;
    focusReported_ = false;
    if (lostFocus_)
        lostFocus_();
}
