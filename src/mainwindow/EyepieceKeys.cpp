// The wheel keys: go to a position, Reset, Query, "N F", the fine-adjust keys and
// the firmware-version request. Each sends one command over the chosen link and
// waits for the wheel in short pauses that keep the window alive; the decoders
// write the wheel state, these handlers only watch it.

#include "mainwindow/frmMain.h"

#include "link/Focuser.h"
#include "link/UsbLink.h"
#include "link/WheelMove.h"
#include "link/frmComunicaciones.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QCoreApplication>

namespace {

// Iterations of one pause and one pass of pending events, each followed by the
// test; ends on done(), on closing, or after `limit` iterations (0: no limit).
template <typename Done>
void Espera_Rueda(int ms, int limit, Done done)
{
    int n = 0;
    do {
        Pausa(ms);
        QCoreApplication::processEvents();
        ++n;
    } while (!done() && !Saliendo && (limit == 0 || n < limit));
}

// The value goes by reference, as the sender takes it: the simulator changes it.
void Envia(uint8_t code, int& value)
{
    frmComunicaciones::instance().Envia_Comando_Serie(code, value);
}

void Envia(uint8_t code, int&& value) { Envia(code, value); }

// The start sequence slows the USB polls.
int usbPollPause(int normal) { return Secuencia_Inicio ? 1000 : normal; }

} // namespace

void frmMain::Conecta_Teclas()
{
    TeclasFrame& t = teclas;
    for (int i = 0; i < 5; ++i) {
        KeyButton* key = t.cmdTecla[i];
        key->onClick([this, i] { cmdTecla_Click(i); });
        key->onKeyPress([this, i](int ascii) { cmdTecla_KeyPress(i, ascii); });
        key->onMouseDown([this, i](int, int, int, int) { cmdTecla_MouseDown(i); });
        key->onMouseUp([this, i](int, int, int, int) { cmdTecla_MouseUp(i); });
        const struct { KeyButton* key; int side; bool minus; } fine[] = {
            {t.cmdTeclaLMas[i], 0, false},
            {t.cmdTeclaLMenos[i], 0, true},
            {t.cmdTeclaRMas[i], 1, false},
            {t.cmdTeclaRMenos[i], 1, true},
        };
        for (const auto& k : fine) {
            const int side = k.side;
            const bool minus = k.minus;
            k.key->onClick([this, side, minus] { Envia_MicroPas(side, minus); });
            k.key->onMouseDown([this](int, int, int, int) { cmdTeclaFine_MouseDown(); });
            k.key->onMouseUp([this](int, int, int, int) { cmdTeclaFine_MouseUp(); });
        }
    }
    t.cmdReset->onClick([this] { cmdReset_Click(); });
    t.cmdReset->onMouseDown([this](int, int, int, int) { cmdReset_MouseDown(); });
    ampliado.cmdInterroga->onClick([this] { cmdInterroga_Click(); });
    ampliado.cmdInterroga->onMouseDown([this](int, int, int, int) { cmdInterroga_MouseDown(); });
    aux.cmdInterrogaNumF->onClick([this] { cmdInterrogaNumF_Click(); });
}

// --- go to a position ---

void frmMain::cmdTecla_Click(int Index)
{
    if (Index < 0 || Index > 4)
        return;
    EstadoWheel& w = Estado_Wheel;
    const EstadoFocuser& f = Estado_Focuser;
    // While a training runs through its steps only the key of the step's position acts.
    if (f.TrainingActive && f.TrainingStep >= 1 && f.TrainingStep <= 15 && Index != (f.TrainingStep - 1) % 5) {
        Restaura_TimerFocuser();
        return;
    }
    const int asked = Index + 1;
    int v = asked;
    if (ampliado.chkRevers->value() == 1)
        v += 128;
    w.Posicion_Destino = asked;
    Interroga_Activo = false;
    Reset_Activo = false;

    if (Puerto_COM == 0) {
        w.StatusWheel = 2;
        ReadAndWriteToDevice2(v, 0, 0, 0, 0, 0);
        if ((w.Posicion_Actual == 0 || w.Posicion_Actual != w.Posicion_Destino) && Auto && HidDeviceFound) {
            do {
                setStatusWheel(1);
                Pausa(300);
                ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
            } while (w.Posicion_Actual != w.Posicion_Destino && HidDeviceFound && !w.Alarma_Wheel && !Saliendo);
        }
        if (Saliendo)
            return;
        setStatusWheel(1);
        return;
    }

    if (w.Posicion_Actual == w.Posicion_Destino) {
        Restaura_TimerFocuser();
        return;
    }
    // A new move owns the wheel: the last one's watch must not ask in the middle of it.
    const int from = w.StatusWheel >= 11 && w.StatusWheel <= 15 ? w.StatusWheel - 10 : 0;
    WheelMove::begin(asked, from, w.Num_Posiciones);
    w.StatusWheel = 2;
    w.Codigo_MensajeFondo = 3;
    w.Bits_MensajeFondo |= 1 << 2;
    Error_Comunicacion = false;
    Envia(kWheelGoTo, v);
    // The wheel has answered when flag 1 falls or it reports the position asked; the
    // simulator lowers no flag and takes 128 off v, so the position is what ends it there.
    // An alarm, or re-sends stopped by another valid frame while flag 1 stays raised,
    // mean the answer will not come: the key must not wait for it until closing.
    VbTimer& resend = frmComunicaciones::instance().TimerWheel;
    Espera_Rueda(100, 0, [&] {
        return w.Posicion_Actual == v - 128 || w.Posicion_Actual == asked || !Pendiente_Wheel[kWheelGoTo] ||
               Error_Comunicacion || w.Alarma_Wheel || !resend.enabled();
    });
    if (Saliendo)
        return;
    if (Error_Comunicacion)
        ErrorCom_SI();
    // The settled state comes with the wheel's status frame when it stops. After a
    // short move that frame may have come already, within the same wait step (or a key
    // pressed inside this wait has moved the wheel on and seen it at rest).
    const int rest = w.StatusWheel - 10;
    const bool settled = rest >= 1 && rest <= 5 && w.Posicion_Actual == rest && w.Posicion_Destino == rest;
    if (!DebugWW && !settled) {
        w.Posicion_Destino = 0;
        w.Posicion_Actual = 0;
    }
    setStatusWheel(1);
    ActualizaPantalla();
    WheelMove::watch();
}

void frmMain::cmdTecla_KeyPress(int Index, int KeyAscii)
{
    if (KeyAscii == 13)
        cmdTecla_Click(Index);
}

void frmMain::cmdTecla_MouseDown(int) { Inhibe_TimerFocuser(); }

void frmMain::cmdTecla_MouseUp(int)
{
    if (!TimerFocuser_Activo)
        Restaura_TimerFocuser();
}

// --- reset ---

void frmMain::cmdReset_MouseDown() { Inhibe_TimerFocuser(); }

void frmMain::cmdReset_Click()
{
    EstadoWheel& w = Estado_Wheel;
    Reset_Activo = true;
    w.StatusWheel = 1;
    if (Puerto_COM == 0) {
        w.Posicion_Destino = 1;
        ReadAndWriteToDevice2(0, 1, 0, 0, 0, 0);
        if (w.Posicion_Actual == 0 || (w.Posicion_Actual != w.Posicion_Destino && Auto)) {
            int n = 0;
            do {
                setStatusWheel(3);
                Pausa(usbPollPause(400));
                ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
                ++n;
            } while (w.Posicion_Actual != w.Posicion_Destino && HidDeviceFound && !w.Alarma_Wheel && !Saliendo &&
                     n < 21);
        }
        if (Saliendo)
            return;
        setStatusWheel(3);
    } else {
        w.Posicion_Actual = 0;
        ActualizaPantalla();
        Reset_Activo = false;
        Error_Comunicacion = false;
        Envia(kWheelReset, 0);
        setStatusWheel(3);
        Pausa(500);
        // The reset answer sets the count to 0 while the start sequence runs; the
        // status frame at its end sets it again.
        Espera_Rueda(500, 71, [&] { return w.Num_Posiciones > 0 || Error_Comunicacion || w.Alarma_Wheel; });
        if (Saliendo)
            return;
        if (Error_Comunicacion)
            ErrorCom_SI();
        setStatusWheel(3);
        ActualizaPantalla();
    }
    Reset_Activo = false;
    if (!Saliendo)
        cmdInterroga_Click();
}

// --- query ---

void frmMain::cmdInterroga_MouseDown() { Inhibe_TimerFocuser(); }

void frmMain::cmdInterroga_Click()
{
    EstadoWheel& w = Estado_Wheel;
    Interroga_Activo = true;
    if (Puerto_COM != 0) {
        w.Posicion_Actual = 0;
        Canal_MUX = 4;   // the sender switches to the wheel afresh, with its acknowledge
        Error_Comunicacion = false;
        Envia(kWheelStatus, 0);
        Espera_Rueda(100, 51, [&] {
            return !Pendiente_Wheel[kWheelStatus] || w.Posicion_Actual != 0 || Error_Comunicacion || w.Alarma_Wheel;
        });
        if (Saliendo)
            return;
        if (Error_Comunicacion) {
            ErrorCom_SI();
            w.Posicion_Actual = 0;
        }
        setStatusWheel(2);
        ActualizaPantalla();
    } else {
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        if (((w.Posicion_Actual == 0 || w.Posicion_Actual != w.Posicion_Destino) && Auto) || !HidDeviceFound) {
            int n = 0;
            do {
                setStatusWheel(2);
                Pausa(usbPollPause(400));
                ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
                ++n;
            } while (w.Posicion_Actual == 0 && HidDeviceFound && !w.Alarma_Wheel && !Saliendo && n < 21);
        }
        if (Saliendo)
            return;
        setStatusWheel(2);
    }
    Interroga_Activo = false;

    // Ask the device for its LED state and send the option boxes again.
    w.Estado_Led = 255;
    if (w.StatusWheel != 5)
        chkLight_Click();
    if (w.StatusWheel != 5 && Modo_Pro_Aplicado) {
        w.Estado_AutoMax = ~ampliado.chkAutoMax->value();
        chkAutoMax_Click();
        w.Estado_HighLoad = ~ampliado.chkHighLoad->value();
        chkHighLoad_Click();
    }
}

// --- number of positions ---

void frmMain::cmdInterrogaNumF_Click()
{
    EstadoWheel& w = Estado_Wheel;
    if (Puerto_COM != 0) {
        w.Num_Posiciones = 0;
        Reset_Activo = false;
        Error_Comunicacion = false;
        Envia(kWheelNumPos, 0);
        Espera_Rueda(100, 51, [&] {
            return !Pendiente_Wheel[kWheelNumPos] || w.Num_Posiciones > 0 || Error_Comunicacion;
        });
        if (Saliendo)
            return;
        if (Error_Comunicacion)
            ErrorCom_SI();
        ActualizaPantalla();
    }
    Reset_Activo = false;
    cmdInterroga_Click();
}

// --- firmware version ---

void frmMain::InterrogaVersion()
{
    if (Puerto_COM == 0) {
        ReadAndWriteToDevice2(0, 6, 9, 0, 0, 0);
        return;
    }
    // A silent device leaves Error_Comunicacion set and shows nothing.
    for (uint8_t code : {kWheelSubVersion, kWheelVersion}) {
        Error_Comunicacion = false;
        Envia(code, 0);
        Espera_Rueda(100, 6, [code] { return !Pendiente_Wheel[code] || Error_Comunicacion; });
        if (Saliendo)
            return;
    }
}

// --- fine adjustment ---

void frmMain::cmdTeclaFine_MouseDown()
{
    Inhibe_TimerFocuser();
    // The poll tick puts its own interval back.
    frmComunicaciones::instance().TimerFocuser.setInterval(1000);
}

void frmMain::cmdTeclaFine_MouseUp()
{
    if (!TimerFocuser_Activo)
        Restaura_TimerFocuser();
}

void frmMain::Envia_MicroPas(int side, bool minus)
{
    Interroga_Activo = false;
    Reset_Activo = false;
    const uint8_t code = side != 0 ? kWheelFineRight : kWheelFineLeft;
    int value = minus ? 32 : 16;
    if (Puerto_COM == 0) {
        ReadAndWriteToDevice2(code, value, 0, 0, 0, 0);
        return;
    }
    Error_Comunicacion = false;
    Envia(code, value);
    Espera_Rueda(10, 3, [] {
        return (!Pendiente_Wheel[kWheelFineLeft] && !Pendiente_Wheel[kWheelFineRight]) || Error_Comunicacion;
    });
    if (Saliendo)
        return;
    if (Error_Comunicacion)
        ErrorCom_SI();
    setStatusWheel(1);
    ActualizaPantalla();
}
