// The wheel's answers as the serial line hands them over.
// Input: one byte of program state, then the bytes from the device, decoded 4 at a time
// (the receive threshold), the last piece possibly shorter.
//   state bit 0  a wheel query runs (Interroga_Activo)
//         bit 1  the start alarm is up (Alarma_Inicio)
//         bit 2  a background message is up (Codigo_MensajeFondo 2)
//         bit 3  every answer is awaited (all pending flags raised)
//         bits 4-6  the position the wheel stood at before

#include "FuzzSupport.h"

#include "link/frmComunicaciones.h"

namespace {

bool validFrame(const QByteArray& f)
{
    if (f.size() < 4)
        return false;
    const auto b = [&f](int i) { return static_cast<uint8_t>(f[i]); };
    return b(0) == 0xA5 && ((b(0) + b(1) + b(2)) & 0xFF) == b(3);
}

bool isByte(int v) { return v >= 0 && v <= 255; }

void checkAnswer(const QByteArray& frame, const LinkState& before, const CheckingDisplay& d, int tracedBefore)
{
    const frmComunicaciones& f = frmComunicaciones::instance();
    const LinkState after = LinkState::now();
    FUZZ_CHECK(f.CmdOk == validFrame(frame));
    FUZZ_CHECK(f.Error_Checksum == !f.CmdOk);
    FUZZ_CHECK(d.traceCount() > tracedBefore);

    if (!f.CmdOk) {
        // A frame the wheel did not send changes nothing.
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(d.trace.last().startsWith(QStringLiteral(">>ERR.W>> ")));
        return;
    }

    const EstadoWheel& w = after.wheel;
    FUZZ_CHECK(w.Posicion_Actual >= 0 && w.Posicion_Actual <= 7);
    FUZZ_CHECK(w.Posicion_Destino >= 0 && w.Posicion_Destino <= 7);
    FUZZ_CHECK(w.Num_Posiciones >= -48 && w.Num_Posiciones <= 255 - 48);
    for (size_t i = 0; i < w.MicroPas_L.size(); ++i) {
        FUZZ_CHECK(isByte(w.MicroPas_L[i]));
        FUZZ_CHECK(isByte(w.MicroPas_R[i]));
    }
    FUZZ_CHECK(keptOrIn(before.wheel.Estado_Led, w.Estado_Led, 0, 1));
    // Sent back to the wheel as a command value.
    FUZZ_CHECK(keptOrIn(before.wheel.Estado_AutoMax, w.Estado_AutoMax, 0, 255));
    FUZZ_CHECK(keptOrIn(before.wheel.Estado_HighLoad, w.Estado_HighLoad, 0, 255));
    FUZZ_CHECK(w.Version_Wheel.size() <= 8 && w.SubVersion_Wheel.size() <= 3);
    // The wheel's answers own bits 0 to 2 of the background message; the focuser the rest.
    FUZZ_CHECK(((w.Bits_MensajeFondo ^ before.wheel.Bits_MensajeFondo) & ~0x7) == 0);
    FUZZ_CHECK(w.Contador_Comandos == before.wheel.Contador_Comandos);

    // An answer lowers at most its own code's flag and raises none.
    const int code = static_cast<uint8_t>(frame[1]) - 128;
    for (int i = 0; i < static_cast<int>(after.pendienteWheel.size()); ++i)
        FUZZ_CHECK(after.pendienteWheel[i] == before.pendienteWheel[i] || (i == code && !after.pendienteWheel[i]));
    FUZZ_CHECK(!after.pendienteMux || before.pendienteMux);
    FUZZ_CHECK(!after.errorComunicacion || before.errorComunicacion);
    if (d.trace.last() == QStringLiteral(">>ERR.W>> OnError ")) {
        FUZZ_CHECK(after.pendienteWheel == before.pendienteWheel);
        FUZZ_CHECK(after.errorComunicacion == before.errorComunicacion);
    }

    // Nothing of the focuser.
    FUZZ_CHECK(after.focuser == before.focuser && after.settings == before.settings);
    FUZZ_CHECK(after.focusOffset == before.focusOffset && after.pendienteFocuser == before.pendienteFocuser);
}

}  // namespace

DUNAVELT_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetLinkState();
    CheckingDisplay d;
    Pieces in(data, size);
    const uint8_t state = in.byte();
    Interroga_Activo = state & 1;
    Estado_Wheel.Alarma_Inicio = state & 2;
    Estado_Wheel.Codigo_MensajeFondo = state & 4 ? 2 : 0;
    Pendiente_Wheel.fill((state & 8) != 0);
    Estado_Wheel.Posicion_Actual = Estado_Wheel.Posicion_Destino = (state >> 4) & 7;

    frmComunicaciones& f = frmComunicaciones::instance();
    do {
        const QByteArray frame = in.bytes(4);
        const LinkState before = LinkState::now();
        const int traced = d.traceCount();
        f.Procesar_Respuesta_Wheel(frame);
        checkAnswer(frame, before, d, traced);
    } while (!in.atEnd());
    return 0;
}
