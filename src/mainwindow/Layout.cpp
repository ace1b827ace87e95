// The window's controls, where they stand, the vertical layout, the look of the
// key frame and the keyboard tab order. Geometry is in twips.

#include "mainwindow/frmMain.h"
#include "app/WindowPlace.h"

#include "platform/NewControl.h"
#include "setup/UsbTestPanel.h"
#include "shared/State.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace {

// Window size in twips includes the border (60 on each side) and the title bar;
// Qt sizes the inside only.
constexpr int kBorderTwips = 120;

// Design sizes of the parts the layout places.
constexpr int kKeyFrameWidth = 2895, kKeyFrameHeight = 6495;
constexpr int kKeyFrameLeft = 100, kKeyFrameTop = 120;
constexpr int kPosition5Top = 3295 + 600 * 4;   // in the vertical layout
constexpr int kPositionWidth = 2540, kPositionHeight = 480;
constexpr int kFineWidth = 300, kFineHeight = 240;
constexpr int kButtonWidth = 855, kButtonHeight = 372;
constexpr int kMessageWidth = 2100, kMessageHeight = 555;
constexpr int kToggleWidth = 345, kToggleHeight = 435;
constexpr int kPanelWidth = 6495, kPanelHeight = 6495;
[[maybe_unused]] constexpr int kKeypadWidth = 3415, kKeypadHeight = 2895;
constexpr int kOffsetWidth = 3415, kOffsetHeight = 3405;
constexpr int kAuxWidth = 2895, kAuxHeight = 1575;
[[maybe_unused]] constexpr int kConfigWidth = 3415, kConfigHeight = 6285;
constexpr int kMenuWidth = 900, kMenuHeight = 800;
constexpr int kTabWidth = 900, kTabHeight = 305;
constexpr int kLogoWidth = 2595, kLogoHeight = 375;
// The focuser area inside the Setup panel: the Training Offset frame's left and the keypad's top.
constexpr int kFocusAreaLeft = 3000, kFocusAreaTop = 240;
constexpr int kDebugWidthSetup = 14820, kDebugWidth = 7800;
// The debug-list layout: the Setup panel starts where the narrow window ends.
constexpr int kDebugPanelLeft = 7800;

// The window's outer size in twips.
void setWindowTwips(QWidget* w, int width, int height)
{
    w->setFixedSize(twipsToPixels(width - kBorderTwips), twipsToPixels(height - kTitleAndBorderTwips));
}

int leftTwips(const QWidget* w) { return pixelsToTwips(w->x()); }
int topTwips(const QWidget* w) { return pixelsToTwips(w->y()); }
int widthTwips(const QWidget* w) { return pixelsToTwips(w->width()); }
int heightTwips(const QWidget* w) { return pixelsToTwips(w->height()); }
void moveTwips(QWidget* w, int left, int top)
{
    placeTwips(w, left, top, widthTwips(w), heightTwips(w));
}

// The colour theme tells keys drawn on check boxes from push buttons by this property.
void setKind(QWidget* w, const char* kind) { w->setProperty("vbKind", QString::fromLatin1(kind)); }

VbTextBox* newTextBox(QWidget* parent, const QString& name)
{
    auto* t = new VbTextBox(parent);
    t->setObjectName(name);
    t->setFont(vbFont(8.25));
    t->setFrame(false);
    return t;
}

Led* newLed(QWidget* parent, int index)
{
    auto* l = new Led(parent);
    l->setObjectName(controlName("shLed", index));
    return l;
}

QString name(const char* base, int index = -1) { return controlName(base, index); }

// An eyepiece key shows up to 18 characters of its name in the key's fixed width: a long
// name is drawn in a smaller font, regular and bold alike, instead of wrapping out of the
// key. The size the window asks for (10 points) stays the size of every name that fits.
class CaptionFit : public QObject {
public:
    explicit CaptionFit(KeyButton* key) : QObject(key), key_(key), asked_(key->font().pointSizeF()) {}

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (adjusting_)
            return false;
        if (e->type() == QEvent::FontChange) {
            if (key_->font().pointSizeF() != given_)
                asked_ = key_->font().pointSizeF();
            fit();
        } else if (e->type() == QEvent::Resize || (e->type() == QEvent::Paint && key_->text() != fitted_)) {
            fit();   // before the key paints itself, so it paints in the size that fits
        }
        return false;
    }

private:
    bool fits(double points) const
    {
        QFont f = key_->font();
        f.setPointSizeF(points);
        const int room = key_->width() - 6;
        f.setBold(false);
        const int regular = QFontMetrics(f).horizontalAdvance(key_->text());
        f.setBold(true);
        return std::max(regular, QFontMetrics(f).horizontalAdvance(key_->text())) <= room;
    }

    void fit()
    {
        fitted_ = key_->text();
        double points = asked_;
        while (points > 6 && !fits(points))
            points -= 0.25;
        given_ = points;
        if (key_->font().pointSizeF() == points)
            return;
        QFont f = key_->font();
        f.setPointSizeF(points);
        adjusting_ = true;
        key_->setFont(f);
        adjusting_ = false;
    }

    KeyButton* key_;
    double asked_;
    double given_ = -1;
    QString fitted_;
    bool adjusting_ = false;
};

// The debug-list layout's left column, top to bottom: the key frame, the diagnostic frame
// (with "-DEBUGAUX"), the answer box "Bytes Received", the test labels and the slider's
// line. The docked keypad lengthens the key frame, so what stands under it moves down with
// it; what would then fall below the design height stands under the trace list instead, at
// the window's bottom, and the list takes what is left. The window keeps its design height.
constexpr int kDebugHeight = 12300;
constexpr int kDesignAuxTop = 6700, kDesignBytesTop = 8400, kDesignTestTop = 10100;
constexpr int kColumnGap = 125, kSliderLineBelowTests = 300;
constexpr int kColumnLeft = 100, kTestPitch = 700;

void placeDebugColumn(frmMain& w, int auxTop)
{
    CaptionFrame* keys = w.teclas.fraTeclas;
    CaptionFrame* aux = w.aux.fraTeclasAux;
    int bottom = topTwips(keys) + heightTwips(keys);
    moveTwips(aux, leftTwips(aux), auxTop);
    if (!aux->isHidden())
        bottom = std::max(bottom, auxTop + heightTwips(aux));
    QWidget* bytes = w.usbTest->fraBytesReceived;
    VbLabel* sliderLine = w.focusControl.lblSlider;
    int left = kColumnLeft;
    int bytesTop = std::max(kDesignBytesTop, bottom + kColumnGap);
    int testTop = std::max(kDesignTestTop, bytesTop + heightTwips(bytes) + kColumnGap);
    const int inside = kDebugHeight - kTitleAndBorderTwips;
    if (testTop + kSliderLineBelowTests + heightTwips(sliderLine) + kKeyFrameTop > inside) {
        left = leftTwips(w.debugList.lstResults);
        testTop = inside - kKeyFrameTop - heightTwips(sliderLine) - kSliderLineBelowTests;
        bytesTop = testTop - kColumnGap - heightTwips(bytes);
    }
    moveTwips(bytes, left, bytesTop);
    for (int i = 0; i < 4; ++i)
        moveTwips(w.debugList.lblTest[i], left + kTestPitch * i, testTop);
    moveTwips(sliderLine, left, testTop + kSliderLineBelowTests);
    setWindowTwips(&w, widthTwips(&w) + kBorderTwips, kDebugHeight);
    w.usbTest->Form_Resize();
}

} // namespace

// --- the two message boxes and the layout toggle ---

MessageText::MessageText(QWidget* parent) : VbLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::ClickFocus);
}

void MessageText::setFontSize(double points)
{
    QFont f = font();
    f.setPointSizeF(points);
    setFont(f);
}

void MessageText::setBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void MessageText::focusInEvent(QFocusEvent* e)
{
    VbLabel::focusInEvent(e);
    if (gotFocus_)
        gotFocus_();
}

void OrientaToggle::paintEvent(QPaintEvent* e)
{
    CaptionFrame::paintEvent(e);
    QPainter p(this);
    p.setPen(vbColor(captionColor()));
    const int w = width(), h = height();
    // A lying rectangle over a standing one.
    p.drawRect(QRect(w / 6, h / 8, w * 2 / 3, h / 4));
    p.drawRect(QRect(w / 3, h / 2, w / 3, h * 3 / 8));
}

// --- creating the controls ---

void frmMain::Crea_Controles()
{
    // fraTeclas
    TeclasFrame& t = teclas;
    t.fraTeclas = newFrame(this, name("fraTeclas"), QStringLiteral("DUNAVELT CAM"));
    t.fraTeclas->setFont(vbFont(8.25, true));
    t.imgLogo = newLabel(t.fraTeclas, name("imgLogo"), QStringLiteral("DUNAVELT"));
    t.imgLogo->setFont(vbFont(18, true));
    t.imgLogo->setAlignment(Qt::AlignCenter);
    setKind(t.imgLogo, "Image");
    t.lblFilter = newLabel(t.fraTeclas, name("lblFilter"));
    t.lblFilter->setAlignment(Qt::AlignCenter);
    t.cmdReset = newKey(t.fraTeclas, name("cmdReset"), QStringLiteral("Reset"), true);
    t.cmdAmpliar = newKey(t.fraTeclas, name("cmdAmpliar"), QStringLiteral("Setup"), true);
    t.tbFondoError = new MessageText(t.fraTeclas);
    t.tbFondoError->setObjectName(name("tbFondoError"));
    t.tbFondoError->setFont(vbFont(10, true));
    t.tbFondoError->setText(QStringLiteral(" "));
    t.tbError = new MessageText(t.fraTeclas);
    t.tbError->setObjectName(name("tbError"));
    t.tbError->setFont(vbFont(9));   // regular: a bold warning needs three lines
    t.tbError->hide();
    t.fraOrienta = new OrientaToggle(t.fraTeclas);
    t.fraOrienta->setObjectName(name("fraOrienta"));
    for (int i = 0; i < 5; ++i) {
        CaptionFrame* f = newFrame(t.fraTeclas, name("fraTecla", i));
        f->setBorder(false);
        t.fraTecla[i] = f;
        t.cmdTecla[i] = newKey(f, name("cmdTecla", i), QString(), false);
        t.cmdTecla[i]->setFontSize(10);
        t.cmdTecla[i]->installEventFilter(new CaptionFit(t.cmdTecla[i]));
        t.cmdTeclaLMas[i] = newKey(f, name("cmdTeclaLMas", i), QStringLiteral("+"), false);
        t.cmdTeclaLMenos[i] = newKey(f, name("cmdTeclaLMenos", i), QStringLiteral("-"), false);
        t.cmdTeclaRMas[i] = newKey(f, name("cmdTeclaRMas", i), QStringLiteral("+"), false);
        t.cmdTeclaRMenos[i] = newKey(f, name("cmdTeclaRMenos", i), QStringLiteral("-"), false);
        placeTwips(t.cmdTeclaLMas[i], 0, 0, kFineWidth, kFineHeight);
        placeTwips(t.cmdTeclaLMenos[i], 0, kFineHeight, kFineWidth, kFineHeight);
        placeTwips(t.cmdTeclaRMas[i], 2220, 0, kFineWidth, kFineHeight);
        placeTwips(t.cmdTeclaRMenos[i], 2220, kFineHeight, kFineWidth, kFineHeight);
    }

    // fraAmpliado, with the Training Offset frame
    AmpliadoFrame& a = ampliado;
    a.fraAmpliado = newFrame(this, name("fraAmpliado"), QStringLiteral(" Setup "));
    // The debug-list layout keeps the panel right of the diagnostics, beyond its narrow width.
    placeTwips(a.fraAmpliado, DebugList ? kDebugPanelLeft : 3225, 120, kPanelWidth, kPanelHeight);
    a.chkAutoMax = newCheck(a.fraAmpliado, name("chkAutoMax"), QStringLiteral("AutoMax OnAxis"));
    a.chkHighLoad = newCheck(a.fraAmpliado, name("chkHighLoad"), QStringLiteral("High Load"));
    a.chkRevers = newCheck(a.fraAmpliado, name("chkRevers"), QStringLiteral("Revers"));
    a.chkLight = newCheck(a.fraAmpliado, name("chkLight"), QStringLiteral("Led ON"));
    a.chkRevers->setValue(1);   // checked in the window's design
    placeTwips(a.chkAutoMax, 240, 360, 1620, 300);
    placeTwips(a.chkHighLoad, 1900, 360, 1080, 300);
    a.lblName = newLabel(a.fraAmpliado, name("lblName"), QStringLiteral("Product Name"));
    placeTwips(a.lblName, 240, 1150, 2400, 250);
    for (int i = 0; i < 5; ++i) {
        a.tbNombre[i] = newTextBox(a.fraAmpliado, name("tbNombre", i));
        a.tbNombre[i]->setText(QStringLiteral("Eyepiece-") + QString::number(i + 1));
        placeTwips(a.tbNombre[i], 240, 1400 + 420 * i, 2400, 330);
    }
    a.cmdInterroga = newKey(a.fraAmpliado, name("cmdInterroga"), QStringLiteral("Query"), true);
    placeTwips(a.cmdInterroga, 240, 3700, kButtonWidth, kButtonHeight);
    a.cmdClose = newKey(a.fraAmpliado, name("cmdClose"), QStringLiteral("Close Setup"), true);
    placeTwips(a.cmdClose, 240, 6000, 1200, kButtonHeight);
    a.fraFocusOffset = newFrame(a.fraAmpliado, name("fraFocusOffset"), QStringLiteral("Training Offset"));
    placeTwips(a.fraFocusOffset, 3000, 3000, kOffsetWidth, kOffsetHeight);
    for (int i = 1; i <= 5; ++i) {
        tbFocus[i] = newTextBox(a.fraFocusOffset, name("tbFocus", i));
        placeTwips(tbFocus[i], 200, 400 + 500 * (i - 1), 1500, 330);
    }

    a.lblPort = newLabel(a.fraAmpliado, name("lblPort"), QStringLiteral("Port "));
    placeTwips(a.lblPort, 1200, 3780, 500, 250);
    a.cboCOM = new VbComboBox(a.fraAmpliado);
    a.cboCOM->setObjectName(name("cboCOM"));
    a.cboCOM->setFont(vbFont(8.25));
    placeTwips(a.cboCOM, 1700, 3720, 1100, 330);

    // fraFocusMenu, the page tabs at the top right of the focuser area
    FocusMenuFrame& m = focusMenu;
    m.fraFocusMenu = newFrame(this, name("fraFocusMenu"));
    m.fraFocusMenu->setBorder(false);
    placeTwips(m.fraFocusMenu, leftTwips(a.fraAmpliado) + kFocusAreaLeft + kOffsetWidth - kMenuWidth - 100, kFocusAreaTop + 110,
               kMenuWidth, kMenuHeight);
    m.cmdTab[0] = newKey(m.fraFocusMenu, name("cmdTab", 0), QStringLiteral("Control"), false);
    m.cmdTab[1] = newKey(m.fraFocusMenu, name("cmdTab", 1), QStringLiteral("Config"), false);
    placeTwips(m.cmdTab[0], 0, 0, kTabWidth, kTabHeight);
    placeTwips(m.cmdTab[1], 0, 285, kTabWidth, kTabHeight);

    // fraTeclasAux, the diagnostic frame
    TeclasAuxFrame& x = aux;
    x.fraTeclasAux = newFrame(this, name("fraTeclasAux"));
    placeTwips(x.fraTeclasAux, 100, 6700, kAuxWidth, kAuxHeight);
    for (int i = 0; i < 6; ++i) {
        shLed[i] = newLed(x.fraTeclasAux, i);
        placeTwips(shLed[i], 100 + 250 * i, 250, 200, 200);
    }
    x.tbIsMoving = newTextBox(x.fraTeclasAux, name("tbIsMoving"));
    placeTwips(x.tbIsMoving, 100, 550, 800, 300);
    x.tbConectado = newTextBox(x.fraTeclasAux, name("tbConectado"));
    placeTwips(x.tbConectado, 1000, 550, 900, 300);
    x.tbHID = newTextBox(x.fraTeclasAux, name("tbHID"));
    placeTwips(x.tbHID, 2000, 550, 700, 300);
    x.Label1 = newLabel(x.fraTeclasAux, name("Label1"));
    placeTwips(x.Label1, 100, 950, 2700, 250);
    // The bottom row: the two status numbers, then the keys "N F", "?", "x", "C" and "R".
    x.lblStatusWheel = newLabel(x.fraTeclasAux, name("lblStatusWheel"));
    placeTwips(x.lblStatusWheel, 100, 1250, 400, 250);
    x.lblStatusFocuser = newLabel(x.fraTeclasAux, name("lblStatusFocuser"));
    placeTwips(x.lblStatusFocuser, 550, 1250, 400, 250);
    x.cmdInterrogaNumF = newKey(x.fraTeclasAux, name("cmdInterrogaNumF"), QStringLiteral("N F"), true);
    placeTwips(x.cmdInterrogaNumF, 1000, 1200, 500, 300);
    x.Check1 = newCheck(x.fraTeclasAux, name("Check1"), QStringLiteral("Auto"));
    placeTwips(x.Check1, 1700, 220, 800, 250);

    // The debug-list controls
    DebugListControls& d = debugList;
    d.lstResults = new VbListBox(this);
    d.lstResults->setObjectName(name("lstResults"));
    // Courier New, 9 points; Liberation Mono has its metrics.
    QFont fixed;
    fixed.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Courier New")});
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    fixed.setPointSizeF(9);
    d.lstResults->setFont(fixed);
    d.lstResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One line each: adding, trimming and scrolling then cost the same at any length.
    d.lstResults->setUniformLines();
    // Under the test frames, right of the keys; its height follows the window (the test panel's resize).
    placeTwips(d.lstResults, 3150, 1800, 4500, 3000);
    for (int i = 0; i < 4; ++i) {
        d.lblTest[i] = newLabel(this, name("lblTest", i));
        placeTwips(d.lblTest[i], 100 + 700 * i, 10100, 650, 250);
    }
    for (int i = 0; i < 10; ++i) {
        // Left and right value of each position, over the ends of its key; a click goes to the key.
        d.lblMicroPas[i] = newLabel(t.fraTecla[i / 2], name("lblMicroPas", i));
        d.lblMicroPas[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        d.lblMicroPas[i]->setAutoFillBackground(false);   // the key's caption shows through
        placeTwips(d.lblMicroPas[i], i % 2 == 0 ? 360 : 1860, 0, 300, 200);
    }
    for (int i = 0; i < 2; ++i) {
        lblFocusTVer[i] = newLabel(this, name("lblFocusTVer", i));
        lblFocusTVer[i]->hide();
    }
    usbTest = new UsbTestPanel(this);

    // The focuser keypad, slider and configuration frames
    createFocuserFrames();
    Crea_Controles_Setup();
    Coloca_Teclas_Vertical();
}

// --- the window's place ---

void frmMain::Coloca_Ventana(int leftTwips, int topTwips)
{
    QPoint at(twipsToPixels(leftTwips), twipsToPixels(topTwips));
    // A place stored on a screen that is gone would hide the window; one on any screen stays.
    at = placeOnScreens(at, frameGeometry().size(), screenAreas());
    move(at);
    colocada_ = at;
    guardada_ = QPoint(leftTwips, topTwips);
}

QPoint frmMain::Posicion_Guardar() const
{
    // Until the user moves the window, the numbers it was placed by are kept.
    if (pos() == colocada_)
        return guardada_;
    return QPoint(pixelsToTwips(x()), pixelsToTwips(y()));
}

// --- the layouts ---

// The key frame and what it holds as the vertical layout places them; also the
// window's design, which the debug-list layout keeps.
void frmMain::Coloca_Teclas_Vertical()
{
    TeclasFrame& t = teclas;
    placeTwips(t.fraTeclas, kKeyFrameLeft, kKeyFrameTop, kKeyFrameWidth, kKeyFrameHeight);
    for (int i = 0; i < 5; ++i) {
        placeTwips(t.fraTecla[i], 200, 3295 + 600 * i, kPositionWidth, kPositionHeight);
        for (KeyButton* k : {t.cmdTeclaLMas[i], t.cmdTeclaLMenos[i], t.cmdTeclaRMas[i], t.cmdTeclaRMenos[i]})
            k->show();
    }
    placeTwips(t.tbFondoError, 400, 2350, kMessageWidth, kMessageHeight);
    placeTwips(t.tbError, 400, 2350, kMessageWidth, kMessageHeight);
    placeTwips(t.cmdReset, 420, 1560, kButtonWidth, kButtonHeight);
    placeTwips(t.cmdAmpliar, 1665, 1560, kButtonWidth, kButtonHeight);
    placeTwips(t.imgLogo, 200, 720, kLogoWidth, kLogoHeight);
    placeTwips(t.lblFilter, 150, 1080, kLogoWidth, 475);
    placeTwips(t.fraOrienta, kKeyFrameWidth - kToggleWidth - 50, 120, kToggleWidth, kToggleHeight);
    t.fraOrienta->setBorder(false);
    t.fraOrienta->show();
}

void frmMain::Form_Vertical()
{
    Orienta = true;
    TeclasFrame& t = teclas;
    Coloca_Teclas_Vertical();
    Form_TeclasPro();

    const int panelLeft = kKeyFrameWidth + 330;
    placeTwips(ampliado.fraAmpliado, panelLeft, topTwips(t.fraTeclas), kPanelWidth, kPanelHeight);
    CaptionFrame* keypad = focusControl.fraFocusControl;
    moveTwips(keypad, panelLeft + kFocusAreaLeft, topTwips(keypad));
    if (QWidget* config = control<QWidget>("fraFocusConfig"))
        moveTwips(config, panelLeft + kFocusAreaLeft, topTwips(config));
    moveTwips(focusMenu.fraFocusMenu, leftTwips(keypad) + kOffsetWidth - kMenuWidth - 100, topTwips(keypad) + 110);
    // The keypad and the tabs stand outside the narrow window while the panel is closed: hidden,
    // so the keyboard cannot reach keys nobody sees (mini control shows the keypad under the keys).
    keypad->setVisible(Setup != 0);
    focusMenu.fraFocusMenu->setVisible(Setup != 0);
    ampliado.fraFocusOffset->setBorder(false);
    keypad->setBorder(false);
    if (auto* config = control<CaptionFrame>("fraFocusConfig"))
        config->setBorder(false);
    moveTwips(aux.fraTeclasAux, 100, topTwips(aux.fraTeclasAux));

    const int width = Setup ? kPanelWidth + kKeyFrameWidth + 680 : kKeyFrameWidth + 330;
    setWindowTwips(this, width, kKeyFrameHeight + 750);
    Coloca_Ventana(Posicion_Ventana[0], Posicion_Ventana[1]);
    Form_MiniControl();
}

void frmMain::Form_Horizontal()
{
    Orienta = false;
    TeclasFrame& t = teclas;
    const int W = kPositionWidth;
    const int keyFrameWidth = (W + 600) * 3 + kButtonWidth + 150 + 1150;
    placeTwips(t.fraTeclas, 100, 120, keyFrameWidth, 1775);
    const int lefts[5] = {3080, 3080, 3080 + W + 150, 3080 + W + 150, 3080 + 2 * W + 300};
    const int tops[5] = {360, 1040, 360, 1040, 360};
    for (int i = 0; i < 5; ++i)
        placeTwips(t.fraTecla[i], lefts[i], tops[i], kPositionWidth, kPositionHeight);
    placeTwips(t.cmdReset, 350, 1040, kButtonWidth, kButtonHeight);
    placeTwips(t.cmdAmpliar, 1665, 1040, kButtonWidth, kButtonHeight);
    placeTwips(t.imgLogo, 200, 360, kLogoWidth, kLogoHeight);
    placeTwips(t.lblFilter, 150, 700, kLogoWidth, 475);
    Form_TeclasPro();
    const int boxLeft = (W + 150) * 2 + 3080 + W / 2 - kMessageWidth / 2;
    placeTwips(t.tbFondoError, boxLeft, 980, kMessageWidth, kMessageHeight);
    placeTwips(t.tbError, boxLeft, 980, kMessageWidth, kMessageHeight);
    placeTwips(t.fraOrienta, keyFrameWidth - kToggleWidth - 50, 120, kToggleWidth, kToggleHeight);
    t.fraOrienta->setBorder(false);
    t.fraOrienta->show();
    moveTwips(ampliado.fraAmpliado, keyFrameWidth + 400, topTwips(ampliado.fraAmpliado));
    moveTwips(aux.fraTeclasAux, 100, topTwips(aux.fraTeclasAux));
    focusMenu.fraFocusMenu->hide();

    const int width = Setup ? kPanelWidth + keyFrameWidth + 400 : keyFrameWidth + 330;
    setWindowTwips(this, width, 1775 + 720);
    Coloca_Ventana(Posicion_Ventana[2], Posicion_Ventana[3]);
    focusControl.fraFocusControl->hide();
}

void frmMain::Form_MiniControl()
{
    const VbCheckBox* mini = control<VbCheckBox>("chkMiniControl");
    if ((mini ? mini->value() : miniControl) != 1 || Setup)
        return;
    TeclasFrame& t = teclas;
    CaptionFrame* keypad = focusControl.fraFocusControl;
    keypad->show();
    // Only the vertical layout docks the keypad: its places are the layout's own numbers.
    const int top = kKeyFrameTop + kPosition5Top + 600;
    placeTwips(keypad, kKeyFrameLeft + 220, top, kPositionWidth, kKeypadHeight);
    const int keyFrameHeight = top + kKeypadHeight - 100 + 120;
    placeTwips(t.fraTeclas, kKeyFrameLeft, kKeyFrameTop, kKeyFrameWidth, keyFrameHeight);
    keypad->raise();
    const int width = kKeyFrameWidth + 330;
    if (!Modo_DebugList) {
        aux.fraTeclasAux->hide();
        setWindowTwips(this, width, keyFrameHeight + 750);
    } else {
        // The answer box and the test labels under the keypad stay in sight below it.
        placeDebugColumn(*this, DebugAux ? top + kKeypadHeight + 100 : topTwips(aux.fraTeclasAux));
    }
}

// The focuser area as the load leaves it: keypad and configuration frames at its place,
// the tabs at its top right, the keypad and offsets in front.
void frmMain::Coloca_Focus_Inicio()
{
    CaptionFrame* keypad = focusControl.fraFocusControl;
    const int left = leftTwips(ampliado.fraAmpliado) + leftTwips(ampliado.fraFocusOffset);
    moveTwips(keypad, left, kFocusAreaTop);
    QWidget* config = control<QWidget>("fraFocusConfig");
    if (config)
        moveTwips(config, left, kFocusAreaTop);
    moveTwips(focusMenu.fraFocusMenu, left + widthTwips(ampliado.fraFocusOffset) - kMenuWidth - 100,
              kFocusAreaTop + 110);
    keypad->raise();
    ampliado.fraFocusOffset->raise();
    focusMenu.fraFocusMenu->raise();
    teclas.tbError->raise();
    if (config)
        config->lower();
}

// --- layout toggle, Setup and the page tabs ---

void frmMain::Conecta_Layout()
{
    teclas.fraOrienta->onClick([this] { fraOrienta_Click(); });
    teclas.cmdAmpliar->onClick([this] { cmdAmpliar_Click(); });
    ampliado.cmdClose->onClick([this] { cmdAmpliar_Click(); });
    for (int i = 0; i < 2; ++i)
        focusMenu.cmdTab[i]->onClick([this, i] { cmdTab_Click(i); });
}

void frmMain::fraOrienta_Click()
{
    if (Modo_DebugList) {
        Setup = false;
        Orienta = true;
    } else {
        if (Setup)
            cmdAmpliar_Click();
        const QPoint at = Posicion_Guardar();
        const size_t slot = Orienta ? 0 : 2;
        Posicion_Ventana[slot] = at.x();
        Posicion_Ventana[slot + 1] = at.y();
        if (Orienta)
            Form_Horizontal();
        else
            Form_Vertical();
    }
    if (QWidget* info = control<QWidget>("fraFocusInfo"))
        info->hide();
}

void frmMain::cmdAmpliar_Click()
{
    if (!Orienta) {
        const QPoint at = Posicion_Guardar();
        Posicion_Ventana[2] = at.x();
        Posicion_Ventana[3] = at.y();
        Form_Vertical();
    }
    Setup = Setup ? 0 : 1;
    const int keyFrameWidth = widthTwips(teclas.fraTeclas);
    const int width = Modo_DebugList ? (Setup ? kDebugWidthSetup : kDebugWidth)
                                     : (Setup ? kPanelWidth + keyFrameWidth + 680 : keyFrameWidth + 330);
    // The debug-list layout keeps its design height, which holds the trace list.
    const int height = Modo_DebugList ? heightTwips(this) + kTitleAndBorderTwips : kKeyFrameHeight + 750;
    const QPoint at = pos();
    QWidget* config = control<QWidget>("fraFocusConfig");
    QList<QWidget*> frames{ampliado.fraAmpliado, ampliado.fraFocusOffset, focusControl.fraFocusControl,
                           focusMenu.fraFocusMenu};
    if (config)
        frames << config;
    TeclasFrame& t = teclas;
    if (Setup) {
        for (QWidget* f : frames)
            f->show();
        CaptionFrame* keypad = focusControl.fraFocusControl;
        moveTwips(keypad, leftTwips(ampliado.fraAmpliado) + kFocusAreaLeft, kFocusAreaTop);
        if (config)
            moveTwips(config, leftTwips(keypad), topTwips(keypad));
        moveTwips(focusMenu.fraFocusMenu, leftTwips(keypad) + kOffsetWidth - kMenuWidth - 100, topTwips(keypad) + 110);
        placeTwips(t.fraTeclas, leftTwips(t.fraTeclas), topTwips(t.fraTeclas), keyFrameWidth, kKeyFrameHeight);
        setWindowTwips(this, width, height);
        // The keypad has left the key frame: the debug-list column takes its design places again.
        if (Modo_DebugList)
            placeDebugColumn(*this, kDesignAuxTop);
        if (VbCheckBox* info = control<VbCheckBox>("chkInfo"); info && info->value() == 1)
            info->setValue(0);
        setTabFocus(0, true);
    } else {
        for (QWidget* f : frames)
            f->hide();
        placeTwips(t.fraTeclas, leftTwips(t.fraTeclas), topTwips(t.fraTeclas), keyFrameWidth, kKeyFrameHeight);
        setWindowTwips(this, width, height);
        Form_MiniControl();
    }
    move(at);
}

void frmMain::cmdTab_Click(int Index)
{
    if (Index < 0 || Index > 1)
        return;
    KeyButton* first = focusMenu.cmdTab[0];
    first->hide();
    focusMenu.cmdTab[1]->move(first->pos());
    const int page = Index == 1 ? (Pagina_Focus == 0 ? 1 : 0) : Pagina_Focus;
    setTabFocus(page, true);
}

void frmMain::setTabFocus(int page, bool swap)
{
    std::array<KeyButton*, 2>& tab = focusMenu.cmdTab;
    for (KeyButton* k : tab) {
        k->setBold(false);
        k->setBackColor(0x000080);
        k->setCaptionColor(0x000000);
    }
    tab[0]->setCaption(QStringLiteral("Control"));
    tab[1]->setCaption(QStringLiteral("Config"));
    QWidget* config = control<QWidget>("fraFocusConfig");
    if (page == 0) {
        (swap ? tab[1] : tab[0])->setBackColor(0x0000B8);
        for (KeyButton* k : tab)
            k->setCaptionColor(0xF4F4F9);
        focusControl.fraFocusControl->raise();
        ampliado.fraFocusOffset->raise();
        if (config)
            config->lower();
        Pagina_Focus = 0;
    } else {
        if (swap) {
            tab[0]->setCaption(QStringLiteral("Config"));
            tab[1]->setCaption(QStringLiteral("Control"));
        }
        tab[1]->setBackColor(0x0000B8);
        for (KeyButton* k : tab)
            k->setCaptionColor(0xF4F4F9);
        if (Setup)
            focusControl.fraFocusControl->lower();
        ampliado.fraFocusOffset->lower();
        if (config)
            config->raise();
        Pagina_Focus = 1;
    }
    focusMenu.fraFocusMenu->raise();
    if (QWidget* info = control<QWidget>("fraFocusInfo"))
        info->hide();
    Coloca_Spot_Info();
}

// --- the one-time option step of the start ---

void frmMain::Envia_Opciones_Inicio()
{
    if (Modo_Pro_Aplicado)
        return;
    Estado_Wheel.Estado_AutoMax = 2;
    chkAutoMax_Click();
    Estado_Wheel.Estado_HighLoad = 2;
    chkHighLoad_Click();
    Modo_Pro_Aplicado = true;
}

// --- the look of the key frame ---

void frmMain::Form_TeclasPro()
{
    setWindowTitle(QStringLiteral("DUNAVELT REMOTE CONTROL") + QStringLiteral(" v") + Version_Programa +
                   QStringLiteral(" PRO"));
    ampliado.lblName->setText(QStringLiteral("Product Name"));
    teclas.fraTeclas->setCaption(QStringLiteral("DUNAVELT CAM"));
    for (int i = 0; i < 5; ++i) {
        for (KeyButton* k : {teclas.cmdTeclaLMas[i], teclas.cmdTeclaLMenos[i], teclas.cmdTeclaRMas[i],
                             teclas.cmdTeclaRMenos[i]}) {
            k->show();
            k->setFontSize(10);
        }
        placeTwips(teclas.cmdTecla[i], 360, 60, 1800, 375);
    }
    placeTwips(ampliado.chkRevers, 240, 760, 1100, 300);
    placeTwips(ampliado.chkLight, 1500, 760, 1100, 300);
    ampliado.chkAutoMax->show();
    ampliado.chkHighLoad->show();
}
