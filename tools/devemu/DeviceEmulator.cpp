// The device side of the DUNAVELT serial line: multiplexer, wheel controller, focuser controller.
// Written from the device's point of view; shares no code with src/.
#include "DeviceEmulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace devemu {

namespace {

constexpr unsigned char kHeader = 0xA5;
constexpr int kMuxCode = 7;
constexpr qint64 kInterByteTimeoutMs = 50;  // a partial frame older than this is forgotten

int checksum(int b0, int b1, int b2) { return (b0 + b1 + b2) & 0xFF; }

bool isHexText(const QByteArray& t) {
    if (t.isEmpty()) return false;
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

QByteArray hexDigits(int value, int width) {
    if (value < 0) value = 0;
    const int maxValue = width >= 4 ? 0xFFFF : 0xFF;
    if (value > maxValue) value = maxValue;
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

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

// Letters of the focuser queries the device answers, by the length of the answer.
const QByteArray kFourDigitLetters = "PNTpR";
const QByteArray kTwoDigitLetters = "OHhIBVvCWtbijrSsUuk";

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
    m_clock.start();
}

DeviceEmulator::~DeviceEmulator() { stop(); }

bool DeviceEmulator::start(const QString& portsDir, int comNumber) {
    stop();
    m_error.clear();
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
    m_clock.restart();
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
}

QString DeviceEmulator::slavePath() const { return m_slavePath; }
QString DeviceEmulator::linkPath() const { return m_linkPath; }
QString DeviceEmulator::errorString() const { return m_error; }

// ------------------------------------------------------------------ log

QByteArray DeviceEmulator::received() const { return m_received; }
QList<LogEntry> DeviceEmulator::log() const { return m_log; }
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
    addLog('R', m_rxSegmentChannel, seg);
}

// ------------------------------------------------------------------ line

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
    m_received += chunk;
    for (char c : chunk) {
        if (m_rxSegment.isEmpty()) m_rxSegmentChannel = m_channel;
        m_rxSegment.append(c);
        const int before = m_channel;
        handleByte(c);
        if (m_channel != before) flushRxSegment();
    }
    flushRxSegment();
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
    if (bytes.isEmpty()) return;
    flushRxSegment();  // what was heard comes first in the log
    m_sent += bytes;
    addLog('S', m_channel, bytes);
    emit bytesSent(bytes);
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
        const int p = value & 0x7F;
        if (p < 1 || p > m_numPos) {
            emitFrame(1, '0' + (m_moving ? 0 : m_pos));
            break;
        }
        m_target = p;
        m_moving = true;
        m_resetting = false;
        emitFrame(1, '0' + p);
        m_moveTimer->start(std::max(0, m_travelMs));
        break;
    }
    case 2: {  // read position
        const int p = m_moving ? 0 : m_pos;
        if (m_positionAlarm) emitFrame(2, 0x90 | (p & 0x0F));
        else if (m_startAlarm) emitFrame(2, 0x80 | (p & 0x0F));
        else emitFrame(2, '0' + p);
        break;
    }
    case 3:  // reset: the start sequence begins, the wheel ends on position 1
        m_target = 1;
        m_moving = true;
        m_resetting = true;
        emitFrame(3, '0');
        m_moveTimer->start(std::max(0, m_travelMs));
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

void DeviceEmulator::moveFinished() {
    m_pos = m_target;
    m_moving = false;
    m_resetting = false;
    emitFrame(6, statusByte());  // unasked status when the move ends
}

int DeviceEmulator::statusByte() const {
    const int p = m_moving ? 0 : m_pos;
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
    QByteArray f = frame(code + 128, value);
    if (m_corrupt.value(code, false)) {
        m_corrupt.remove(code);
        f[3] = char((static_cast<unsigned char>(f.at(3)) + 1) & 0xFF);
    }
    const int delay = m_delay.value(code, 0);
    if (delay > 0) {
        QTimer::singleShot(delay, this, [this, code, f] { emitBytes(code, f); });
        return;
    }
    emitBytes(code, f);
}

void DeviceEmulator::emitBytes(int code, const QByteArray& bytesIn) {
    QByteArray bytes = bytesIn;
    if (!m_heldForMerge.isEmpty()) {
        bytes = m_heldForMerge + bytes;
        m_heldForMerge.clear();
    } else if (code >= 0 && m_merge.value(code, false)) {
        m_merge.remove(code);
        m_heldForMerge = bytes;
        return;
    }
    if (code >= 0 && m_split.contains(code)) {
        const int gap = m_split.take(code);
        const int half = bytes.size() / 2;
        writeRaw(bytes.left(half));
        const QByteArray rest = bytes.mid(half);
        QTimer::singleShot(std::max(0, gap), this, [this, rest] { writeRaw(rest); });
        return;
    }
    writeRaw(bytes);
}

// ------------------------------------------------------------------ wheel state

void DeviceEmulator::setPosition(int pos) {
    m_moveTimer->stop();
    m_moving = false;
    m_resetting = false;
    m_pos = std::clamp(pos, 0, 7);
    m_target = m_pos;
}
int DeviceEmulator::position() const { return m_moving ? m_target : m_pos; }
bool DeviceEmulator::isMoving() const { return m_moving; }
void DeviceEmulator::setNumPositions(int n) { m_numPos = std::clamp(n, 0, 7); }
int DeviceEmulator::numPositions() const { return m_numPos; }
void DeviceEmulator::setTravelTimeMs(int ms) { m_travelMs = std::max(0, ms); }
void DeviceEmulator::setVersion(int v, int sub) {
    m_version = v & 0xFF;
    m_subVersion = sub & 0xFF;
}
void DeviceEmulator::setStartAlarm(bool on) { m_startAlarm = on; }
void DeviceEmulator::setPositionAlarm(bool on) { m_positionAlarm = on; }
void DeviceEmulator::setMuxAckEnabled(int ch, bool on) { m_muxAck[ch] = on; }
void DeviceEmulator::setChannel(int ch) {
    m_channel = ch;
    m_wheelBuf.clear();
    m_muxWatch.clear();
    m_focBuf.clear();
    m_focInCommand = false;
}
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
    if (ms > 0) m_delay[code] = ms;
    else m_delay.remove(code);
}
void DeviceEmulator::corruptNextChecksum(int code) { m_corrupt[code] = true; }
void DeviceEmulator::splitNextAnswer(int code, int gapMs) { m_split[code] = gapMs; }
void DeviceEmulator::mergeNextAnswers(int code) { m_merge[code] = true; }
void DeviceEmulator::sendUnasked(const QByteArray& bytes) { emitBytes(-1, bytes); }
void DeviceEmulator::sendFrame(int code, int value) { emitBytes(-1, frame(code, value)); }
void DeviceEmulator::clearFaults() {
    m_silence.clear();
    m_delay.clear();
    m_corrupt.clear();
    m_split.clear();
    m_merge.clear();
    m_focFaults.clear();
    if (!m_heldForMerge.isEmpty()) {
        const QByteArray held = m_heldForMerge;
        m_heldForMerge.clear();
        writeRaw(held);
    }
}

// ------------------------------------------------------------------ focuser

QString DeviceEmulator::canonicalRegister(const QString& code) {
    static const QHash<QString, QString> setToGet = {
        {"SP", "GP"}, {"SN", "GN"}, {"Sb", "Gb"}, {"Si", "Gi"}, {"Sj", "Gj"}, {"Ss", "Gs"},
        {"SS", "GS"}, {"SU", "GU"}, {"Su", "Gu"}, {"SH", "GH"}, {"Sh", "Gh"}, {"Sr", "Gr"},
        {"Sk", "Gk"}, {"SW", "GW"}, {"MaxPosition", "Gp0"}};
    if (setToGet.contains(code)) return setToGet.value(code);
    if (code.size() == 2 && code.at(0) == QLatin1Char('F') && code != QLatin1String("FK")) {
        bool ok = false;
        const int d = code.mid(1).toInt(&ok, 16);
        if (ok) return QStringLiteral("Gp") + QString::number(d, 16).toUpper();
    }
    if (code.size() == 3 && code.startsWith(QLatin1String("Gp"))) return QStringLiteral("Gp") + code.mid(2).toUpper();
    return code;
}

void DeviceEmulator::setFocuserRegister(const QString& code, int value) {
    const QString r = canonicalRegister(code);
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
    if (r == QLatin1String("GI") && m_reg.value("GI", -1) < 0) {
        const int c0 = m_training ? 1 + m_trainingDistance : 0;
        return (c0 << 4) | (focuserMoving() ? 1 : 0);
    }
    if (r == QLatin1String("GW") && m_reg.value("GW", -1) < 0) return wheelPosForFocuser();
    return m_reg.value(r, 0);
}

void DeviceEmulator::focuserFault(const QString& code, const QString& kind, int param) {
    if (kind == QLatin1String("clear")) {
        m_focFaults.remove(code);
        return;
    }
    FocFault f;
    f.kind = kind;
    f.param = param;
    const bool counted = kind == QLatin1String("silent") || kind == QLatin1String("short") ||
                         kind == QLatin1String("nonhex");
    f.count = (counted && param != 0) ? param : 1;
    if (kind == QLatin1String("late") && f.param <= 0) f.param = 500;
    m_focFaults[code].append(f);
}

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
    if (m_channel == 4) emitBytes(-1, m_noise);
}
void DeviceEmulator::setFocuserMoveTimeMs(int ms) {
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
void DeviceEmulator::setFocuserMoving(bool moving) { m_focMovingForced = moving; }

int DeviceEmulator::wheelPosForFocuser() const {
    const int told = m_reg.value("GW", -1);
    if (told > 0) return told;
    return m_moving ? 0 : m_pos;
}

void DeviceEmulator::processFocuserByte(char c) {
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
    if (m_focBuf.size() > 40) {
        m_focBuf.clear();
        m_focInCommand = false;
    }
}

void DeviceEmulator::handleFocuserCommand(const QByteArray& text) {
    m_focuserCommands.append(QString::fromLatin1(text));
    if (text.size() < 4) return;  // ":#" or ":X#"
    const QString code = QString::fromLatin1(text.mid(1, 2));
    const QByteArray value = text.mid(3, text.size() - 4);
    const QChar first = code.at(0);
    const char letter = text.at(2);

    if (first == QLatin1Char('G')) {
        if (code == QLatin1String("Gp")) {
            if (value.size() != 1 || !isHexText(value)) return;
            const QString r = QStringLiteral("Gp") + QString::fromLatin1(value).toUpper();
            answerFocuser(r, hexDigits(m_reg.value(r, 0), 4));
            return;
        }
        if (!value.isEmpty()) return;  // other queries carry no value
        if (code == QLatin1String("GI") || code == QLatin1String("GW")) {
            answerFocuser(code, hexDigits(focuserRegister(code), 2));
            return;
        }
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
    const int v = int(value.toLong(nullptr, 16) & 0x7FFFFFFF);

    if (code == QLatin1String("FK")) {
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
    if (first != QLatin1Char('S')) return;
    if (code == QLatin1String("St")) {
        trainingCommand(v);
        return;
    }
    setFocuserRegister(code, v);
}

void DeviceEmulator::answerFocuser(const QString& code, const QByteArray& digitsIn) {
    QByteArray digits = digitsIn;
    QByteArray end = "#";
    int late = 0;
    QStringList keys{code};
    if (code.startsWith(QLatin1String("Gp")) && code.size() == 3) keys << QStringLiteral("Gp");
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
            if (f.count > 0) f.count -= 1;
        }
        faults.erase(std::remove_if(faults.begin(), faults.end(), [](const FocFault& f) { return f.count == 0; }),
                     faults.end());
        if (faults.isEmpty()) m_focFaults.erase(it);
        if (silent) return;
    }
    const QByteArray answer = digits + end;
    if (late > 0) {
        QTimer::singleShot(late, this, [this, answer] { emitBytes(-1, answer); });
        return;
    }
    emitBytes(-1, answer);
}

void DeviceEmulator::startFocuserMotion() {
    const int maxPos = m_reg.value("Gp0", 0);
    int target = std::max(0, m_reg.value("GN"));
    if (maxPos > 0) target = std::min(target, maxPos);
    m_reg["GN"] = target;
    m_focRun = 0;
    m_focMoveFrom = m_reg.value("GP");
    m_focMoveStart = m_clock.elapsed();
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
        m_focRunAcc += double(m_focRunSpeed) * double(now - m_focLastTick) / 1000.0;
        m_focLastTick = now;
        const int steps = int(m_focRunAcc);
        m_focRunAcc -= steps;
        const int maxPos = m_reg.value("Gp0", 0) > 0 ? m_reg.value("Gp0") : 0xFFFF;
        int p = m_reg.value("GP") + (m_focRun == 1 ? steps : -steps);
        const int clamped = std::clamp(p, 0, maxPos);
        m_reg["GP"] = clamped;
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
    m_reg["GP"] = m_focMoveFrom + int(double(target - m_focMoveFrom) * frac);
}

// An SN move at the focuser's speed: the position walks towards the target
// and GI reports moving until it is there.
void DeviceEmulator::advanceFocuserMove(qint64 now) {
    const int target = m_reg.value("GN");
    const int distance = std::abs(target - m_focMoveFrom);
    const int done = int(double(m_focMoveSpeed) * double(now - m_focMoveStart) / 1000.0);
    if (done >= distance) {
        m_reg["GP"] = target;
        m_focMoving = false;
        m_focTimer->stop();
        return;
    }
    m_reg["GP"] = m_focMoveFrom + (target > m_focMoveFrom ? done : -done);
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

// ---- training ----
// "St" 1 starts a run at "NEAR", 0 ends it; 5 stores the focuser's position as the offset
// of the eyepiece the focuser was told (or the wheel stands on) at the distance being trained.
// The store at the distance's last position moves the run on to the next distance.
void DeviceEmulator::trainingCommand(int value) {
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
    if (wheelPos < 1 || wheelPos > 5) return;
    const int entry = wheelPos + 5 * m_trainingDistance;
    m_reg[QStringLiteral("Gp") + QString::number(entry, 16).toUpper()] = m_reg.value("GP");
    if (wheelPos >= m_trainingLastPos && m_trainingDistance < 2) m_trainingDistance += 1;
}

}  // namespace devemu
