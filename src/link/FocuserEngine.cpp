// The focuser engine's small parts: availability, suspend and resume of the poll,
// the full re-read request, the answer wait and the maximum-position check.

#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <vector>
#include <cmath>

bool Focuser_No_Disponible()
{
    const int s = Estado_Wheel.StatusWheel;
    return s <= 10 || s > 15;
}

void Inhibe_TimerFocuser()
{
    VbTimer& t = frmComunicaciones::instance().TimerFocuser;
    if (t.enabled()) {
        TimerFocuser_Guardado = true;
        t.setEnabled(false);
        TimerFocuser_Activo = false;
    }
}

void Restaura_TimerFocuser()
{
    // The saved state is never cleared: the later resumes after one wheel command rely on it.
    VbTimer& t = frmComunicaciones::instance().TimerFocuser;
    if (t.enabled() || TimerFocuser_Guardado) {
        t.setEnabled(TimerFocuser_Guardado);
        TimerFocuser_Activo = TimerFocuser_Guardado;
    }
}

void Solicita_Lectura_Completa()
{
    BloqueFocuser& s = FocuserSettings;
    Lectura_Completa = true;
    for (int i = 1; i <= 15; ++i)
        s.Pendent_Get_FocusOffset[i] = true;
    s.Pendent_Get_Backlash = s.Pendent_Get_MinSpeed = s.Pendent_Get_MaxSpeed = true;
    s.Pendent_Get_PowerMoving = s.Pendent_Get_PowerStopped = s.Pendent_Get_MaxPosition = true;
    s.Pendent_Get_Inertia = s.Pendent_Get_InertiaFromSteps = true;
    s.Pendent_Get_MotorType = s.Pendent_Get_Wiring = s.Pendent_Get_FocRevers = true;
    s.Pendent_Get_WheelPosition = s.Pendent_Get_MirrorLock = true;
}

namespace {
int g_answerWaits = 0;   // answer waits on the stack
}

bool focuserAnswerWaitRunning() { return g_answerWaits > 0; }

bool Espera_Respuesta_Focuser()
{
    struct Running {
        Running() { ++g_answerWaits; }
        ~Running() { --g_answerWaits; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    } running;
    // Seven timer periods at most: the answer of a query is a few characters at 9600 baud.
    // The answer is read as each period ends: it need not wake the program on its own.
    SerialControl* port = frmComunicaciones::loaded() ? &frmComunicaciones::instance().MSCommDevice : nullptr;
    const int revoked = FocuserLine::revocations();
    const auto onePause = [port] {
        if (port)
            port->holdReceive();
        Pausa(1);
        if (port)
            port->releaseReceive();
        QCoreApplication::processEvents();
    };
    int pauses = 0;
    do {
        onePause();
        ++pauses;
    } while (Pendiente_Focuser && !Saliendo && pauses < 7);
    // A line seen answering late gets the time it needs.
    while (Pendiente_Focuser && !Saliendo && FocuserLine::keepWaiting())
        onePause();
    if (Pendiente_Focuser && !Saliendo)
        FocuserLine::timedOut();   // its answer may still come, in a later query's window
    return !Pendiente_Focuser && FocuserLine::revocations() == revoked;
}

namespace {
std::vector<std::function<void()>> g_putOff;
QTimer* g_putOffTimer = nullptr;
// A tick, a cycle, an answer wait or the parser of an answer on the stack: each holds the next
// tick back while it runs.
bool focuserWaits()
{
    return focuserCycleRunning() || focuserAnswerWaitRunning() || focuserTickRunning()
           || (frmComunicaciones::loaded() && frmComunicaciones::instance().focuserParseDepth > 0);
}

void runPutOff()
{
    if (focuserWaits() || Saliendo) {
        if (Saliendo)
            g_putOff.clear();
        if (g_putOff.empty() && g_putOffTimer)
            g_putOffTimer->stop();
        return;
    }
    g_putOffTimer->stop();
    std::vector<std::function<void()>> now;
    now.swap(g_putOff);
    for (auto& h : now)
        h();
}
}  // namespace

bool putOffWhileFocuserWaits(std::function<void()> handler)
{
    if (!focuserWaits())
        return false;
    if (!g_putOffTimer) {
        g_putOffTimer = new QTimer(QCoreApplication::instance());
        g_putOffTimer->setInterval(kTimerPeriodMs);
        QObject::connect(g_putOffTimer, &QTimer::timeout, runPutOff);
    }
    g_putOff.push_back(std::move(handler));
    g_putOffTimer->start();
    return true;
}

std::optional<double> focusOffsetNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> Comprueba_MaxPosition()
{
    const long max = FocuserSettings.MaxPosition;
    if (Estado_Focuser.FocuserPosition >= max)
        return 1;
    for (int i = 1; i <= 15; ++i) {
        const std::optional<double> v = focusOffsetNumber(FocusOffset[i]);
        if (!v)
            return std::nullopt;
        if (*v >= static_cast<double>(max))
            return 2;
    }
    return 0;
}
