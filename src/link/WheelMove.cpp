#include "link/WheelMove.h"

#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/State.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

namespace {

// The wheel turns about a slot in 0.6 s; one second a slot leaves room for a slow one.
constexpr int kSlotMs = 1000;
// Answers on their way when the time is up.
constexpr int kMoveSlackMs = 500;
// The first ask comes later than a short move's own frame, so a clean line hears nothing more.
constexpr int kWatchFirstMs = 800;
constexpr int kWatchEveryMs = 500;

struct MoveRecord {
    bool active = false;
    int target = 0;
    qint64 deadlineMs = 0;
};
MoveRecord g_move;
QElapsedTimer g_moveClock;
QPointer<VbTimer> g_watch;
bool g_watchAsked = false;   // the watch's last status query is under way
bool g_confirm = false;      // a doubted frame at rest: the status is asked once

qint64 wheelMoveNowMs()
{
    if (!g_moveClock.isValid())
        g_moveClock.start();
    return g_moveClock.elapsed();
}

bool wheelMoveAtRest(int status) { return status >= 11 && status <= 15; }

bool wheelMoveAwaitsStatus()
{
    const EstadoWheel& w = Estado_Wheel;
    return g_move.active && Puerto_COM != 0 && !DebugWW && !Saliendo && w.StatusWheel == 2 && !w.Alarma_Wheel;
}

void watchTick()
{
    const bool moving = wheelMoveAwaitsStatus();
    if ((!moving && !g_confirm) || Saliendo) {
        g_watch->setEnabled(false);
        g_watchAsked = false;
        return;
    }
    frmComunicaciones& link = frmComunicaciones::instance();
    // A command still awaiting its answer has its own re-sends.
    if (link.TimerWheel.enabled())
        return;
    if (g_watchAsked && Pendiente_Wheel[kWheelStatus] && Error_Comunicacion) {
        // The device stopped answering: the port error, as a query's failure shows it.
        g_watch->setEnabled(false);
        g_watchAsked = false;
        g_confirm = false;
        g_move.active = false;
        display().ErrorCom_SI();
        display().setStatusWheel(1);
        display().ActualizaPantalla();
        return;
    }
    if (!moving) {
        // The one confirming ask was answered (or not); the rest is the next command's.
        if (g_watchAsked) {
            g_watch->setEnabled(false);
            g_watchAsked = false;
            g_confirm = false;
            return;
        }
    }
    g_watch->setInterval(kWatchEveryMs);
    Error_Comunicacion = false;
    g_watchAsked = true;
    uint8_t code = kWheelStatus;
    int value = 0;
    link.Envia_Comando_Serie(code, value);
}

void armWatch(int firstMs)
{
    if (!g_watch) {
        g_watch = new VbTimer(&frmComunicaciones::instance(), firstMs);
        g_watch->onTimer(watchTick);
    }
    g_watchAsked = false;
    g_watch->setInterval(firstMs);
    g_watch->setEnabled(true);
}

} // namespace

namespace WheelMove {

int moveTimeMs(int target, int from, int positions)
{
    const int n = std::clamp(std::max({positions, target, from}), 1, 7);
    int steps = n;   // from a slot not known: a full turn
    if (from >= 1 && from <= n && target >= 1 && target <= n) {
        const int d = (target - from + n) % n;
        steps = d == 0 ? n : std::max(d, n - d);
    }
    return steps * kSlotMs + kMoveSlackMs;
}

void begin(int target, int from, int positions)
{
    stop();
    g_move.active = true;
    g_move.target = target;
    g_move.deadlineMs = wheelMoveNowMs() + moveTimeMs(target, from, positions);
}

void watch()
{
    if (wheelMoveAwaitsStatus())
        armWatch(kWatchFirstMs);
}

void stop()
{
    g_confirm = false;
    g_watchAsked = false;
    if (g_watch)
        g_watch->setEnabled(false);
}

Status judge(int position, bool asked)
{
    const EstadoWheel& w = Estado_Wheel;
    if (Puerto_COM == 0 || DebugWW)
        return Status::Apply;
    if (g_move.active && w.StatusWheel == 2) {
        if (position == g_move.target || wheelMoveNowMs() >= g_move.deadlineMs) {
            g_move.active = position == 0;   // still turning past its time: the watch goes on
            return Status::Apply;
        }
        return Status::AsMoving;
    }
    // At rest, nothing asked: the device sends its status unasked only when a move ends, so a
    // frame naming another slot is a late one; the wheel is asked where it stands.
    if (wheelMoveAtRest(w.StatusWheel) && !asked && !Interroga_Activo && position != w.StatusWheel - 10) {
        g_confirm = true;
        armWatch(1);
        return Status::Ignore;
    }
    return Status::Apply;
}

} // namespace WheelMove
