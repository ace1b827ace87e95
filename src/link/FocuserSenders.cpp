// One sender per focuser command. Settings come from the settings block; the
// frame, the reply length and the line's state are Envia_Comando_Focuser's.

#include "shared/TextRoutines.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "platform/VbNumber.h"
#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <cmath>
#include <limits>

namespace {

// Used as the width code of every query, so the frame carries only the command letters.
constexpr int kNoValue = 0;   // width code of a command without a value field
// Passed as the reply length of every setting command, which expects no answer characters back.
constexpr int kNoReply = 0;

// Port 0 stands for the "_USB_" entry. Every sender returns Dropped on it before building a frame,
// because these commands go out only on a serial port.
bool usbLink() { return Puerto_COM == 0; }

// Maps the bool result of Envia_Comando_Focuser to Written or Dropped. Refused is never produced
// here, only by refuse().
SendResult sendCommand(const QString& code, long value, int width, int recv)
{
    QString c = code;
    int w = width;
    return frmComunicaciones::instance().Envia_Comando_Focuser(c, value, w, recv) ? SendResult::Written
                                                                                : SendResult::Dropped;
}

// A value that cannot go out: one trace line, and the command is not sent.
SendResult refuse(const QString& code, const QString& what)
{
    // The trace reads, for example, "F:SN not sent: Exponente_Paso 7". Refused tells the caller
    // that the value itself was bad, unlike Dropped, which covers a missing link or a failed
    // write.
    display().traceAdd(QStringLiteral("F:%1 not sent: %2").arg(code, what));
    display().traceScrollToEnd();
    return SendResult::Refused;
}

// recv is the count of hexadecimal characters expected before "#". It matches the parser's reply
// lengths: 4 for GP, GN and Gp, and 2 for the other queries sent from here.
SendResult query(const char* code, int recv)
{
    if (usbLink())
        return SendResult::Dropped;
    return sendCommand(QString::fromLatin1(code), 0, kNoValue, recv);
}

// Every setting goes out with a two-character value field and no reply. wheelTest also drops the
// command when Focuser_No_Disponible() holds.
SendResult setting(const char* code, long value, bool wheelTest)
{
    if (usbLink() || (wheelTest && Focuser_No_Disponible()))
        return SendResult::Dropped;
    return sendCommand(QString::fromLatin1(code), value, 2, kNoReply);
}

// An older answer is given a short time before the status or wheel query replaces it.
SendResult queryAfterWait(const char* code)
{
    if (usbLink())
        return SendResult::Dropped;
    // Waits at most 11 pauses of Pausa(5) for the pending answer, stopping early when it arrives
    // or when Saliendo is set. Pendiente_Focuser is then cleared in any case, so the new query is
    // the one awaited.
    if (Pendiente_Focuser) {
        int pauses = 0;
        do {
            Pausa(5);
            ++pauses;
        } while (Pendiente_Focuser && !Saliendo && pauses < 11);
    }
    Pendiente_Focuser = false;
    return sendCommand(QString::fromLatin1(code), 0, -1, 2);
}

// Uppercase hexadecimal digit: 10 gives "A", so offset 10 is sent as "FA".
QString hexDigit(int n) { return QString::number(n, 16).toUpper(); }

}  // namespace

// Direction 1 or 2 sets StatusFocuser to 2 and direction 0 sets it to 222; any other value leaves
// it as it was. The label is refreshed whether or not the FK frame was written.
SendResult Enviar_Set_IsMoving(int direction)
{
    if (usbLink() || Focuser_No_Disponible())
        return SendResult::Dropped;
    if (direction == 1 || direction == 2)
        Estado_Focuser.StatusFocuser = 2;
    else if (direction == 0)
        Estado_Focuser.StatusFocuser = 222;
    const SendResult r = sendCommand(QStringLiteral("FK"), direction, 2, kNoReply);
    display().ActualizaLabel();
    return r;
}

// Direction 1 moves the target down by one step and any other direction moves it up. Direction 0
// makes the step 0, so it resends the current target. For example, target 50 with step 100 and
// direction 1 gives -50, which is clamped to 0. The new target is stored before sending, so it
// stays even if the frame is dropped.
SendResult Enviar_Set_NewPosition(int& direction)
{
    if (usbLink() || Focuser_No_Disponible())
        return SendResult::Dropped;
    const QString paso = Potencia_Diez(Exponente_Paso);
    // An empty step text means Exponente_Paso could not be turned into a power of ten, so nothing
    // is sent.
    if (paso.isEmpty())
        return refuse(QStringLiteral("SN"), QStringLiteral("Exponente_Paso %1").arg(Exponente_Paso));
    const long step = direction == 0 ? 0 : paso.toLong();
    long target = Estado_Focuser.FocuserNewPosition;
    target = direction == 1 ? target - step : target + step;
    if (target < 0)
        target = 0;
    Estado_Focuser.FocuserNewPosition = target;
    return sendCommand(QStringLiteral("SN"), target, 4, kNoReply);
}

SendResult Enviar_Set_Position()
{
    if (usbLink() || Focuser_No_Disponible())
        return SendResult::Dropped;
    return sendCommand(QStringLiteral("SP"), Estado_Focuser.FocuserPosition, 4, kNoReply);
}

// Offset 0 carries MaxPosition under code "F0". Offsets 1 to 15 parse FocusOffset[n] with
// focusOffsetNumber and round it with roundHalfEven. The value is refused when the text does not
// parse or when the rounded number falls outside the 32-bit signed range.
SendResult Enviar_Set_FocusOffset(int& n)
{
    if (usbLink())
        return SendResult::Dropped;
    if (n < 0 || n > 15)
        return refuse(QStringLiteral("F"), QStringLiteral("offset %1").arg(n));
    const QString code = QStringLiteral("F") + hexDigit(n);
    long value = FocuserSettings.MaxPosition;
    if (n > 0) {
        const std::optional<double> v = focusOffsetNumber(FocusOffset[n]);
        const double r = v ? roundHalfEven(*v) : 0.0;
        if (!v || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
            return refuse(code, QStringLiteral("FocusOffset(%1) \"%2\"").arg(n).arg(FocusOffset[n]));
        value = static_cast<long>(r);
    }
    return sendCommand(code, value, 4, kNoReply);
}

SendResult Enviar_Get_Position() { return query("GP", 4); }
SendResult Enviar_Get_NewPosition() { return query("GN", 4); }

// The offset number goes out as a one-digit value field with a four-character reply. The reply
// parser takes that digit back from the fourth character of Ultimo_Comando to choose between
// MaxPosition and FocusOffset[n].
SendResult Enviar_Get_FocusOffset(int& n)
{
    if (usbLink())
        return SendResult::Dropped;
    if (n < 0 || n > 15)
        return refuse(QStringLiteral("Gp"), QStringLiteral("offset %1").arg(n));
    return sendCommand(QStringLiteral("Gp"), n, 1, 4);
}

SendResult Enviar_Get_Backlash() { return query("Gb", 2); }
SendResult Enviar_Get_Inertia() { return query("Gi", 2); }
SendResult Enviar_Get_InertiaFromSteps() { return query("Gj", 2); }
SendResult Enviar_Get_MinSpeed() { return query("Gs", 2); }
SendResult Enviar_Get_MaxSpeed() { return query("GS", 2); }
SendResult Enviar_Get_PowerMoving() { return query("GU", 2); }
SendResult Enviar_Get_PowerStopped() { return query("Gu", 2); }
SendResult Enviar_Get_MotorType() { return query("GH", 2); }
SendResult Enviar_Get_Wiring() { return query("Gh", 2); }
SendResult Enviar_Get_FocRevers() { return query("Gr", 2); }
SendResult Enviar_Get_MirrorLock() { return query("Gk", 2); }
SendResult Enviar_Get_VersionMajor() { return query("GV", 2); }
SendResult Enviar_Get_VersionMinor() { return query("Gv", 2); }
// The status and wheel queries first give a pending answer a short time to arrive, then replace
// it.
SendResult Enviar_Get_IsMoving() { return queryAfterWait("GI"); }
SendResult Enviar_Get_WheelPosition() { return queryAfterWait("GW"); }

SendResult Enviar_Set_MinSpeed() { return setting("Ss", FocuserSettings.MinSpeed, true); }
SendResult Enviar_Set_MaxSpeed() { return setting("SS", FocuserSettings.MaxSpeed, true); }

// Speed 0 to 4 selects 32, 16, 8, 4 or 2; for example, Speed 2 sends 8. An out-of-range Speed
// clears the pending flag so it is not retried. A dropped send leaves the flag set.
SendResult Enviar_Set_Speed()
{
    static constexpr int kStepRates[] = {32, 16, 8, 4, 2};
    if (usbLink())
        return SendResult::Dropped;
    if (Speed < 0 || Speed > 4) {
        FocuserSettings.Pendent_Set_Speed = false;
        return refuse(QStringLiteral("SD"), QStringLiteral("Speed %1").arg(Speed));
    }
    const SendResult r = setting("SD", kStepRates[Speed], false);
    if (r == SendResult::Written)
        FocuserSettings.Pendent_Set_Speed = false;
    display().ActualizaLabel();
    return r;
}

// Halving with floor turns 7 into 3. The parser doubles a "b" reply, so an odd backlash reads back
// one lower, as 6.
SendResult Enviar_Set_Backlash()
{
    if (usbLink())
        return SendResult::Dropped;
    // The focuser counts the backlash in double steps.
    const long half = static_cast<long>(std::floor(FocuserSettings.Backlash / 2.0));
    const SendResult r = setting("Sb", half, false);
    display().ActualizaLabel();
    return r;
}

SendResult Enviar_Set_Inertia()
{
    if (usbLink())
        return SendResult::Dropped;
    const SendResult r = setting("Si", FocuserSettings.Inertia, false);
    display().ActualizaLabel();
    return r;
}

SendResult Enviar_Set_InertiaFromSteps()
{
    if (usbLink())
        return SendResult::Dropped;
    const SendResult r = setting("Sj", FocuserSettings.InertiaFromSteps, false);
    display().ActualizaLabel();
    return r;
}

SendResult Enviar_Set_Led() { return setting("SB", FocuserSettings.Estado_Led_Focuser, false); }
SendResult Enviar_Set_MirrorLock() { return setting("Sk", FocuserSettings.MirrorLock, false); }
SendResult Enviar_Set_PowerMoving() { return setting("SU", FocuserSettings.PowerMoving, false); }
SendResult Enviar_Set_PowerStopped() { return setting("Su", FocuserSettings.PowerStopped, false); }

// Types 0, 1 and 2 go out as 0, 3 and 255. The parser maps a reply of 0 or 255 back to type 0 and
// a reply of 3 to type 1, so type 2 reads back as 0.
SendResult Enviar_Set_MotorType()
{
    static constexpr int kMotorCodes[] = {0, 3, 255};
    if (usbLink())
        return SendResult::Dropped;
    const long t = FocuserSettings.MotorType;
    if (t < 0 || t > 2) {
        FocuserSettings.Pendent_Set_MotorType = false;
        return refuse(QStringLiteral("SH"), QStringLiteral("MotorType %1").arg(t));
    }
    const SendResult r = setting("SH", kMotorCodes[t], false);
    if (r == SendResult::Written)
        FocuserSettings.Pendent_Set_MotorType = false;
    return r;
}

SendResult Enviar_Set_Wiring() { return setting("Sh", FocuserSettings.Wiring, false); }
SendResult Enviar_Set_FocRevers() { return setting("Sr", FocuserSettings.FocRevers, false); }
// Sent only while the focuser is available, like the speed limits and training.
SendResult Enviar_Set_WheelPosition() { return setting("SW", Estado_Focuser.FocuserWheelPosition, true); }

// A written command is reported with trainingSent, and a USB link ends the request with
// trainingDropped. A drop because the focuser is unavailable, or a failed write, calls neither, so
// FocuserLine is not told.
SendResult Enviar_Set_Training()
{
    // 5 stores the current position as this step's offset, 0 stops, 1 starts: what the
    // question the user answered asked, whatever the device reported since. One the focuser
    // did not hear goes out as it was confirmed.
    int value = FocuserLine::trainingCommand();
    const SendResult r = setting("St", value, true);
    if (r == SendResult::Written)
        FocuserLine::trainingSent(value);
    else if (usbLink())
        FocuserLine::trainingDropped();   // nothing to send it on: the request is over
    return r;
}
