// The focuser's replies, each read by the command sent before it.
// Input: one byte of program state, then steps of
//   [flags and length][the bytes last written to the line][length][the reply]
// with the command's length in bits 0-3 (bit 4: an answer is awaited, bit 5: no answer
// yet in this cycle) and the reply's length modulo 32.
//   state bit 0  the next position is the slider's origin (Slider_Origen_Pendiente)
//         bit 1  a training runs (TrainingActive)
//         bit 2  the motor is a DC motor (MotorType 1)
//         bit 3  the trace list starts full (500 lines), to reach its trimming
//         bit 4  commands leave no trace line (the list stays empty)
//         bits 5-7  idle status answers counted so far (Contador_Reposo)

#include "FuzzSupport.h"

#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"

#include <cctype>

namespace {

bool hexDigits(const QByteArray& b)
{
    for (char c : b)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return !b.isEmpty();
}

// A focus offset as the reply parser stores it: the decimal text of four hex digits.
bool offsetText(const QString& t)
{
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok && v >= 0 && v <= 0xFFFF && t == QString::number(v);
}

void checkReply(const QByteArray& reply, const LinkState& before, const CheckingDisplay& d, int tracedBefore,
                const QString& firstLine, int journalBefore)
{
    const frmComunicaciones& f = frmComunicaciones::instance();
    const LinkState after = LinkState::now();

    // The trace is trimmed past 500 lines, and keeps its first line (the one under the
    // command's own line, which a reply rewrites).
    FUZZ_CHECK(d.traceCount() <= 501 || d.traceCount() < tracedBefore);
    if (!firstLine.isNull())
        FUZZ_CHECK(d.trace.first() == firstLine);
    // The parser raises no flag of its own.
    FUZZ_CHECK(!after.pendienteFocuser || before.pendienteFocuser);
    FUZZ_CHECK(!after.focuser.FocuserSinRespuesta || before.focuser.FocuserSinRespuesta);
    FUZZ_CHECK(after.ultimoComando == before.ultimoComando);
    FUZZ_CHECK(after.wheel.Posicion_Actual == before.wheel.Posicion_Actual);

    if (!f.CmdOk) {
        // A reply that does not read changes nothing, and says so; but it casts doubt on the
        // answers taken since the line was last proven quiet, which are taken back. The
        // multiplexer's acknowledge of the switch to the focuser is no such doubt.
        const bool muxAck = reply.size() == 4 && static_cast<uint8_t>(reply[0]) == 0xA5 &&
                            static_cast<uint8_t>(reply[1]) == 0x87;
        if (journalBefore == 0 || muxAck)
            FUZZ_CHECK(after == before);
        else
            FUZZ_CHECK(FocuserLine::journalSize() == 0);
        FUZZ_CHECK(d.trace.last().startsWith(QStringLiteral(">>ERR.F>> ")));
        return;
    }

    // Only a focuser command gets an answer, and only N hex digits and "#" are one.
    FUZZ_CHECK(before.ultimoComando.startsWith(':'));
    const int n = static_cast<int>(reply.indexOf('#'));
    FUZZ_CHECK(n == 2 || n == 4);
    FUZZ_CHECK(hexDigits(reply.left(n)));

    const EstadoFocuser& e = after.focuser;
    const EstadoFocuser& e0 = before.focuser;
    FUZZ_CHECK(keptOrIn(e0.FocuserPosition, e.FocuserPosition, 0, 0xFFFF));
    FUZZ_CHECK(keptOrIn(e0.FocuserNewPosition, e.FocuserNewPosition, 0, 0xFFFF));
    FUZZ_CHECK(keptOrIn(e0.FocuserWheelPosition, e.FocuserWheelPosition, 0, 0xFF));
    FUZZ_CHECK(e.TrainingEnfoque >= 0 && e.TrainingEnfoque <= 2);

    const BloqueFocuser& s = after.settings;
    const BloqueFocuser& s0 = before.settings;
    FUZZ_CHECK(keptOrIn(s0.Backlash, s.Backlash, 0, 2 * 0xFF));
    FUZZ_CHECK(keptOrIn(s0.MinSpeed, s.MinSpeed, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.MaxSpeed, s.MaxSpeed, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.PowerMoving, s.PowerMoving, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.PowerStopped, s.PowerStopped, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.Inertia, s.Inertia, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.InertiaFromSteps, s.InertiaFromSteps, 0, 0xFF));
    FUZZ_CHECK(keptOrIn(s0.MaxPosition, s.MaxPosition, 0, 0xFFFF));
    // The configuration lists hold two entries each.
    FUZZ_CHECK(s.MotorType >= 0 && s.MotorType <= 1);
    FUZZ_CHECK(s.Wiring >= 0 && s.Wiring <= 1);
    FUZZ_CHECK(keptOrIn(s0.FocRevers, s.FocRevers, 0, 0xFE));
    FUZZ_CHECK(s.MirrorLock >= 0 && s.MirrorLock <= 1);

    FUZZ_CHECK(after.focusOffset[0] == before.focusOffset[0]);
    for (size_t i = 1; i < after.focusOffset.size(); ++i)
        FUZZ_CHECK(after.focusOffset[i] == before.focusOffset[i] || offsetText(after.focusOffset[i]));

    FUZZ_CHECK(after.contadorReposo >= 0 && after.contadorReposo <= 8);
    // The focuser's answers own bits 3 and 4 of the background message.
    FUZZ_CHECK(((after.wheel.Bits_MensajeFondo ^ before.wheel.Bits_MensajeFondo) & ~0x18) == 0);
    for (QChar c : e.Version_Focuser)
        FUZZ_CHECK(c.isDigit() || c == u'.');
    FUZZ_CHECK(e.Version_Focuser.size() <= 9);
}

}  // namespace

DUNAVELT_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetLinkState();
    CheckingDisplay d;
    Pieces in(data, size);
    const uint8_t state = in.byte();
    Slider_Origen_Pendiente = state & 1;
    Estado_Focuser.TrainingActive = state & 2;
    FocuserSettings.MotorType = state & 4 ? 1 : 0;
    const bool full = state & 8;
    const bool traced = !(state & 16);
    Contador_Reposo = state >> 5;
    // Every other bit up, so that a stray change shows.
    Estado_Wheel.Bits_MensajeFondo = Estado_Focuser.TrainingActive ? 0x3F : 0x37;
    if (full) {
        d.trace << QStringLiteral("first line");
        for (int i = 1; i < 500; ++i)
            d.trace << QString::number(i);
    }

    frmComunicaciones& f = frmComunicaciones::instance();
    do {
        const uint8_t command = in.byte();
        Ultimo_Comando = in.bytes(command & 15);
        const QByteArray reply = in.counted(31);
        // As the sender leaves it: the answer awaited or not, the command's own trace line.
        Pendiente_Focuser = command & 16;
        Estado_Focuser.FocuserSinRespuesta = command & 32;
        if (traced)
            d.traceAdd(QString::fromLatin1(Ultimo_Comando) + u' ');
        const LinkState before = LinkState::now();
        const int count = d.traceCount();
        const QString firstLine = count >= 2 ? d.trace.first() : QString();
        const int journal = FocuserLine::journalSize();
        f.Procesar_Respuesta_Focuser(reply);
        checkReply(reply, before, d, count, firstLine, journal);
    } while (!in.atEnd());
    return 0;
}
