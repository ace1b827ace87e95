// The device's USB side: wheel, options, versions, fine adjust and a 256-byte E2Prom.
#include "UsbDevice.h"

#include <algorithm>

namespace devemu {

// Each address holds (a*7+3)&0xFF: address 0 holds 3, address 1 holds 10, address 37 holds 6.
UsbDevice::UsbDevice() {
    clock_.start();
    // A recognisable image, so a backup shows which bytes it read.
    for (int a = 0; a < 256; ++a) mem_[static_cast<size_t>(a)] = static_cast<uint8_t>((a * 7 + 3) & 0xFF);
}

// Moves are settled lazily when a report comes, with no timer. A reset ends on position 1 and a
// move ends on its target.
void UsbDevice::advance() {
    if ((moving_ || resetting_) && clock_.elapsed() >= moveEnd_) {
        pos_ = resetting_ ? 1 : target_;
        moving_ = resetting_ = false;
    }
}

QList<QByteArray> UsbDevice::handleOutputReport(const QByteArray& report) {
    std::lock_guard<std::mutex> lock(m_);
    advance();
    uint8_t c[8] = {};
    // Command bytes start after the report id. A short report leaves the remaining bytes zero, and
    // bytes past the ninth are ignored.
    for (int i = 0; i < 8 && i + 1 < report.size(); ++i) c[i] = static_cast<uint8_t>(report[i + 1]);
    QByteArray answer;
    // A silenced report never reaches answerFor, so a move or write it carries has no effect at
    // all.
    if (silence_ > 0) {
        --silence_;
    } else {
        answer = answerFor(c);
        // The answer is padded or cut to inputLength, at least 1 byte, and byte 0 is the report id
        // 0.
        answer.resize(std::max(inputLength, 1), '\0');
        answer[0] = 0;
    }
    QList<QByteArray> out;
    // A held late answer is sent with the next report's answers even if its due time has not come
    // yet, always ahead of the new one.
    if (!held_.isEmpty()) {
        out << held_;
        held_.clear();
    }
    // The late setting waits for the next non-empty answer, so silenced reports do not use it up.
    if (lateMs_ >= 0 && !answer.isEmpty()) {
        held_ = answer;
        heldDue_ = clock_.elapsed() + lateMs_;
        lateMs_ = -1;
    } else if (!answer.isEmpty()) {
        out << answer;
    }
    // The entry records the last report sent, which can be an earlier held answer. When the new
    // answer is held and nothing was pending, the recorded answer is empty.
    log_ << UsbLogEntry{clock_.elapsed(), report, out.isEmpty() ? QByteArray() : out.last()};
    // Unasked reports follow only a real answer, all at once. Each is report id 0, the given
    // bytes, then padding to inputLength.
    if (unasked_ > 0 && !answer.isEmpty()) {
        QByteArray extra(1, '\0');
        extra += unaskedBytes_;
        extra.resize(std::max(inputLength, 1), '\0');
        for (; unasked_ > 0; --unasked_) out << extra;
    }
    return out;
}

QByteArray UsbDevice::answerFor(const uint8_t* c) {
    QByteArray a(9, '\0');  // a[0] report id, a[1..8] answer
    auto set = [&a](int k, int v) { a[k] = static_cast<char>(v & 0xFF); };
    // Precedence: an alarm shows as a2, a reset or position 0 shows zeros, a move shows its target
    // in a2, and only a settled wheel shows its position and position count.
    auto settledOrMoving = [&] {
        if (alarm_) {
            set(1, 0);
            set(2, alarm_);
        } else if (resetting_ || pos_ == 0) {
            set(1, 0);
            set(2, 0);
        } else if (moving_) {
            set(1, 0);
            set(2, target_);
        } else {
            set(1, pos_);
            set(2, numPos_);
        }
    };
    const int c0 = c[0], c1 = c[1], c2 = c[2];
    // Wrong echoes are counted only on commands 82 to 85 with c0 zero; block read 81 neither
    // counts nor uses one up.
    const bool badEcho = wrongEcho_ > 0 && c0 == 0 && (c1 == 82 || c1 == 83 || c1 == 84 || c1 == 85);
    if (badEcho) --wrongEcho_;

    if (c0 >= 1 && c0 <= 7 && c1 == 0) {
        // go to a position
        if (c0 > numPos_) {
            alarm_ = 0x90;
        } else if (c0 != pos_ || moving_) {
            target_ = c0;
            moving_ = true;
            moveEnd_ = clock_.elapsed() + travelMs_;
        }
        settledOrMoving();
    } else if (c0 >= 129 && c0 <= 135 && c1 == 0) {
        // the same, turning the other way
        if (c0 - 128 <= numPos_) {
            target_ = c0 - 128;
            moving_ = true;
            moveEnd_ = clock_.elapsed() + travelMs_;
        }
        settledOrMoving();
    } else if (c0 == 0 && c1 == 0) {
        settledOrMoving();
    } else if (c0 == 0 && c1 == 1) {
        // A reset clears any alarm and, after the travel time, settles on position 1 in advance().
        resetting_ = true;
        moving_ = false;
        alarm_ = 0;
        moveEnd_ = clock_.elapsed() + travelMs_;
        settledOrMoving();
    } else if (c0 == 0 && c1 == 5) {
        if (c2 == 0 || c2 == 1) led_ = c2;
        set(3, led_);
    } else if (c0 == 0 && c1 == 6) {
        set(3, version_);
        set(4, subVersion_);
    } else if (c0 == 0 && c1 == 7) {
        // Only c2 equal to 1 enters E2Prom mode; any other value leaves it.
        e2pMode_ = c2 == 1;
        set(2, 7);
        set(3, c2);
    } else if (c0 == 0 && (c1 == 81 || c1 == 82)) {
        // a1 echoes the address, or 0 when the echo is made wrong. The five bytes wrap at 0xFF, so
        // address 254 reads 254, 255, 0, 1, 2.
        const bool wrongAddress = badEcho || c2 == wrongEchoAddress_;
        set(1, wrongAddress ? 0 : c2);
        for (int k = 0; k < 5; ++k) set(2 + k, mem_[static_cast<size_t>((c2 + k) & 0xFF)]);
    } else if (c0 == 0 && c1 == 85) {
        // Three bytes are written from c2 on, and c1..c4 are echoed in a2..a5; a wrong echo flips
        // the last data byte.
        for (int k = 0; k < 3; ++k) mem_[static_cast<size_t>((c2 + k) & 0xFF)] = c[3 + k];
        for (int k = 0; k < 4; ++k) set(2 + k, c[1 + k]);
        if (badEcho) set(5, c[4] ^ 0xFF);
    } else if (c0 == 0 && c1 == 84) {
        for (int k = 0; k < 2; ++k) mem_[static_cast<size_t>((c2 + k) & 0xFF)] = c[3 + k];
        for (int k = 0; k < 3; ++k) set(2 + k, c[1 + k]);
        if (badEcho) set(4, c[3] ^ 0xFF);
    } else if (c0 == 0 && c1 == 83) {
        set(2, c1);
        set(3, badEcho ? c2 ^ 0xFF : c2);
    } else if ((c0 == 10 || c0 == 11) && (c1 == 16 || c1 == 32)) {
        // Counters are kept per side and per position 0..7 and are not limited here; set() sends
        // only their low byte, so -1 reads 0xFF.
        const int side = c0 - 10;
        const int p = std::clamp(pos_, 0, 7);
        fine_[side][p] += c1 == 16 ? 1 : -1;
        set(1, c0);
        set(3, fine_[side][p]);
    } else if (c0 == 12 || c0 == 13) {
        // c1 of 0 or 1 sets the option; any other value only reads it back as the character '0' +
        // state.
        int& state = c0 == 12 ? autoMax_ : highLoad_;
        if (c1 == 0 || c1 == 1) state = c1;
        set(3, '0' + state);
    }
    // Anything else (bootloader steps included) is answered with zeros.
    return a;
}

// Every accessor takes m_, because the socket server calls the device from its own thread.
QList<UsbLogEntry> UsbDevice::log() const { std::lock_guard<std::mutex> l(m_); return log_; }
QList<QByteArray> UsbDevice::reports() const {
    std::lock_guard<std::mutex> l(m_);
    QList<QByteArray> r;
    for (const UsbLogEntry& e : log_) r << e.report;
    return r;
}
void UsbDevice::clearLog() { std::lock_guard<std::mutex> l(m_); log_.clear(); }
void UsbDevice::setPosition(int pos) { std::lock_guard<std::mutex> l(m_); pos_ = pos; moving_ = resetting_ = false; }
int UsbDevice::position() const { std::lock_guard<std::mutex> l(m_); return pos_; }
// The count is kept within 1..7.
void UsbDevice::setNumPositions(int n) { std::lock_guard<std::mutex> l(m_); numPos_ = std::clamp(n, 1, 7); }
void UsbDevice::setTravelTimeMs(int ms) { std::lock_guard<std::mutex> l(m_); travelMs_ = std::max(ms, 0); }
void UsbDevice::setVersion(int v, int sub) { std::lock_guard<std::mutex> l(m_); version_ = v; subVersion_ = sub; }
void UsbDevice::setLed(int state) { std::lock_guard<std::mutex> l(m_); led_ = state; }
int UsbDevice::led() const { std::lock_guard<std::mutex> l(m_); return led_; }
int UsbDevice::autoMax() const { std::lock_guard<std::mutex> l(m_); return autoMax_; }
int UsbDevice::highLoad() const { std::lock_guard<std::mutex> l(m_); return highLoad_; }
int UsbDevice::fineAdjust(int side, int pos) const {
    std::lock_guard<std::mutex> l(m_);
    return (side == 10 || side == 11) && pos >= 0 && pos < 8 ? fine_[side - 10][pos] : 0;
}
void UsbDevice::setAlarm(int statusByte) { std::lock_guard<std::mutex> l(m_); alarm_ = statusByte & 0xFF; }
uint8_t UsbDevice::e2prom(int address) const { std::lock_guard<std::mutex> l(m_); return mem_[static_cast<size_t>(address & 0xFF)]; }
void UsbDevice::setE2prom(int address, uint8_t value) { std::lock_guard<std::mutex> l(m_); mem_[static_cast<size_t>(address & 0xFF)] = value; }
bool UsbDevice::inE2promMode() const { std::lock_guard<std::mutex> l(m_); return e2pMode_; }
void UsbDevice::silenceNext(int reports) { std::lock_guard<std::mutex> l(m_); silence_ = reports; }
void UsbDevice::answerLateNext(int ms) { std::lock_guard<std::mutex> l(m_); lateMs_ = std::max(ms, 0); }
// A held answer is handed out once, and only after its due time; handleOutputReport may send it
// earlier.
QList<QByteArray> UsbDevice::due() {
    std::lock_guard<std::mutex> l(m_);
    if (held_.isEmpty() || clock_.elapsed() < heldDue_) return {};
    QList<QByteArray> out{held_};
    held_.clear();
    return out;
}
bool UsbDevice::holdsLateAnswer() const { std::lock_guard<std::mutex> l(m_); return !held_.isEmpty(); }
void UsbDevice::wrongEchoNext(int reports) { std::lock_guard<std::mutex> l(m_); wrongEcho_ = reports; }
void UsbDevice::wrongEchoAt(int address) { std::lock_guard<std::mutex> l(m_); wrongEchoAddress_ = address; }
void UsbDevice::sendUnaskedAfterNext(int count, const QByteArray& answerBytes) {
    std::lock_guard<std::mutex> l(m_);
    unasked_ = std::max(count, 0);
    unaskedBytes_ = answerBytes;
}

}  // namespace devemu
