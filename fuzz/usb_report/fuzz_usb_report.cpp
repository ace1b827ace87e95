// The device's USB input reports, each decoded against the command of its exchange.
// Input: one byte of program state, then steps of
//   [the six command bytes][length][the input report, report id first]
// with the report's length modulo 72 (the device's reports are 9 bytes; longer and
// shorter ones must be handled too).
//   state bit 0  a wheel query runs (Interroga_Activo)
//         bit 1  a USB reset runs (Reset_Activo)
//         bit 2  automatic moves off (Auto false)
//         bits 3-5  the position the wheel stood at before, also the target
//         bit 6  the E2Prom echo flag is up (Error_E2P)

#include "FuzzSupport.h"

#include "link/UsbLink.h"

#include <vector>

namespace {

struct UsbState {
    LinkState link;
    bool secuenciaInicio;
    QString textoE2P;
    bool errorE2P;
    static UsbState now() { return {LinkState::now(), Secuencia_Inicio, Texto_E2P, Error_E2P}; }
    bool operator==(const UsbState&) const = default;
};

void checkAnswer(const std::array<uint8_t, 8>& c, const UsbState& before, const CheckingDisplay& d, int tracedBefore)
{
    const UsbState after = UsbState::now();
    const EstadoWheel& w = after.link.wheel;
    const EstadoWheel& w0 = before.link.wheel;

    // A command of no answer family (a reversed move, the test panel's ":") decodes nothing,
    // and a report too short to decode changes nothing.
    const bool family = c[0] <= 13;
    const bool tooShort = d.traceCount() > tracedBefore && d.trace.last().startsWith(QStringLiteral(">>ERR.USB>> "));
    if (!family || tooShort) {
        FUZZ_CHECK(after == before);
        return;
    }

    FUZZ_CHECK(w.Posicion_Actual >= 0 && w.Posicion_Actual <= 7);
    FUZZ_CHECK(w.Posicion_Destino >= 0 && w.Posicion_Destino <= 7);
    FUZZ_CHECK(keptOrIn(w0.Num_Posiciones, w.Num_Posiciones, 2, 7));
    for (size_t i = 0; i < w.MicroPas_L.size(); ++i) {
        FUZZ_CHECK(w.MicroPas_L[i] >= 0 && w.MicroPas_L[i] <= 255);
        FUZZ_CHECK(w.MicroPas_R[i] >= 0 && w.MicroPas_R[i] <= 255);
    }
    FUZZ_CHECK(keptOrIn(w0.Estado_Led, w.Estado_Led, 0, 1));
    FUZZ_CHECK(keptOrIn(w0.Estado_AutoMax, w.Estado_AutoMax, 0, 1));
    FUZZ_CHECK(keptOrIn(w0.Estado_HighLoad, w.Estado_HighLoad, 0, 1));
    FUZZ_CHECK(((w.Bits_MensajeFondo ^ w0.Bits_MensajeFondo) & ~0x7) == 0);
    FUZZ_CHECK(w.Contador_Comandos == w0.Contador_Comandos);
    // A USB failure never enters the port-error state; the serial link's flags stay.
    FUZZ_CHECK(after.link.errorComunicacion == before.link.errorComunicacion);
    FUZZ_CHECK(after.link.pendienteWheel == before.link.pendienteWheel);
    FUZZ_CHECK(after.link.focuser == before.link.focuser && after.link.settings == before.link.settings);
    // Only the E2Prom answers touch the dump and its echo flag; the dump grows by one line at most.
    const bool e2p = c[0] == 0 && c[1] >= 81 && c[1] <= 85;
    if (!e2p) {
        FUZZ_CHECK(after.textoE2P == before.textoE2P && after.errorE2P == before.errorE2P);
    } else if (c[1] == 82) {
        FUZZ_CHECK(after.textoE2P.startsWith(before.textoE2P) && after.textoE2P.endsWith(QStringLiteral("\r\n")));
        FUZZ_CHECK(after.textoE2P.size() - before.textoE2P.size() <= 1 + 6 * 4 + 2);
    }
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
    Reset_Activo = state & 2;
    Auto = !(state & 4);
    Estado_Wheel.Posicion_Actual = Estado_Wheel.Posicion_Destino = (state >> 3) & 7;
    Error_E2P = state & 64;

    do {
        ReportBytes.fill(0);
        const QByteArray command = in.bytes(6);
        for (qsizetype i = 0; i < command.size(); ++i)
            ReportBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(command[i]);
        const QByteArray bytes = in.counted(71);
        // A buffer of exactly the report's length, so a read past it shows.
        std::vector<uint8_t> report(bytes.begin(), bytes.end());
        const UsbState before = UsbState::now();
        const int traced = d.traceCount();
        Decodifica_Respuesta_Usb(report.data(), static_cast<int>(report.size()));
        checkAnswer(ReportBytes, before, d, traced);
    } while (!in.atEnd());
    Auto = true;
    return 0;
}
