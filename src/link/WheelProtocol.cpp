/*
 * Builds and reads the wheel's 4-byte serial frames: 0xA5, a command code, a value, and the low
 * byte of their sum. Envia_Comando_Serie switches the link to the wheel, opens the port if needed,
 * marks the command pending and writes the frame; in debug mode Debug_Comando_Serie sets the wheel
 * state directly instead. Procesar_Respuesta_Wheel checks each answer, whose byte 1 is the command
 * code plus 128, clears that command's pending flag and updates Estado_Wheel and the display.
 * Status answers are first passed through WheelMove::judge.
 */
#include "link/Focuser.h"
#include "link/frmComunicaciones.h"
#include "link/WheelMove.h"
#include "platform/Cp1252.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"
#include "shared/Waits.h"

// Code 1 with value 3 gives A5 01 03 A9, since 165 + 1 + 3 = 169.
QByteArray Trama_Wheel(uint8_t code, uint8_t value)
{
    QByteArray f(4, '\0');
    f[0] = static_cast<char>(0xA5);
    f[1] = static_cast<char>(code);
    f[2] = static_cast<char>(value);
    f[3] = static_cast<char>((0xA5 + code + value) & 0xFF);
    return f;
}

// Query commands always carry the value 32, whatever the caller passed; every other value passes
// through and is range-checked by the sender.
int Valor_Trama_Wheel(uint8_t code, int value)
{
    switch (code) {
    case kWheelReadPos: case kWheelReset: case kWheelNumPos: case kWheelStatus:
    case kWheelVersion: case kWheelSubVersion:
        return 32;
    default:
        return value;
    }
}

// Moves, tests and the LED add their value in hex, so 131 shows as ".x83"; a fine step shows "+"
// only for 16 and "-" for any other value.
QString Traza_Comando_Wheel(uint8_t code, int value)
{
    QString t = QStringLiteral("E:") + QString::number(code);
    if (code == kWheelGoTo || code == kWheelTest || code == kWheelLed)
        t += QStringLiteral(".x") + QString::number(value, 16).toUpper();
    else if (code == kWheelFineLeft || code == kWheelFineRight)
        t += value == 16 ? QStringLiteral(".+") : QStringLiteral(".-");
    return t;
}

// Every path ends in Restaura_TimerFocuser, which balances the Inhibe_TimerFocuser made first. A
// code outside 1..14 or a value outside 0..255 is rejected before any pending flag or stored frame
// changes.
void frmComunicaciones::Envia_Comando_Serie(uint8_t& Letra_Comando, int& Valor)
{
    setLinkMode(1);
    Inhibe_TimerFocuser();
    Selecciona_MUX();
    setLinkMode(1);
    if (!MSCommDevice.isOpen()) {
        Conectar_Device();
        Pausa(300);
        // Opened only now: the switch above went nowhere, and the device's channel is unknown.
        if (MSCommDevice.isOpen() && Canal_MUX != 1) {
            Selecciona_MUX();
            setLinkMode(1);
        }
    }
    Reintentos = 0;
    const int value = Valor_Trama_Wheel(Letra_Comando, Valor);
    if (value < 0 || value > 255 || Letra_Comando < 1 || Letra_Comando > 14) {
        // Nothing the wheel could read; the caller's wait runs into its limit.
        display().traceAdd(QStringLiteral(">>ERR.W>> OnError "));
        Restaura_TimerFocuser();
        return;
    }
    const QByteArray frame = Trama_Wheel(Letra_Comando, static_cast<uint8_t>(value));
    checksum = static_cast<uint8_t>(frame[3]);
    // Every code but kWheelMux stays pending until Procesar_Respuesta_Wheel takes its answer.
    if (Letra_Comando != kWheelMux)
        Pendiente_Wheel[Letra_Comando] = true;
    Ultimo_Comando = frame;
    Longitud_Respuesta = 4;
    QString traced = Traza_Comando_Wheel(Letra_Comando, value);
    if (DebugWW) {
        Debug_Comando_Serie(Letra_Comando, Valor);
        // The simulator took 128 off a reversed move's value: the trace shows what it kept.
        traced = Traza_Comando_Wheel(Letra_Comando, Valor_Trama_Wheel(Letra_Comando, Valor));
    } else {
        // The port is set to deliver exactly one 4-byte answer and stale input is dropped before
        // the write; the command counter rises only when the write succeeds on an open port
        // outside the close.
        MSCommDevice.setRThreshold(4);
        MSCommDevice.setInputLen(4);
        MSCommDevice.clearInput();
        TimerWheel.setEnabled(true);
        if (MSCommDevice.isOpen() && !Cerrar_Comunicaciones && MSCommDevice.output(frame))
            ++Estado_Wheel.Contador_Comandos;
    }
    display().traceAdd(traced);
    Restaura_TimerFocuser();
}

// CmdOk stays false for any rejected frame. A valid answer clears its command's pending flag
// through answered, while an onError return leaves both the flag and the state as they were.
void frmComunicaciones::Procesar_Respuesta_Wheel(const QByteArray& frame)
{
    CmdOk = false;
    EstadoWheel& w = Estado_Wheel;
    StatusDisplay& d = display();
    const bool complete = frame.size() >= 4;
    // A short frame reads as all zeros, which fails the 0xA5 test and is reported as a checksum
    // error.
    const uint8_t b0 = complete ? static_cast<uint8_t>(frame[0]) : 0;
    const uint8_t b1 = complete ? static_cast<uint8_t>(frame[1]) : 0;
    const uint8_t b2 = complete ? static_cast<uint8_t>(frame[2]) : 0;
    const uint8_t b3 = complete ? static_cast<uint8_t>(frame[3]) : 0;
    if (!complete || b0 != 0xA5 || ((b0 + b1 + b2) & 0xFF) != b3) {
        Error_Checksum = true;
        QStringList chars;
        for (QChar c : decodeCp1252(frame))
            chars << QString(c);
        d.traceAdd(QStringLiteral(">>ERR.W>> ") + chars.join(u' '));
        d.traceScrollToEnd();
        return;
    }
    Error_Checksum = false;
    CmdOk = true;
    if (w.Codigo_MensajeFondo == 0)
        d.ErrorCom_NO();

    const int v = b2;
    // Byte 1 of 134 gives code 6, the Pendiente_Wheel index that answered clears.
    const int code = b1 - 128;
    auto onError = [&d] {
        d.traceAdd(QStringLiteral(">>ERR.W>> OnError "));
        d.traceScrollToEnd();
    };
    auto answered = [code](bool clearsError = true) {
        Pendiente_Wheel[code] = false;
        if (clearsError)
            Error_Comunicacion = false;
    };
    // Positions reported as a digit character or as a raw number; the wheel has at most 7.
    auto validPosition = [](int a) { return a >= 0 && a <= 7; };
    QString detail;

    switch (b1) {
    case 129: {
        // Digit characters and raw numbers are both accepted: 51 ('3') and 3 both give slot 3,
        // while 56 ('8') is rejected.
        const int a = v >= 48 ? v - 48 : v;
        if (!validPosition(a))
            return onError();
        w.Posicion_Actual = a;
        answered();
        detail = QStringLiteral(".") + QString::number(v);
        break;
    }
    case 130:
        // A byte 2 of 128 or more is an alarm: from 144 it is a position error, below that a start
        // error. The pending flag clears but Error_Comunicacion stays as it was.
        if (v >= 128) {
            if (v >= 144)
                d.ErrorPosicion();
            else
                d.ErrorStart();
            answered(false);
        } else {
            if (!validPosition(v - 48))
                return onError();
            w.Posicion_Actual = v - 48;
            if (Interroga_Activo)
                w.Posicion_Destino = w.Posicion_Actual;
            w.Codigo_MensajeFondo = 0;
            w.Bits_MensajeFondo &= ~0x7;
            d.Error_NO();
            answered();
        }
        // The traced slot gains 80 under a start alarm or 90 under a wheel alarm, so slot 2 with
        // Alarma_Wheel traces ".92".
        detail = QStringLiteral(".") + QString::number(w.Alarma_Inicio  ? w.Posicion_Actual + 80
                                                       : w.Alarma_Wheel ? w.Posicion_Actual + 90
                                                                        : w.Posicion_Actual);
        break;
    case 131:
        w.Num_Posiciones = v - 48;
        if (w.Num_Posiciones == 0) {
            w.Codigo_MensajeFondo = 2;
            w.Bits_MensajeFondo |= 0x2;
            d.MensajeFondo();
            d.Error_NO();
        } else {
            w.Codigo_MensajeFondo = 0;
            w.Bits_MensajeFondo &= ~0x2;
        }
        answered();
        detail = QStringLiteral(".") + QString::number(w.Num_Posiciones);
        break;
    case 132:
        w.Num_Posiciones = v - 48;
        answered();
        detail = QStringLiteral(".") + QString::number(w.Num_Posiciones);
        break;
    case 133:
        answered();
        detail = QStringLiteral(".") + QString::number(v);
        break;
    case 134: {
        // Byte 2 packs the status: bit 7 is the alarm, bit 3 picks a position error over a start
        // error, bits 0..2 hold the slot and bits 4..6 the slot count. For example, 0x53 is slot 3
        // of 5 without an alarm. Alarm frames bypass the move judgement.
        const bool alarm = (v & 0x80) != 0;
        // Whether this frame is where the wheel rests: one naming another slot while a move
        // may still be turning, or a late one at rest, is not.
        const WheelMove::Status take = alarm ? WheelMove::Status::Apply
                                             : WheelMove::judge(v & 7, Pendiente_Wheel[kWheelStatus]);
        // An ignored frame changes no state; only the trace shows it.
        if (take == WheelMove::Status::Ignore) {
            detail = QStringLiteral(".%1_%2").arg(v & 7).arg((v >> 4) & 7);
            break;
        }
        w.Num_Posiciones = (v >> 4) & 7;
        // While the wheel still turns, both the current slot and the destination read 0.
        w.Posicion_Actual = take == WheelMove::Status::AsMoving ? 0 : v & 7;
        w.Posicion_Destino = w.Posicion_Actual;
        w.Alarma_Wheel = alarm;
        if (take != WheelMove::Status::AsMoving) {   // "Waiting..." stays up while it turns
            w.Codigo_MensajeFondo = 0;
            w.Bits_MensajeFondo &= ~0x7;
        }
        if (w.Alarma_Wheel) {
            if (v & 0x08)
                d.ErrorPosicion();
            else
                d.ErrorStart();
        } else {
            d.Error_NO();
            d.setStatusWheel(1);
        }
        answered();
        Restaura_TimerFocuser();
        d.ActualizaPantalla();
        detail = QStringLiteral(".%1_%2").arg(v & 7).arg(w.Num_Posiciones);
        if (w.Alarma_Inicio)
            detail += QStringLiteral("_E0");
        else if (w.Alarma_Wheel)
            detail += QStringLiteral("_E1");
        break;
    }
    case 135:
        Pendiente_MUX = false;
        answered();
        detail = QStringLiteral(".") + QString::number(v - 48);
        break;
    case 136:
        w.Estado_Led = v - 48;
        if (w.Estado_Led < 0 || w.Estado_Led > 1)
            w.Estado_Led = 1;
        d.setCheck(StatusDisplay::Check::chkLight, w.Estado_Led);
        answered();
        detail = QStringLiteral(".") + QString::number(v - 48);
        break;
    case 137:
        // Byte 2 gives tens and units, so 23 gives "2.3"; a subversion stored by an earlier 142
        // answer is appended.
        w.Version_Wheel = QString::number(v / 10) + QStringLiteral(".") + QString::number(v % 10);
        if (!w.SubVersion_Wheel.isEmpty())
            w.Version_Wheel += QStringLiteral(".") + w.SubVersion_Wheel;
        d.setCaption(StatusDisplay::Caption::lblFocusTVer, 1, w.Version_Wheel);
        answered();
        detail = QStringLiteral(".") + QString::number(v);
        break;
    case 138:
    case 139: {
        // Fine steps belong to the current slot, 0..5; 138 is the left side and 139 the right.
        // Captions pair up per slot, so slot 3 uses 4 and 5. Slot 0 is stored but not shown, and
        // no detail is traced.
        const int a = w.Posicion_Actual;
        if (a < 0 || a > 5)
            return onError();
        const QString shown = QString::number(v >= 128 ? v - 256 : v);
        if (b1 == 138) {
            if (a > 0)
                d.setCaption(StatusDisplay::Caption::lblMicroPas, 2 * a - 2, shown);
            w.MicroPas_L[a] = v;
        } else {
            if (a > 0)
                d.setCaption(StatusDisplay::Caption::lblMicroPas, 2 * a - 1, shown);
            w.MicroPas_R[a] = v;
        }
        answered();
        break;
    }
    case 140:
        if (v - 48 > 2)   // more than a check box can show: the state stays as it was
            return onError();
        // Values below '0' give 0 through std::max, and '2' gives state 2.
        w.Estado_AutoMax = std::max(v - 48, 0);
        d.setCheck(StatusDisplay::Check::chkAutoMax, w.Estado_AutoMax);
        answered();
        detail = QStringLiteral(".") + QString::number(v - 48);
        break;
    case 141:
        if (v - 48 > 2)
            return onError();
        w.Estado_HighLoad = std::max(v - 48, 0);
        d.setCheck(StatusDisplay::Check::chkHighLoad, w.Estado_HighLoad);
        answered();
        detail = QStringLiteral(".") + QString::number(v - 48);
        break;
    case 142:
        w.SubVersion_Wheel = QString::number(v);
        answered();
        detail = QStringLiteral(".") + w.SubVersion_Wheel;
        break;
    // An unknown byte 1 changes nothing but is still traced, with code b1 - 128.
    default:
        break;
    }
    // A status answer at slot 3 of 5 traces "> > > > R:6.3_5".
    d.traceAdd(QStringLiteral("> > > > R:") + QString::number(code) + detail);
    d.traceScrollToEnd();
}

// Simulates the wheel without a port by setting Estado_Wheel directly. Reset puts the wheel at
// slot 1 of 5; position, count and status queries take the destination as the current slot, with 5
// slots.
void frmComunicaciones::Debug_Comando_Serie(uint8_t& Letra_Comando, int& Valor)
{
    EstadoWheel& w = Estado_Wheel;
    setLinkMode(1);
    Selecciona_MUX();
    display().ActualizaLabel();
    switch (Letra_Comando) {
    case kWheelGoTo:
        // Valor is a reference, so the caller sees 131 become 3.
        if (Valor > 127)
            Valor -= 128;
        w.Posicion_Destino = Valor;
        w.Posicion_Actual = Valor;
        Pausa(200);
        w.Codigo_MensajeFondo = 0;
        w.Bits_MensajeFondo = 0;
        display().MensajeFondo();
        display().Error_NO();
        Restaura_TimerFocuser();
        break;
    case kWheelReadPos:
        w.Posicion_Actual = w.Posicion_Destino;
        break;
    case kWheelReset:
        w.Num_Posiciones = 5;
        w.Posicion_Actual = 1;
        w.Posicion_Destino = 1;
        break;
    case kWheelNumPos:
        w.Num_Posiciones = 5;
        w.Posicion_Actual = w.Posicion_Destino;
        break;
    case kWheelStatus:
        w.Num_Posiciones = 5;
        w.Posicion_Actual = w.Posicion_Destino;
        Restaura_TimerFocuser();
        break;
    default:
        break;
    }
    // No answer comes in simulation, so for every command TimerWheel is stopped and the port error
    // is cleared.
    Error_Comunicacion = false;
    TimerWheel.setEnabled(false);
    display().showDemoFilter();
}
