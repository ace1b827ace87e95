// The solid background of one window. Its own painting goes into an image first;
// every pixel of exactly the button-face colour takes the solid colour, the rest
// stays as the window drew it, and the image is what shows.

#include "app/SliderPainting.h"

#include "platform/Controls.h"
#include "shared/Colours.h"
#include "shared/State.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QVariant>
#include <QWidget>

namespace {


class SolidBackground : public QGraphicsEffect {
public:
    explicit SolidBackground(QWidget* w) : window_(w) {}

protected:
    void draw(QPainter* painter) override
    {
        QPoint offset;
        const QPixmap own = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        QImage image = own.toImage().convertToFormat(QImage::Format_RGB32);
        // A window without the property paints black where the button face was.
        const QRgb solid = vbColor(window_->property("MySolidColor").toInt()).rgb();
        const QRgb face = vbColor(kButtonFace).rgb() & 0x00FFFFFFu;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((line[x] & 0x00FFFFFFu) == face)
                    line[x] = solid;
        }
        image.setDevicePixelRatio(own.devicePixelRatio());
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }

private:
    QWidget* window_;
};

}  // namespace

void Pon_Estilo(QWidget* w)
{
    if (w)
        w->setProperty("MyStyle", 0);
}

void Pon_ColorSolido(QWidget* w, int colour)
{
    if (!w)
        return;
    const int stored = static_cast<unsigned>(colour) & 0x80000000u ? vbColorFromQColor(vbColor(colour)) : colour;
    w->setProperty("MySolidColor", stored);
}

bool Engancha_Ventana(QWidget* w)
{
    if (!w)
        return false;
    if (w->property("Hooked").toInt() != 0)
        return true;
    w->setProperty("Hooked", -1);
    w->setGraphicsEffect(new SolidBackground(w));
    return true;
}

void applySliderBackground(QWidget* slider)
{
    if (!slider || DebugList || DebugSClas)
        return;
    slider->resize(twipsToPixels(2100), twipsToPixels(330));
    Pon_Estilo(slider);
    Pon_ColorSolido(slider, 184);
    Engancha_Ventana(slider);
    slider->update();
}
