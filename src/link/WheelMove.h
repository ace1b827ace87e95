#pragma once
// The end of a serial move as the wheel reports it. The move's answer (129) comes at once;
// the wheel is at rest only when a status (134) names the slot asked for. While it turns
// the device may report 0 or the slot it stands on, and a status frame can come late, after
// the next move began: a status that names another slot is not the move's end until the
// longest such move could have taken has passed. The watch asks for the status when the
// move's own frame does not come, and gives up with the port error when the device is gone.

namespace WheelMove {

// What the wheel decoder does with a status answer without alarm.
enum class Status {
    Apply,      // the wheel's state as reported
    AsMoving,   // the wheel still turns: taken as position 0
    Ignore,     // an unasked frame at rest naming another slot: changes nothing, the status is asked
};

// A serial move to `target` was sent, the wheel at rest on `from` (0: not known) and
// `positions` slots on the wheel (0: not known).
void begin(int target, int from, int positions);
// Longest time the move can take: the slots of the longer way round, a full turn at most.
int moveTimeMs(int target, int from, int positions);
// The key's wait is over and the wheel not at rest: the status is watched.
void watch();
// The watch stops (a new move begins).
void stop();
// The judgement of one status answer naming `position`; asked: a status query was pending.
Status judge(int position, bool asked);

} // namespace WheelMove
