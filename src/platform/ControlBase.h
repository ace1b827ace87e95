#pragma once
// What every control kind shares: colours as 0x00BBGGRR integers, geometry in twips,
// the windows' font, control names and the key and mouse arguments of the handlers.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QFocusEvent;
class QKeyEvent;
class QWidget;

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

// Shared by the control kinds.
namespace controlkit {
// Sets a background and a text colour (0x00BBGGRR) on two palette roles.
void setColors(QWidget* w, QPalette::ColorRole backRole, int back, QPalette::ColorRole foreRole, int fore);
// The focus moves because another window (or a popup) became active.
bool isWindowChange(const QFocusEvent* e);
// The focus went to a control of another window (or is about to).
bool focusLeftWindow(const QWidget* self, const QFocusEvent* e);
// The colour halfway between two.
QColor blend(const QColor& a, const QColor& b);
}  // namespace controlkit
