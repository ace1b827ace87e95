/*
 * Provides the colour, twips, font, name and key conversions, then a set of widgets: a painted
 * push key, a captioned frame, a lamp, and a label, check box, combo box, list box and text box.
 * Each widget keeps its colours as 0x00BBGGRR integers and repaints or re-palettes only when a
 * value changes. User actions are reported through std::function handlers set from outside, and a
 * handler left empty is skipped. The list box can hold its redraws behind a single-shot timer and
 * postpone its own layouts until input, a paint or a scroll needs them; it can also use a delegate
 * that caches line widths, laid-out text and drawn pixmaps. The text box lets a validate handler
 * refuse the loss of focus.
 */
#include "platform/Controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QHash>
#include <QPixmap>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

// --- colours, geometry, fonts, names ---

namespace {

// Reads the application palette at each call; any index not listed gives the Window role.
QColor systemColor(int index)
{
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 5: return pal.color(QPalette::Base);              // window
    case 8: return pal.color(QPalette::Text);              // window text
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);           // button face
    case 16: return pal.color(QPalette::Dark);             // button shadow
    case 17: return pal.color(QPalette::Disabled, QPalette::Text);
    case 18: return pal.color(QPalette::ButtonText);
    case 20: return pal.color(QPalette::Light);            // button highlight
    case 21: return pal.color(QPalette::Shadow);           // dark shadow
    case 22: return pal.color(QPalette::Midlight);
    default: return pal.color(QPalette::Window);
    }
}

// Works on a copy of the widget's palette, so roles not named here keep their values.
void setColors(QWidget* w, QPalette::ColorRole backRole, int back, QPalette::ColorRole foreRole, int fore)
{
    QPalette pal = w->palette();
    pal.setColor(backRole, vbColor(back));
    pal.setColor(foreRole, vbColor(fore));
    w->setPalette(pal);
}

// True only when the focus moves because a window or popup became active, not because it moved
// between controls; the focus handlers below use this to skip those moves.
bool isWindowChange(const QFocusEvent* e)
{
    return e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
}

// The focus went to a control of another window (or is about to).
bool focusLeftWindow(const QWidget* self, const QFocusEvent* e)
{
    if (isWindowChange(e))
        return true;
    const QWidget* next = QApplication::focusWidget();
    return next && next->window() != self->window();
}

// Integer average per channel, with alpha dropped: (255,0,0) and (0,0,0) give (127,0,0).
QColor blend(const QColor& a, const QColor& b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

QColor vbColor(int bgr)
{
    // The unsigned cast keeps the high-bit test and the shifts well defined for negative values.
    const auto u = static_cast<unsigned>(bgr);
    if (u & 0x80000000u)
        return systemColor(static_cast<int>(u & 0xFFu));
    return QColor(static_cast<int>(u & 0xFFu), static_cast<int>((u >> 8) & 0xFFu),
                  static_cast<int>((u >> 16) & 0xFFu));
}

int vbColorFromQColor(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

int twipsToPixels(int twips)
{
    // Rounds to the nearest pixel: 113 twips (7.53) gives 8.
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

int pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

void placeTwips(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsRect(left, top, width, height));
}

QFont vbFont(double pointSize, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

QString controlName(const char* base, int index)
{
    const QString name = QString::fromLatin1(base);
    return index < 0 ? name : name + QLatin1Char('_') + QString::number(index);
}

int vbShiftMask(Qt::KeyboardModifiers m)
{
    return ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) |
           ((m & Qt::AltModifier) ? 4 : 0);
}

int vbMouseButton(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

int vbKeyCode(const QKeyEvent* e)
{
    const int k = e->key();
    // Keypad keys get their own codes first: keypad 3 gives 96 + 3 = 99.
    if (e->modifiers() & Qt::KeypadModifier) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9)
            return 96 + (k - Qt::Key_0);
        switch (k) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: case Qt::Key_Comma: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;   // the same codes as the virtual keys
    // F1 gives 112 and F10 gives 121.
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
    }
}

int vbKeyAscii(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Space: return 32;
    default: break;
    }
    // Control keys are handled above; everything else uses the first UTF-16 unit of the text, or
    // -1 when that unit is above 255.
    const QString t = e->text();
    if (t.isEmpty())
        return -1;
    const char16_t c = t.at(0).unicode();
    return c < 256 ? static_cast<int>(c) : -1;
}

// --- KeyButton ---

KeyButton::KeyButton(QWidget* parent, const QString& caption) : QAbstractButton(parent)
{
    setText(caption);
    // Strong focus lets both Tab and a click give the key focus, which the keyboard paths below
    // need.
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    // paintEvent fills the whole rectangle first, so Qt can skip erasing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyButton::press()
{
    // A click from code: the handler and the clicked signal run, but the key never looks pressed.
    fireClick();
}

void KeyButton::fireClick()
{
    // The handler runs before clicked(false) is emitted, so slots on the signal see what the
    // handler changed.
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
    // An exact float compare; asking for the current size returns early with no repaint.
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
    // Text width plus 16 by line height plus 10; a 40-pixel caption with a 14-pixel line gives 56
    // by 24.
    return QSize(fm.horizontalAdvance(text()) + 16, fm.height() + 10);
}

void KeyButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Drawn in order: background, bevel, caption, focus mark; each later step paints over the
    // earlier ones.
    const QColor back = vbColor(back_);
    const QRect r = rect();
    p.fillRect(r, back);

    // A thin bevel, sunken while the key is held.
    const QColor light = back.lighter(150);
    const QColor dark = back.darker(200);
    const bool down = isDown();
    // The top and left edges are light and the bottom and right dark; holding the key swaps them,
    // which gives the sunken look.
    p.setPen(down ? dark : light);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(down ? light : dark);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    QColor fore = vbColor(caption_);
    // A disabled caption is drawn halfway between its own colour and the background.
    if (!isEnabled())
        fore = blend(fore, back);
    p.setPen(fore);
    p.setFont(font());
    // The caption sits 2 pixels inside the edge and moves 1 pixel right and down while held; word
    // wrap lets a long caption take several lines.
    const QRect textRect = r.adjusted(2, 2, -2, -2).translated(down ? 1 : 0, down ? 1 : 0);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, text());

    if (showFocusRect_ && hasFocus()) {
        QPen pen(fore);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        // The small fine-adjust keys get a narrower margin, so the mark still shows.
        const int m = std::min(r.width(), r.height()) < 24 ? 1 : 3;
        // A 20-by-20 key gets m = 1, a mark inset 1 pixel at the top and left and 2 at the right
        // and bottom; a 75-by-25 key gets m = 3.
        p.drawRect(r.adjusted(m, m, -m - 1, -m - 1));
    }
}

void KeyButton::mousePressEvent(QMouseEvent* e)
{
    // Mouse and key events are always accepted, so none of them reach the parent.
    e->accept();
    const QPoint pos = e->position().toPoint();
    // Only the left button holds the key down, but mouseDown_ sees every button, with its position
    // in twips.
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
    // While held, dragging outside the key raises it and dragging back sinks it again; whether it
    // clicks is decided only at release.
    if (mouseHeld_)
        setDown(rect().contains(e->position().toPoint()));
}

void KeyButton::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const QPoint pos = e->position().toPoint();
    // Worked out before mouseHeld_ is cleared: a left press that began here and a release inside
    // the key.
    const bool click = e->button() == Qt::LeftButton && mouseHeld_ && rect().contains(pos);
    if (e->button() == Qt::LeftButton) {
        mouseHeld_ = false;
        setDown(false);
    }
    // mouseUp_ runs before the click, so the handlers see MouseUp and then Click.
    if (mouseUp_)
        mouseUp_(vbMouseButton(e->button()), vbShiftMask(e->modifiers()), pixelsToTwips(pos.x()),
                 pixelsToTwips(pos.y()));
    if (click)
        fireClick();
}

void KeyButton::keyPressEvent(QKeyEvent* e)
{
    e->accept();
    // A key held down acts once: the repeats would send its command again and again.
    if (e->isAutoRepeat())
        return;
    // Order of reports: keyDown_, then keyPress_ when the key has a character code, then the key's
    // own action.
    const int shift = vbShiftMask(e->modifiers());
    if (keyDown_)
        keyDown_(vbKeyCode(e), shift);
    const int ascii = vbKeyAscii(e);
    if (ascii >= 0 && keyPress_)
        keyPress_(ascii);
    // Space clicks on release, not on press; Enter clicks at once, but only when clickOnEnter_ is
    // set.
    if (e->key() == Qt::Key_Space) {
        spaceHeld_ = true;
        setDown(true);
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && clickOnEnter_) {
        fireClick();
    }
}

void KeyButton::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    // The window system's auto-repeat sends release and press pairs: only the
    // last release is the key coming up.
    if (e->isAutoRepeat())
        return;
    if (keyUp_)
        keyUp_(vbKeyCode(e), vbShiftMask(e->modifiers()));
    // spaceHeld_ makes sure a Space whose press happened elsewhere does not click here.
    if (e->key() == Qt::Key_Space && spaceHeld_) {
        spaceHeld_ = false;
        setDown(false);
        fireClick();
    }
}

void KeyButton::focusInEvent(QFocusEvent* e)
{
    QAbstractButton::focusInEvent(e);
    // focusReported_ is true between a reported GotFocus and its LostFocus; a window coming back
    // to the front returns the focus without a second GotFocus.
    if (isWindowChange(e) && focusReported_)
        return;
    focusReported_ = true;
    if (gotFocus_)
        gotFocus_();
}

void KeyButton::focusOutEvent(QFocusEvent* e)
{
    QAbstractButton::focusOutEvent(e);
    // A key held while the focus goes never comes up here: drop it without a Click.
    if (spaceHeld_ || mouseHeld_) {
        spaceHeld_ = mouseHeld_ = false;
        setDown(false);
    }
    // Focus that goes to another window is not reported as lost, so focusReported_ stays true and
    // the later return through a window change is not reported either.
    if (focusLeftWindow(this, e))
        return;
    focusReported_ = false;
    if (lostFocus_)
        lostFocus_();
}

// --- CaptionFrame ---

CaptionFrame::CaptionFrame(QWidget* parent, const QString& caption) : QFrame(parent), caption_(caption)
{
    // No Qt frame, because paintEvent draws its own border and caption.
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CaptionFrame::setCaption(const QString& s)
{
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
    p.fillRect(rect(), vbColor(back_));
    // A frame without border shows no caption either.
    if (!border_)
        return;
    const QFontMetrics fm(font());
    const QColor line = vbColor(captionColor_);
    // With a caption, the border starts half a text line down, so its top edge runs through the
    // middle of the caption; a 16-pixel line gives y = 8.
    const int y = caption_.isEmpty() ? 0 : fm.height() / 2;
    p.setPen(line);
    p.drawRect(QRect(0, y, width() - 1, height() - 1 - y));
    if (caption_.isEmpty())
        return;
    const int x = 8;
    const QRect textRect(x, 0, fm.horizontalAdvance(caption_) + 4, fm.height());
    // The caption box, 8 pixels from the left and 4 pixels wider than the text, is filled with the
    // background so the border line under it is hidden.
    p.fillRect(textRect, vbColor(back_));
    p.setFont(font());
    p.drawText(textRect, Qt::AlignCenter, caption_);
}

void CaptionFrame::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    // Only a left press arms the frame, so a release counts as a Click only when the press began
    // here.
    pressed_ = e->button() == Qt::LeftButton;
}

void CaptionFrame::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click && click_)
        click_();
}

void CaptionFrame::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    // Clearing pressed_ keeps the release after the second press of a double click from also
    // firing Click.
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
    // Filled first, because a round lamp leaves its corners uncovered.
    p.fillRect(rect(), vbColor(back_));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(vbColor(border_));
    p.setBrush(vbColor(fill_));
    // A half-pixel inset keeps the 1-pixel antialiased border inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round_) {
        // A round lamp is a circle as wide as the shorter side, centred; a 20-by-12 widget gives d
        // = 11.
        const double d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    } else {
        p.drawRect(r);
    }
}

// --- VbLabel ---

VbLabel::VbLabel(QWidget* parent, const QString& caption) : QLabel(caption, parent)
{
    // Auto-fill makes the Window colour set just below paint the label's background.
    setAutoFillBackground(true);
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

void VbLabel::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

void VbLabel::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

// --- VbCheckBox ---

VbCheckBox::VbCheckBox(QWidget* parent, const QString& caption) : QCheckBox(caption, parent)
{
    setAutoFillBackground(true);
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
    // Changes from the user and from setValue both arrive here, so each one is reported exactly
    // once.
    connect(this, &QCheckBox::stateChanged, this, &VbCheckBox::stateChangedTo);
}

void VbCheckBox::setValue(int v)
{
    // Values outside 0 to 2 and the current value are ignored, so neither causes a Click.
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
    // Maps Qt's state to 0, 1 or 2; a state that maps to the stored value is not a change and runs
    // no Click.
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
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

void VbCheckBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Window, back_, QPalette::WindowText, fore_);
}

// --- VbComboBox ---

VbComboBox::VbComboBox(QWidget* parent) : QComboBox(parent)
{
    // Sets the colours on both the button pair and the base and text pair, so the closed box and
    // its list both get them.
    setColors(this, QPalette::Button, back_, QPalette::ButtonText, fore_);
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    // activated fires only on a choice by the user; setListIndex runs the handler itself.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (click_)
            click_();
    });
}

void VbComboBox::setListIndex(int i)
{
    // -1 clears the choice, and any index past the end is ignored.
    if (i < -1 || i >= count())
        return;
    const int before = currentIndex();
    setCurrentIndex(i);
    // The handler runs unless the choice was cleared and stays cleared; selecting the entry
    // already chosen still runs it.
    if ((i >= 0 || before >= 0) && click_)
        click_();
}

void VbComboBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Button, back_, QPalette::ButtonText, fore_);
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbComboBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Button, back_, QPalette::ButtonText, fore_);
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

// --- VbListBox ---

VbListBox::VbListBox(QWidget* parent) : QListWidget(parent)
{
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    // currentRowChanged fires for code too; byCode_ silences it during setListIndex, which then
    // runs the Click once itself.
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        if (!byCode_)
            runClick();
    });
}

namespace {
// The list takes one size for every line, from its last line, at every layout.
// The full measure (text layout and style margins) is done once per font; after
// that a line costs only the advance of its text.
class UniformLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        // The first call, and any call with a new font, measures one line the style's full way.
        // The margin is that width minus the text's advance, so a full width of 120 with an
        // advance of 100 gives 20, and a later line with an advance of 60 then measures 80.
        if (!metrics_ || option.font != font_) {
            font_ = option.font;
            metrics_.emplace(font_);
            widths_.clear();
            const QSize full = QStyledItemDelegate::sizeHint(option, index);
            height_ = full.height();
            margin_ = full.width() - advance(text);
        }
        return QSize(advance(text) + margin_, height_);
    }

    // A plain line (not selected, not current with the focus, no colours or icon of
    // its own) is drawn as its text alone, where the style puts it: the style's full
    // item drawing lays the text out two or three times, for every line of every redraw.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        constexpr auto kPlainState = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver;
        // Selection, focus or hover, any extra feature, a background brush or colour of its own,
        // another alignment, right-to-left text or another elide mode all send the line to the
        // style.
        const bool plain = !(opt.state & kPlainState) && opt.features == QStyleOptionViewItem::HasDisplay
                           && opt.backgroundBrush.style() == Qt::NoBrush && opt.index.data(Qt::ForegroundRole).isNull()
                           && opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter) && opt.direction == Qt::LeftToRight
                           && opt.textElideMode == Qt::ElideRight;
        if (!plain) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* view = opt.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        // Worked out once, from the focus-frame margin of the first style seen, plus 1.
        if (textMargin_ < 0)
            textMargin_ = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        // The text and base colours come from the disabled, active or inactive group, as the
        // view's state says.
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        const QRect textRect = opt.rect.adjusted(textMargin_, 0, -textMargin_, 0);
        const QStaticText& line = laidOut(opt.text, opt.font);
        // A line wider than its room goes to the style, which shortens it with an ellipsis.
        if (line.size().width() > textRect.width()) {
            QStyledItemDelegate::paint(painter, option, index);   // cut short by the style
            return;
        }
        // The line is centred vertically in its row.
        const qreal y = (textRect.height() - line.size().height()) / 2.0;
        const QColor ink = opt.palette.color(group, QPalette::Text);
        const QColor paper = opt.palette.color(group, QPalette::Base);
        // Over the view's own plain background the drawn line is kept and copied: a
        // redraw after a scroll then costs a copy per line, not its glyphs.
        if (paper.alpha() == 255 && painter->opacity() == 1.0 && painter->transform().type() <= QTransform::TxTranslate
            && painter->device()) {
            painter->drawPixmap(textRect.topLeft(), drawnLine(opt.text, line, y, textRect, ink, paper, *painter));
            return;
        }
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(ink);
        painter->drawStaticText(QPointF(textRect.left(), textRect.top() + y), line);
        painter->restore();
    }

private:
    // Every layout (each line added, completed or removed) asks the last line's size: its
    // text is shaped once, not at each of them.
    int advance(const QString& text) const
    {
        // Past 1024 entries the whole width cache is dropped, which keeps its size bounded.
        if (widths_.size() > 1024)
            widths_.clear();
        auto it = widths_.constFind(text);
        if (it == widths_.cend())
            it = widths_.insert(text, metrics_->horizontalAdvance(text));
        return *it;
    }

    // The lines of a redraw are mostly those of the last one: each is laid out once.
    const QStaticText& laidOut(const QString& text, const QFont& font) const
    {
        // A font change drops the pixmaps as well, because they were drawn with lineFont_.
        if (font != lineFont_ || lines_.size() > 1024) {
            lines_.clear();
            drawn_.clear();
            lineFont_ = font;
        }
        auto it = lines_.find(text);
        if (it == lines_.end()) {
            QStaticText line(text);
            line.setTextFormat(Qt::PlainText);
            line.prepare(QTransform(), font);
            it = lines_.insert(text, line);
        }
        return *it;
    }

    const QPixmap& drawnLine(const QString& text, const QStaticText& line, qreal y, const QRect& rect, const QColor& ink,
                             const QColor& paper, const QPainter& target) const
    {
        const qreal ratio = target.device()->devicePixelRatioF();
        // The pixmaps are keyed by text alone, so a change of ink, background, row height or pixel
        // ratio drops them all; so does a count over 512.
        if (ink != ink_ || paper != paper_ || rect.height() != lineHeight_ || ratio != ratio_ || drawn_.size() > 512) {
            drawn_.clear();
            ink_ = ink;
            paper_ = paper;
            lineHeight_ = rect.height();
            ratio_ = ratio;
        }
        auto it = drawn_.find(text);
        if (it == drawn_.end()) {
            // Room for glyphs that reach past their advance.
            const int width = std::min(rect.width(), static_cast<int>(std::ceil(line.size().width())) + 4);
            // Sized in device pixels: 62 by 16 at ratio 2 becomes 124 by 32, then marked with the
            // ratio so it paints at 62 by 16.
            QPixmap pixmap(QSize(width, rect.height()) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(paper);
            QPainter p(&pixmap);
            p.setFont(lineFont_);
            p.setPen(ink);
            p.drawStaticText(QPointF(0, y), line);
            p.end();
            it = drawn_.insert(text, pixmap);
        }
        return *it;
    }

    mutable int textMargin_ = -1;
    mutable QColor ink_, paper_;
    mutable int lineHeight_ = 0;
    mutable qreal ratio_ = 0;
    // Valid only for the current ink_, paper_, lineHeight_, ratio_ and lineFont_.
    mutable QHash<QString, QPixmap> drawn_;
    mutable QFont lineFont_;
    mutable QHash<QString, QStaticText> lines_;
    mutable QFont font_;
    // Empty until the first sizeHint; after that it follows font_.
    mutable std::optional<QFontMetrics> metrics_;
    mutable QHash<QString, int> widths_;
    mutable int height_ = 0;
    mutable int margin_ = 0;
};
}  // namespace

void VbListBox::setUniformLines()
{
    setUniformItemSizes(true);
    // The delegate is parented to the list and is deleted with it.
    setItemDelegate(new UniformLineDelegate(this));
}

void VbListBox::gatherRedraws(int ms)
{
    // A call while redraws are already held, or while the list is hidden, does nothing; so the
    // held period ends ms after its first call, however often this is called.
    if (redrawHeld_ || !isVisible())
        return;
    redrawHeld_ = true;
    // With updates off, the viewport's repaints wait until drawGathered turns them back on.
    viewport()->setUpdatesEnabled(false);
    // The timer is made on the first call and reused afterwards.
    if (!release_) {
        release_ = new QTimer(this);
        release_->setSingleShot(true);
        connect(release_, &QTimer::timeout, this, &VbListBox::drawGathered);
    }
    release_->start(ms);
}

void VbListBox::drawGathered()
{
    if (!redrawHeld_)
        return;
    // Stopping the timer lets code call drawGathered early without a second run at timeout.
    release_->stop();
    redrawHeld_ = false;
    // The owed layout comes first, then the held scroll, which needs the lines placed, and only
    // then the single redraw.
    flushLayout();
    if (scrollHeld_) {
        scrollHeld_ = false;
        showLast();
    }
    viewport()->setUpdatesEnabled(true);   // redraws the whole view once
}

void VbListBox::scrollToEnd()
{
    // Scrolling lays out the lines added since the last layout: once per gathered redraw,
    // and not at all while the list is hidden.
    if (redrawHeld_)
        scrollHeld_ = true;
    else if (!isVisible())
        scrollOwed_ = true;
    else
        showLast();
}

// The last line brought into view: in a list of columns that is the last column, not
// the bottom of the first.
void VbListBox::showLast()
{
    if (count() > 0)
        scrollTo(model()->index(count() - 1, 0), EnsureVisible);
}

// Every line added lays the whole list out again. While redraws are gathered, the
// layouts the view schedules for itself wait for the gathered redraw; anything that
// needs the lines' places (input, a scroll) gets them laid out first.
void VbListBox::doItemsLayout()
{
    // Only layouts started from timerEvent, the view's own delayed layout, wait; a direct call
    // still lays out at once.
    if (redrawHeld_ && inTimer_) {
        layoutOwed_ = true;
        return;
    }
    layoutOwed_ = false;
    QListWidget::doItemsLayout();
}

void VbListBox::flushLayout()
{
    if (layoutOwed_)
        doItemsLayout();
}

void VbListBox::timerEvent(QTimerEvent* e)
{
    // inTimer_ tells doItemsLayout that a layout comes from the view's own timer.
    inTimer_ = true;
    QListWidget::timerEvent(e);
    inTimer_ = false;
}

void VbListBox::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // Lays out first, so the target line has a place to scroll to.
    flushLayout();
    QListWidget::scrollTo(index, hint);
}

bool VbListBox::event(QEvent* e)
{
    // Input and resizes need the lines in place, so any owed layout is done before they are
    // handled.
    if (layoutOwed_ && (dynamic_cast<QInputEvent*>(e) || e->type() == QEvent::Resize))
        flushLayout();
    return QListWidget::event(e);
}

bool VbListBox::viewportEvent(QEvent* e)
{
    // Paints, tooltips and input on the viewport need the lines in place too.
    if (layoutOwed_ && (dynamic_cast<QInputEvent*>(e) || e->type() == QEvent::Paint || e->type() == QEvent::ToolTip))
        flushLayout();
    return QListWidget::viewportEvent(e);
}

void VbListBox::showEvent(QShowEvent* e)
{
    QListWidget::showEvent(e);
    // scrollOwed_ was set by scrollToEnd while the list was hidden.
    if (scrollOwed_) {
        scrollOwed_ = false;
        showLast();
    }
}

void VbListBox::setListIndex(int i)
{
    if (i < -1 || i >= count())
        return;
    const int before = currentRow();
    // byCode_ keeps the row-change signal from clicking, so the Click below runs just once.
    byCode_ = true;
    setCurrentRow(i);
    // Clears the highlight too, so a cleared choice shows nothing selected.
    if (i < 0)
        clearSelection();
    byCode_ = false;
    // Runs unless the choice was cleared and stays cleared; choosing the current row again still
    // clicks.
    if (i >= 0 || before >= 0)
        runClick();
}

void VbListBox::mousePressEvent(QMouseEvent* e)
{
    // The row is read before the base handler, which may move it.
    const int before = currentRow();
    QListWidget::mousePressEvent(e);
    // A click on the selected entry changes no row but is still a Click.
    if (e->button() == Qt::LeftButton && currentRow() == before && itemAt(e->position().toPoint()))
        runClick();
}

void VbListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    QListWidget::mouseDoubleClickEvent(e);
    // The base handling runs first, so the double-click handler sees the row under the pointer as
    // current.
    if (e->button() == Qt::LeftButton && dblClick_)
        dblClick_();
}

void VbListBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbListBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

// --- VbTextBox ---

VbTextBox::VbTextBox(QWidget* parent) : QLineEdit(parent)
{
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    // textChanged fires both for typing and for text set from code, so change_ runs on both.
    connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        if (change_)
            change_();
    });
}

void VbTextBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbTextBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbTextBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // refocusing_ marks the focus taken back after a refused move, which is not reported as
    // GotFocus.
    if (refocusing_) {
        refocusing_ = false;
        return;
    }
    if (isWindowChange(e) && focusReported_)
        return;
    focusReported_ = true;
    if (gotFocus_)
        gotFocus_();
}

void VbTextBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // Moving to another window neither validates nor reports LostFocus.
    if (focusLeftWindow(this, e))
        return;
    bool cancel = false;
    // The handler gets cancel by reference; setting it true keeps the focus here.
    if (validate_)
        validate_(cancel);
    if (cancel) {
        // The focus stays here: take it back once the move has finished.
        refocusing_ = true;
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        return;
    }
    focusReported_ = false;
    if (lostFocus_)
        lostFocus_();
}

void VbTextBox::keyPressEvent(QKeyEvent* e)
{
    int ascii = vbKeyAscii(e);
    if (ascii >= 0 && keyPress_) {
        const int typed = ascii;
        // The handler may rewrite the code: 0 swallows the key, and another value from 32 to 255
        // is inserted in place of the typed one, so typed 97 rewritten to 65 inserts 'A'. An
        // unchanged code goes on to QLineEdit.
        keyPress_(ascii);
        if (ascii == 0) {
            e->accept();
            return;
        }
        if (ascii != typed && ascii >= 32 && ascii < 256) {
            insert(QString(QChar(ascii)));
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}
