/*
 * Converts between the program's numeric conventions and Qt: 0x00BBGGRR colour integers (or
 * system-colour references) to QColor and back, twips to pixels at 15 per pixel, and Qt key,
 * modifier and mouse values to the integer codes the handlers receive. The controlkit helpers copy
 * colours into a widget's palette and classify focus events, so focus handlers can tell a move
 * between controls from a change of active window. Every function is stateless; system colours are
 * read from the application palette at each call.
 */
#include "platform/ControlBase.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QWidget>
#include <cmath>

namespace {

// The index is the low byte of a system-colour value. A palette change shows at the next call, and
// any index not listed falls back to the Window role.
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

} // namespace

namespace controlkit {

// Works on a copy of the widget's palette, so every other role keeps its value. Both colours go
// through vbColor, so system-colour values work here too.
void setColors(QWidget* w, QPalette::ColorRole backRole, int back, QPalette::ColorRole foreRole, int fore)
{
    QPalette pal = w->palette();
    pal.setColor(backRole, vbColor(back));
    pal.setColor(foreRole, vbColor(fore));
    w->setPalette(pal);
}

bool isWindowChange(const QFocusEvent* e)
{
    return e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason;
}

// With no focus widget at all, the answer is false unless the event itself is a window or popup
// change.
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

} // namespace controlkit

QColor vbColor(int bgr)
{
    // The cast to unsigned keeps the high-bit test and the shifts well defined for negative
    // values. For example, 0x000080 gives red 0x80, green 0 and blue 0.
    const auto u = static_cast<unsigned>(bgr);
    if (u & 0x80000000u)
        return systemColor(static_cast<int>(u & 0xFFu));
    return QColor(static_cast<int>(u & 0xFFu), static_cast<int>((u >> 8) & 0xFFu),
                  static_cast<int>((u >> 16) & 0xFFu));
}

int vbColorFromQColor(const QColor& c)
{
    // The result never has the high bit set, so a colour read back is never taken for a system
    // colour.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

int twipsToPixels(int twips)
{
    // Rounds to the nearest pixel: 1440 twips gives 96, and 113 twips (7.53) gives 8.
    return static_cast<int>(std::lround(static_cast<double>(twips) / kTwipsPerPixel));
}

int pixelsToTwips(int pixels)
{
    // This is the exact inverse only for multiples of 15; 8 pixels give 120 twips.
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
    // Keypad digits and operators get their own codes before the general mapping, so keypad 7
    // gives 96 + 7 = 103 while the main-row 7 keeps its own code.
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
    // Letters arrive as the upper-case key whether or not Shift is held, so 'a' and 'A' both give
    // the same code.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return k;   // the same codes as the virtual keys
    // F5 gives 112 + 4 = 116.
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

// Enter, Escape, Backspace, Tab and Space are answered from the key itself, not from the event
// text. Every other key uses the first UTF-16 unit of its text, and returns -1 when there is no
// text or that unit is above 255.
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
    const QString t = e->text();
    if (t.isEmpty())
        return -1;
    const char16_t c = t.at(0).unicode();
    return c < 256 ? static_cast<int>(c) : -1;
}
