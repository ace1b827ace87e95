/*
 * Custom-painted widgets. CaptionFrame draws its own background, border and caption, and reports
 * clicks through stored callbacks. Led paints a filled circle or rectangle. VbLabel lets its
 * palette do the painting. Each color setter stores the value and calls update() only when it
 * changed, so paintEvent reads the fields at the next repaint. VbLabel instead pushes both colors
 * into its palette through setColors on every change.
 */
#include "platform/Frames.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

using namespace controlkit;

// --- CaptionFrame ---

CaptionFrame::CaptionFrame(QWidget* parent, const QString& caption) : QFrame(parent), caption_(caption)
{
    setFrameShape(QFrame::NoFrame);
    // Qt skips erasing behind the widget before painting. This relies on paintEvent filling all of
    // rect() first on every path.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptionFrame::setCaption(const QString& s)
{
    // Repaints even when the text is unchanged; unlike the color setters, there is no equality
    // check.
    caption_ = s;
    update();
}

void CaptionFrame::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    update();
}

void CaptionFrame::setCaptionColor(int bgr)
{
    if (captionColor_ == bgr)
        return;
    captionColor_ = bgr;
    update();
}

void CaptionFrame::setBorder(bool on)
{
    border_ = on;
    update();
}

void CaptionFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Without a border the frame is only this fill, which vbColor converts from back_.
    p.fillRect(rect(), vbColor(back_));
    // A frame without border shows no caption either.
    if (!border_)
        return;
    const QFontMetrics fm(font());
    const QColor line = vbColor(captionColor_);
    // With a caption, the box top drops to half the font height so the line runs through the
    // text's middle. For example, a font height of 14 starts the border at y=7; with no caption y
    // is 0.
    const int y = caption_.isEmpty() ? 0 : fm.height() / 2;
    p.setPen(line);
    // One is taken off width and height because a pen-drawn rectangle covers one pixel beyond its
    // right and bottom edges.
    p.drawRect(QRect(0, y, width() - 1, height() - 1 - y));
    if (caption_.isEmpty())
        return;
    const int x = 8;
    // The text box starts 8 px in and is 4 px wider than the text, so centring leaves 2 px either
    // side. Filling it with the back color blanks the border line behind the caption.
    const QRect textRect(x, 0, fm.horizontalAdvance(caption_) + 4, fm.height());
    p.fillRect(textRect, vbColor(back_));
    p.setFont(font());
    p.drawText(textRect, Qt::AlignCenter, caption_);
}

void CaptionFrame::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // Only a left press arms a click; any other button's press disarms one armed earlier.
    pressed_ = e->button() == Qt::LeftButton;
}

void CaptionFrame::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    // A click needs a left press and a left release, with the release inside the widget; dragging
    // out before releasing cancels it.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && click_)
        click_();
}

void CaptionFrame::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    // In the press, release, double-click, release sequence, the first release fires click_.
    // Clearing here keeps the last release from firing it a second time.
    pressed_ = false;
    if (e->button() == Qt::LeftButton && dblClick_)
        dblClick_();
}

// --- Led ---

Led::Led(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Led::setFillColor(int bgr)
{
    if (fill_ == bgr)
        return;
    fill_ = bgr;
    update();
}

void Led::setBorderColor(int bgr)
{
    if (border_ == bgr)
        return;
    border_ = bgr;
    update();
}

void Led::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    update();
}

void Led::setRound(bool on)
{
    round_ = on;
    update();
}

void Led::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), vbColor(back_));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(vbColor(border_));
    p.setBrush(vbColor(fill_));
    // Moving in half a pixel puts the 1-px antialiased outline on pixel centres inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round_) {
        // The circle's diameter is the shorter side, centred. For example, a 20×12 widget gets a
        // 12-px circle with the back color showing 4 px either side.
        const double d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    } else {
        p.drawRect(r);
    }
}

// --- VbLabel ---

VbLabel::VbLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent)
{
    // Without auto-fill the palette's Window color set below would not be painted behind the text.
    setAutoFillBackground(true);
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

void VbLabel::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    // Both roles are reapplied each time, so whichever setter runs last leaves the palette holding
    // both current values.
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

void VbLabel::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}
