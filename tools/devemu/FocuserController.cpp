// The focuser controller behind channel 4: its registers (kept in its E2Prom), its text
// commands, its motor and the training. Written from the device's point of view.
#include "DeviceEmulator.h"
#include "DeviceCommon.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace devemu {

using namespace detail;

// ------------------------------------------------------------------ focuser

QString DeviceEmulator::canonicalRegister(const QString& code) {
    static const QHash<QString, QString> setToGet = {
        {"SP", "GP"}, {"SN", "GN"}, {"Sb", "Gb"}, {"Si", "Gi"}, {"Sj", "Gj"}, {"Ss", "Gs"},
        {"SS", "GS"}, {"SU", "GU"}, {"Su", "Gu"}, {"SH", "GH"}, {"Sh", "Gh"}, {"Sr", "Gr"},
        {"Sk", "Gk"}, {"SW", "GW"}, {"MaxPosition", "Gp0"}};
    if (setToGet.contains(code)) return setToGet.value(code);
    // "F0".."FF" name MaxPosition and the offsets. Example: "FA" parses as hex 10 and becomes
    // "GpA", and "F0" becomes "Gp0", the same key as "MaxPosition".
    if (code.size() == 2 && code.at(0) == QLatin1Char('F') && code != QLatin1String("FK")) {
        bool ok = false;
        const int d = code.mid(1).toInt(&ok, 16);
        if (ok) return QStringLiteral("Gp") + QString::number(d, 16).toUpper();
    }
    // "Gpa" and "GpA" name the same register.
    if (code.size() == 3 && code.startsWith(QLatin1String("Gp"))) return QStringLiteral("Gp") + code.mid(2).toUpper();
    return code;
}

void DeviceEmulator::setFocuserRegister(const QString& code, int value) {
    const QString r = canonicalRegister(code);
    // The target is set to the same value so that a later tick has nothing to walk back towards.
    if (r == QLatin1String("GP")) {  // the position counter: stops any motion
        m_focTimer->stop();
        m_focMoving = false;
        m_focRun = 0;
        m_reg["GP"] = value;
        m_reg["GN"] = value;
        return;
    }
    if (r == QLatin1String("GN")) {  // a new target: the focuser goes there
        m_reg["GN"] = value;
        startFocuserMotion();
        return;
    }
    m_reg[r] = value;
}

int DeviceEmulator::focuserRegister(const QString& code) const {
    const QString r = canonicalRegister(code);
    // A stored GI of 0 or more overrides the live state; unset or -1 computes it. The high nibble
    // is 0 when not training, else 1 + distance, and bit 0 is moving. Example: training FAR while
    // moving gives (2 << 4) | 1 = 0x21, answered as "21".
    if (r == QLatin1String("GI") && m_reg.value("GI", -1) < 0) {
        const int c0 = m_training ? 1 + m_trainingDistance : 0;
        return (c0 << 4) | (focuserMoving() ? 1 : 0);
    }
    if (r == QLatin1String("GW") && m_reg.value("GW", -1) < 0) return wheelPosForFocuser();
    return m_reg.value(r, 0);
}

void DeviceEmulator::setFocuserMoveTimeMs(int ms) {
    // A speed of 0 switches focuserTick() to the timed interpolation; setFocuserMoveSpeed()
    // switches it back.
    m_focMoveMs = std::max(0, ms);
    m_focMoveSpeed = 0;
}
void DeviceEmulator::setFocuserMoveSpeed(int stepsPerSecond) { m_focMoveSpeed = std::max(1, stepsPerSecond); }
void DeviceEmulator::setFocuserRunSpeed(int stepsPerSecond) { m_focRunSpeed = std::max(1, stepsPerSecond); }
bool DeviceEmulator::focuserMoving() const { return m_focMoving || m_focRun != 0 || m_focMovingForced; }
bool DeviceEmulator::trainingActive() const { return m_training; }
int DeviceEmulator::trainingDistance() const { return m_trainingDistance; }
void DeviceEmulator::setTraining(bool active, int distance) {
    m_training = active;
    m_trainingDistance = std::clamp(distance, 0, 2);
}
void DeviceEmulator::setTrainingLastPosition(int pos) { m_trainingLastPos = std::clamp(pos, 1, 5); }
void DeviceEmulator::setTrainingKeptOnRestart(bool on) { m_trainingKeptOnRestart = on; }
void DeviceEmulator::setTrainingEndsItself(bool on) { m_trainingEndsItself = on; }
QList<QPair<int, int>> DeviceEmulator::trainingStores() const { return m_trainingStores; }
void DeviceEmulator::setFocuserMoving(bool moving) { m_focMovingForced = moving; }

int DeviceEmulator::wheelPosForFocuser() const {
    const int told = m_reg.value("GW", -1);
    // A wheel position the focuser was told (above 0) wins over the wheel's own position, which
    // reads 0 while it turns.
    if (told > 0) return told;
    return m_moving ? 0 : m_pos;
}

void DeviceEmulator::processFocuserByte(char c) {
    // A ':' always starts a new command and drops any half-collected one.
    if (c == ':') {
        m_focBuf = QByteArray(1, ':');
        m_focInCommand = true;
        return;
    }
    if (!m_focInCommand) return;  // text outside a command is not heard
    m_focBuf.append(c);
    if (c == '#') {
        const QByteArray text = m_focBuf;
        m_focBuf.clear();
        m_focInCommand = false;
        handleFocuserCommand(text);
        return;
    }
    // A run of more than 40 characters without '#' is dropped, and bytes are ignored until the
    // next ':'.
    if (m_focBuf.size() > 40) {
        m_focBuf.clear();
        m_focInCommand = false;
    }
}

void DeviceEmulator::handleFocuserCommand(const QByteArray& text) {
    // Every complete command is recorded, even ones that get no answer.
    m_focuserCommands.append(QString::fromLatin1(text));
    if (text.size() < 4) return;  // ":#" or ":X#"
    // Example: ":SN01F4#" gives code "SN" and value "01F4", and ":Gp3#" gives code "Gp" and value
    // "3".
    const QString code = QString::fromLatin1(text.mid(1, 2));
    const QByteArray value = text.mid(3, text.size() - 4);
    const QChar first = code.at(0);
    const char letter = text.at(2);

    if (first == QLatin1Char('G')) {
        if (code == QLatin1String("Gp")) {
            // An offset query needs exactly one hex digit and reads the stored register directly,
            // answering four hex digits; a lowercase digit is uppercased first.
            if (value.size() != 1 || !isHexText(value)) return;
            const QString r = QStringLiteral("Gp") + QString::fromLatin1(value).toUpper();
            answerFocuser(r, hexDigits(m_reg.value(r, 0), 4));
            return;
        }
        if (!value.isEmpty()) return;  // other queries carry no value
        if (code == QLatin1String("GI") || code == QLatin1String("GW")) {
            // GI and GW go through focuserRegister() so they report the live state unless
            // overridden.
            answerFocuser(code, hexDigits(focuserRegister(code), 2));
            return;
        }
        // The second letter of the code chooses a four- or two-digit answer.
        if (kFourDigitLetters.contains(letter)) {
            answerFocuser(code, hexDigits(m_reg.value(code, 0), 4));
            return;
        }
        if (kTwoDigitLetters.contains(letter)) {
            answerFocuser(code, hexDigits(m_reg.value(code, 0), 2));
            return;
        }
        return;  // unknown query: no answer
    }

    if (!isHexText(value)) return;  // setting commands need a value
    // The value is parsed as hex and masked to 31 bits, so v is never negative.
    const int v = int(value.toLong(nullptr, 16) & 0x7FFFFFFF);

    if (code == QLatin1String("FK")) {
        // FK 0 stops a run and makes the target the position reached; 1 runs out, 2 runs in, and
        // other values are ignored. Starting a run cancels any SN move and restarts the step
        // accumulator from now.
        if (v == 0) {
            m_focRun = 0;
            m_focMoving = false;
            m_focTimer->stop();
            m_reg["GN"] = m_reg.value("GP");
        } else if (v == 1 || v == 2) {
            m_focRun = v;
            m_focMoving = false;
            m_focRunAcc = 0;
            m_focLastTick = m_clock.elapsed();
            m_focTimer->start();
        }
        return;
    }
    if (first == QLatin1Char('F')) {  // F0..FF: store MaxPosition or an offset
        setFocuserRegister(code, v);
        return;
    }
    // Codes that start with neither G, F nor S are dropped.
    if (first != QLatin1Char('S')) return;
    if (code == QLatin1String("St")) {
        trainingCommand(v);
        return;
    }
    // The value goes through setFocuserRegister(), so "SP" stops the motor and "SN" starts a move.
    setFocuserRegister(code, v);
}

void DeviceEmulator::startFocuserMotion() {
    const int maxPos = m_reg.value("Gp0", 0);
    int target = std::max(0, m_reg.value("GN"));
    // The target is kept within 0..MaxPosition when MaxPosition is set. Example: MaxPosition 1000
    // with SN 1500 moves to 1000.
    if (maxPos > 0) target = std::min(target, maxPos);
    m_reg["GN"] = target;
    m_focRun = 0;
    m_focMoveFrom = m_reg.value("GP");
    m_focMoveStart = m_clock.elapsed();
    // A move time of 0, or a target already reached, lands at once without starting the timer.
    if (m_focMoveMs <= 0 || m_focMoveFrom == target) {
        m_reg["GP"] = target;
        m_focMoving = false;
        m_focTimer->stop();
        return;
    }
    m_focMoving = true;
    m_focTimer->start();
}

void DeviceEmulator::focuserTick() {
    const qint64 now = m_clock.elapsed();
    if (m_focRun != 0) {
        // Fractional steps carry over between ticks. Example: at 500 steps/s, 7 ms gives 3.5
        // steps, so 3 are moved and 0.5 is kept.
        m_focRunAcc += double(m_focRunSpeed) * double(now - m_focLastTick) / 1000.0;
        m_focLastTick = now;
        const int steps = int(m_focRunAcc);
        m_focRunAcc -= steps;
        // Without a MaxPosition, the run stops at 0 or at 0xFFFF.
        const int maxPos = m_reg.value("Gp0", 0) > 0 ? m_reg.value("Gp0") : 0xFFFF;
        int p = m_reg.value("GP") + (m_focRun == 1 ? steps : -steps);
        const int clamped = std::clamp(p, 0, maxPos);
        m_reg["GP"] = clamped;
        // The target follows the position, so "GN" reads where the run has got to.
        m_reg["GN"] = clamped;
        if (clamped != p) {  // end stop
            m_focRun = 0;
            m_focTimer->stop();
        }
        return;
    }
    if (!m_focMoving) {
        m_focTimer->stop();
        return;
    }
    if (m_focMoveSpeed > 0) {
        advanceFocuserMove(now);
        return;
    }
    const int target = m_reg.value("GN");
    const double frac = double(now - m_focMoveStart) / double(std::max(1, m_focMoveMs));
    if (frac >= 1.0) {
        m_reg["GP"] = target;
        m_focMoving = false;
        m_focTimer->stop();
        return;
    }
    // Timed mode interpolates linearly. Example: 0 to 1000 over 300 ms is at 500 after 150 ms.
    m_reg["GP"] = m_focMoveFrom + int(double(target - m_focMoveFrom) * frac);
}

// An SN move at the focuser's speed: the position walks towards the target
// and GI reports moving until it is there.
void DeviceEmulator::advanceFocuserMove(qint64 now) {
    const int target = m_reg.value("GN");
    const int distance = std::abs(target - m_focMoveFrom);
    // Progress is computed from the move's start, not from the last tick, so tick timing does not
    // accumulate error. Example: 0 to 1000 at 500 steps/s is at 300 after 600 ms and ends at 2000
    // ms.
    const int done = int(double(m_focMoveSpeed) * double(now - m_focMoveStart) / 1000.0);
    if (done >= distance) {
        m_reg["GP"] = target;
        m_focMoving = false;
        m_focTimer->stop();
        return;
    }
    m_reg["GP"] = m_focMoveFrom + (target > m_focMoveFrom ? done : -done);
}

// ---- training ----
// "St" 1 starts a run at "NEAR", 0 ends it; 5 stores the focuser's position as the offset
// of the eyepiece the focuser was told (or the wheel stands on) at the distance being trained.
// The store at the distance's last position moves the run on to the next distance.
void DeviceEmulator::trainingCommand(int value) {
    // Every value is kept as "St", even values that have no effect. A 1 restarts at NEAR even
    // during a run.
    m_reg["St"] = value;
    switch (value) {
    case 1:
        m_training = true;
        m_trainingDistance = 0;
        break;
    case 0:
        m_training = false;
        break;
    case 5:
        if (m_training) trainingStore(wheelPosForFocuser());
        break;
    default:
        break;  // other values are not heard
    }
}

void DeviceEmulator::trainingStore(int wheelPos) {
    // Only positions 1..5 are stored, whatever the wheel's number of positions.
    if (wheelPos < 1 || wheelPos > 5) return;
    // The slot is the position plus five per distance. Example: NEAR at position 3 stores Gp3, FAR
    // at position 2 stores Gp7, and VERY FAR at position 5 stores GpF.
    const int entry = wheelPos + 5 * m_trainingDistance;
    m_reg[QStringLiteral("Gp") + QString::number(entry, 16).toUpper()] = m_reg.value("GP");
    m_trainingStores.append({entry, m_reg.value("GP")});
    if (wheelPos < m_trainingLastPos) return;
    // Past VERY FAR the distance stays at 2 unless the focuser ends the run itself, so later
    // stores overwrite slots Gp B..F.
    if (m_trainingDistance < 2)
        m_trainingDistance += 1;
    else if (m_trainingEndsItself)
        m_training = false;
}

}  // namespace devemu
