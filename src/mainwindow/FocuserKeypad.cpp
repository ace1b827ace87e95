// The focuser keypad: jog keys, step size, the IN, OUT and STOP runs with their
// press and release order, and the diagnostic keys "?" and "x". The keys talk to
// the focuser themselves, with the poll timer off around each exchange.

#include "mainwindow/frmMain.h"
#include "mainwindow/Slider.h"

#include "app/frmMensaje.h"
#include "link/Focuser.h"
#include "link/frmComunicaciones.h"
#include "platform/NewControl.h"
#include "shared/Colours.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"

namespace {

constexpr int kPressedCaption = 0xF4F4F9;
constexpr int kUp = 0, kDown = 1, kIn = 2, kOut = 3, kLess = 4, kMore = 5, kStop = 7;

// Keypad key sizes and columns, twips.
constexpr int kKeyW = 720, kKeyH = 450;
constexpr int kCol[3] = {120, 900, 1680};

bool isRunKey(int i) { return i == kIn || i == kOut || i == kStop; }
bool isPressCode(int code) { return code == 13 || code == 32 || code == 0; }

// The poll timer is off during an exchange and back as it was afterwards.
class PollPause {
public:
    PollPause() : timer_(frmComunicaciones::instance().TimerFocuser), was_(timer_.enabled())
    {
        timer_.setEnabled(false);
    }
    ~PollPause() { restore(); }
    void restore()
    {
        // Closing switched the poll off for good.
        if (!restored_ && !Saliendo)
            timer_.setEnabled(was_);
        restored_ = true;
    }
    PollPause(const PollPause&) = delete;
    PollPause& operator=(const PollPause&) = delete;

private:
    VbTimer& timer_;
    bool was_;
    bool restored_ = false;
};

// A query that went out and was answered.
bool queryAnswered(SendResult r) { return r == SendResult::Written && Espera_Respuesta_Focuser(); }

void maxPositionInformation(const QString& line2)
{
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(QStringLiteral("   MaxPosition is less \r\n") + line2 + QStringLiteral("\r\n\r\nPlease, check the values"),
                    0x0000B8, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}

void pressedLook(KeyButton* k)
{
    k->setBackColor(kBright);
    k->setCaptionColor(kPressedCaption);
    k->setBold(true);
}

}  // namespace

// --- creating the focuser frames ---

void frmMain::createFocuserFrames()
{
    FocusControlFrame& k = focusControl;
    k.fraFocusControl = new CaptionFrame(this);
    k.fraFocusControl->setObjectName(QStringLiteral("fraFocusControl"));
    k.fraFocusControl->setFont(vbFont(8.25));
    placeTwips(k.fraFocusControl, 3225 + 3000, 240, 3415, 2895);

    static const char* const captions[9] = {"Up", "Down", "IN", "OUT", "-", "+", "T", "STOP", "OK"};
    for (int i = 0; i < 9; ++i) {
        QWidget* parent = (i == 6 || i == 8) ? static_cast<QWidget*>(ampliado.fraFocusOffset) : k.fraFocusControl;
        k.cmdTeclaFocus[i] = newKey(parent, controlName("cmdTeclaFocus", i), QString::fromLatin1(captions[i]), false);
    }
    // Three columns inside a position frame's width (2540), since mini control docks the
    // keypad at that width, and left of the page tab that stands at the top right corner.
    placeTwips(k.cmdTeclaFocus[kUp], kCol[0], 300, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kDown], kCol[2], 300, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kIn], kCol[0], 850, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kStop], kCol[1], 850, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kOut], kCol[2], 850, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kLess], kCol[0], 1400, kKeyW, kKeyH);
    placeTwips(k.cmdTeclaFocus[kMore], kCol[2], 1400, kKeyW, kKeyH);
    // "T" and "OK" on the Training Offset frame, clear of the info spot at its corner.
    placeTwips(k.cmdTeclaFocus[6], 1850, 2900, 600, 375);
    placeTwips(k.cmdTeclaFocus[8], 2500, 2900, 600, 375);

    tbFocus[0] = new VbTextBox(k.fraFocusControl);
    tbFocus[0]->setObjectName(controlName("tbFocus", 0));
    tbFocus[0]->setFont(vbFont(8.25));
    tbFocus[0]->setFrame(false);
    tbFocus[0]->setAlignment(Qt::AlignCenter);
    placeTwips(tbFocus[0], kCol[1], 360, kKeyW, 330);
    shLed[6] = new Led(k.fraFocusControl);
    shLed[6]->setObjectName(controlName("shLed", 6));
    placeTwips(shLed[6], kCol[1] + (kKeyW - 200) / 2, 1525, 200, 200);
    // The speed list is filled and set from the settings but never shown.
    k.cboSpeed = new VbComboBox(k.fraFocusControl);
    k.cboSpeed->setObjectName(QStringLiteral("cboSpeed"));
    placeTwips(k.cboSpeed, 1200, 2450, 1400, 330);
    k.cboSpeed->hide();
    k.cboSpeed->setEnabled(false);

    k.fraSlider = new CaptionFrame(k.fraFocusControl);
    k.fraSlider->setObjectName(QStringLiteral("fraSlider"));
    k.fraSlider->setBorder(false);
    placeTwips(k.fraSlider, kCol[0], 1950, kCol[2] + kKeyW - kCol[0], 450);
    k.Slider1 = new Slider(k.fraSlider);
    k.Slider1->setObjectName(QStringLiteral("Slider1"));
    placeTwips(k.Slider1, (kCol[2] + kKeyW - kCol[0] - 2100) / 2, 60, 2100, 330);
    k.fraSlider->onClick([this] { RecentreSlider(); });
    k.lblSlider = new VbLabel(this);
    k.lblSlider->setObjectName(QStringLiteral("lblSlider"));
    k.lblSlider->setFont(vbFont(8.25));
    // Under the diagnostic frames at the left of the debug-list layout, over three lines.
    k.lblSlider->setWordWrap(true);
    placeTwips(k.lblSlider, 100, 10400, 2895, 900);
    k.lblSlider->setVisible(DebugList);

    // "?" and "x" in the diagnostic frame's bottom row, beside "N F", before "C" and "R".
    aux.cmdFIsMoving = newKey(aux.fraTeclasAux, QStringLiteral("cmdFIsMoving"), QStringLiteral("?"), true);
    placeTwips(aux.cmdFIsMoving, 1560, 1200, 280, 300);
    aux.cmdFStopCom = newKey(aux.fraTeclasAux, QStringLiteral("cmdFStopCom"), QStringLiteral("x"), true);
    placeTwips(aux.cmdFStopCom, 1880, 1200, 280, 300);
    aux.cmdFIsMoving->onClick([this] { cmdFIsMoving_Click(); });
    aux.cmdFStopCom->onClick([this] { cmdFStopCom_Click(); });

    // The Click of "T" (6) and "OK" (8) belongs to the training.
    for (int i = 0; i < 9; ++i) {
        KeyButton* key = k.cmdTeclaFocus[i];
        if (i != 6 && i != 8)
            key->onClick([this, i] { cmdTeclaFocus_Click(i); });
        key->onKeyDown([this, i](int code, int) { cmdTeclaFocus_KeyDown(i, code); });
        key->onKeyUp([this, i](int code, int) { cmdTeclaFocus_KeyUp(i, code); });
        key->onMouseDown([this, i](int, int, int, int) { cmdTeclaFocus_KeyDown(i, 0); });
        key->onMouseUp([this, i](int, int, int, int) { cmdTeclaFocus_KeyUp(i, 0); });
    }

    createFocusConfigFrame();
}

// --- handlers ---

void frmMain::cmdTeclaFocus_Click(int Index)
{
    if (Index == kUp || Index == kDown) {
        focuserJog(Index);
    } else if (Index == kLess || Index == kMore) {
        if (Estado_Focuser.FocuserIsMoving)
            return;
        Exponente_Paso = Index == kLess ? std::max(0, Exponente_Paso - 1) : std::min(4, Exponente_Paso + 1);
        eF = Exponente_Paso;
        SetStepCaptions();
    }
}

void frmMain::focuserJog(int Index)
{
    Bloqueo_InOut = true;
    if (eF != Exponente_Paso) {
        eF = Exponente_Paso;
        SetStepCaptions();
    }
    PollPause poll;
    Pausa(50);
    if (Saliendo)
        return;
    Espera_Respuesta_Focuser();
    if (queryAnswered(Enviar_Get_NewPosition())) {
        int direction = Index == kUp ? 1 : 2;
        Enviar_Set_NewPosition(direction);
        Pausa(1);
    }
    if (Saliendo)
        return;
    if (queryAnswered(Enviar_Get_IsMoving())) {
        ActualizaLabel();
        for (int i : {kUp, kDown}) {
            focusControl.cmdTeclaFocus[i]->setBackColor(kRed);
            focusControl.cmdTeclaFocus[i]->setBold(false);
        }
        focusControl.cmdTeclaFocus[Index]->setBackColor(kBright);
        focusControl.cmdTeclaFocus[Index]->setBold(true);
    }
    poll.restore();
    if (Saliendo)
        return;
    if (FocuserSettings.MaxPosition < Estado_Focuser.FocuserNewPosition)
        maxPositionInformation(QStringLiteral("   than New Position."));
}

void frmMain::cmdTeclaFocus_KeyDown(int Index, int KeyCode)
{
    if (!isRunKey(Index) || !isPressCode(KeyCode))
        return;
    releaseAlreadyRun_[Index] = false;
    if (Index == kOut && Estado_Focuser.FocuserPosition >= FocuserSettings.MaxPosition) {
        // The message window takes the key's release; run it when none came.
        releaseSeen_[Index] = false;
        maxPositionInformation(QStringLiteral("   than Actual Position."));
        if (!releaseSeen_[Index] && !Saliendo) {
            focuserRunRelease(Index);
            releaseAlreadyRun_[Index] = true;
        }
        return;
    }
    focuserRunPress(Index);
}

void frmMain::focuserRunPress(int Index)
{
    if (TeclaFocus_Soltando) {
        Pulsaciones_Focus = Liberaciones_Focus = 0;
        showCounters();
        return;
    }
    KeyButton* key = focusControl.cmdTeclaFocus[Index];
    pressedLook(key);
    for (int i : {kUp, kDown}) {
        focusControl.cmdTeclaFocus[i]->setBackColor(kRed);
        focusControl.cmdTeclaFocus[i]->setBold(false);
    }
    const int releasesBefore = Liberaciones_Focus;
    if (Index == kStop || !TeclaFocus_Pulsada) {
        // Auto-repeat presses arriving inside this exchange's waits send nothing.
        if (Index != kStop)
            TeclaFocus_Pulsada = true;
        ++Pulsaciones_Focus;
        showCounters();
        PollPause poll;
        Espera_Respuesta_Focuser();
        if (Saliendo)
            return;
        if (Liberaciones_Focus >= Pulsaciones_Focus) {
            // The release overtook this press: stop instead of start.
            Pulsaciones_Focus = Liberaciones_Focus = 0;
            showCounters();
            poll.restore();
            focuserRunRelease(Index);
            return;
        }
        Enviar_Set_IsMoving(Index == kOut ? 1 : Index == kIn ? 2 : 0);
        if (queryAnswered(Enviar_Get_IsMoving()))
            ActualizaLabel();
        poll.restore();
        if (Saliendo)
            return;
        if (Index != kStop && eF != 2) {
            eF = 2;
            RescaleSlider(-1, false);
        }
    }
    // A release handled during the exchange has already ended this press.
    if (Liberaciones_Focus == releasesBefore)
        TeclaFocus_Pulsada = true;
}

void frmMain::cmdTeclaFocus_KeyUp(int Index, int KeyCode)
{
    if (!isRunKey(Index) || !isPressCode(KeyCode))
        return;
    releaseSeen_[Index] = true;
    if (releaseAlreadyRun_[Index]) {
        releaseAlreadyRun_[Index] = false;
        return;
    }
    focuserRunRelease(Index);
}

void frmMain::focuserRunRelease(int Index)
{
    TeclaFocus_Soltando = true;
    KeyButton* key = focusControl.cmdTeclaFocus[Index];
    key->setBackColor(kRed);
    key->setCaptionColor(kCaption);
    key->setBold(false);
    ++Liberaciones_Focus;
    TeclaFocus_Pulsada = false;
    showCounters();
    {
        PollPause poll;
        Espera_Respuesta_Focuser();
        Enviar_Set_IsMoving(0);
        Enviar_Get_Position();
        Espera_Respuesta_Focuser();
        if (!Saliendo && queryAnswered(Enviar_Get_IsMoving()))
            ActualizaLabel();
    }
    TeclaFocus_Soltando = false;
    if (Pulsaciones_Focus != Liberaciones_Focus)
        Pulsaciones_Focus = Liberaciones_Focus;
    showCounters();
}

void frmMain::showCounters()
{
    debugList.lblTest[0]->setText(QString::number(Pulsaciones_Focus));
    debugList.lblTest[1]->setText(QString::number(Liberaciones_Focus));
}

void frmMain::cmdFIsMoving_Click()
{
    Espera_Respuesta_Focuser();
    if (queryAnswered(Enviar_Get_IsMoving()))
        ActualizaLabel();
    frmComunicaciones::instance().TimerFocuser.setEnabled(true);
    TimerFocuser_Activo = true;
}

void frmMain::cmdFStopCom_Click()
{
    frmComunicaciones::instance().TimerFocuser.setEnabled(false);
    TimerFocuser_Activo = false;
    Estado_Focuser.FocuserSinRespuesta = true;
    ActualizaLabel();
}
