// The poll tick and its two cycles: the read cycle asks for every setting whose
// read flag is raised; the write and poll cycle polls status and position and sends
// every setting whose write flag is raised. Only these talk to the focuser.

#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QScopeGuard>

namespace {

using Caption = StatusDisplay::Caption;

bool g_cycleRunning = false;

// The waits inside a cycle run the event loop, so the timer may fall due again.
class CycleMark {
public:
    CycleMark() { g_cycleRunning = true; }
    ~CycleMark() { g_cycleRunning = false; }
    CycleMark(const CycleMark&) = delete;
    CycleMark& operator=(const CycleMark&) = delete;
};

bool usb() { return Puerto_COM == 0; }

// The wheel has left its position (or the program closes): the cycle ends here.
bool cycleEnds() { return Focuser_No_Disponible() || Saliendo; }

void storeNow();

// A write flag is done when its frame went out or its value cannot be sent.
// Over USB nothing is ever sent and every flag met is done.
bool writeDone(SendResult r) { return r != SendResult::Dropped || usb(); }

// A query that did not go out is not answered; over USB the values held stand.
bool answered(SendResult r)
{
    if (usb())
        return true;
    return r == SendResult::Written && Espera_Respuesta_Focuser();
}

// Whether a raised write flag of a setting (letter and digit of its read) may go out: the
// line's ledger decides; a flag it drops is lowered unsent. Over USB every flag is done.
bool writeAllowed(bool& flag, char letter, char digit)
{
    if (letter == '\0' || usb())
        return true;
    switch (FocuserLine::mayWrite(letter, digit)) {
    case FocuserLine::Write::Send: return true;
    case FocuserLine::Write::Wait: return false;
    case FocuserLine::Write::Drop: flag = false; return false;
    }
    return false;
}

// Sends a raised write flag's command. False when the cycle is to end.
bool sendAndLower(bool& flag, SendResult (*sender)(), char letter = '\0', char digit = '\0')
{
    if (!flag)
        return true;
    storeNow();
    if (cycleEnds())
        return false;
    if (!writeAllowed(flag, letter, digit))
        return true;
    const SendResult r = sender();
    if (writeDone(r))
        flag = false;
    if (r == SendResult::Written) {
        FocuserLine::writeSent(flag);
        if (letter != '\0')
            FocuserLine::written(letter, digit);
    }
    return true;
}

enum class Outcome { Answered, Unanswered, GivenUp };

// The queries given up after the fourth unanswered try in a row. A query that
// never went out is no try.
Outcome readWithGiveUp(SendResult r, bool& flag, int& fails)
{
    if (answered(r)) {
        flag = false;
        fails = 0;
        return Outcome::Answered;
    }
    flag = true;
    if (r != SendResult::Written)
        return Outcome::Unanswered;
    if (++fails > 3) {
        flag = false;
        fails = 0;
        return Outcome::GivenUp;
    }
    return Outcome::Unanswered;
}

void showNumber(int box, long value)
{
    display().setCaption(Caption::tbFocusTConfig, box, QString::number(value));
}

void showOffsets()
{
    if (Enfoque < 0 || Enfoque > 2)
        return;
    for (int k = 1; k <= 5; ++k)
        display().setCaption(Caption::tbFocus, k, FocusOffset[k + 5 * Enfoque]);
}

SendResult getMaxPosition()
{
    int n = 0;
    return Enviar_Get_FocusOffset(n);
}

SendResult setMaxPosition()
{
    int n = 0;
    return Enviar_Set_FocusOffset(n);
}

void readMirrorLock()
{
    BloqueFocuser& s = FocuserSettings;
    static int anomaliesAtFirstTry = 0;
    const SendResult r = Enviar_Get_MirrorLock();
    switch (readWithGiveUp(r, s.Pendent_Get_MirrorLock, s.Fallos_Get_MirrorLock)) {
    case Outcome::Answered:
        display().setCheck(StatusDisplay::Check::chkSCTMirrorLock, s.MirrorLock);
        break;
    case Outcome::GivenUp:
        // Four tries unanswered on a line that answered the rest: a focuser without the
        // mirror lock. On a line disturbed meanwhile (a restart, lost answers) the answers
        // were lost, not missing: asked again once the line is clean.
        if (FocuserLine::anomalies() - anomaliesAtFirstTry > 3) {
            FocuserLine::askWhenClean('k', '\0');
            break;
        }
        s.MirrorLock = 0;
        display().setCheck(StatusDisplay::Check::chkSCTMirrorLock, 0);
        break;
    case Outcome::Unanswered:
        if (s.Fallos_Get_MirrorLock == 1)
            anomaliesAtFirstTry = FocuserLine::anomalies();
        break;
    }
}

// One read of the read cycle; false when the cycle is to end.
bool readSetting(bool& flag, SendResult (*sender)(), void (*show)())
{
    storeNow();
    if (cycleEnds())
        return false;
    if (flag || Lectura_Completa) {
        if (answered(sender())) {
            show();
            flag = false;
        } else {
            flag = true;
        }
    }
    return true;
}

// The training command confirmed first, then the status.
// It goes even while the wheel settles: its own test drops it.
// Until it is written the request, and the store it carries, stay for the next tick.
// A command confirmed while this one is under way (the re-read takes a while), or one
// the focuser did not hear, waits in the queue: the request stays raised for the next
// tick. A second start asked before the device reported the first is this one.
void sendTraining()
{
    // Nothing goes out before the device said what it heard of the commands before a silence.
    if (FocuserLine::trainingToCheck())
        return;
    BloqueFocuser& s = FocuserSettings;
    EstadoFocuser& e = Estado_Focuser;
    StatusDisplay& d = display();
    const int command = FocuserLine::trainingCommand();
    const int slot = FocuserLine::storeSlot();
    // The device stores under the eyepiece it was told last: it hears the eyepiece the
    // question showed first (the keys wait, so the wheel has not moved since), also when
    // that was told before, since an outage may have taken the telling.
    if (s.Pendent_Set_Training && slot > 0 && Estado_Wheel.StatusWheel == 10 + (slot - 1) % 5 + 1
        && !cycleEnds()) {
        e.FocuserWheelPosition = (slot - 1) % 5 + 1;
        const SendResult r = Enviar_Set_WheelPosition();
        if (writeDone(r))
            s.Pendent_Set_WheelPosition = false;
        if (r == SendResult::Written)
            FocuserLine::writeSent(s.Pendent_Set_WheelPosition);
    }
    if (s.Pendent_Set_Training && writeDone(Enviar_Set_Training())) {
        const bool heard = answered(Enviar_Get_IsMoving());
        if (heard)
            d.ActualizaLabel();
        // A store's slot is read back at once: the user may move on, and later ticks read only
        // the eyepiece told then (unanswered, it is read once the focuser answers again). A
        // start's or stop's every offset.
        if (command != 5) {
            Leer_FocusOffsets();
        } else if (slot > 0 && heard && !cycleEnds()) {
            int n = slot;
            s.Pendent_Get_FocusOffset[static_cast<size_t>(slot)] = !answered(Enviar_Get_FocusOffset(n));
            showOffsets();
        }
        if (FocuserLine::trainingQueued()) {
            // left for the next tick
        } else if (e.TrainingEnfoque == 2 && e.TrainingStep == 16) {
            // Every distance is done: the next tick sends the stop while training is still reported.
            // The user's last confirmation asked for it.
            if (e.TrainingActive)
                FocuserLine::confirmTraining(0);
            else
                s.Pendent_Set_Training = false;
            e.TrainingStore = false;
            e.TrainingStep = 1;
            d.setComboEnfoque(0);
        } else {
            s.Pendent_Set_Training = false;
            e.TrainingStore = false;
        }
    }
}

// A store confirmed goes out before the tick's reads.
bool storeFirst() { return FocuserSettings.Pendent_Set_Training && FocuserLine::storeSlot() > 0; }
void storeNow()
{
    if (storeFirst() && !cycleEnds())
        sendTraining();
}

// Training commands written just before the focuser fell silent (a restart, a lost line)
// may have been heard: the device is asked first, its status and each store's slot, and only
// what it missed goes out again. False while it does not answer.
bool checkTraining()
{
    if (!FocuserLine::trainingToCheck())
        return true;
    if (cycleEnds() || !answered(Enviar_Get_IsMoving()) || cycleEnds() || !answered(Enviar_Get_Position()))
        return false;
    bool read = false;
    while (FocuserLine::trainingToCheck()) {
        const FocuserLine::TrainingSent t = FocuserLine::trainingChecking();
        bool heard = Estado_Focuser.TrainingActive == (t.command != 0);
        if (t.command == 5) {
            if (t.slot < 1 || t.slot > 15) {
                heard = false;
            } else {
                int n = t.slot;
                if (cycleEnds() || !answered(Enviar_Get_FocusOffset(n)))
                    return false;
                read = true;
                FocuserSettings.Pendent_Get_FocusOffset[static_cast<size_t>(t.slot)] = false;
                const QString held = FocusOffset[static_cast<size_t>(t.slot)];
                heard = held == QString::number(t.position) || held == QString::number(Estado_Focuser.FocuserPosition);
            }
        }
        display().traceAdd(QStringLiteral("F:St %1 %2 before the silence").arg(t.command).arg(heard ? "heard" : "not heard"));
        FocuserLine::trainingChecked(heard);
    }
    if (read)
        showOffsets();
    return true;
}

}  // namespace

bool focuserCycleRunning() { return g_cycleRunning; }

namespace {
int g_ticks = 0;   // ticks on the stack
}
bool focuserTickRunning() { return g_ticks > 0; }

void Focuser_Timer()
{
    if (Focuser_No_Disponible() || g_cycleRunning)
        return;
    // Not inside the parser of an answer: its own wait would hold back every answer of the tick.
    if (frmComunicaciones::loaded() && frmComunicaciones::instance().focuserParseDepth > 0)
        return;
    ++g_ticks;
    const auto ticked = qScopeGuard([] { --g_ticks; });
    // Inside the cycles' mark: a tick falling due meanwhile does not start another.
    {
        CycleMark mark;
        // A store has no answer of its own to prove: it goes before the quiet the tick awaits.
        storeNow();
        FocuserLine::proveBeforeTick();
    }
    if (Focuser_No_Disponible())
        return;
    const bool fullRead = Lectura_Completa;
    FocuserLine::commitIfQuiet();
    {
        CycleMark mark;
        if (checkTraining())
            storeNow();
    }
    Ini_Comands();
    if (!fullRead)
        Bucle_Comands();
    FocuserLine::tickEnded();
    // The tick's trace lines are drawn as it ends, not at a wake of their own.
    display().traceDrawNow();
    // The fine-adjust keys lengthen the interval while held.
    if (frmComunicaciones::loaded())
        frmComunicaciones::instance().TimerFocuser.setInterval(300);
}

void Leer_FocusOffsets()
{
    BloqueFocuser& s = FocuserSettings;
    for (int i = 1; i <= 15; ++i) {
        int n = i;
        s.Pendent_Get_FocusOffset[i] = !answered(Enviar_Get_FocusOffset(n));
    }
    showOffsets();
}

void Ini_Comands()
{
    if (g_cycleRunning)
        return;
    CycleMark mark;
    BloqueFocuser& s = FocuserSettings;
    Estado_Focuser.FocuserSinRespuesta = true;
    if (Lectura_Completa)
        Pausa(200);
    if (s.Pendent_Set_Speed || Lectura_Completa) {
        if (writeDone(Enviar_Set_Speed()))
            s.Pendent_Set_Speed = false;
    }
    if (cycleEnds())
        return;
    if (Lectura_Completa)
        Leer_FocusOffsets();

    if (!readSetting(s.Pendent_Get_MaxPosition, getMaxPosition,
                     [] { showNumber(5, FocuserSettings.MaxPosition); }))
        return;
    if (!readSetting(s.Pendent_Get_WheelPosition, Enviar_Get_WheelPosition, [] {}))
        return;
    if (!readSetting(s.Pendent_Get_Backlash, Enviar_Get_Backlash,
                     [] { showNumber(0, FocuserSettings.Backlash); }))
        return;
    if (!readSetting(s.Pendent_Get_MinSpeed, Enviar_Get_MinSpeed,
                     [] { showNumber(1, FocuserSettings.MinSpeed); }))
        return;
    if (!readSetting(s.Pendent_Get_MaxSpeed, Enviar_Get_MaxSpeed,
                     [] { showNumber(2, FocuserSettings.MaxSpeed); }))
        return;
    if (!readSetting(s.Pendent_Get_PowerMoving, Enviar_Get_PowerMoving,
                     [] { showNumber(3, FocuserSettings.PowerMoving); }))
        return;
    if (!readSetting(s.Pendent_Get_PowerStopped, Enviar_Get_PowerStopped,
                     [] { showNumber(4, FocuserSettings.PowerStopped); }))
        return;
    if (!readSetting(s.Pendent_Get_Inertia, Enviar_Get_Inertia,
                     [] { showNumber(6, FocuserSettings.Inertia); }))
        return;
    if (!readSetting(s.Pendent_Get_InertiaFromSteps, Enviar_Get_InertiaFromSteps,
                     [] { showNumber(7, FocuserSettings.InertiaFromSteps); }))
        return;
    if (!readSetting(s.Pendent_Get_MotorType, Enviar_Get_MotorType, showMotorTypeList))
        return;
    if (!readSetting(s.Pendent_Get_Wiring, Enviar_Get_Wiring, showWiringList))
        return;
    if (!readSetting(s.Pendent_Get_FocRevers, Enviar_Get_FocRevers, [] {
            const int r = FocuserSettings.FocRevers;
            if (r == 0 || r == 1)   // the list holds "NO" and "YES"
                display().setListIndex(StatusDisplay::List::cboFocRevers, 0, r);
        }))
        return;
    if (cycleEnds())
        return;
    if (s.Pendent_Get_MirrorLock || Lectura_Completa)
        readMirrorLock();

    if (cycleEnds())
        return;
    EstadoFocuser& e = Estado_Focuser;
    if (Estado_Wheel.StatusWheel != e.FocuserWheelPosition + 10) {
        e.FocuserWheelPosition = Estado_Wheel.StatusWheel - 10;
        s.Pendent_Set_WheelPosition = true;
    }
    // Cleared only here: a full read stopped half way starts again from its beginning.
    Lectura_Completa = false;
}

void Bucle_Comands()
{
    if (g_cycleRunning || cycleEnds())
        return;
    CycleMark mark;
    BloqueFocuser& s = FocuserSettings;
    EstadoFocuser& e = Estado_Focuser;
    StatusDisplay& d = display();
    frmComunicaciones::instance().setLinkMode(2);
    e.FocuserSinRespuesta = true;

    answered(Enviar_Get_IsMoving());
    if (cycleEnds())
        return;
    answered(Enviar_Get_Position());

    if (!sendAndLower(s.Pendent_Set_Speed, Enviar_Set_Speed)
        || !sendAndLower(s.Pendent_Set_Led, Enviar_Set_Led)
        || !sendAndLower(s.Pendent_Set_MirrorLock, Enviar_Set_MirrorLock, 'k'))
        return;

    for (int i = 1; i <= 15; ++i) {
        if (!s.Pendent_Get_FocusOffset[i])
            continue;
        if (cycleEnds())
            return;
        int n = i;
        s.Pendent_Get_FocusOffset[i] = !answered(Enviar_Get_FocusOffset(n));
        showOffsets();
    }

    if (!sendAndLower(s.Pendent_Set_Backlash, Enviar_Set_Backlash, 'b')
        || !sendAndLower(s.Pendent_Set_Inertia, Enviar_Set_Inertia, 'i')
        || !sendAndLower(s.Pendent_Set_InertiaFromSteps, Enviar_Set_InertiaFromSteps, 'j')
        || !sendAndLower(s.Pendent_Set_MinSpeed, Enviar_Set_MinSpeed, 's')
        || !sendAndLower(s.Pendent_Set_MaxSpeed, Enviar_Set_MaxSpeed, 'S')
        || !sendAndLower(s.Pendent_Set_MaxPosition, setMaxPosition, 'p', '0')
        || !sendAndLower(s.Pendent_Set_PowerMoving, Enviar_Set_PowerMoving, 'U')
        || !sendAndLower(s.Pendent_Set_PowerStopped, Enviar_Set_PowerStopped, 'u')
        || !sendAndLower(s.Pendent_Set_MotorType, Enviar_Set_MotorType, 'H')
        || !sendAndLower(s.Pendent_Set_Wiring, Enviar_Set_Wiring, 'h')
        || !sendAndLower(s.Pendent_Set_FocRevers, Enviar_Set_FocRevers, 'r'))
        return;

    // A version given up keeps the text it had.
    if (s.Pendent_Get_VersionMinor) {
        if (cycleEnds())
            return;
        readWithGiveUp(Enviar_Get_VersionMinor(), s.Pendent_Get_VersionMinor, s.Fallos_Get_VersionMinor);
    }
    if (s.Pendent_Get_VersionMajor) {
        if (cycleEnds())
            return;
        readWithGiveUp(Enviar_Get_VersionMajor(), s.Pendent_Get_VersionMajor, s.Fallos_Get_VersionMajor);
    }

    for (int i = 1; i <= 15; ++i) {
        if (!s.Pendent_Set_FocusOffset[i])
            continue;
        if (cycleEnds())
            return;
        const char digit = QString::number(i, 16).toUpper().at(0).toLatin1();
        if (!writeAllowed(s.Pendent_Set_FocusOffset[i], 'p', digit))
            continue;
        int n = i;
        const SendResult r = Enviar_Set_FocusOffset(n);
        if (writeDone(r))
            s.Pendent_Set_FocusOffset[i] = false;
        if (r == SendResult::Written) {
            FocuserLine::writeSent(s.Pendent_Set_FocusOffset[i]);
            FocuserLine::written('p', digit);
        }
    }

    // A store waiting below is for the eyepiece the focuser was told last: told the next
    // one first, it would keep the offset there. The new position waits for the next tick.
    const bool storeWaiting = s.Pendent_Set_Training && e.TrainingStore;
    if (!storeWaiting && !sendAndLower(s.Pendent_Set_WheelPosition, Enviar_Set_WheelPosition, 'W'))
        return;
    if (s.Pendent_Get_WheelPosition) {
        if (cycleEnds())
            return;
        s.Pendent_Get_WheelPosition = !answered(Enviar_Get_WheelPosition());
    }

    // During a training run the current eyepiece's offset and the wheel position are read on every tick.
    if (e.TrainingActive) {
        if (cycleEnds())
            return;
        const int p = e.FocuserWheelPosition;
        if (p > 0) {
            if (p <= 5 && Enfoque >= 0 && Enfoque <= 2) {
                int entry = static_cast<int>(p + 5 * Enfoque);
                if (answered(Enviar_Get_FocusOffset(entry))) {
                    d.setCaption(Caption::tbFocus, p, FocusOffset[entry]);
                    s.Pendent_Get_FocusOffset[entry] = false;
                } else {
                    s.Pendent_Get_FocusOffset[entry] = true;
                }
            } else {
                d.traceAdd(QStringLiteral("F:Gp not sent: FocuserWheelPosition %1 Enfoque %2").arg(p).arg(Enfoque));
                d.traceScrollToEnd();
            }
        }
        if (cycleEnds())
            return;
        s.Pendent_Get_WheelPosition = !answered(Enviar_Get_WheelPosition());
    }

    sendTraining();

    d.ActualizaLabel();
}
