// The focuser's answers as a faulty device or line gives them: silent, short, without
// their end mark, late (in order, also across the next query), doubled, split, and noise.
#include "DeviceEmulator.h"
#include "DeviceCommon.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace devemu {

using namespace detail;

namespace {

// Only these kinds read a nonzero param as how many answers they spoil. Every other kind uses
// param as a time or a character, so its count defaults to 1.
bool isCounted(const QString& kind) {
    return kind == QLatin1String("silent") || kind == QLatin1String("short") || kind == QLatin1String("nonhex");
}

}  // namespace

// Faults are appended, so several can stack on one code and each is used up on its own; "clear"
// drops every fault of that code. An explicit count wins. A negative count is never lowered to
// zero in answerFocuser, so such a fault stays until cleared. Example: kind "short", param 3,
// count 0 gives count 3.
void DeviceEmulator::focuserFault(const QString& code, const QString& kind, int param, int count) {
    if (kind == QLatin1String("clear")) {
        m_focFaults.remove(code);
        return;
    }
    FocFault f;
    f.kind = kind;
    f.param = param;
    if (count != 0) f.count = count;
    else f.count = (isCounted(kind) && param != 0) ? param : 1;
    // A param of zero or less picks defaults: 500 ms late, a 20 ms gap before the double, a 100 ms
    // gap inside the split.
    if (kind == QLatin1String("late") && f.param <= 0) f.param = 500;
    if (kind == QLatin1String("double") && f.param <= 0) f.param = 20;
    if (kind == QLatin1String("split") && f.param <= 0) f.param = 100;
    m_focFaults[code].append(f);
}

// Any noise already running is stopped first. An empty pattern or a duration of zero or less
// leaves it stopped, and everyMs below 1 becomes 1.
void DeviceEmulator::focuserNoise(const QByteArray& bytes, int everyMs, int forMs) {
    m_noiseTimer->stop();
    if (forMs <= 0 || bytes.isEmpty()) return;
    m_noise = bytes;
    m_noiseEnd = m_clock.elapsed() + forMs;
    m_noiseTimer->start(std::max(1, everyMs));
}

bool DeviceEmulator::focuserNoiseRunning() const { return m_noiseTimer->isActive(); }

void DeviceEmulator::noiseTick() {
    if (m_clock.elapsed() >= m_noiseEnd) {
        m_noiseTimer->stop();
        return;
    }
    // The timer keeps running on other channels until m_noiseEnd, but bytes reach the line only
    // while channel 4 is selected.
    if (m_channel == 4) emitBytes(-1, m_noise);
}

// The focuser answers one command after the other: an answer is never said before the
// one of an earlier command, however late that one is.
void DeviceEmulator::answerFocuser(const QString& code, const QByteArray& digitsIn) {
    QByteArray digits = digitsIn;
    QByteArray end = "#";
    int late = 0;
    int doubleMs = -1;
    int splitMs = -1;
    bool copyNext = false;
    // A copy of an earlier answer comes where this one would: this one is lost.
    if (!m_copyNext.isEmpty() && digits.size() == m_copyNextDigits) {
        const QByteArray copy = std::exchange(m_copyNext, QByteArray());
        const qint64 now = m_clock.elapsed();
        // The answer goes no earlier than the moment the previous answer has finished, which keeps
        // answers in order.
        const qint64 at = std::max(now + m_latencyMs, m_focAnswerFreeMs);
        noteFault(QStringLiteral("%1 lost, a copy of %2 in its place").arg(code, QString::fromLatin1(copy)));
        later(int(at - now), [this, copy] { emitBytes(-1, copy); });
        // Line time is the byte count times kByteTimeUs, rounded up to whole milliseconds, and
        // counts only when m_lineTime is set.
        m_focAnswerFreeMs = at + (m_lineTime ? int((copy.size() * kByteTimeUs + 999) / 1000) : 0);
        return;
    }
    // Fault lists are looked up in this order: the exact code, then "Gp" for any three-character
    // Gp code, then the "*" wildcard. Every list found is applied and used up.
    QStringList keys{code};
    if (code.startsWith(QLatin1String("Gp")) && code.size() == 3) keys << QStringLiteral("Gp");
    keys << QStringLiteral("*");
    for (const QString& key : keys) {
        auto it = m_focFaults.find(key);
        if (it == m_focFaults.end()) continue;
        QList<FocFault>& faults = it.value();
        bool silent = false;
        for (FocFault& f : faults) {
            if (f.kind == QLatin1String("silent")) silent = true;
            else if (f.kind == QLatin1String("short")) digits.chop(1);
            else if (f.kind == QLatin1String("nohash")) end = f.param > 0 ? QByteArray(1, char(f.param)) : QByteArray();
            else if (f.kind == QLatin1String("nonhex")) { if (!digits.isEmpty()) digits[0] = 'G'; }
            else if (f.kind == QLatin1String("late")) late = f.param;
            else if (f.kind == QLatin1String("double")) doubleMs = f.param;
            else if (f.kind == QLatin1String("split")) splitMs = f.param;
            else if (f.kind == QLatin1String("copynext")) copyNext = true;
            // Each fault found is used up once per answer, even when an earlier fault in the list
            // already made the answer silent.
            if (f.count > 0) f.count -= 1;
        }
        faults.erase(std::remove_if(faults.begin(), faults.end(), [](const FocFault& f) { return f.count == 0; }),
                     faults.end());
        // An empty list is removed so the next lookup skips it.
        if (faults.isEmpty()) m_focFaults.erase(it);
        // A silent fault returns before the later keys are visited, so their faults are neither
        // applied nor counted down for this answer.
        if (silent) return;
    }
    // A false result drops the answer before it is built, stored as a copy or queued.
    if (!scheduleFocuserAnswer(code, late, doubleMs, splitMs)) return;
    const QByteArray answer = digits + end;
    // The stored copy is the answer as finally sent, with the spoiled digits and end mark, so it
    // shows up in place of a later answer.
    if (copyNext || scheduleCopyNext()) {
        m_copyNext = answer;
        m_copyNextDigits = digits.size();
    }
    const qint64 now = m_clock.elapsed();
    const auto byteMs = [this](int n) { return m_lineTime ? int((n * kByteTimeUs + 999) / 1000) : 0; };
    // Example: now 1000, latency 20, late 500, line free at 1200: the answer starts at 1520.
    qint64 at = std::max(now + m_latencyMs + late, m_focAnswerFreeMs);
    // Only answers longer than two characters are split; shorter ones go out whole.
    if (splitMs >= 0 && answer.size() > 2) {
        // The head of two characters, then the tail after a gap.
        const QByteArray head = answer.left(2);
        const QByteArray tail = answer.mid(2);
        later(int(at - now), [this, head] { emitBytes(-1, head); });
        // The gap starts after the two head bytes have taken their line time.
        at += byteMs(2) + splitMs;
        later(int(at - now), [this, tail] { emitBytes(-1, tail); });
        at += byteMs(int(tail.size()));
    } else {
        later(int(at - now), [this, answer] { emitBytes(-1, answer); });
        at += byteMs(int(answer.size()));
    }
    // The second copy follows the end of the first one by doubleMs.
    if (doubleMs >= 0) {
        at += doubleMs;
        later(int(at - now), [this, answer] { emitBytes(-1, answer); });
        at += byteMs(int(answer.size()));
    }
    // The end of the last byte queued becomes the earliest start for the next answer.
    m_focAnswerFreeMs = at;
}

}  // namespace devemu
