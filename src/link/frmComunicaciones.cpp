#include "link/frmComunicaciones.h"

#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QCoreApplication>

namespace {
frmComunicaciones* g_form = nullptr;

bool isWheelFrame(const QByteArray& bytes)
{
    return bytes.size() == 4 && static_cast<uint8_t>(bytes[0]) == 0xA5;
}

// The port has been open since the channel was last forgotten: a close found now is a real
// one. A port that never opened tells nothing of the device.
bool g_lineOpened = false;

bool closedSinceOpened(const SerialControl& port)
{
    if (!g_lineOpened || port.isOpen())
        return false;
    g_lineOpened = false;
    return true;
}
}

frmComunicaciones& frmComunicaciones::instance()
{
    if (!g_form)
        g_form = new frmComunicaciones();
    return *g_form;
}

bool frmComunicaciones::loaded() { return g_form != nullptr; }

void frmComunicaciones::unload()
{
    delete g_form;
    g_form = nullptr;
}

frmComunicaciones::frmComunicaciones() : TimerWheel(this, 200), TimerFocuser(this, 300), tmrDelay(this, 2000)
{
    MSCommDevice.onComm = [this](int e) { MSCommDevice_OnComm(e); };
    TimerWheel.onTimer([this] { TimerWheel_Timer(); });
    TimerFocuser.onTimer([this] { TimerFocuser_Timer(); });
    Estado_Forms[0].Cargado = true;
    g_lineOpened = false;
}

frmComunicaciones::~frmComunicaciones()
{
    TimerWheel.setEnabled(false);
    TimerFocuser.setEnabled(false);
    MSCommDevice.close();
    FocuserLine::forgetAll();
    Estado_Forms[0] = Estado_Form{};
}

bool frmComunicaciones::Escribe_Comando(const QByteArray& bytes, int longitudRespuesta)
{
    Ultimo_Comando = bytes;
    Longitud_Respuesta = longitudRespuesta;
    MSCommDevice.setRThreshold(longitudRespuesta);
    MSCommDevice.setInputLen(longitudRespuesta);
    MSCommDevice.clearInput();
    if (!MSCommDevice.isOpen() || Cerrar_Comunicaciones)
        return false;
    if (!MSCommDevice.output(bytes))
        return false;
    ++Estado_Wheel.Contador_Comandos;
    return true;
}

void frmComunicaciones::Conectar_Device()
{
    Cerrar_Comunicaciones = false;
    if (Saliendo) {
        QCoreApplication::processEvents();
        Cerrar_Comunicaciones = true;
        return;
    }
    if (Puerto_COM == 0) {
        Error_Comunicacion = true;
        QCoreApplication::processEvents();
        return;
    }
    if (MSCommDevice.isOpen())
        return;
    if (closedSinceOpened(MSCommDevice))
        forgetLine();
    MSCommDevice.setCommPort(Puerto_COM);
    MSCommDevice.setSettings(QStringLiteral("9600,n,8,1"));
    const bool wheel = Modo_Comunicacion != 2;
    if (wheel) {
        MSCommDevice.setRThreshold(4);
        MSCommDevice.setInputLen(4);
    }
    if (!MSCommDevice.open()) {
        QCoreApplication::processEvents();
        Cerrar_Comunicaciones = true;
        return;
    }
    // Whatever channel the failed opens before took as switched, no frame went out.
    if (!g_lineOpened)
        forgetLine();
    g_lineOpened = true;
    if (wheel) {
        // The tick may come inside the sender's settling pause: it must find no older
        // command to repeat and no older count of re-sends.
        Reintentos = 0;
        Ultimo_Comando.clear();
        TimerWheel.setInterval(300);
        TimerWheel.setEnabled(true);
    } else {
        TimerFocuser.setEnabled(true);
    }
}

void frmComunicaciones::Desconectar_Device()
{
    Error_Comunicacion = true;
    Cerrar_Comunicaciones = true;
    const bool wasOpen = MSCommDevice.isOpen();
    MSCommDevice.close();
    TimerWheel.setEnabled(false);
    if (wasOpen || g_lineOpened)
        forgetLine();
    g_lineOpened = false;
}

// With the port closed the device may have restarted or been swapped: its multiplexer
// channel is unknown and no answer is on its way any more.
void frmComunicaciones::forgetLine()
{
    Canal_MUX = 0;
    FocuserLine::reset();
}

void frmComunicaciones::Selecciona_MUX()
{
    if (closedSinceOpened(MSCommDevice))
        forgetLine();
    if (Modo_Comunicacion == 2) {
        const int s = Estado_Wheel.StatusWheel;
        if (Canal_MUX != 4 && s >= 11 && s <= 15) {
            uint8_t code = 7;
            const bool written = Envia_Comando_Serie_MUX(code, 4);
            // Taken as switched before the pause: a wheel command run inside it must switch back.
            // A switch not written leaves the channel unknown, so the next command switches.
            Canal_MUX = written ? 4 : 0;
            Pausa(4);
            display().ActualizaLabel();
        }
        return;
    }
    if (Canal_MUX != 1) {
        Pendiente_MUX = true;
        uint8_t code = 7;
        const bool written = Envia_Comando_Serie_MUX(code, 1);
        // A written switch is taken as done, acknowledged or not. One not written (the port
        // did not open) leaves the channel unknown: the device may still be on the focuser's.
        // The simulator answers in the device's place, on any channel.
        if (written)
            Espera_MUX(50);
        Canal_MUX = written || DebugWW ? 1 : 0;
        display().ActualizaLabel();
    }
}

bool frmComunicaciones::Espera_MUX(int count)
{
    int passes = 0;
    do {
        Pausa(1);
        QCoreApplication::processEvents();
        ++passes;
    } while (Pendiente_MUX && passes <= count && !Saliendo);
    return !Pendiente_MUX;
}

bool frmComunicaciones::Envia_Comando_Serie_MUX(uint8_t& Letra_Comando, int Valor)
{
    FocuserLine::lineSwitched();
    if (!MSCommDevice.isOpen()) {
        Conectar_Device();
        if (MSCommDevice.isOpen())
            Pausa(200);   // the device settles after the open
    }
    Reintentos = 0;
    const QByteArray frame = Trama_Wheel(Letra_Comando, static_cast<uint8_t>(Valor + 32));
    checksum = static_cast<uint8_t>(frame[3]);
    const bool written = Escribe_Comando(frame, 4);
    display().traceAdd(QStringLiteral("M:") + QString::number(Valor, 16).toUpper());
    return written;
}

void frmComunicaciones::setLinkMode(int mode)
{
    if (Modo_Comunicacion == mode)
        return;
    // A handler run inside a focuser answer wait (a wheel key) lets the answer on its way
    // come in first, for at most the wait's own length: it is that query's.
    for (int n = 0; n < 7 && Modo_Comunicacion == 2 && Pendiente_Focuser && focuserAnswerWaitRunning()
                    && MSCommDevice.isOpen() && !Saliendo;
         ++n)
        Pausa(1);
    // Bytes that came earlier may not have had their receive event yet (the answer wait
    // holds them to the end of its period): they are decoded in the mode they came in.
    MSCommDevice.deliverArrived();
    Modo_Comunicacion = mode;
}

void frmComunicaciones::MSCommDevice_OnComm(int event)
{
    switch (event) {
    case SerialControl::comEvReceive:
        if (Modo_Comunicacion == 1) {
            OPAOut = MSCommDevice.input();
            Procesar_Respuesta_Wheel(OPAOut);
            if (CmdOk) {
                Error_Comunicacion = false;
                TimerWheel.setEnabled(false);
            }
        } else if (Modo_Comunicacion == 2) {
            FocuserLine::bytesSeen();
            receiveFocuser();
        }
        break;
    case SerialControl::comEvDSR:
    case SerialControl::comEvRing:
        if (BeepOn)
            for (int i = 0; i < 3; ++i)
                Beep_Veces(200);
        Cerrar_Comunicaciones = false;
        break;
    case SerialControl::comEventBreak:
        traceError(QStringLiteral(">>ERR.Break "), event);
        break;
    case SerialControl::comEventFrame:
        traceError(QStringLiteral(">>ERR.Frame "), event);
        break;
    default:
        display().traceAdd(QStringLiteral(">>ERR.MSComm: %1 %2 %3")
                               .arg(event)
                               .arg(MSCommDevice.eventError())
                               .arg(MSCommDevice.eventErrorText()));
        display().traceScrollToEnd();
        break;
    }
    if (closedSinceOpened(MSCommDevice))
        forgetLine();
}

void frmComunicaciones::receiveFocuser()
{
    if (focuserParseDepth > 0) {
        // The running parser drains the input or leaves it for the event raised below.
        focuserReceiveDeferred_ = true;
        return;
    }
    FOCOut = MSCommDevice.input();
    Procesar_Respuesta_Focuser(FOCOut);
    if (focuserReceiveDeferred_) {
        focuserReceiveDeferred_ = false;
        MSCommDevice.recheck();
    }
}

void frmComunicaciones::traceError(const QString& prefix, int event)
{
    display().traceAdd(prefix + QStringLiteral("%1 %2").arg(event).arg(0));
    display().traceScrollToEnd();
}

void frmComunicaciones::TimerWheel_Timer()
{
    // A waiting answer is decoded now. A key press is not handled here: its command
    // would wait inside this tick, and no further tick, re-send or error could come.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!TimerWheel.enabled())
        return;   // an answer decoded just now stopped the re-sends
    if (Reintentos >= 3) {
        TimerWheel.setEnabled(false);
        Error_Comunicacion = true;
        return;
    }
    ++Reintentos;
    MSCommDevice.clearInput();
    if (!MSCommDevice.isOpen() || Cerrar_Comunicaciones)
        return;
    // A focuser command sent meanwhile is never repeated: it may start the motor.
    if (!isWheelFrame(Ultimo_Comando))
        return;
    MSCommDevice.output(Ultimo_Comando);
    display().traceAdd(QStringLiteral("  I:") + QString::number(Reintentos));
    if (BeepOn)
        Beep_Veces(200);
}

void frmComunicaciones::TimerFocuser_Timer() { Focuser_Timer(); }
