// One seeded schedule of every fault a poor line and a restarting device give: the seed
// picks the mix, and each answer, noise burst and restart draws its fate from the same
// generator, so a failing seed shows the same kinds of faults again.
#include "DeviceEmulator.h"
#include "DeviceCommon.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace devemu {

using namespace detail;

namespace {

// Noise never forms an answer, a command or a frame: a line's garbage, not a device's words.
bool noiseByteAllowed(unsigned char b) {
    // A burst byte is redrawn when it is '#', ':', the frame header or any hexadecimal digit in
    // either case, so noise can never complete a focuser answer, a focuser command or a wheel
    // frame.
    if (b == '#' || b == ':' || b == kHeader) return false;
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) return false;
    return true;
}

const char* const kLateModes[] = {"spread", "drift", "bursts", "one-in-N"};

}  // namespace

// The order of the draws below fixes the mix for a seed: each draw takes the next value of m_rng,
// so a draw added or moved here changes every later field and every later fault for the same seed.
void DeviceEmulator::setFaultSchedule(quint32 seed, int forMs) {
    m_rng.seed(seed);
    m_schedSeed = seed;
    m_schedOn = true;
    m_schedStartMs = m_clock.elapsed();
    m_schedEndMs = forMs > 0 ? m_schedStartMs + forMs : -1;
    m_faultLog.clear();
    const auto uni = [this](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); };
    const auto real = [this](double hi) { return std::uniform_real_distribution<double>(0.0, hi)(m_rng); };
    FaultMix m;
    m.lateMode = uni(0, 3);
    m.lateMaxMs = uni(20, 400);
    m.oneInN = uni(4, 20);
    m.muchLaterMs = uni(500, 1900);
    m.pLost = real(0.08);
    m.pDouble = real(0.10);
    m.pSplit = real(0.10);
    // The first draw picks whether noise is on at all: one seed in four has no noise, and the rest
    // get a mean gap of 300 to 3000 ms.
    m.noiseEveryMs = uni(0, 3) == 0 ? 0 : uni(300, 3000);
    // One seed in three gets no restarts; the rest get a mean gap of 2.5 to 12 s.
    m.restartEveryMs = uni(0, 2) == 0 ? 0 : uni(2500, 12000);
    m.pWheelLost = real(0.15);
    m.pWheelGarbled = real(0.10);
    // The copy faults draw from their own generator, seeded from the same seed, so turning them on
    // leaves the m_rng sequence, and with it every other fault of a seed, unchanged.
    m_copyRng.seed(seed ^ 0x9e3779b9u);
    // One seed in three has no copies; the rest copy up to 6% of answers.
    m.pCopyNext = std::uniform_int_distribution<int>(0, 2)(m_copyRng) == 0
                      ? 0.0 : std::uniform_real_distribution<double>(0.0, 0.06)(m_copyRng);
    m_mix = m;
    // The timers and their connections are made on the first call only; a later call with a new
    // seed reuses them rather than connecting a second handler.
    if (!m_schedNoiseTimer) {
        m_schedNoiseTimer = new QTimer(this);
        m_schedNoiseTimer->setSingleShot(true);
        connect(m_schedNoiseTimer, &QTimer::timeout, this, [this] {
            // After the end time a pending timer still fires, but it neither plays a fault nor
            // reschedules, so noise and restarts stop from then on.
            if (!faultScheduleActive()) return;
            QByteArray burst;
            const int n = std::uniform_int_distribution<int>(1, 6)(m_rng);
            while (burst.size() < n) {
                const auto b = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(m_rng));
                if (noiseByteAllowed(b)) burst.append(char(b));
            }
            noteFault(QStringLiteral("noise ch%1 %2").arg(m_channel).arg(QString::fromLatin1(burst.toHex(' '))));
            // The burst goes out as raw bytes with code -1 rather than as a frame of some code.
            emitBytes(-1, burst);
            scheduleNoise();
        });
        m_schedRestartTimer = new QTimer(this);
        m_schedRestartTimer->setSingleShot(true);
        connect(m_schedRestartTimer, &QTimer::timeout, this, [this] {
            if (!faultScheduleActive()) return;
            const int off = std::uniform_int_distribution<int>(0, 1500)(m_rng);
            noteFault(QStringLiteral("restart off %1 ms").arg(off));
            restart(off);
            scheduleRestart();
        });
    }
    scheduleNoise();
    scheduleRestart();
}

// The mix and the fault log are kept, so faultScheduleMix() and faultLog() still describe the last
// schedule after it is cleared.
void DeviceEmulator::clearFaultSchedule() {
    m_schedOn = false;
    if (m_schedNoiseTimer) m_schedNoiseTimer->stop();
    if (m_schedRestartTimer) m_schedRestartTimer->stop();
}

bool DeviceEmulator::faultScheduleActive() const {
    // An end time of -1 means the schedule runs until it is cleared.
    return m_schedOn && (m_schedEndMs < 0 || m_clock.elapsed() < m_schedEndMs);
}

QString DeviceEmulator::faultScheduleMix() const {
    if (m_mix.lateMaxMs == 0) return QStringLiteral("no fault schedule");   // never set: a set mix is 20 ms or more
    const FaultMix& m = m_mix;
    QString late = QStringLiteral("%1 up to %2 ms").arg(QLatin1String(kLateModes[m.lateMode])).arg(m.lateMaxMs);
    if (m.lateMode == 3) late = QStringLiteral("one in %1 %2 ms late, others up to 30 ms").arg(m.oneInN).arg(m.muchLaterMs);
    return QStringLiteral("seed %1: late %2; lost %3%, doubled %4%, split %5%; noise %6; restarts %7; "
                          "wheel frames lost %8%, garbled %9%; copied over the next %10%")
        .arg(m_schedSeed)
        .arg(late)
        .arg(m.pLost * 100, 0, 'f', 1)
        .arg(m.pDouble * 100, 0, 'f', 1)
        .arg(m.pSplit * 100, 0, 'f', 1)
        .arg(m.noiseEveryMs ? QStringLiteral("every ~%1 ms").arg(m.noiseEveryMs) : QStringLiteral("none"))
        .arg(m.restartEveryMs ? QStringLiteral("every ~%1 ms").arg(m.restartEveryMs) : QStringLiteral("none"))
        .arg(m.pWheelLost * 100, 0, 'f', 1)
        .arg(m.pWheelGarbled * 100, 0, 'f', 1)
        .arg(m.pCopyNext * 100, 0, 'f', 1);
}

QStringList DeviceEmulator::faultLog() const { return m_faultLog; }

void DeviceEmulator::noteFault(const QString& what) {
    m_faultLog.append(QStringLiteral("%1 %2").arg(m_clock.elapsed()).arg(what));
    // The log keeps the last 2000 lines and drops the oldest first.
    if (m_faultLog.size() > 2000) m_faultLog.removeFirst();
    emit faultPlayed(what);
}

// Exponential gaps: faults come at any moment, not on a beat.
void DeviceEmulator::scheduleNoise() {
    if (!m_schedOn || m_mix.noiseEveryMs <= 0) return;
    // The distribution's rate is the inverse of the mean gap, so a mean of 1000 ms gives gaps that
    // average about 1 s. Each gap is at least 1 ms, so the timer never starts with 0.
    std::exponential_distribution<double> gap(1.0 / m_mix.noiseEveryMs);
    m_schedNoiseTimer->start(std::max(1, int(gap(m_rng))));
}

void DeviceEmulator::scheduleRestart() {
    if (!m_schedOn || m_mix.restartEveryMs <= 0) return;
    std::exponential_distribution<double> gap(1.0 / m_mix.restartEveryMs);
    // Restarts are at least 50 ms apart.
    m_schedRestartTimer->start(std::max(50, int(gap(m_rng))));
}

bool DeviceEmulator::scheduleFocuserAnswer(const QString& code, int& late, int& doubleMs, int& splitMs) {
    // When the schedule is inactive, late, doubleMs and splitMs are left as the caller gave them
    // and the answer goes out.
    if (!faultScheduleActive()) return true;
    const FaultMix& m = m_mix;
    std::uniform_real_distribution<double> p(0.0, 1.0);
    const auto uni = [this](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); };
    if (p(m_rng) < m.pLost) {
        noteFault(QStringLiteral("lost %1").arg(code));
        return false;
    }
    // Time is counted from the schedule's start, so the drift and burst cycles begin there.
    const qint64 t = m_clock.elapsed() - m_schedStartMs;
    int extra = 0;
    switch (m.lateMode) {
    case 0: extra = uni(0, m.lateMaxMs); break;
    // Drift rises over a 20 s cycle, then starts again. Example: lateMaxMs 200 at t = 5000 gives
    // 5000/20000 × 200 = 50 ms.
    case 1: extra = int(double(t % 20000) / 20000.0 * m.lateMaxMs); break;       // drifts up, then back
    // For the first 1.5 s of every 5 s the answers are near the maximum; with lateMaxMs 200 that
    // is 150 to 200 ms. Outside that window they come at most 20 ms late.
    case 2: extra = (t % 5000) < 1500 ? m.lateMaxMs - uni(0, m.lateMaxMs / 4) : uni(0, 20); break;
    // uni(1, N) == 1 has a chance of 1/N. With N = 10, one answer in ten comes muchLaterMs late
    // and the others 0 to 30 ms late.
    default: extra = uni(1, m.oneInN) == 1 ? m.muchLaterMs : uni(0, 30); break;
    }
    late += extra;
    if (p(m_rng) < m.pDouble) doubleMs = uni(0, 400);
    if (p(m_rng) < m.pSplit) splitMs = uni(0, 400);
    // Only notable fates are logged: more than 40 ms extra, a double or a split. A doubleMs or
    // splitMs of 0 or more counts as chosen.
    if (extra > 40 || doubleMs >= 0 || splitMs >= 0)
        noteFault(QStringLiteral("%1 late %2 double %3 split %4").arg(code).arg(late).arg(doubleMs).arg(splitMs));
    return true;
}

bool DeviceEmulator::scheduleCopyNext() {
    if (!faultScheduleActive() || m_mix.pCopyNext <= 0) return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_copyRng) < m_mix.pCopyNext;
}

bool DeviceEmulator::scheduleWheelFrame(int code, QByteArray& f) {
    if (!faultScheduleActive()) return true;
    std::uniform_real_distribution<double> p(0.0, 1.0);
    if (p(m_rng) < m_mix.pWheelLost) {
        noteFault(QStringLiteral("wheel frame %1 lost").arg(code + 128));
        return false;
    }
    if (p(m_rng) < m_mix.pWheelGarbled) {
        // Byte 0, the frame header, is never touched. One bit of the code, the value or the
        // checksum byte is flipped, and the checksum is not recomputed.
        const int at = std::uniform_int_distribution<int>(1, 3)(m_rng);
        f[at] = char(static_cast<unsigned char>(f.at(at)) ^ (1 << std::uniform_int_distribution<int>(0, 7)(m_rng)));
        noteFault(QStringLiteral("wheel frame %1 garbled").arg(code + 128));
    }
    return true;
}

}  // namespace devemu
