#include "mainwindow/frmMain.h"

#include "app/SliderPainting.h"
#include "link/UsbLink.h"
#include "link/frmComunicaciones.h"
#include "mainwindow/Slider.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QCloseEvent>

frmMain::frmMain(QWidget* parent) : QWidget(parent), tmrLedError(this, 600), tmrLedFoc(this, 200)
{
    setObjectName(QStringLiteral("frmMain"));
    setFont(vbFont(8.25));
    Crea_Controles();
    Conecta_Pantalla();
    Conecta_Teclas();
    setDisplay(this);
    Form_Load();
}

frmMain::~frmMain()
{
    setDisplay(nullptr);
}

void frmMain::Form_Load()
{
    if (Saliendo)
        return;
    Form_TabOrder();
    // The focuser panel's lists and defaults, before the settings are read.
    Carga_Combos();
    SetFocuserDefaults();
    Pagina_Focus = 0;
    aux.fraTeclasAux->setVisible(DebugAux);
    // While Auto is on every key waits, dark, for the wheel to report a position.
    for (int i = 0; i < 5; ++i) {
        KeyButton* key = teclas.cmdTecla[i];
        key->setCaption(ampliado.tbNombre[i]->text().left(18));
        const bool on = !Auto && Posicion_Habilitada[static_cast<size_t>(i)];
        key->setEnabled(on);
        key->setBackColor(on ? 0x0000B8 : 0x000080);
    }
    Aplica_Habilitaciones();
    debugList.lstResults->setVisible(DebugList);
    for (VbLabel* l : debugList.lblTest)
        l->setVisible(DebugList);
    for (VbLabel* l : debugList.lblMicroPas)
        l->setVisible(DebugList || DebugMP);
    Form_Vertical();
    for (QWidget* w : {static_cast<QWidget*>(ampliado.fraAmpliado), static_cast<QWidget*>(ampliado.fraFocusOffset),
                       static_cast<QWidget*>(focusControl.fraFocusControl)})
        w->setVisible(Setup != 0);
    focusConfig.fraFocusConfig->setVisible(Setup != 0);
    Aplica_Tema();
    // Keys drawn on check boxes take the theme's colour; the redraw decides from here on.
    for (int i = 0; i < 5; ++i)
        teclas.cmdTecla[i]->setBackColor(!Auto && Posicion_Habilitada[static_cast<size_t>(i)] ? 0x0000B8 : 0x000080);
    teclas.tbError->raise();
    applySliderBackground(focusControl.Slider1);
    Slider_Origen_Pendiente = true;
    RefreshFocuserControls();
    InitMainWindowState();
    if (!Saliendo)
        Estado_Forms[1].Cargado = true;
}

void frmMain::InitMainWindowState()
{
    tmrLedError.setEnabled(false);
    tmrLedError.setInterval(600);
    Estado_Wheel.Posicion_Actual = 0;
    Estado_Wheel.Posicion_Destino = 1;
    Estado_Wheel.Num_Posiciones = 3;
    ActualizaLabel();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Every wait on the stack ends on Saliendo; the forms go once the stack has unwound.
    Saliendo = true;
    tmrLedError.setEnabled(false);
    tmrLedFoc.setEnabled(false);
    if (frmComunicaciones::loaded()) {
        frmComunicaciones& com = frmComunicaciones::instance();
        com.TimerWheel.setEnabled(false);
        com.TimerFocuser.setEnabled(false);
        com.tmrDelay.setEnabled(false);
        com.Desconectar_Device();
    }
    CloseHidDevice();
    event->accept();
}

// --- what the link sets directly ---

void frmMain::setCheck(Check box, int value)
{
    VbCheckBox* c = nullptr;
    switch (box) {
    case Check::chkLight: c = ampliado.chkLight; break;
    case Check::chkAutoMax: c = ampliado.chkAutoMax; break;
    case Check::chkHighLoad: c = ampliado.chkHighLoad; break;
    case Check::chkSCTMirrorLock: c = focusConfig.chkSCTMirrorLock; break;
    }
    // A box takes 0, 1 or 2; any other answer is left unshown.
    if (c && value >= 0 && value <= 2)
        c->setValue(value);
}

void frmMain::setCaption(Caption control, int index, const QString& text)
{
    switch (control) {
    case Caption::lblFocusTVer:
        if (index >= 0 && index < static_cast<int>(lblFocusTVer.size()))
            lblFocusTVer[static_cast<size_t>(index)]->setText(text);
        break;
    case Caption::lblMicroPas:
        if (index >= 0 && index < static_cast<int>(debugList.lblMicroPas.size()))
            debugList.lblMicroPas[static_cast<size_t>(index)]->setText(text);
        break;
    case Caption::tbFocus:
        if (index >= 0 && index < static_cast<int>(tbFocus.size()))
            tbFocus[static_cast<size_t>(index)]->setText(text);
        break;
    case Caption::tbFocusTConfig:
        if (index >= 0 && index < static_cast<int>(focusConfig.tbFocusTConfig.size()))
            focusConfig.tbFocusTConfig[static_cast<size_t>(index)]->setText(text);
        break;
    }
}

void frmMain::showDemoFilter()
{
    VbLabel* l = teclas.lblFilter;
    l->setText(QStringLiteral("*DEMO*"));
    l->setForeColor(0x00FFFF);
    l->setFont(vbFont(24, true));
    QRect r = l->geometry();
    r.setHeight(twipsToPixels(475));
    l->setGeometry(r);
    l->show();
}

// --- the trace list lstResults ---

void frmMain::traceAdd(const QString& line) { debugList.lstResults->addItem(line); }
void frmMain::traceScrollToEnd() { debugList.lstResults->scrollToBottom(); }
int frmMain::traceCount() const { return debugList.lstResults->count(); }

QString frmMain::traceLine(int index) const
{
    const QListWidgetItem* it = debugList.lstResults->item(index);
    return it ? it->text() : QString();
}

void frmMain::traceSetLine(int index, const QString& line)
{
    if (QListWidgetItem* it = debugList.lstResults->item(index))
        it->setText(line);
}

void frmMain::traceRemove(int index) { delete debugList.lstResults->takeItem(index); }
