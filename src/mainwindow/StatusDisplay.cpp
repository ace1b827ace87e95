// The wheel and focuser state on screen: key looks, focuser keypad, background
// message, the blinking alarm and focuser light, the diagnostic indicators.
// Each routine runs to its end without waiting: they are called from inside
// other handlers' waits and from the serial receive event.

#include "mainwindow/frmMain.h"

#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "shared/Colours.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QApplication>
#include <algorithm>
#include <vector>

namespace {

constexpr int kWhiteCaption = 0xF4F4F9, kBlack = 0x000000, kBlue = 0xFF0000;
constexpr int kGreen = 0x00FF00, kYellow = 0x00FFFF, kChannel2 = 0xFF4000;

bool isPosition(int p) { return p >= 1 && p <= 5; }
// The enable flag of a position; positions outside 1..5 are never enabled.
// Disabling the focused key must not hand the focus to the next control (Reset):
// Enter or Space would then send a command the user never asked for. The focus
// waits on the key's frame, which takes no keys, until a key is selected again.
void setKeyEnabled(QWidget* key, bool on)
{
    if (!on && key->hasFocus() && key->parentWidget())
        key->parentWidget()->setFocus(Qt::OtherFocusReason);
    key->setEnabled(on);
}

bool enabled(int p) { return isPosition(p) && Posicion_Habilitada[static_cast<size_t>(p - 1)]; }

QString resourceText(int n)
{
    switch (n - Base_Textos) {
    case 1: return QStringLiteral("Warning: Dunavelt ready to iniciate start sequence");
    case 2: return QStringLiteral("Remove hands and press Reset to begin turning");
    case 3: return QStringLiteral("Port COM Error");
    case 4: return QStringLiteral("Starting Dunavelt");
    default: return QString();
    }
}

template <typename F>
void forFineKeys(const TeclasFrame& t, int i, F f)
{
    for (KeyButton* k : {t.cmdTeclaLMas[i], t.cmdTeclaLMenos[i], t.cmdTeclaRMas[i], t.cmdTeclaRMenos[i]})
        f(k);
}

} // namespace

void frmMain::Conecta_Pantalla()
{
    tmrLedError.onTimer([this] { tmrLedError_Timer(); });
    tmrLedFoc.onTimer([this] { tmrLedFoc_Timer(); });
    // Neither message box keeps the focus.
    for (MessageText* box : {teclas.tbError, teclas.tbFondoError})
        box->onGotFocus([this] { teclas.cmdAmpliar->setFocus(Qt::OtherFocusReason); });
}

void frmMain::setStatusWheel(int code)
{
    EstadoWheel& w = Estado_Wheel;
    const int a = w.Posicion_Actual;
    if ((code == 1 || code == 2) && a == w.Posicion_Destino && isPosition(a))
        w.StatusWheel = 10 + a;
    aux.lblStatusWheel->setText(QString::number(w.StatusWheel));
}

void frmMain::ActualizaPantalla()
{
    EstadoWheel& w = Estado_Wheel;
    TeclasFrame& t = teclas;

    // Selected look.
    if (w.Posicion_Actual == w.Posicion_Destino) {
        if (w.Num_Posiciones > 5)
            w.Num_Posiciones = 5;
        const int n = w.Num_Posiciones;
        for (int i = 0; i < 5; ++i) {
            const int p = i + 1;
            KeyButton* key = t.cmdTecla[i];
            if (p <= n) {
                setKeyEnabled(key, enabled(p));
                key->setBackColor(enabled(p) ? kRed : kDark);
                key->setCaptionColor(kBlack);
                key->setBold(false);
                forFineKeys(t, i, [](KeyButton* k) {
                    setKeyEnabled(k, false);
                    k->setBackColor(kDark);
                    k->setCaptionColor(kBlack);
                });
            } else {
                key->setBackColor(kDark);
                setKeyEnabled(key, false);
                key->setBold(false);
                forFineKeys(t, i, [](KeyButton* k) {
                    setKeyEnabled(k, false);
                    k->setBackColor(kDark);
                });
            }
        }
        const int a = w.Posicion_Actual;
        if (isPosition(a)) {
            KeyButton* key = t.cmdTecla[a - 1];
            key->setBackColor(kBright);
            key->setCaptionColor(kWhiteCaption);
            key->setBold(true);
            key->setFontSize(10);
            // Not while the window is still hidden, nor on a disabled key.
            if (key->isVisible() && key->isEnabled())
                key->setFocus(Qt::OtherFocusReason);
            forFineKeys(t, a - 1, [a](KeyButton* k) {
                k->setBackColor(kBright);
                k->setCaptionColor(kWhiteCaption);
                setKeyEnabled(k, enabled(a));
            });
        }
    }

    // Without the USB device there is no position to show.
    if (Puerto_COM == 0 && !HidDeviceFound)
        w.Posicion_Actual = 0;

    // No-selection look.
    if (w.Posicion_Actual == 0 || w.Posicion_Actual != w.Posicion_Destino || Reset_Activo || w.Alarma_Wheel) {
        for (int i = 0; i < 5; ++i) {
            KeyButton* key = t.cmdTecla[i];
            key->setBackColor(kDark);
            key->setBold(false);
            key->setFontSize(10);
            forFineKeys(t, i, [](KeyButton* k) { k->setBackColor(kDark); });
            if (Auto) {
                setKeyEnabled(key, false);
                forFineKeys(t, i, [](KeyButton* k) { setKeyEnabled(k, false); });
            }
        }
    }

    MensajeFondo();
    tbFocus[5]->setEnabled(Posicion_Habilitada[4]);

    // Focuser keypad: available while the wheel rests on a position.
    FocusControlFrame& k = focusControl;
    if (atRest(w.StatusWheel)) {
        for (KeyButton* key : k.cmdTeclaFocus) {
            key->setBackColor(kRed);
            key->setEnabled(true);
        }
        k.cmdTeclaFocus[4]->setCaptionColor(kBlack);
        k.cmdTeclaFocus[5]->setCaptionColor(kBlack);
        k.cboSpeed->setEnabled(true);
        ampliado.fraFocusOffset->setEnabled(true);
        const int position = w.StatusWheel - 10;
        if (Estado_Focuser.FocuserWheelPosition != position) {
            Estado_Focuser.FocuserWheelPosition = position;
            FocuserSettings.Pendent_Set_WheelPosition = true;
        }
        VbTimer& poll = frmComunicaciones::instance().TimerFocuser;
        if (!poll.enabled() && !Arrancando) {
            poll.setEnabled(true);
            TimerFocuser_Activo = true;
        }
    } else {
        for (KeyButton* key : k.cmdTeclaFocus) {
            key->setBackColor(kDark);
            key->setEnabled(false);
        }
        k.cboSpeed->setEnabled(false);
        ampliado.fraFocusOffset->setEnabled(false);
    }

    ActualizaLabel();
}

void frmMain::HighlightTargetButton(int position)
{
    // Shown until the redraw that follows in the same exchange puts the no-selection look back.
    const int n = std::min(Estado_Wheel.Num_Posiciones, 5);
    for (int i = 0; i < n; ++i) {
        teclas.cmdTecla[i]->setBackColor(kRed);
        teclas.cmdTecla[i]->setEnabled(true);
    }
    if (isPosition(position))
        teclas.cmdTecla[position - 1]->setBackColor(kBlue);
    ActualizaLabel();
}

void frmMain::ActualizaLabel()
{
    const EstadoWheel& w = Estado_Wheel;
    const EstadoFocuser& f = Estado_Focuser;
    TeclasAuxFrame& x = aux;

    x.Label1->setText(QStringLiteral("N:%1 A:%2 T:%3 C:%4")
                          .arg(w.Posicion_Destino)
                          .arg(w.Posicion_Actual)
                          .arg(w.Num_Posiciones)
                          .arg(w.Contador_Comandos));
    x.tbConectado->setText(HidDeviceFound ? QStringLiteral("Conectado") : QStringLiteral("No Con"));
    x.tbConectado->setBackColor(HidDeviceFound ? kGreen : kRed);
    x.tbHID->setBackColor(kButtonFace);

    // Focuser-moving light; a running blink goes on undisturbed.
    if (f.FocuserIsMoving) {
        if (!tmrLedFoc.enabled()) {
            shLed[6]->setFillColor(kBright);
            x.tbIsMoving->setBackColor(kBright);
            tmrLedFoc.setInterval(1);
        }
        tmrLedFoc.setEnabled(true);
    } else {
        shLed[6]->setFillColor(kDark);
        x.tbIsMoving->setBackColor(kRed);
        Fase_LedFoc = false;
        tmrLedFoc.setEnabled(false);
        if (atRest(w.StatusWheel)) {
            for (KeyButton* key : {focusControl.cmdTeclaFocus[0], focusControl.cmdTeclaFocus[1]}) {
                key->setBackColor(kRed);
                key->setBold(false);
            }
        }
    }
    x.lblStatusFocuser->setText(QString::number(f.StatusFocuser));

    const bool open = frmComunicaciones::loaded() && frmComunicaciones::instance().MSCommDevice.isOpen();
    shLed[0]->setFillColor(open && Modo_Comunicacion == 1 ? kGreen : kDark);
    shLed[1]->setFillColor(open && Modo_Comunicacion == 2 ? kYellow : kDark);
    shLed[2]->setFillColor(Canal_MUX == 1 ? kGreen : kDark);
    shLed[3]->setFillColor(Canal_MUX == 2 ? kChannel2 : kDark);
    shLed[4]->setFillColor(Canal_MUX == 4 ? kYellow : kDark);
    shLed[5]->setFillColor(!f.FocuserSinRespuesta ? kGreen : kDark);

    // The same text again would only move the cursor and drop a selection, at every answer.
    const QString position = f.FocuserPosition == -1 ? QStringLiteral("- - - -") : QString::number(f.FocuserPosition);
    if (tbFocus[0]->text() != position)
        tbFocus[0]->setText(position);
    UpdateSlider();

    KeyButton* keyT = focusControl.cmdTeclaFocus[6];
    KeyButton* keyOK = focusControl.cmdTeclaFocus[8];
    keyT->setBackColor(f.TrainingActive ? kBright : kRed);
    keyOK->setBackColor(f.TrainingActive ? kBright : kRed);
    keyOK->setVisible(f.TrainingActive);

    MensajeFondo();

    KeyButton* keyIn = focusControl.cmdTeclaFocus[2];
    KeyButton* keyOut = focusControl.cmdTeclaFocus[3];
    if (Bloqueo_InOut) {
        keyIn->setEnabled(false);
        keyOut->setEnabled(false);
    } else if (atRest(w.StatusWheel)) {
        keyIn->setEnabled(true);
        keyOut->setEnabled(true);
    }
    if (!f.FocuserIsMoving)
        Bloqueo_InOut = false;
    holdForStore(Puerto_COM != 0 && FocuserLine::storeUnheard());
}

// While a confirmed store is not heard the eyepiece keys and the keypad wait, greyed: a
// turn or a focus now would change what it stores. So does "OK": its question would show
// the distance the device had before the store moved it on. The keys' own enabled states
// are kept; a key holding the focus hands it to its frame, not to the next control.
void frmMain::holdForStore(bool hold)
{
    KeyButton* keyOK = focusControl.cmdTeclaFocus[8];
    if (hold)
        setKeyEnabled(keyOK, false);
    if (hold == storeHeld_)
        return;
    storeHeld_ = hold;
    if (!hold)
        keyOK->setEnabled(atRest(Estado_Wheel.StatusWheel));
    std::vector<QWidget*> frames(teclas.fraTecla.begin(), teclas.fraTecla.end());
    frames.push_back(focusControl.fraFocusControl);
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* frame : frames) {
        if (!frame)
            continue;
        if (hold && focus && frame->isAncestorOf(focus) && frame->parentWidget())
            frame->parentWidget()->setFocus(Qt::OtherFocusReason);
        frame->setEnabled(!hold);
    }
}

void frmMain::MensajeFondo()
{
    const int bits = Estado_Wheel.Bits_MensajeFondo;
    MessageText* box = teclas.tbFondoError;
    QString text = QStringLiteral(" ");
    auto bit = [bits](int n) { return (bits & (1 << n)) != 0; };
    // Later bits in this order write over earlier ones.
    if (bit(4)) {
        text = QStringLiteral("Training Is Done");
        box->setFontSize(10);
    }
    if (bit(3)) {
        QString distance;
        switch (Estado_Focuser.TrainingEnfoque) {
        case 0: distance = QStringLiteral("NEAR"); break;
        case 1: distance = QStringLiteral("FAR"); break;
        case 2: distance = QStringLiteral("VERY FAR"); break;
        default: break;
        }
        text = QStringLiteral("TRAINING\n") + distance + QStringLiteral(" Object");
        box->setFontSize(9);
    }
    if (bit(2)) {
        text = QStringLiteral("Waiting...");
        box->setFontSize(10);
    }
    if (bit(1)) {
        text = resourceText(Base_Textos + 4);
        box->setFontSize(10);
    }
    if (bit(0))
        text = resourceText(Base_Textos + 3);
    if (bit(5) && Puerto_COM == 0)
        text = QStringLiteral("Device Not Found");
    box->setText(text);
    debugList.lblTest[2]->setText(QString::number(bits));
    debugList.lblTest[3]->setText(QString::number(Estado_Focuser.TrainingStep));
    box->show();
}

void frmMain::ErrorCom_SI()
{
    EstadoWheel& w = Estado_Wheel;
    w.Codigo_MensajeFondo = 1;
    w.Bits_MensajeFondo |= 1;
    w.StatusWheel = 5;
    teclas.tbFondoError->setFontSize(10);
    teclas.tbFondoError->show();
    w.Posicion_Actual = 0;
    Error_NO();
}

void frmMain::ErrorCom_NO()
{
    Estado_Wheel.Codigo_MensajeFondo = 0;
    Estado_Wheel.Bits_MensajeFondo &= ~1;
    MensajeFondo();
}

void frmMain::ErrorStart()
{
    EstadoWheel& w = Estado_Wheel;
    w.Alarma_Inicio = true;
    w.Alarma_Wheel = true;
    w.StatusWheel = 4;
    teclas.tbError->setText(resourceText(Base_Textos + 1));
    teclas.tbError->setFontSize(9);
    teclas.tbError->setBold(false);   // an "ERROR" before left it bold; bold, the warnings need three lines
    // The first tick comes at once and starts with phase 1.
    Fase_Parpadeo = 4;
    tmrLedError.setInterval(10);
    tmrLedError.setEnabled(true);
    w.Codigo_MensajeFondo = 0;
    w.Bits_MensajeFondo &= ~2;
    MensajeFondo();
}

void frmMain::ErrorPosicion()
{
    EstadoWheel& w = Estado_Wheel;
    w.Alarma_Wheel = true;
    w.Alarma_Inicio = false;
    w.StatusWheel = 3;
    teclas.tbError->setText(QStringLiteral("ERROR"));
    teclas.tbError->setFontSize(18);
    teclas.tbError->setBold(true);
    tmrLedError.setInterval(600);
    tmrLedError.setEnabled(true);
    w.Codigo_MensajeFondo = 0;
    w.Bits_MensajeFondo = 0;
    MensajeFondo();
}

void frmMain::Error_NO()
{
    teclas.tbError->hide();
    Estado_Wheel.Alarma_Wheel = false;
    Estado_Wheel.Alarma_Inicio = false;
    tmrLedError.setEnabled(false);
}

void frmMain::tmrLedError_Timer()
{
    const EstadoWheel& w = Estado_Wheel;
    MessageText* box = teclas.tbError;
    if (!w.Alarma_Wheel) {
        box->hide();
        tmrLedError.setEnabled(false);
        return;
    }
    if (!w.Alarma_Inicio) {
        box->setVisible(box->isHidden());
        tmrLedError.setInterval(400);
        return;
    }
    if (++Fase_Parpadeo > 4)
        Fase_Parpadeo = 1;
    switch (Fase_Parpadeo) {
    case 1:
        box->setText(resourceText(Base_Textos + 1));
        box->show();
        box->raise();
        tmrLedError.setInterval(2000);
        break;
    case 3:
        box->setText(resourceText(Base_Textos + 2));
        box->show();
        box->raise();
        tmrLedError.setInterval(2000);
        break;
    default:
        box->hide();
        tmrLedError.setInterval(200);
        break;
    }
}

void frmMain::tmrLedFoc_Timer()
{
    if (!Estado_Focuser.FocuserIsMoving) {
        // The next refresh stops the timer.
        Fase_LedFoc = false;
        return;
    }
    shLed[6]->setFillColor(Fase_LedFoc ? kBlack : kBright);
    aux.tbIsMoving->setBackColor(kBright);
    Fase_LedFoc = !Fase_LedFoc;
    tmrLedFoc.setInterval(Fase_LedFoc ? 200 : 150);
}
