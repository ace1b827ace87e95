// The focuser slider: the display-only widget, the window of positions it shows
// around the focuser, the jog keys' step captions and the diagnostic line.

#include "mainwindow/Slider.h"

#include "mainwindow/frmMain.h"
#include "platform/Controls.h"
#include "platform/VbNumber.h"
#include "shared/Colours.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

// --- the widget ---

namespace {

constexpr int kButtonShadow = static_cast<int>(0x80000010u);
constexpr int kButtonHighlight = static_cast<int>(0x80000014u);
constexpr int kButtonText = static_cast<int>(0x80000012u);
constexpr int kThumbHalf = 5;   // pixels: half the pointer's width, also the channel's end margin

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent)
{
    // Display only: clicks fall through to the frame behind.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // It takes no keyboard focus either, so Tab and the arrow keys never stop on it.
    setFocusPolicy(Qt::NoFocus);
    // It paints every pixel: the frame behind need not be drawn first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Clamps between whichever bound is smaller and whichever is larger, so Value stays inside even
// while Min is above Max between two setter calls: with min 20, max 10 and value 25 it becomes 20.
void Slider::clampValue()
{
    const long lo = std::min(min_, max_), hi = std::max(min_, max_);
    value_ = std::clamp(value_, lo, hi);
}

void Slider::setMin(long v)
{
    // The value is remembered before the new bound is set because clampValue may move it; a
    // repaint happens only when the bound or the clamped value changed.
    const long before = value_;
    const long had = min_;
    min_ = v;
    clampValue();
    if (min_ != had || value_ != before)
        update();
}

void Slider::setMax(long v)
{
    // Same rule as setMin, for the upper bound.
    const long before = value_;
    const long had = max_;
    max_ = v;
    clampValue();
    if (max_ != had || value_ != before)
        update();
}

void Slider::setValue(long v)
{
    // The stored value is the clamped one, so Value() can differ from v: with range 0..10,
    // setValue(15) leaves 10.
    const long before = value_;
    value_ = v;
    clampValue();
    if (value_ != before)
        update();
}

void Slider::setTickFrequency(long v)
{
    // Zero or negative frequencies are stored as given; paintEvent then draws no ticks.
    if (tickFrequency_ == v)
        return;
    tickFrequency_ = v;
    update();
}

void Slider::setSelStart(long v)
{
    if (selStart_ == v)
        return;
    selStart_ = v;
    update();
}

int Slider::columnOf(long v) const
{
    // Maps v linearly onto a track that leaves kThumbHalf plus one pixel at each end, pinning
    // values outside the range to an end. Width 112, range 0..100, v 50: track 100, f 0.5, column
    // 56.
    const double span = static_cast<double>(max_ - min_);
    // At least one pixel, so a very narrow widget still maps every value.
    const int track = std::max(1, width() - 2 * kThumbHalf - 2);
    const double f = span == 0 ? 0.0 : std::clamp((static_cast<double>(v) - min_) / span, 0.0, 1.0);
    return kThumbHalf + 1 + static_cast<int>(std::lround(f * track));
}

void Slider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = vbColor(kButtonFace), shadow = vbColor(kButtonShadow);
    const QColor light = vbColor(kButtonHighlight), text = vbColor(kButtonText);
    p.fillRect(rect(), face);

    const int h = height();
    const int channelY = h / 3;
    const int left = columnOf(min_), right = columnOf(max_);
    // The sunken channel.
    p.setPen(shadow);
    // The channel runs kThumbHalf past the end columns, so a pointer at Min or Max still sits over
    // it.
    p.drawLine(left - kThumbHalf, channelY, right + kThumbHalf, channelY);
    p.setPen(light);
    p.drawLine(left - kThumbHalf, channelY + 2, right + kThumbHalf, channelY + 2);

    // Tick marks under the channel; too dense a grid would only paint a bar.
    p.setPen(text);
    const long span = std::abs(max_ - min_);
    // Ticks are drawn only when their count fits the widget's width in pixels: span 1000 with
    // frequency 1 on a 200-pixel widget gives 1000 > 200, so none.
    if (tickFrequency_ > 0 && span / tickFrequency_ <= width()) {
        // Ticks start at the lower bound, so the upper bound gets one only when the span is a
        // multiple of the frequency.
        for (long t = std::min(min_, max_); t <= std::max(min_, max_); t += tickFrequency_) {
            const int x = columnOf(t);
            p.drawLine(x, h - 5, x, h - 2);
        }
    }

    // The SelStart mark: a small triangle over the channel.
    const int sx = columnOf(selStart_);
    // A triangle 6 pixels wide and 3 tall at the top edge, pointing down at the channel.
    const QPoint mark[3] = {QPoint(sx - 3, 0), QPoint(sx + 3, 0), QPoint(sx, 3)};
    p.setBrush(text);
    p.drawPolygon(mark, 3);

    // The pointer, drawn as the system draws a raised key.
    const int px = columnOf(value_);
    // 10 pixels wide and 11 tall, centred on the value's column and on the channel line.
    const QRect thumb(px - kThumbHalf, channelY - 5, 2 * kThumbHalf, 11);
    p.fillRect(thumb, face);
    p.setPen(light);
    p.drawLine(thumb.topLeft(), thumb.topRight());
    p.drawLine(thumb.topLeft(), thumb.bottomLeft());
    p.setPen(shadow);
    p.drawLine(thumb.bottomLeft(), thumb.bottomRight());
    p.drawLine(thumb.topRight(), thumb.bottomRight());
}

// --- the window of positions ---

namespace slider {

double roundTo(double v, int decimals)
{
    // roundTo(0.25, 1) gives roundHalfEven(2.5) / 10 = 0.2.
    const double scale = std::pow(10.0, decimals);
    return roundHalfEven(v * scale) / scale;
}

long relativePosition()
{
    const long p = Estado_Focuser.FocuserPosition;
    // Position 5200 with origin 5000 gives 200.
    return p == -1 ? 0 : p - Slider_Origen;
}

namespace {

// eF indexes kWidth and kTicks, whose five entries fix the range 0..4.
bool stepInRange() { return eF >= 0 && eF <= 4; }
// Ten to the power e as a whole number of positions: e 3 gives 1000.
long stepOf(int e) { return static_cast<long>(std::lround(std::pow(10.0, e))); }

QString number(double v) { return QString::number(v); }

void writeDiagnostic(QLabel* diag, const Slider& s, long c, double place, long step, long ticks)
{
    if (!diag)
        return;
    // Every position answer redraws the status: the text is made again only when a value in it changed.
    struct Shown {
        const QLabel* label;
        long min, max, value, c;
        double place;
        long step, ticks;
        bool operator==(const Shown&) const = default;
    };
    // The last values and text are static, shared by every call; the label is part of the key, so
    // a different label always gets its text written.
    static Shown last{};
    static QString lastText;
    const Shown now{diag, s.Min(), s.Max(), s.Value(), c, place, step, ticks};
    // The text is also written again when the label no longer holds what was last written there.
    if (now == last && diag->text() == lastText)
        return;
    last = now;
    const long inc = s.Max() - s.Min();
    // Movs is the window width in steps: Min -500, Max 500 and step 100 give Inc 1000 and Movs 10.
    lastText = QStringLiteral("(%1,%2) %3 c:%4 Rel:%5 Inc:%6 Movs:%7 Ticks:%8")
                   .arg(s.Min())
                   .arg(s.Max())
                   .arg(s.Value())
                   .arg(c)
                   .arg(number(place))
                   .arg(inc)
                   .arg(number(static_cast<double>(inc) / static_cast<double>(step)))
                   .arg(ticks);
    diag->setText(lastText);
}

double placeOf(const Slider& s)
{
    const double span = static_cast<double>(s.Max() - s.Min());
    if (span == 0)
        return 0.5;
    // Value 250 in 0..1000 gives 0.25, rounded half to even to 0.2.
    return roundTo((static_cast<double>(s.Value()) - s.Min()) / span, 1);
}

}  // namespace

bool UpdateSlider(Slider& s, QLabel* diag)
{
    if (!stepInRange())
        return false;
    const long step = stepOf(eF);
    const long c = relativePosition();
    // Because setValue clamps, Value differs from c exactly when the focuser lies outside the
    // window.
    s.setValue(c);
    // The window follows a focuser that has left it, two steps per update.
    if (c < s.Value()) {
        s.setMin(s.Min() - 2 * step);
        s.setMax(s.Max() - 2 * step);
    } else if (c > s.Value()) {
        s.setMax(s.Max() + 2 * step);
        s.setMin(s.Min() + 2 * step);
    }
    Slider_Relativo = static_cast<float>(placeOf(s));
    // Truncated toward zero to two decimals for the diagnostic only; Slider_Relativo keeps the
    // rounded place.
    const float shown = std::trunc(Slider_Relativo * 100.0f) / 100.0f;
    const long tick = s.TickFrequency();
    // Tick intervals across the window; zero without a tick frequency, so there is no division by
    // zero.
    const long ticks = tick == 0 ? 0 : static_cast<long>(roundHalfEven(static_cast<double>(s.Max() - s.Min()) / tick));
    writeDiagnostic(diag, s, c, static_cast<double>(shown), step, ticks);
    return true;
}

bool RescaleSlider(Slider& s, QLabel* diag, double pointer, bool snap)
{
    if (!stepInRange())
        return false;
    const long step = stepOf(eF);
    const long c = relativePosition();
    // For eF 2: 10 steps of 100, so 1000 positions with 20 intervals.
    const long width = kWidth[eF] * step;
    const int ticks = kTicks[eF];

    double place = placeOf(s);
    if (snap)
        place = roundTo(roundHalfEven(ticks * place) / ticks, 3);
    if (Estado_Focuser.FocuserPosition == -1)
        place = 0.5;
    // Places below 0.1 become 0.2 and places above 0.9 become 0.8; 0.1 and 0.9 themselves are
    // kept.
    if (place < 0.1)
        place = 0.2;
    else if (place > 0.9)
        place = 0.8;
    // An explicit pointer overrides snapping, the clamp and the centring of an unreported
    // position.
    if (pointer != -1)
        place = pointer;

    // Centre first, so that the final bounds never cross.
    if (c <= s.Value()) {
        // Each setter clamps Value; picking the side of c decides which bound to move first, so
        // Min never passes Max.
        s.setMin(c - width / 2);
        s.setMax(c + width / 2);
    } else {
        s.setMax(c + width / 2);
        s.setMin(c - width / 2);
    }
    // c 300, place 0.2, width 1000 give Min 100 and Max 1100.
    const long min = c - static_cast<long>(roundHalfEven(place * static_cast<double>(width)));
    s.setMin(min);
    s.setMax(min + width);
    s.setTickFrequency(static_cast<long>(roundHalfEven(static_cast<double>(width) / ticks)));
    // Lands on c, or one position from it when the rounding falls on a half.
    s.setSelStart(static_cast<long>(roundHalfEven(place * static_cast<double>(width) + static_cast<double>(min))));
    Slider_Relativo = static_cast<float>(place);
    writeDiagnostic(diag, s, c, place, step, ticks);
    return true;
}

}  // namespace slider

// --- the window's slider routines ---

void frmMain::SliderIniciaValor()
{
    Slider_Origen = Estado_Focuser.FocuserPosition;
    Slider_Origen_Pendiente = false;
}

void frmMain::RecentreSlider()
{
    // The new origin makes relativePosition read 0, and the window is rebuilt with the pointer in
    // the middle.
    Slider_Origen = Estado_Focuser.FocuserPosition;
    RescaleSlider(0.5, true);
}

void frmMain::UpdateSlider()
{
    if (!focusControl.Slider1)
        return;
    if (!slider::UpdateSlider(*focusControl.Slider1, focusControl.lblSlider))
        traceAdd(QStringLiteral("Slider: step exponent %1 outside 0..4").arg(eF));
}

void frmMain::RescaleSlider(double pointer, bool snap)
{
    if (!focusControl.Slider1)
        return;
    if (!slider::RescaleSlider(*focusControl.Slider1, focusControl.lblSlider, pointer, snap))
        traceAdd(QStringLiteral("Slider: step exponent %1 outside 0..4").arg(eF));
}

void frmMain::SetStepCaptions()
{
    const QString step = Potencia_Diez(Exponente_Paso);
    const QString blank = eF == 4 ? QString() : QStringLiteral(" ");
    focusControl.cmdTeclaFocus[1]->setCaption(QStringLiteral("+") + blank + step);
    focusControl.cmdTeclaFocus[0]->setCaption(QStringLiteral("-") + blank + step);
    // The step changed, so the window is rebuilt to its new width, keeping the present place
    // snapped to a tick.
    RescaleSlider(-1, true);
}
