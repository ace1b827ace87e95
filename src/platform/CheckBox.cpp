#include "platform/CheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

using namespace controlkit;

// --- VbCheckBox ---

VbCheckBox::VbCheckBox(QWidget* parent, const QString& caption) : QCheckBox(caption, parent)
{
    setAutoFillBackground(true);
    applyColors();
    connect(this, &QCheckBox::stateChanged, this, &VbCheckBox::stateChangedTo);
}

void VbCheckBox::setValue(int v)
{
    if (v < 0 || v > 2 || v == value_)
        return;
    setCheckState(v == 1 ? Qt::Checked : v == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void VbCheckBox::nextCheckState()
{
    // The user never picks the greyed state: a click ticks or clears.
    setCheckState(value_ == 1 ? Qt::Unchecked : Qt::Checked);
}

void VbCheckBox::stateChangedTo(int state)
{
    const int v = state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0;
    if (v == value_)
        return;
    value_ = v;
    if (click_)
        click_();
}

void VbCheckBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    applyColors();
}

void VbCheckBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    applyColors();
}

// A check box fills its background with the button role and draws its caption with the
// window text role; both pairs get the colours, so that every style shows them.
void VbCheckBox::applyColors()
{
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
    setColors(this, QPalette::Button, back_, QPalette::ButtonText, fore_);
}

// The style's own focus mark is a faint tint of its highlight on the theme's dark red:
// the box gets the keys' mark instead, a dotted frame in the caption's colour.
void VbCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const bool focused = opt.state & QStyle::State_HasFocus;
    opt.state &= ~QStyle::State_HasFocus;
    p.drawControl(QStyle::CE_CheckBox, opt);
    if (!focused)
        return;
    const QRect mark = style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &opt, this).intersected(rect());
    if (mark.isEmpty())
        return;
    QPen pen(vbColor(fore_));
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(mark.adjusted(0, 0, -1, -1));
}
