#include "mainwindow/frmMain.h"

#include "app/SliderPainting.h"
#include "app/SettingsFile.h"
#include "app/SignalClose.h"
#include "app/frmMensaje.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/UsbLink.h"
#include "link/frmComunicaciones.h"
#include "mainwindow/Slider.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "setup/E2Prom.h"
#include "setup/UsbTestPanel.h"
#include "shared/TextRoutines.h"
#include "shared/Waits.h"

#include <QCloseEvent>
#include <cstdio>

frmMain::frmMain(QWidget* parent) : QWidget(parent), tmrLedError(this, 600), tmrLedFoc(this, 200)
{
    setObjectName(QStringLiteral("frmMain"));
    setFont(vbFont(8.25));
    Crea_Controles();
    Conecta_Pantalla();
    Conecta_Teclas();
    Conecta_Opciones();
    Conecta_Layout();
    setDisplay(this);
    Form_Load();
}

frmMain::~frmMain()
{
    setDisplay(nullptr);
}

namespace {

// The settings folder after "Ruta:", in pieces of a trace line's width.
void trazaRuta(frmMain& w, const QString& folder)
{
    constexpr int kPiece = 37;
    if (folder.size() < 38) {
        w.traceAdd(QStringLiteral("Ruta:") + folder);
        return;
    }
    w.traceAdd(QStringLiteral("Ruta:") + folder.left(kPiece));
    w.traceAdd(QStringLiteral(" ") + folder.mid(kPiece, kPiece));
    w.traceAdd(QStringLiteral(" ") + folder.mid(2 * kPiece));
}

} // namespace

// The start sequence, in the window's order of steps.
void frmMain::Form_Load()
{
    // 1
    if (Saliendo)
        return;
    // 2
    Carga_Combos();
    Form_TabOrder();
    // 3
    Coloca_Focus_Inicio();
    // 4
    Pagina_Focus = 0;
    if (DebugList)
        show();
    // 5: the window's icon comes with the desktop entry.
    // 6
    SetFocuserDefaults();
    Cargar_Configuracion(*this);
    // 7
    trazaRuta(*this, Ruta_INI);
    // 8
    aux.fraTeclasAux->setVisible(DebugAux);
    // 9
    Aplica_Habilitaciones();
    // 10: while Auto is on every key waits, dark, for the wheel to report a position.
    for (int i = 0; i < 5; ++i) {
        KeyButton* key = teclas.cmdTecla[i];
        key->setCaption(ampliado.tbNombre[i]->text().left(18));
        const bool on = !Auto && Posicion_Habilitada[static_cast<size_t>(i)];
        key->setEnabled(on);
        key->setBackColor(on ? 0x0000B8 : 0x000080);
    }
    // 11
    Modo_DebugList = DebugList;
    HidTestReport_Activo = false;
    if (Modo_DebugList)
        Orienta = true;
    // 12
    if (auto* enable = control<CaptionFrame>("fraEnable"))
        enable->setBorder(false);
    // 13
    if (Modo_DebugList) {
        // Tall enough for the trace list and the test labels under the keys.
        setFixedSize(twipsToPixels((Setup ? 14820 : 7800) - 120), twipsToPixels(12300 - 510));
        Form_TeclasPro();
    } else {
        for (QWidget* w : {control<QWidget>("fraBytesReceived"), control<QWidget>("fraBytesToSend"),
                           control<QWidget>("fraSendAndReceive")})
            if (w)
                w->hide();
        debugList.lstResults->hide();
        for (VbLabel* l : debugList.lblTest)
            l->hide();
        for (VbLabel* l : debugList.lblMicroPas)
            l->setVisible(DebugMP);
        if (Orienta)
            Form_Vertical();
        else
            Form_Horizontal();
        ampliado.fraAmpliado->setVisible(Setup != 0);
        ampliado.fraFocusOffset->setVisible(Setup != 0);
        // The focuser area stands where the vertical layout puts the panel: in the horizontal
        // one its tabs and configuration frame would lie over the eyepiece keys.
        QList<QWidget*> focuser{focusMenu.fraFocusMenu};
        if (QWidget* config = control<QWidget>("fraFocusConfig"))
            focuser << config;
        for (QWidget* w : focuser)
            w->setVisible(Setup != 0 && Orienta);
    }
    // 14
    aux.Check1->setValue(Auto ? 1 : 0);
    // 15
    Aplica_Tema();
    // Keys drawn on check boxes take the theme's colour; the redraw decides from here on.
    for (int i = 0; i < 5; ++i)
        teclas.cmdTecla[i]->setBackColor(!Auto && Posicion_Habilitada[static_cast<size_t>(i)] ? 0x0000B8 : 0x000080);
    // 16
    focusMenu.cmdTab[0]->press();
    teclas.fraTeclas->setCaptionColor(0xCCCCCF);
    // 17
    if (!Modo_DebugList && !DebugSClas)
        Instala_Pintura_Slider();
    // 18
    Solicita_Lectura_Completa();
    Slider_Origen_Pendiente = true;
    Estado_Focuser.FocuserSinRespuesta = true;
    Estado_Focuser.FocuserPosition = -1;
    // 19
    InitMainWindowState();
    if (Saliendo)
        return;
    // 20
    const int led = Estado_Wheel.Estado_Led;
    if (led == 0 || led == 1)
        ampliado.chkLight->setValue(led);
    FocuserSettings.Estado_Led_Focuser = ampliado.chkLight->value();
    // 21
    usbTest->setTraceColumns(Puerto_COM == 0 ? 1 : 2);
    // 22
    Envia_Opciones_Inicio();
    if (Saliendo)
        return;
    // 23
    EstadoWheel& w = Estado_Wheel;
    if (Auto) {
        cmdInterroga_Click();
        if (Saliendo)
            return;
        w.Estado_Led = 255;
        if (w.StatusWheel != 5)
            chkLight_Click();
        if (Saliendo)
            return;
        if (Modo_Pro_Aplicado && w.Estado_AutoMax == 0) {
            w.Estado_AutoMax = 255;
            if (w.StatusWheel != 5)
                chkAutoMax_Click();
        }
    }
    // 24
    if (w.StatusWheel != 5 && !Error_Comunicacion) {
        frmComunicaciones::instance().TimerFocuser.setEnabled(true);
        TimerFocuser_Activo = true;
    }
    // 25
    if (Saliendo)
        return;
    Estado_Forms[1].Cargado = true;
}

void frmMain::InitMainWindowState()
{
    RefreshStartupControls();
    if (Saliendo)
        return;
    usbTest->tmrContinuousDataCollect.setEnabled(false);
    usbTest->tmrContinuousDataCollect.setInterval(300);
    tmrLedError.setEnabled(false);
    tmrLedError.setInterval(600);
    Estado_Wheel.Posicion_Actual = 0;
    Estado_Wheel.Posicion_Destino = 1;
    Estado_Wheel.Num_Posiciones = 3;
    ActualizaLabel();
}

void frmMain::RefreshStartupControls()
{
    // The test panel's byte lists.
    for (VbComboBox* list : usbTest->cboByte) {
        list->clear();
        for (int b = 0; b < 256; ++b)
            list->addItem(QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper());
        list->setListIndex(0);
    }
    usbTest->chkAutoincrement->setValue(0);
    Selecciona_Puerto();
    if (Saliendo)
        return;
    // 3, 4, 6, 7: the stored focuser settings, each through its control's handler.
    RefreshFocuserControls();
    if (auto* enfoque = control<VbComboBox>("cboEnfoque"))
        enfoque->setListIndex(static_cast<int>(Enfoque));
    // 5
    for (size_t i = 1; i <= 5; ++i)
        tbFocus[i]->setText(FocusOffset[i]);
}

// --- closing ---

void frmMain::Form_QueryUnload()
{
    const bool first = !cerrado_;
    FocuserLine::beforeSave();   // no focuser value that is not proven the device's is kept
    Guardar_Configuracion(*this);
    if (first)
        Marca_Guardado(Error_Guardado.isEmpty());
    tmrLedError.setEnabled(false);
    tmrLedFoc.setEnabled(false);
    usbTest->tmrContinuousDataCollect.setEnabled(false);
    tmrPausa().setEnabled(false);
    if (frmComunicaciones::loaded()) {
        frmComunicaciones& com = frmComunicaciones::instance();
        com.TimerWheel.setEnabled(false);
        com.TimerFocuser.setEnabled(false);
        com.tmrDelay.setEnabled(false);
    }
    // A maintenance sequence below on the stack ends as the device needs it to.
    const QString cutShort = Termina_E2P_Al_Cerrar();
    // Sets Saliendo, so every wait on the stack ends; lets the USB device go.
    CloseHidDevice();
    if (frmComunicaciones::loaded())
        frmComunicaciones::instance().Desconectar_Device();
    cerrado_ = true;
    // What failed is told once the device is let go: nothing runs behind the message.
    Avisa_Error_Guardado();
    if (!cutShort.isEmpty())
        Avisa_Secuencia_Cortada(cutShort);
}

void frmMain::Avisa_Secuencia_Cortada(const QString& text)
{
    Marca_Cierre_Fallido();
    traceAdd(QStringLiteral(">>ERR.E2P ") + text);
    std::fprintf(stderr, "DUNAVELT: %s\n", qPrintable(text));
    std::fflush(stderr);
    if (Cierre_Por_Senal || !isVisible())
        return;
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(text + kCrLf, 184, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}

bool frmMain::Cierre_Sin_Pantalla()
{
    if (cerrado_)
        return false;
    cerrado_ = true;
    // Nothing may wait on events now: what is not proven is not kept.
    FocuserLine::reset();
    Guardar_Configuracion(*this);
    Marca_Guardado(Error_Guardado.isEmpty());
    if (!Error_Guardado.isEmpty())
        std::fprintf(stderr, "DUNAVELT: the settings were not saved: %s\n", qPrintable(Error_Guardado));
    const QString cutShort = Termina_E2P_Al_Cerrar();
    CloseHidDevice();
    if (!cutShort.isEmpty()) {
        Marca_Cierre_Fallido();
        std::fprintf(stderr, "DUNAVELT: %s\n", qPrintable(cutShort));
    }
    std::fflush(stderr);
    return true;
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Closing is never refused; the forms go once the stack has unwound.
    Form_QueryUnload();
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
        if (index >= 0 && index < static_cast<int>(tbFocus.size())) {
            // A box the user is in keeps its text (and its selection): shown once the focus leaves.
            if (index > 0 && holdShowWhileFocused(tbFocus[static_cast<size_t>(index)]))
                break;
            tbFocus[static_cast<size_t>(index)]->setText(text);
        }
        break;
    case Caption::tbFocusTConfig:
        if (index >= 0 && index < static_cast<int>(focusConfig.tbFocusTConfig.size())) {
            // What the user is typing stays: leaving the box makes it the user's change.
            if (configBoxEdited(index) || holdShowWhileFocused(focusConfig.tbFocusTConfig[static_cast<size_t>(index)]))
                break;
            focusConfig.tbFocusTConfig[static_cast<size_t>(index)]->setText(text);
            // What the box holds now (clamped, perhaps) is the program's, not a user's change.
            static const char letters[8] = {'b', 's', 'S', 'U', 'u', 'p', 'i', 'j'};
            FocuserLine::programSet(letters[index], index == 5 ? '0' : '\0');
        }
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

namespace {
// The lines of one poll tick come within a few timer periods of each other.
constexpr int kTraceRedrawMs = 40;
// Whatever fills the list (noise on the wheel channel adds a line every 4 bytes, and wheel
// traffic never trims it) it holds at most this many lines: past it the oldest lines after
// the first go, as the other trims take them. Below it only those trims act.
constexpr int kListMaxLines = 1000;
constexpr int kListTrimLines = 200;
}

void frmMain::traceAdd(const QString& line)
{
    VbListBox* list = debugList.lstResults;
    list->gatherRedraws(kTraceRedrawMs);
    list->addItem(line);
    if (list->count() > kListMaxLines)
        list->model()->removeRows(1, kListTrimLines);
}

void frmMain::traceScrollToEnd()
{
    debugList.lstResults->gatherRedraws(kTraceRedrawMs);
    debugList.lstResults->scrollToEnd();
}
void frmMain::traceDrawNow() { debugList.lstResults->drawGathered(); }

int frmMain::traceCount() const { return debugList.lstResults->count(); }

QString frmMain::traceLine(int index) const
{
    const QListWidgetItem* it = debugList.lstResults->item(index);
    return it ? it->text() : QString();
}

void frmMain::traceSetLine(int index, const QString& line)
{
    if (QListWidgetItem* it = debugList.lstResults->item(index)) {
        debugList.lstResults->gatherRedraws(kTraceRedrawMs);
        it->setText(line);
    }
}

void frmMain::traceRemove(int index)
{
    debugList.lstResults->gatherRedraws(kTraceRedrawMs);
    delete debugList.lstResults->takeItem(index);
}

void frmMain::Instala_Pintura_Slider() { applySliderBackground(focusControl.Slider1); }
