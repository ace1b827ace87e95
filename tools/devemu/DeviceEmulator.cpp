// The device side of the DUNAVELT serial line: the line itself (its own time), the
// multiplexer and the restart. The wheel, the focuser and the faults have files of their own.
// Written from the device's point of view; shares no code with src/.
#include "DeviceEmulator.h"
#include "DeviceCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace devemu {

using namespace detail;

namespace {

constexpr qint64 kSegmentGapMs = 3;  // a pause longer than this on the line ends a log entry

bool setRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

DeviceEmulator::DeviceEmulator(QObject* parent) : QObject(parent) {
    m_moveTimer = new QTimer(this);
    m_moveTimer->setSingleShot(true);
    connect(m_moveTimer, &QTimer::timeout, this, &DeviceEmulator::moveFinished);
    m_focTimer = new QTimer(this);
    m_focTimer->setInterval(20);
    connect(m_focTimer, &QTimer::timeout, this, &DeviceEmulator::focuserTick);
    m_noiseTimer = new QTimer(this);
    m_noiseTimer->setTimerType(Qt::PreciseTimer);
    connect(m_noiseTimer, &QTimer::timeout, this, &DeviceEmulator::noiseTick);

    // The focuser's registers, by their read command.
    const char* regs[] = {"GP", "GN", "GT", "GR", "Gb", "Gi", "Gj", "Gs", "GS", "GU", "Gu", "GH", "Gh",
                          "Gr", "Gk", "GO", "GB", "GC", "Gt", "SD", "SB", "St"};
    for (const char* r : regs) m_reg.insert(QString::fromLatin1(r), 0);
    for (int i = 0; i < 16; ++i) m_reg.insert(QStringLiteral("Gp") + QString::number(i, 16).toUpper(), 0);
    m_reg["Gp0"] = 60000;  // MaxPosition
    m_reg["GP"] = 30000;
    m_reg["GN"] = 30000;
    m_reg["Gs"] = 20;
    m_reg["GS"] = 6;
    m_reg["GV"] = 0x01;
    m_reg["Gv"] = 0x03;
    m_reg["GW"] = -1;  // not told yet: answer the wheel's own position
    m_reg["GI"] = -1;  // live state
    m_lineTimer = new QTimer(this);
    m_lineTimer->setSingleShot(true);
    m_lineTimer->setTimerType(Qt::PreciseTimer);
    connect(m_lineTimer, &QTimer::timeout, this, &DeviceEmulator::lineTick);
    m_segmentTimer = new QTimer(this);
    m_segmentTimer->setSingleShot(true);
    connect(m_segmentTimer, &QTimer::timeout, this, &DeviceEmulator::flushRxSegment);
    m_clock.start();
}

DeviceEmulator::~DeviceEmulator() { stop(); }

bool DeviceEmulator::start(const QString& portsDir, int comNumber) {
    m_unplugged = false;
    if (!openLine(portsDir, comNumber)) return false;
    m_clock.restart();
    return true;
}

void DeviceEmulator::unplug() {
    stop();
    m_unplugged = true;
}

bool DeviceEmulator::plugIn() {
    if (!m_unplugged) return true;
    if (!openLine(m_portsDir, m_comNumber)) return false;
    m_unplugged = false;
    return true;
}

bool DeviceEmulator::unplugged() const { return m_unplugged; }

bool DeviceEmulator::openLine(const QString& portsDir, int comNumber) {
    stop();
    m_error.clear();
    m_portsDir = portsDir;
    m_comNumber = comNumber;
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        m_error = QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    char name[256] = {};
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = QStringLiteral("pty setup: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        stop();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // Keep one slave descriptor open ourselves, so the master never sees a hang-up (EIO) while
    // the program has the port closed; it also carries the raw line settings.
    m_slaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slaveKeep < 0 || !setRaw(m_slaveKeep)) {
        m_error = QStringLiteral("slave %1: %2").arg(m_slavePath, QString::fromLocal8Bit(strerror(errno)));
        stop();
        return false;
    }
    if (!QDir().mkpath(portsDir)) {
        m_error = QStringLiteral("cannot create %1").arg(portsDir);
        stop();
        return false;
    }
    const QString link = QDir(portsDir).absoluteFilePath(QStringLiteral("COM%1").arg(comNumber));
    QFileInfo fi(link);
    if (fi.isSymLink() || fi.exists()) QFile::remove(link);
    if (::symlink(name, QFile::encodeName(link).constData()) != 0) {
        m_error = QStringLiteral("symlink %1: %2").arg(link, QString::fromLocal8Bit(strerror(errno)));
        stop();
        return false;
    }
    m_linkPath = link;
    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &DeviceEmulator::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &DeviceEmulator::onWritable);
    return true;
}

void DeviceEmulator::stop() {
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (!m_linkPath.isEmpty()) {
        QFileInfo fi(m_linkPath);
        if (fi.isSymLink() && fi.symLinkTarget() == m_slavePath) QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    if (m_slaveKeep >= 0) ::close(m_slaveKeep);
    m_slaveKeep = -1;
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
    m_txPending.clear();
    m_rxLine.clear();
    m_txLine.clear();
    if (m_lineTimer) m_lineTimer->stop();
}

QString DeviceEmulator::slavePath() const { return m_slavePath; }
QString DeviceEmulator::linkPath() const { return m_linkPath; }
QString DeviceEmulator::errorString() const { return m_error; }

// ------------------------------------------------------------------ log

QByteArray DeviceEmulator::received() const { return m_received; }
QList<LogEntry> DeviceEmulator::log() const {
    if (m_rxSegment.isEmpty()) return m_log;
    QList<LogEntry> out = m_log;
    out.append(LogEntry{m_rxSegmentMs, 'R', m_rxSegmentChannel, m_rxSegment});
    return out;
}
QByteArray DeviceEmulator::sentBytes() const { return m_sent; }
QStringList DeviceEmulator::focuserCommands() const { return m_focuserCommands; }
int DeviceEmulator::channel() const { return m_channel; }

void DeviceEmulator::clearLog() {
    flushRxSegment();
    m_log.clear();
    m_received.clear();
    m_sent.clear();
    m_focuserCommands.clear();
}

QByteArray DeviceEmulator::receivedOnChannel(int ch) const {
    QByteArray out;
    for (const LogEntry& e : m_log)
        if (e.dir == 'R' && e.channel == ch) out += e.bytes;
    if (!m_rxSegment.isEmpty() && m_rxSegmentChannel == ch) out += m_rxSegment;
    return out;
}

void DeviceEmulator::addLog(char dir, int ch, const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    LogEntry e{m_clock.elapsed(), dir, ch, bytes};
    m_log.append(e);
    emit logged(e);
}

void DeviceEmulator::flushRxSegment() {
    if (m_rxSegment.isEmpty()) return;
    const QByteArray seg = m_rxSegment;
    m_rxSegment.clear();
    LogEntry e{m_rxSegmentMs, 'R', m_rxSegmentChannel, seg};
    // Heard while the device spoke: in the log by the time it began. Within one millisecond
    // (a late timer hears a command and answers it at once) the hearing comes first.
    qsizetype at = m_log.size();
    while (at > 0 && m_log.at(at - 1).msecs >= e.msecs) --at;
    m_log.insert(at, e);
    emit logged(e);
}

// ------------------------------------------------------------------ line
// With the line time on, a byte from the program is heard 1.04 ms after the one before it
// ended, and a byte the device says reaches the program 1.04 ms after the one before it.

qint64 DeviceEmulator::nowUs() const { return m_clock.nsecsElapsed() / 1000; }

void DeviceEmulator::setLineTime(bool on) {
    if (!on) {
        // Whatever is on the wire arrives now.
        QByteArray rx;
        for (const TimedByte& t : m_rxLine) rx.append(t.c);
        m_rxLine.clear();
        QByteArray tx;
        for (const TimedByte& t : m_txLine) tx.append(t.c);
        m_txLine.clear();
        m_lineTime = false;
        if (!rx.isEmpty()) hear(rx);
        if (!tx.isEmpty()) toMaster(tx);
        return;
    }
    m_lineTime = true;
}
bool DeviceEmulator::lineTime() const { return m_lineTime; }
void DeviceEmulator::setAnswerLatencyMs(int ms) { m_latencyMs = std::max(0, ms); }
int DeviceEmulator::answerLatencyMs() const { return m_latencyMs; }

void DeviceEmulator::later(int ms, const std::function<void()>& f) {
    const quint64 epoch = m_epoch;
    if (ms <= 0) {
        f();
        return;
    }
    QTimer::singleShot(std::max(0, ms), Qt::PreciseTimer, this, [this, epoch, f] {
        if (epoch == m_epoch && !poweredOff()) f();
    });
}

void DeviceEmulator::scheduleLine() {
    qint64 next = -1;
    if (!m_rxLine.empty()) next = m_rxLine.front().dueUs;
    if (!m_txLine.empty() && (next < 0 || m_txLine.front().dueUs < next)) next = m_txLine.front().dueUs;
    if (next < 0) {
        m_lineTimer->stop();
        return;
    }
    const qint64 waitUs = next - nowUs();
    m_lineTimer->start(int(std::max<qint64>(0, (waitUs + 999) / 1000)));
}

void DeviceEmulator::lineTick() {
    const qint64 now = nowUs();
    QByteArray tx;
    while (!m_txLine.empty() && m_txLine.front().dueUs <= now) {
        tx.append(m_txLine.front().c);
        m_txLine.pop_front();
    }
    if (!tx.isEmpty()) toMaster(tx);
    QByteArray rx;
    while (!m_rxLine.empty() && m_rxLine.front().dueUs <= now) {
        rx.append(m_rxLine.front().c);
        m_rxLine.pop_front();
    }
    if (!rx.isEmpty()) hear(rx);
    scheduleLine();
}

void DeviceEmulator::onReadable() {
    if (m_master < 0) return;
    QByteArray chunk;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            chunk.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO && chunk.isEmpty() && m_readNotifier) {
            // No slave open (should not happen: we keep one). Do not spin on the notifier.
            m_readNotifier->setEnabled(false);
            QTimer::singleShot(50, this, [this] { if (m_readNotifier) m_readNotifier->setEnabled(true); });
        }
        break;  // EAGAIN, EIO, or end
    }
    if (chunk.isEmpty()) return;
    if (!m_lineTime) {
        hear(chunk);
        return;
    }
    qint64 t = std::max(nowUs(), m_rxFreeUs);
    for (char c : chunk) {
        t += detail::kByteTimeUs;
        m_rxLine.push_back({t, c});
    }
    m_rxFreeUs = t;
    scheduleLine();
}

void DeviceEmulator::hear(const QByteArray& chunk) {
    m_received += chunk;
    if (poweredOff()) {
        addLog('R', -1, chunk);  // on the wire, but nobody listens
        emit bytesReceived(chunk);
        return;
    }
    // Bytes heard back to back make one log entry, as they were one write of the program.
    const qint64 now = m_clock.elapsed();
    if (!m_rxSegment.isEmpty() && now - m_rxSegmentLastMs > kSegmentGapMs) flushRxSegment();
    for (char c : chunk) {
        if (m_rxSegment.isEmpty()) {
            m_rxSegmentChannel = m_channel;
            m_rxSegmentMs = now;
        }
        m_rxSegment.append(c);
        const int before = m_channel;
        handleByte(c);
        if (m_channel != before) flushRxSegment();
    }
    m_rxSegmentLastMs = now;
    if (m_lineTime) {
        m_segmentTimer->start(int(kSegmentGapMs) + 1);
    } else {
        flushRxSegment();
    }
    emit bytesReceived(chunk);
}

void DeviceEmulator::onWritable() {
    if (m_master < 0 || m_txPending.isEmpty()) {
        if (m_writeNotifier) m_writeNotifier->setEnabled(false);
        return;
    }
    const ssize_t n = ::write(m_master, m_txPending.constData(), size_t(m_txPending.size()));
    if (n > 0) m_txPending.remove(0, int(n));
    if (m_txPending.isEmpty() && m_writeNotifier) m_writeNotifier->setEnabled(false);
}

void DeviceEmulator::writeRaw(const QByteArray& bytes) {
    if (bytes.isEmpty() || poweredOff() || m_unplugged) return;
    if (!m_lineTime) flushRxSegment();  // what was heard comes first in the log
    m_sent += bytes;
    addLog('S', m_channel, bytes);
    emit bytesSent(bytes);
    if (!m_lineTime) {
        toMaster(bytes);
        return;
    }
    qint64 t = std::max(nowUs(), m_txFreeUs);
    for (char c : bytes) {
        t += detail::kByteTimeUs;
        m_txLine.push_back({t, c});
    }
    m_txFreeUs = t;
    scheduleLine();
}

void DeviceEmulator::toMaster(const QByteArray& bytes) {
    if (m_master < 0) return;
    if (!m_txPending.isEmpty()) {
        m_txPending += bytes;
        return;
    }
    const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    const int done = n > 0 ? int(n) : 0;
    if (done < bytes.size()) {
        m_txPending = bytes.mid(done);
        if (m_writeNotifier) m_writeNotifier->setEnabled(true);
    }
}

// ------------------------------------------------------------------ restart
// A power cycle or a reset: the controllers forget what they were hearing and saying, and
// the multiplexer comes back on the wheel channel. The focuser's settings and offsets live
// in its E2Prom and stay; its motor stops.

void DeviceEmulator::restart(int offMs) {
    ++m_epoch;  // answers and faults under way are lost
    m_rxLine.clear();
    m_txLine.clear();
    m_rxFreeUs = m_txFreeUs = 0;
    m_lineTimer->stop();
    m_heldForMerge.clear();
    m_focAnswerFreeMs = 0;
    m_moveTimer->stop();
    if (m_moving) {
        m_moving = false;
        m_resetting = false;
        m_pos = m_target;
    }
    m_focTimer->stop();
    m_focMoving = false;
    m_focRun = 0;
    m_reg["GN"] = m_reg.value("GP");
    if (!m_trainingKeptOnRestart) m_training = false;
    m_offUntilMs = offMs > 0 ? m_clock.elapsed() + offMs : -1;
    setChannel(1);
    ++m_restarts;
}

bool DeviceEmulator::poweredOff() const { return m_offUntilMs >= 0 && m_clock.elapsed() < m_offUntilMs; }
int DeviceEmulator::restarts() const { return m_restarts; }
qint64 DeviceEmulator::clockMs() const { return m_clock.elapsed(); }

void DeviceEmulator::handleByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    const qint64 now = m_clock.elapsed();
    if (m_channel != 4) {
        // The wheel controller (and, on any channel but 4, the multiplexer) reads 4-byte frames.
        if (!m_wheelBuf.isEmpty() && now - m_wheelBufTime > kInterByteTimeoutMs) m_wheelBuf.clear();
        m_wheelBufTime = now;
        m_wheelBuf.append(c);
        processWheelBuffer();
        return;
    }
    // Channel 4: the multiplexer still watches the line for A5 07 2x cs; everything else is the focuser's.
    if (!m_muxWatch.isEmpty() && now - m_wheelBufTime > kInterByteTimeoutMs) {
        const QByteArray stale = m_muxWatch;
        m_muxWatch.clear();
        for (char s : stale) processFocuserByte(s);
    }
    m_wheelBufTime = now;
    if (m_muxWatch.isEmpty() && b != kHeader) {
        processFocuserByte(c);
        return;
    }
    m_muxWatch.append(c);
    while (!m_muxWatch.isEmpty()) {
        const auto at = [this](int i) { return static_cast<unsigned char>(m_muxWatch.at(i)); };
        const int n = m_muxWatch.size();
        bool ok = at(0) == kHeader;
        if (ok && n >= 2) ok = at(1) == kMuxCode;
        if (ok && n >= 3) ok = at(2) >= 0x20 && at(2) <= 0x2F;
        if (ok && n >= 4) ok = at(3) == checksum(at(0), at(1), at(2));
        if (ok && n < 4) return;  // wait for the rest
        if (ok) {
            const int value = at(2);
            m_muxWatch.clear();
            handleWheelFrame(kMuxCode, value);
            return;
        }
        // Not a switch: the first byte belongs to the focuser; look again from the next A5.
        processFocuserByte(m_muxWatch.at(0));
        m_muxWatch.remove(0, 1);
        while (!m_muxWatch.isEmpty() && static_cast<unsigned char>(m_muxWatch.at(0)) != kHeader) {
            processFocuserByte(m_muxWatch.at(0));
            m_muxWatch.remove(0, 1);
        }
    }
}

void DeviceEmulator::processWheelBuffer() {
    for (;;) {
        while (!m_wheelBuf.isEmpty() && static_cast<unsigned char>(m_wheelBuf.at(0)) != kHeader)
            m_wheelBuf.remove(0, 1);
        if (m_wheelBuf.size() < 4) return;
        const int b0 = static_cast<unsigned char>(m_wheelBuf.at(0));
        const int b1 = static_cast<unsigned char>(m_wheelBuf.at(1));
        const int b2 = static_cast<unsigned char>(m_wheelBuf.at(2));
        const int b3 = static_cast<unsigned char>(m_wheelBuf.at(3));
        if (checksum(b0, b1, b2) != b3) {
            m_wheelBuf.remove(0, 1);  // bad frame: no answer; resynchronise on the next header
            continue;
        }
        m_wheelBuf.remove(0, 4);
        handleWheelFrame(b1, b2);
        if (m_channel == 4) {
            // Switched to the focuser: any bytes left over belong to it.
            const QByteArray rest = m_wheelBuf;
            m_wheelBuf.clear();
            for (char c : rest) handleByte(c);
            return;
        }
    }
}

// ------------------------------------------------------------------ multiplexer and wheel

void DeviceEmulator::handleMux(int value) {
    const int ch = value - 32;
    if (ch < 0 || ch > 15) return;
    m_channel = ch;
    m_wheelBuf.clear();
    m_muxWatch.clear();
    m_focBuf.clear();
    m_focInCommand = false;
    if (m_muxAck.value(ch, true)) emitFrame(kMuxCode, '0' + ch);
}
void DeviceEmulator::setChannel(int ch) {
    m_channel = ch;
    m_wheelBuf.clear();
    m_muxWatch.clear();
    m_focBuf.clear();
    m_focInCommand = false;
}

// ------------------------------------------------------------------ waiting

bool DeviceEmulator::waitForReceived(int n, int timeoutMs) {
    if (m_received.size() >= n) return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto c = connect(this, &DeviceEmulator::bytesReceived, &loop, [&] {
        if (m_received.size() >= n) loop.quit();
    });
    timeout.start(std::max(0, timeoutMs));
    loop.exec();
    disconnect(c);
    return m_received.size() >= n;
}

bool DeviceEmulator::waitForSent(int n, int timeoutMs) {
    if (m_sent.size() >= n) return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto c = connect(this, &DeviceEmulator::bytesSent, &loop, [&] {
        if (m_sent.size() >= n) loop.quit();
    });
    timeout.start(std::max(0, timeoutMs));
    loop.exec();
    disconnect(c);
    return m_sent.size() >= n;
}

void DeviceEmulator::runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(std::max(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace devemu
