// The focuser's replies, each read by the command sent before it.
// Input: one byte of program state, then steps of
//   [flags and length][the bytes last written to the line][length][the reply]
// with the command's length in bits 0-3 (bit 4: an answer is awaited, bit 5: no answer
// yet in this cycle, bit 6: the user changes the setting the command reads before the reply
// comes) and the reply's length modulo 32.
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
#include <map>

namespace {

// The answer as the parser reads it: a multiplexer acknowledge glued in front of an awaited
// answer is no part of it.
QByteArray answerPart(const QByteArray& reply, bool awaited)
{
    if (awaited && reply.size() > 4 && static_cast<uint8_t>(reply[0]) == 0xA5 && static_cast<uint8_t>(reply[1]) == 0x87)
        return reply.mid(4);
    return reply;
}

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

// The values answers set, which taking them back restores.
struct AnswerValues {
    BloqueFocuser s;
    std::array<QString, 16> offsets;
    long position = 0, target = 0;
    int wheel = 0, reposo = 0, bits = 0;
    bool training = false, moving = false;
    long distance = 0;
    QString version, major, minor;

    static AnswerValues now()
    {
        AnswerValues v;
        v.s = FocuserSettings;
        for (size_t i = 0; i < 16; ++i)
            v.offsets[i] = FocusOffset[i];
        const EstadoFocuser& e = Estado_Focuser;
        v.position = e.FocuserPosition;
        v.target = e.FocuserNewPosition;
        v.wheel = e.FocuserWheelPosition;
        v.training = e.TrainingActive;
        v.moving = e.FocuserIsMoving;
        v.distance = e.TrainingEnfoque;
        v.reposo = Contador_Reposo;
        v.bits = Estado_Wheel.Bits_MensajeFondo;
        v.version = e.Version_Focuser;
        v.major = Version_Focuser_Major;
        v.minor = Version_Focuser_Minor;
        return v;
    }
    bool sameValues(const AnswerValues& o) const
    {
        const BloqueFocuser& a = s;
        const BloqueFocuser& b = o.s;
        return a.Backlash == b.Backlash && a.MinSpeed == b.MinSpeed && a.MaxSpeed == b.MaxSpeed
               && a.PowerMoving == b.PowerMoving && a.PowerStopped == b.PowerStopped && a.MaxPosition == b.MaxPosition
               && a.Inertia == b.Inertia && a.InertiaFromSteps == b.InertiaFromSteps && a.MotorType == b.MotorType
               && a.Wiring == b.Wiring && a.FocRevers == b.FocRevers && a.MirrorLock == b.MirrorLock
               && offsets == o.offsets && position == o.position && target == o.target && wheel == o.wheel
               && training == o.training && moving == o.moving && distance == o.distance && reposo == o.reposo
               && bits == o.bits && version == o.version && major == o.major && minor == o.minor;
    }
};

// A user's change: a value no answer can give, so a read over it shows.
bool makeUserChange(const QByteArray& command, std::map<int, long>& numbers, std::map<int, QString>& texts)
{
    if (command.size() < 3 || command.at(0) != ':' || command.at(1) != 'G')
        return false;
    const char letter = command.at(2);
    const char digit = letter == 'p' && command.size() > 3 ? command.at(3) : '\0';
    BloqueFocuser& s = FocuserSettings;
    int* field = nullptr;
    switch (letter) {
    case 'b': field = &s.Backlash; break;
    case 'i': field = &s.Inertia; break;
    case 'j': field = &s.InertiaFromSteps; break;
    case 's': field = &s.MinSpeed; break;
    case 'S': field = &s.MaxSpeed; break;
    case 'U': field = &s.PowerMoving; break;
    case 'u': field = &s.PowerStopped; break;
    case 'r': field = &s.FocRevers; break;
    default: break;
    }
    const int key = (static_cast<uchar>(letter) << 8) | static_cast<uchar>(digit);
    if (field) {
        *field = 511;
        numbers[key] = 511;
    } else if (letter == 'p' && digit == '0') {
        s.MaxPosition = 70000;
        numbers[key] = 70000;
    } else if (letter == 'p' && ((digit >= '1' && digit <= '9') || (digit >= 'A' && digit <= 'F'))) {
        const size_t n = static_cast<size_t>(QString(QChar(digit)).toInt(nullptr, 16));
        FocusOffset[n] = QStringLiteral("99999");
        texts[key] = FocusOffset[n];
    } else {
        return false;
    }
    FocuserLine::userChanged(letter, digit);
    return true;
}

// Every value the user changed is still the user's.
void checkUserValues(const std::map<int, long>& numbers, const std::map<int, QString>& texts)
{
    const BloqueFocuser& s = FocuserSettings;
    for (const auto& [key, v] : numbers) {
        const char letter = static_cast<char>(key >> 8);
        long now = 0;
        switch (letter) {
        case 'b': now = s.Backlash; break;
        case 'i': now = s.Inertia; break;
        case 'j': now = s.InertiaFromSteps; break;
        case 's': now = s.MinSpeed; break;
        case 'S': now = s.MaxSpeed; break;
        case 'U': now = s.PowerMoving; break;
        case 'u': now = s.PowerStopped; break;
        case 'r': now = s.FocRevers; break;
        case 'p': now = s.MaxPosition; break;
        default: break;
        }
        FUZZ_CHECK(now == v);
    }
    for (const auto& [key, t] : texts) {
        const size_t n = static_cast<size_t>(QString(QChar(static_cast<char>(key & 0xFF))).toInt(nullptr, 16));
        FUZZ_CHECK(FocusOffset[n] == t);
    }
}

// The multiplexer acknowledging the switch to the focuser, alone or after answer parts.
bool isMuxAckReply(const QByteArray& reply, bool awaited)
{
    QByteArray part = reply;
    while (part.size() > 4 && answerPart(part, awaited).size() < part.size())
        part = answerPart(part, awaited);
    return part.size() == 4 && static_cast<uint8_t>(part[0]) == 0xA5 && static_cast<uint8_t>(part[1]) == 0x87;
}

void checkReply(const QByteArray& reply, const LinkState& before, const CheckingDisplay& d, int tracedBefore,
                const QString& firstLine, int journalBefore, bool copyOfLast)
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
        const bool muxAck = isMuxAckReply(reply, before.pendienteFocuser);
        // A copy of the answer just taken, on a line not in doubt with nothing older unproven,
        // takes nothing back either.
        if (journalBefore == 0 || muxAck || copyOfLast)
            FUZZ_CHECK(after == before);
        else
            FUZZ_CHECK(FocuserLine::journalSize() == 0);
        FUZZ_CHECK(d.trace.last().startsWith(QStringLiteral(">>ERR.F>> ")));
        return;
    }

    // Only a focuser command gets an answer, and only N hex digits and "#" are one.
    FUZZ_CHECK(before.ultimoComando.startsWith(':'));
    QByteArray answer = reply;
    while (answerPart(answer, before.pendienteFocuser).size() < answer.size())
        answer = answerPart(answer, before.pendienteFocuser);
    const int n = static_cast<int>(answer.indexOf('#'));
    FUZZ_CHECK(n == 2 || n == 4);
    FUZZ_CHECK(hexDigits(answer.left(n)));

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
    std::map<int, long> userNumbers;
    std::map<int, QString> userTexts;
    AnswerValues beforeJournal = AnswerValues::now();   // what the journal's answers replaced
    QByteArray lastTaken;
    do {
        const uint8_t command = in.byte();
        Ultimo_Comando = in.bytes(command & 15);
        const QByteArray reply = in.counted(31);
        if (command & 64) {
            makeUserChange(Ultimo_Comando, userNumbers, userTexts);
            if (FocuserLine::journalSize() == 0)
                beforeJournal = AnswerValues::now();
        }
        // As the sender leaves it: the answer awaited or not, the command's own trace line.
        Pendiente_Focuser = command & 16;
        Estado_Focuser.FocuserSinRespuesta = command & 32;
        if (traced)
            d.traceAdd(QString::fromLatin1(Ultimo_Comando) + u' ');
        const LinkState before = LinkState::now();
        const int count = d.traceCount();
        const QString firstLine = count >= 2 ? d.trace.first() : QString();
        const int journal = FocuserLine::journalSize();
        if (journal == 0)
            beforeJournal = AnswerValues::now();
        // With older answers unproven, a copy may be the last query's own, late: no copy then.
        const bool copyOfLast = !Pendiente_Focuser && !FocuserLine::inEpisode() && !lastTaken.isEmpty()
                                && reply == lastTaken && journal <= 1;
        const bool awaited = Pendiente_Focuser;
        f.Procesar_Respuesta_Focuser(reply);
        checkReply(reply, before, d, count, firstLine, journal, copyOfLast);
        // No answer, taken or taken back, replaces what the user changed.
        checkUserValues(userNumbers, userTexts);
        if (f.CmdOk) {
            QByteArray answer = reply;
            while (answerPart(answer, awaited).size() < answer.size())
                answer = answerPart(answer, awaited);
            lastTaken = answer.left(answer.indexOf('#') + 1);
        } else if (!isMuxAckReply(reply, awaited)) {
            // The multiplexer's acknowledge is not the focuser's: a copy after it is still a copy.
            lastTaken.clear();
            // Taking back restores every value the journal's answers set, but the user's.
            if (journal > 0 && FocuserLine::journalSize() == 0) {
                AnswerValues expected = beforeJournal;
                AnswerValues now = AnswerValues::now();
                // The user's values stand in for what was there before them.
                for (const auto& [key, v] : userNumbers) {
                    Q_UNUSED(v);
                    switch (static_cast<char>(key >> 8)) {
                    case 'b': expected.s.Backlash = now.s.Backlash; break;
                    case 'i': expected.s.Inertia = now.s.Inertia; break;
                    case 'j': expected.s.InertiaFromSteps = now.s.InertiaFromSteps; break;
                    case 's': expected.s.MinSpeed = now.s.MinSpeed; break;
                    case 'S': expected.s.MaxSpeed = now.s.MaxSpeed; break;
                    case 'U': expected.s.PowerMoving = now.s.PowerMoving; break;
                    case 'u': expected.s.PowerStopped = now.s.PowerStopped; break;
                    case 'r': expected.s.FocRevers = now.s.FocRevers; break;
                    case 'p': expected.s.MaxPosition = now.s.MaxPosition; break;
                    default: break;
                    }
                }
                for (const auto& [key, t] : userTexts) {
                    const size_t n = static_cast<size_t>(QString(QChar(static_cast<char>(key & 0xFF))).toInt(nullptr, 16));
                    expected.offsets[n] = now.offsets[n];
                }
                FUZZ_CHECK(now.sameValues(expected));
            }
        }
    } while (!in.atEnd());
    return 0;
}
