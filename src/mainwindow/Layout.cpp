// The window's controls, where they stand, the vertical layout, the look of the
// key frame and the keyboard tab order. Geometry is in twips.

#include "mainwindow/frmMain.h"

#include "setup/UsbTestPanel.h"
#include "shared/State.h"

#include <QPainter>

namespace {

// Window size in twips includes the border (60 on each side) and the title bar;
// Qt sizes the inside only.
constexpr int kBorderTwips = 120;
constexpr int kTitleAndBorderTwips = 510;

// Design sizes of the parts the layout places.
constexpr int kKeyFrameWidth = 2895, kKeyFrameHeight = 6495;
constexpr int kPositionWidth = 2540, kPositionHeight = 480;
constexpr int kFineWidth = 300, kFineHeight = 240;
constexpr int kButtonWidth = 855, kButtonHeight = 372;
constexpr int kMessageWidth = 2100, kMessageHeight = 555;
constexpr int kToggleWidth = 345, kToggleHeight = 435;
constexpr int kPanelWidth = 6495, kPanelHeight = 6495;
constexpr int kKeypadWidth = 3415, kKeypadHeight = 2895;
constexpr int kOffsetWidth = 3415, kOffsetHeight = 3405;
constexpr int kAuxWidth = 2895, kAuxHeight = 1575;

// The colour theme tells keys drawn on check boxes from push buttons by this property.
void setKind(QWidget* w, const char* kind) { w->setProperty("vbKind", QString::fromLatin1(kind)); }

KeyButton* newKey(QWidget* parent, const QString& name, const QString& caption, bool pushButton)
{
    auto* k = new KeyButton(parent, caption);
    k->setObjectName(name);
    k->setFont(vbFont(8.25, pushButton));
    k->setCaptionColor(pushButton ? 0x000000 : 0xCCCCCF);
    setKind(k, pushButton ? "CommandButton" : "CheckBox");
    if (pushButton)
        k->setClickOnEnter(true);
    return k;
}

CaptionFrame* newFrame(QWidget* parent, const QString& name, const QString& caption = QString())
{
    auto* f = new CaptionFrame(parent, caption);
    f->setObjectName(name);
    f->setFont(vbFont(8.25));
    return f;
}

VbLabel* newLabel(QWidget* parent, const QString& name, const QString& caption = QString())
{
    auto* l = new VbLabel(parent, caption);
    l->setObjectName(name);
    l->setFont(vbFont(8.25));
    return l;
}

VbTextBox* newTextBox(QWidget* parent, const QString& name)
{
    auto* t = new VbTextBox(parent);
    t->setObjectName(name);
    t->setFont(vbFont(8.25));
    t->setFrame(false);
    return t;
}

VbCheckBox* newCheck(QWidget* parent, const QString& name, const QString& caption)
{
    auto* c = new VbCheckBox(parent, caption);
    c->setObjectName(name);
    c->setFont(vbFont(8.25));
    return c;
}

Led* newLed(QWidget* parent, int index)
{
    auto* l = new Led(parent);
    l->setObjectName(controlName("shLed", index));
    return l;
}

QString name(const char* base, int index = -1) { return controlName(base, index); }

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
    placeTwips(a.fraAmpliado, 3225, 120, kPanelWidth, kPanelHeight);
    a.chkAutoMax = newCheck(a.fraAmpliado, name("chkAutoMax"), QStringLiteral("AutoMax OnAxis"));
    a.chkHighLoad = newCheck(a.fraAmpliado, name("chkHighLoad"), QStringLiteral("High Load"));
    a.chkRevers = newCheck(a.fraAmpliado, name("chkRevers"), QStringLiteral("Revers"));
    a.chkLight = newCheck(a.fraAmpliado, name("chkLight"), QStringLiteral("Led ON"));
    placeTwips(a.chkAutoMax, 240, 360, 1500, 300);
    placeTwips(a.chkHighLoad, 1500, 360, 1300, 300);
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
    x.lblStatusWheel = newLabel(x.fraTeclasAux, name("lblStatusWheel"));
    placeTwips(x.lblStatusWheel, 100, 1250, 600, 250);
    x.lblStatusFocuser = newLabel(x.fraTeclasAux, name("lblStatusFocuser"));
    placeTwips(x.lblStatusFocuser, 800, 1250, 600, 250);
    x.cmdInterrogaNumF = newKey(x.fraTeclasAux, name("cmdInterrogaNumF"), QStringLiteral("N F"), true);
    placeTwips(x.cmdInterrogaNumF, 1800, 1200, 600, 300);

    // The debug-list controls
    DebugListControls& d = debugList;
    d.lstResults = new VbListBox(this);
    d.lstResults->setObjectName(name("lstResults"));
    d.lstResults->setFont(vbFont(8.25));
    // One line each: adding, trimming and scrolling then cost the same at any length.
    d.lstResults->setUniformLines();
    placeTwips(d.lstResults, 100, 8400, 6495, 3000);
    for (int i = 0; i < 4; ++i) {
        d.lblTest[i] = newLabel(this, name("lblTest", i));
        placeTwips(d.lblTest[i], 100 + 700 * i, 11500, 650, 250);
    }
    for (int i = 0; i < 10; ++i) {
        // Left and right value of each position, over the ends of its key.
        d.lblMicroPas[i] = newLabel(t.fraTecla[i / 2], name("lblMicroPas", i));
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
}

// --- the vertical layout ---

void frmMain::Form_Vertical()
{
    Orienta = true;
    TeclasFrame& t = teclas;
    placeTwips(t.fraTeclas, 100, 120, kKeyFrameWidth, kKeyFrameHeight);
    for (int i = 0; i < 5; ++i) {
        placeTwips(t.fraTecla[i], 200, 3295 + 600 * i, kPositionWidth, kPositionHeight);
        for (KeyButton* k : {t.cmdTeclaLMas[i], t.cmdTeclaLMenos[i], t.cmdTeclaRMas[i], t.cmdTeclaRMenos[i]})
            k->show();
    }
    Form_TeclasPro();
    placeTwips(t.tbFondoError, 400, 2350, kMessageWidth, kMessageHeight);
    placeTwips(t.tbError, 400, 2350, kMessageWidth, kMessageHeight);
    placeTwips(t.cmdReset, 420, 1560, kButtonWidth, kButtonHeight);
    placeTwips(t.cmdAmpliar, 1665, 1560, kButtonWidth, kButtonHeight);
    placeTwips(t.imgLogo, 200, 720, 2595, 375);
    placeTwips(t.lblFilter, 150, 1080, 2595, 475);
    placeTwips(t.fraOrienta, kKeyFrameWidth - kToggleWidth - 50, 120, kToggleWidth, kToggleHeight);
    t.fraOrienta->setBorder(false);
    t.fraOrienta->show();

    const int panelLeft = kKeyFrameWidth + 330;
    placeTwips(ampliado.fraAmpliado, panelLeft, 120, kPanelWidth, kPanelHeight);
    // The keypad stands over the panel's Training Offset frame; the tabs at its top right.
    const int keypadLeft = panelLeft + 3000;
    const QRect keypad = focusControl.fraFocusControl->geometry();
    placeTwips(focusControl.fraFocusControl, keypadLeft, pixelsToTwips(keypad.top()), kKeypadWidth, kKeypadHeight);
    ampliado.fraFocusOffset->setBorder(false);
    focusControl.fraFocusControl->setBorder(false);
    placeTwips(aux.fraTeclasAux, 100, pixelsToTwips(aux.fraTeclasAux->y()), kAuxWidth, kAuxHeight);

    const int width = Setup ? kPanelWidth + kKeyFrameWidth + 680 : kKeyFrameWidth + 330;
    const int height = kKeyFrameHeight + 750;
    setFixedSize(twipsToPixels(width - kBorderTwips), twipsToPixels(height - kTitleAndBorderTwips));
    move(twipsToPixels(Posicion_Ventana[0]), twipsToPixels(Posicion_Ventana[1]));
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

// --- keyboard order ---

void frmMain::Form_TabOrder()
{
    QList<QWidget*> order{teclas.cmdReset, teclas.cmdAmpliar};
    for (KeyButton* k : teclas.cmdTecla)
        order << k;
    for (int i = 0; i < 5; ++i)
        order << teclas.cmdTeclaLMas[i] << teclas.cmdTeclaLMenos[i] << teclas.cmdTeclaRMas[i]
              << teclas.cmdTeclaRMenos[i];
    order << ampliado.cmdClose << ampliado.chkRevers << ampliado.chkLight << ampliado.cmdInterroga;
    for (VbTextBox* n : ampliado.tbNombre)
        order << n;
    for (int i = 0; i < 9; ++i)
        if (i != 6)
            order << focusControl.cmdTeclaFocus[i];
    order << focusControl.cboSpeed << tbFocus[0] << focusControl.cmdTeclaFocus[6];
    for (int i = 1; i <= 5; ++i)
        order << tbFocus[i];
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}
