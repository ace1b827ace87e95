// The focuser's answers: N hexadecimal characters and "#", read by the letter of
// the command sent last.

#include "shared/TextRoutines.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <algorithm>
#include <string_view>

void showMotorTypeList()
{
    const long t = FocuserSettings.MotorType;
    if (t >= 0 && t <= 1)   // the list holds "Stepper" and "DC"
        display().setListIndex(StatusDisplay::List::cboMotorType, 0, static_cast<int>(t));
}

void showWiringList()
{
    const long t = FocuserSettings.MotorType;
    const long w = FocuserSettings.Wiring;
    if (w < 0 || w > 1)     // each wiring list holds two entries
        return;
    if (t == 0 || t == 2)
        display().setListIndex(StatusDisplay::List::cboWiring, 0, static_cast<int>(w));
    else if (t == 1)
        display().setListIndex(StatusDisplay::List::cboWiring, 1, static_cast<int>(w));
}

namespace {

constexpr int kBitTraining = 1 << 3;
constexpr int kBitTrained = 1 << 4;
constexpr int kReplyTraceMaxLines = 500;
constexpr int kReplyTraceTrimLines = 200;

int replyLength(char letter)
{
    if (letter != '\0' && std::string_view("PNTpR").find(letter) != std::string_view::npos)
        return 4;
    if (letter != '\0' && std::string_view("OHhIBVvCWtbijrSsUuk").find(letter) != std::string_view::npos)
        return 2;
    return 0;
}

void clearAnswerFlags()
{
    Estado_Focuser.FocuserSinRespuesta = false;
    Pendiente_Focuser = false;
}

QString digitDecimal(QChar c) { return Hex_a_Decimal(QString(c)).value_or(QString()); }

void statusAnswer(const QString& text)
{
    EstadoFocuser& e = Estado_Focuser;
    int& bits = Estado_Wheel.Bits_MensajeFondo;
    const QChar c0 = text.at(0);
    const bool antes = e.TrainingActive;
    e.FocuserIsMoving = text.at(1) == u'1';
    e.TrainingEnfoque = c0 == u'2' ? 1 : c0 == u'3' ? 2 : 0;
    e.TrainingActive = c0 == u'1' || c0 == u'2' || c0 == u'3';
    if (c0 == u'9')
        Solicita_Lectura_Completa();
    if (e.TrainingActive) {
        bits |= kBitTraining;
        Contador_Reposo = 0;
    } else {
        bits &= ~kBitTraining;
        if (Contador_Reposo < 8)
            ++Contador_Reposo;
        // "Training done" shows from the first idle answer until the eighth in a row.
        if (antes) {
            bits |= kBitTrained;
            // A run ended, also by the device itself after its last store: every offset is
            // read again.
            for (size_t i = 1; i <= 15; ++i)
                FocuserSettings.Pendent_Get_FocusOffset[i] = true;
        } else if (Contador_Reposo == 8) {
            bits &= ~kBitTrained;
        }
    }
    clearAnswerFlags();
}

void versionAnswer(bool major, const QString& text)
{
    const QString d0 = digitDecimal(text.at(0));
    const QString d1 = digitDecimal(text.at(1));
    const QString* otra;
    if (major) {
        Version_Focuser_Major = (d0 == u"0" ? QString() : d0) + d1;
        otra = &Version_Focuser_Minor;
    } else {
        Version_Focuser_Minor = d0 + d1;
        otra = &Version_Focuser_Major;
    }
    QString& v = Estado_Focuser.Version_Focuser;
    v = otra->isEmpty() ? d0 + u'.' + d1 : Version_Focuser_Major + u'.' + Version_Focuser_Minor;
    display().setCaption(StatusDisplay::Caption::lblFocusTVer, 2, v);
    clearAnswerFlags();
}

void offsetAnswer(char digit, const QString& decimal)
{
    const int n = QString(QChar(digit)).toInt(nullptr, 16);
    const bool hex = (digit >= '0' && digit <= '9') || (digit >= 'A' && digit <= 'F');
    if (hex && n == 0)
        FocuserSettings.MaxPosition = decimal.toLong();
    else if (hex)
        FocusOffset[n] = decimal;
    clearAnswerFlags();
}

void applyAnswer(char letter, const QString& text, const QString& decimal)
{
    BloqueFocuser& s = FocuserSettings;
    EstadoFocuser& e = Estado_Focuser;
    StatusDisplay& d = display();
    const long v = decimal.toLong();
    switch (letter) {
    case 'I': statusAnswer(text); break;
    case 'P':
        e.FocuserPosition = v;
        if (Slider_Origen_Pendiente)
            d.SliderIniciaValor();
        e.FocuserSinRespuesta = false;
        d.ActualizaLabel();
        Pendiente_Focuser = false;
        break;
    case 'N': e.FocuserNewPosition = v; clearAnswerFlags(); break;
    case 'p': offsetAnswer(Ultimo_Comando.at(3), decimal); break;
    case 'b': s.Backlash = static_cast<int>(2 * v); clearAnswerFlags(); break;
    case 'i': s.Inertia = static_cast<int>(v); clearAnswerFlags(); break;
    case 'j': s.InertiaFromSteps = static_cast<int>(v); clearAnswerFlags(); break;
    case 's': s.MinSpeed = static_cast<int>(v); clearAnswerFlags(); break;
    case 'S': s.MaxSpeed = static_cast<int>(v); clearAnswerFlags(); break;
    case 'U': s.PowerMoving = static_cast<int>(v); clearAnswerFlags(); break;
    case 'u': s.PowerStopped = static_cast<int>(v); clearAnswerFlags(); break;
    case 'H':
        clearAnswerFlags();
        if (v == 0 || v == 255)
            s.MotorType = 0;
        else if (v == 3)
            s.MotorType = 1;
        showMotorTypeList();
        d.Carga_cboWiring();
        break;
    case 'h':
        clearAnswerFlags();
        s.Wiring = v < 2 ? v : 0;
        showWiringList();
        d.Carga_cboWiring();
        break;
    case 'r': s.FocRevers = v == 255 ? 0 : static_cast<int>(v); clearAnswerFlags(); break;
    case 'k': s.MirrorLock = v == 1 ? 1 : 0; clearAnswerFlags(); break;
    case 'W': e.FocuserWheelPosition = static_cast<int>(v); clearAnswerFlags(); break;
    case 'v': versionAnswer(false, text); break;
    case 'V': versionAnswer(true, text); break;
    case 'B': case 't': clearAnswerFlags(); break;
    default: break;   // answers of commands the program does not send
    }
}

}  // namespace

QString Traza_Error_Focuser(const QByteArray& bytes)
{
    QString line = QStringLiteral(">>ERR.F>> ");
    for (int i = 0; i < bytes.size() && i < 4; ++i) {
        if (i > 0)
            line += u' ';
        line += QChar(static_cast<uchar>(bytes.at(i)));
    }
    return line;
}

void frmComunicaciones::Procesar_Respuesta_Focuser(const QByteArray& FOCOut)
{
    struct Depth {
        int& d;
        explicit Depth(frmComunicaciones& f) : d(f.focuserParseDepth)
        {
            f.focuserParseDepthMax = std::max(f.focuserParseDepthMax, ++d);
        }
        ~Depth() { --d; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
    } depth(*this);

    CmdOk = false;
    // The multiplexer acknowledges the switch to the focuser unasked, and its frame can come
    // glued to the first answer: it is no part of that answer.
    if (Pendiente_Focuser && FOCOut.size() > 4 && static_cast<uint8_t>(FOCOut.at(0)) == 0xA5
        && static_cast<uint8_t>(FOCOut.at(1)) == 0x87) {
        QByteArray rest = FOCOut.mid(4);
        MSCommDevice.setInputLen(0);
        for (int i = 0; i < 3 && rest.size() < Longitud_Respuesta && MSCommDevice.isOpen(); ++i) {
            MSCommDevice.waitForBytes(1);
            rest += MSCommDevice.input();
        }
        MSCommDevice.setInputLen(Longitud_Respuesta);
        // The rest is parsed in this parser's place, not nested in it.
        --depth.d;
        Procesar_Respuesta_Focuser(rest);
        ++depth.d;
        return;
    }
    StatusDisplay& d = display();
    // A binary frame or nothing at all in Ultimo_Comando has no letter: a bad answer.
    // So is an answer when none is awaited: a late one, whose query's wait ran out,
    // or a second one, after the query's own; it would be read as the last query's.
    const bool focuser = Pendiente_Focuser && Ultimo_Comando.size() >= 4 && Ultimo_Comando.at(0) == ':';
    const char letter = focuser ? Ultimo_Comando.at(2) : '\0';
    const int n = replyLength(letter);
    QString text;
    std::optional<QString> decimal;
    if (n > 0 && FOCOut.size() > n && FOCOut.at(n) == '#') {
        text = QString::fromLatin1(FOCOut.left(n));
        decimal = Hex_a_Decimal(text);
        CmdOk = decimal.has_value();
    }

    if (CmdOk) {
        const char digit = letter == 'p' ? Ultimo_Comando.at(3) : '\0';
        FocuserLine::answered(letter, digit);
        applyAnswer(letter, text, *decimal);
        FocuserLine::applied(letter, digit, FOCOut.left(n + 1));
        const int last = d.traceCount() - 1;
        if (last >= 0)
            d.traceSetLine(last, d.traceLine(last) + text + u' ' + *decimal);
    } else {
        // Late bytes of a broken answer would spoil the next one: what has come of them goes
        // with it. No wait for the rest: a poll tick run inside the parser would find every
        // answer held back, and a wait without the event loop stalls the poll on a noisy line.
        // The rest comes as bytes no query awaits, and the next query waits for a quiet line.
        MSCommDevice.setInputLen(0);
        const QByteArray late = MSCommDevice.input();
        d.traceAdd(Traza_Error_Focuser(FOCOut));
        // Whatever answer these bytes were, no query may keep what came just before them.
        FocuserLine::stray(FOCOut + late);
    }
    d.traceScrollToEnd();
    if (d.traceCount() > kReplyTraceMaxLines)
        for (int i = 0; i < kReplyTraceTrimLines; ++i)
            d.traceRemove(1);
}
