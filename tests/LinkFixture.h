#pragma once
// Fresh program state for each link test, and the emulator on COM5 of a temporary ports folder.

#include "DeviceEmulator.h"
#include "FakeDisplay.h"
#include "link/Focuser.h"
#include "link/frmComunicaciones.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QTemporaryDir>
#include <memory>

// When the device heard each whole occurrence of a command: the line's reads can cut one in
// two log entries, so each is timed by the entry that completes it.
inline QList<qint64> heardAt(const devemu::DeviceEmulator& emu, const QByteArray& command, int channel = -2)
{
    QList<qint64> at;
    QByteArray heard;
    for (const devemu::LogEntry& e : emu.log()) {
        if (e.dir != 'R' || (channel != -2 && e.channel != channel))
            continue;
        heard += e.bytes;
        while (at.size() < heard.count(command))
            at << e.msecs;
    }
    return at;
}

inline void resetProgramState()
{
    frmComunicaciones::unload();
    Estado_Wheel = EstadoWheel{};
    Estado_Focuser = EstadoFocuser{};
    Pendiente_Wheel.fill(false);
    Pendiente_MUX = Pendiente_Focuser = Error_Comunicacion = false;
    Modo_Comunicacion = 0;
    Canal_MUX = 0;
    Ultimo_Comando.clear();
    Longitud_Respuesta = 0;
    Saliendo = Pausa_Pendiente = false;
    BeepOn = DebugWW = false;
    Interroga_Activo = false;
    TimerFocuser_Activo = TimerFocuser_Guardado = false;
    FocuserSettings = BloqueFocuser{};
    Lectura_Completa = false;
    Enfoque = 0;
    Contador_Reposo = 0;
    Version_Focuser_Major.clear();
    Version_Focuser_Minor.clear();
    Speed = 0;
    Exponente_Paso = 0;
    Slider_Origen_Pendiente = false;
    Inicializa_Estado();
}

struct LinkFixture {
    QTemporaryDir ports;
    devemu::DeviceEmulator emu;
    std::unique_ptr<FakeDisplay> fake;

    bool start(int com = 5)
    {
        resetProgramState();
        fake = std::make_unique<FakeDisplay>();
        qputenv("DUNAVELT_PORTS", ports.path().toLocal8Bit());
        Puerto_COM = static_cast<int16_t>(com);
        return emu.start(ports.path(), com);
    }
    frmComunicaciones& com() { return frmComunicaciones::instance(); }
    // The wheel at rest on 3 and one focuser query answered: the first query opens the
    // port and switches the line; the poll that opening started is stopped, so only the
    // test speaks. The device holds gp2 as the second focus offset.
    bool focuserLineReady(int gp2)
    {
        if (!start())
            return false;
        emu.setPosition(3);
        Estado_Wheel.StatusWheel = 13;
        emu.setFocuserRegister("Gp2", gp2);
        int n = 2;
        const bool written = Enviar_Get_FocusOffset(n) == SendResult::Written;
        com().TimerFocuser.setEnabled(false);
        return written && Espera_Respuesta_Focuser();
    }
    ~LinkFixture()
    {
        frmComunicaciones::unload();
        fake.reset();
    }
};

inline QByteArray hex(const char* text) { return QByteArray::fromHex(text); }
