#pragma once
// The focuser slider: a display-only slider that shows the focuser's position
// relative to an origin, in a window of positions sized by the step in effect.

#include <QLabel>
#include <QString>
#include <QWidget>

// A horizontal slider that only shows: range Min..Max, a Value kept inside it,
// tick marks every TickFrequency, a SelStart mark. It takes no input: mouse
// clicks go to the frame behind it.
class Slider : public QWidget {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    long Min() const { return min_; }
    long Max() const { return max_; }
    long Value() const { return value_; }
    long TickFrequency() const { return tickFrequency_; }
    long SelStart() const { return selStart_; }
    void setMin(long v);
    void setMax(long v);
    void setValue(long v);
    void setTickFrequency(long v);
    void setSelStart(long v);

    // Pixel column of a range value, for the pointer and the marks.
    int columnOf(long v) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void clampValue();

    // Any non-empty range will do before the first rescale.
    long min_ = 0, max_ = 10, value_ = 0, tickFrequency_ = 1, selStart_ = 0;
};

// The slider's window: origin, place of the pointer, the next position becomes the origin.
inline long Slider_Origen = 0;
inline float Slider_Relativo = 0.5f;

namespace slider {

// Width of the window in keypad steps and its number of tick intervals, by eF.
constexpr int kWidth[5] = {10, 14, 10, 10, 6};
constexpr int kTicks[5] = {10, 14, 20, 30, 36};

// Position relative to the origin; 0 until the focuser has reported one.
long relativePosition();

// pointer -1 keeps the present place; snap puts the place on the nearest tick.
// The diagnostic line goes into diag when given. False when eF is outside 0..4.
bool RescaleSlider(Slider& s, QLabel* diag, double pointer, bool snap);
bool UpdateSlider(Slider& s, QLabel* diag);

// Rounds half to even at the given number of decimals.
double roundTo(double v, int decimals);

}  // namespace slider
