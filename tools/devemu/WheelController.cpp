// The wheel controller behind channel 1: its 4-byte frames, moves and options, and the
// faults of its frames. Written from the device's point of view; shares no code with src/.
#include "DeviceEmulator.h"
#include "DeviceCommon.h"

#include <QTimer>

#include <algorithm>

namespace devemu {

using namespace detail;

// Silence is checked before the mux code, so silencing kMuxCode also drops channel switches. Every
// other code is ignored unless channel 1 is selected.
void DeviceEmulator::handleWheelFrame(int code, int value) {
    if (m_silence.value(code, 0) > 0) {
        m_silence[code] -= 1;
        return;  // not heard
    }
    if (code == kMuxCode) {
        handleMux(value);
        return;
    }
    if (m_channel != 1) return;  // the wheel controller is not on the line
    switch (code) {
    case 1: {  // go to position (+128: the other way round)
        // The low 7 bits are the position and bit 7 turns the other way: 0x83 means position 3,
        // backwards.
        const int p = value & 0x7F;
        // An invalid target starts no move; the answer is the current position, or '0' while the
        // wheel turns.
        if (p < 1 || p > m_numPos) {
            emitFrame(1, '0' + (m_moving ? 0 : m_pos));
            break;
        }
        emitFrame(1, '0' + p);
        startMove(p, (value & 0x80) ? -1 : 1, false);
        // The end frame held back from the previous move goes out m_delayNextEndMs after this
        // move's acknowledgement. The delay is then reset, so only one end frame is ever held.
        if (m_heldEnd >= 0) {
            const int held = m_heldEnd;
            m_heldEnd = -1;
            later(m_delayNextEndMs, [this, held] { emitFrame(6, held); });
            m_delayNextEndMs = 0;
        }
        break;
    }
    case 2: {  // read position
        // While turning, the position is the slot passed, if standing reports are on, else 0.
        // Alarm answers carry it in the low nibble, and a position alarm wins over a start alarm.
        const int p = m_moving ? (m_reportStanding ? standingPosition() : 0) : m_pos;
        if (m_positionAlarm) emitFrame(2, 0x90 | (p & 0x0F));
        else if (m_startAlarm) emitFrame(2, 0x80 | (p & 0x0F));
        else emitFrame(2, '0' + p);
        break;
    }
    case 3:  // reset: the start sequence begins, the wheel ends on position 1
        emitFrame(3, '0');
        // A reset always takes a full turn, since fullTurn is true.
        startMove(1, 1, true);
        m_resetting = true;
        break;
    case 4: emitFrame(4, '0' + m_numPos); break;
    case 5: emitFrame(5, value); break;
    case 6: emitFrame(6, statusByte()); break;
    case 8:
        if (value == 0 || value == 1) m_led = value;
        emitFrame(8, '0' + m_led);
        break;
    case 9: emitFrame(9, m_version); break;
    case 10:
    case 11: {
        int* counters = code == 10 ? m_fineL : m_fineR;
        const int p = std::clamp(m_moving ? 0 : m_pos, 0, 7);
        // Counters saturate at -128..127 and are answered as one byte: -1 is sent as 0xFF.
        if (value == 16) counters[p] = std::min(127, counters[p] + 1);
        else if (value == 32) counters[p] = std::max(-128, counters[p] - 1);
        emitFrame(code, counters[p] & 0xFF);
        break;
    }
    case 12:
        if (value == 0 || value == 1) m_autoMax = value;
        emitFrame(12, '0' + m_autoMax);
        break;
    case 13:
        if (value == 0 || value == 1) m_highLoad = value;
        emitFrame(13, '0' + m_highLoad);
        break;
    case 14: emitFrame(14, m_subVersion); break;
    default: break;  // unknown code: no answer
    }
}

// A move from the slot the wheel stands on: forward or backward slot by slot, or one travel
// time whatever its length.
void DeviceEmulator::startMove(int target, int dir, bool fullTurn) {
    const int n = std::max(1, m_numPos);
    // A move begun mid-turn starts from the slot currently passed.
    m_moveFrom = m_moving ? standingPosition() : m_pos;
    m_moveDir = dir;
    m_target = target;
    m_moving = true;
    m_resetting = false;
    m_moveStartMs = m_clock.elapsed();
    int ms = m_travelMs;
    if (m_slotMs > 0) {
        int steps = n;
        // With a slot time, the steps are counted forward or backward modulo n; a full turn or an
        // unknown start (0) takes n steps. Example: n 5, from 4 forward to 2 is (2-4+5)%5 = 3
        // steps, 300 ms at 100 ms a slot. Reaching the same slot takes 0 ms.
        if (!fullTurn && m_moveFrom >= 1)
            steps = dir > 0 ? (target - m_moveFrom + n) % n : (m_moveFrom - target + n) % n;
        ms = steps * m_slotMs;
    }
    m_moveTimer->start(std::max(0, ms));
}

int DeviceEmulator::standingPosition() const {
    if (!m_moving) return m_pos;
    if (m_moveFrom < 1) return 0;
    const int n = std::max(1, m_numPos);
    // Example: from 4 backwards, n 5, two slots passed: ((3-2)%5+5)%5+1 = 2. With no slot time the
    // start slot is reported for the whole move.
    const int passed = m_slotMs > 0 ? int((m_clock.elapsed() - m_moveStartMs) / m_slotMs) : 0;
    return ((m_moveFrom - 1 + m_moveDir * passed) % n + n) % n + 1;
}

void DeviceEmulator::moveFinished() {
    m_pos = m_target;
    m_moving = false;
    m_resetting = false;
    // Unasked status when the move ends.
    if (m_delayNextEndMs > 0 && m_heldEnd < 0) {
        m_heldEnd = statusByte();   // written in the next move
        return;
    }
    emitFrame(6, statusByte());
}

int DeviceEmulator::statusByte() const {
    const int p = m_moving ? (m_reportStanding ? standingPosition() : 0) : m_pos;
    // Bits 4-6 hold the position count and bits 0-2 the position, 0x80 marks any alarm and 0x08
    // the position alarm. Example: 5 positions standing on 3 give 0x53.
    int v = ((m_numPos & 7) << 4) | (p & 7);
    if (m_startAlarm || m_positionAlarm) v |= 0x80;
    if (m_positionAlarm) v |= 0x08;
    return v;
}

QByteArray DeviceEmulator::frame(int code, int value) {
    QByteArray f(4, '\0');
    f[0] = char(kHeader);
    f[1] = char(code & 0xFF);
    f[2] = char(value & 0xFF);
    f[3] = char(checksum(kHeader, code & 0xFF, value & 0xFF));
    return f;
}

void DeviceEmulator::emitFrame(int code, int value) {
    // Answers carry the code with bit 7 set. The corrupt flag is used up before the loss check, so
    // a lost frame still uses it up.
    QByteArray f = frame(code + 128, value);
    if (m_corrupt.value(code, false)) {
        m_corrupt.remove(code);
        f[3] = char((static_cast<unsigned char>(f.at(3)) + 1) & 0xFF);
    }
    if (m_lose.value(code, 0) > 0) {
        m_lose[code] -= 1;
        return;
    }
    // A false result drops the frame before any delay is applied.
    if (!scheduleWheelFrame(code, f)) return;
    // A per-code delay and the line latency add up.
    const int delay = m_delay.value(code, 0) + m_latencyMs;
    if (delay > 0) {
        later(delay, [this, code, f] { emitBytes(code, f); });
        return;
    }
    emitBytes(code, f);
}

void DeviceEmulator::emitBytes(int code, const QByteArray& bytesIn) {
    QByteArray bytes = bytesIn;
    // A held frame is prepended to the next bytes of any code, unasked ones (-1) included. Only
    // then is a new merge for this code considered.
    if (!m_heldForMerge.isEmpty()) {
        bytes = m_heldForMerge + bytes;
        m_heldForMerge.clear();
    } else if (code >= 0 && m_merge.value(code, false)) {
        m_merge.remove(code);
        m_heldForMerge = bytes;
        return;
    }
    // A split halves the bytes: a 4-byte frame goes out as 2 bytes, then 2 after the gap; a merged
    // 8 goes out as 4 and 4. Unasked bytes are never split.
    if (code >= 0 && m_split.contains(code)) {
        const int gap = m_split.take(code);
        const int half = bytes.size() / 2;
        writeRaw(bytes.left(half));
        const QByteArray rest = bytes.mid(half);
        later(gap, [this, rest] { writeRaw(rest); });
        return;
    }
    writeRaw(bytes);
}

// ------------------------------------------------------------------ wheel state

void DeviceEmulator::setPosition(int pos) {
    m_moveTimer->stop();
    m_moving = false;
    m_resetting = false;
    // The position is kept within 0..7 but not checked against the position count.
    m_pos = std::clamp(pos, 0, 7);
    m_target = m_pos;
}
// While turning, the target is reported, not the slot passed.
int DeviceEmulator::position() const { return m_moving ? m_target : m_pos; }
bool DeviceEmulator::isMoving() const { return m_moving; }
void DeviceEmulator::setNumPositions(int n) { m_numPos = std::clamp(n, 0, 7); }
int DeviceEmulator::numPositions() const { return m_numPos; }
void DeviceEmulator::setTravelTimeMs(int ms) { m_travelMs = std::max(0, ms); }
void DeviceEmulator::setSlotTimeMs(int ms) { m_slotMs = std::max(0, ms); }
void DeviceEmulator::setReportStandingWhileTurning(bool on) { m_reportStanding = on; }
void DeviceEmulator::delayNextMoveEndFrame(int ms) {
    // At least 1 ms, so moveFinished always sees a delay pending.
    m_delayNextEndMs = std::max(1, ms);
    m_heldEnd = -1;
}
void DeviceEmulator::setVersion(int v, int sub) {
    m_version = v & 0xFF;
    m_subVersion = sub & 0xFF;
}
void DeviceEmulator::setStartAlarm(bool on) { m_startAlarm = on; }
void DeviceEmulator::setPositionAlarm(bool on) { m_positionAlarm = on; }
void DeviceEmulator::setMuxAckEnabled(int ch, bool on) { m_muxAck[ch] = on; }
void DeviceEmulator::setLed(int state) { m_led = state ? 1 : 0; }
int DeviceEmulator::led() const { return m_led; }
void DeviceEmulator::setAutoMax(int state) { m_autoMax = state ? 1 : 0; }
int DeviceEmulator::autoMax() const { return m_autoMax; }
void DeviceEmulator::setHighLoad(int state) { m_highLoad = state ? 1 : 0; }
int DeviceEmulator::highLoad() const { return m_highLoad; }
void DeviceEmulator::setFineAdjust(int side, int pos, int value) {
    if (pos < 0 || pos > 7) return;
    (side == 10 ? m_fineL : m_fineR)[pos] = std::clamp(value, -128, 127);
}
int DeviceEmulator::fineAdjust(int side, int pos) const {
    if (pos < 0 || pos > 7) return 0;
    return (side == 10 ? m_fineL : m_fineR)[pos];
}

// ------------------------------------------------------------------ wheel faults

void DeviceEmulator::silenceCode(int code, int frames) { m_silence[code] = std::max(0, frames); }
void DeviceEmulator::delayCode(int code, int ms) {
    // A delay of zero or less removes the entry instead of storing it.
    if (ms > 0) m_delay[code] = ms;
    else m_delay.remove(code);
}
void DeviceEmulator::corruptNextChecksum(int code) { m_corrupt[code] = true; }
void DeviceEmulator::loseFrames(int code, int frames) { m_lose[code] = std::max(0, frames); }
void DeviceEmulator::splitNextAnswer(int code, int gapMs) { m_split[code] = gapMs; }
void DeviceEmulator::mergeNextAnswers(int code) { m_merge[code] = true; }
void DeviceEmulator::sendUnasked(const QByteArray& bytes) { emitBytes(-1, bytes); }
void DeviceEmulator::sendFrame(int code, int value) { emitBytes(-1, frame(code, value)); }
void DeviceEmulator::clearFaults() {
    m_silence.clear();
    m_delay.clear();
    m_corrupt.clear();
    m_lose.clear();
    m_split.clear();
    m_merge.clear();
    m_focFaults.clear();
    // Bytes held for a merge are written at once rather than lost.
    if (!m_heldForMerge.isEmpty()) {
        const QByteArray held = m_heldForMerge;
        m_heldForMerge.clear();
        writeRaw(held);
    }
}

}  // namespace devemu
