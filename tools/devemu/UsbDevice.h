// The DUNAVELT device as seen over USB HID, written from the device's side: one
// input report answers each output report. Shares no code with src/.
//
// Output report: report id 0, then the command bytes c0..c7. Input report: report
// id 0, then the answer bytes a1..a8 (padded or cut to the input report length).
// Wheel moves and the start sequence take travel time, measured on the clock when
// a report comes, so the device needs no event loop. Thread-safe: the socket
// device calls it from its own thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <array>
#include <cstdint>
#include <mutex>

namespace devemu {

struct UsbLogEntry {
    qint64 msecs;          // since the device was made
    QByteArray report;     // the output report as it came, report id first
    QByteArray answer;     // the input report sent, empty when none
};

class UsbDevice {
public:
    UsbDevice();

    // ids and report lengths (report id included) the device announces
    uint16_t vendorId = 0xA01A;
    uint16_t productId = 0x0101;
    uint16_t versionNumber = 0x0100;
    int inputLength = 9;
    int outputLength = 9;

    // One output report; the input reports to send now, in order (none: it stays silent).
    QList<QByteArray> handleOutputReport(const QByteArray& report);
    // Late answers whose time has come, to send now.
    QList<QByteArray> due();
    bool holdsLateAnswer() const;

    QList<UsbLogEntry> log() const;
    QList<QByteArray> reports() const;          // the output reports heard, in order
    void clearLog();

    // ---- state ----
    void setPosition(int pos);                  // 0: no position until a reset
    int position() const;
    void setNumPositions(int n);                // 1..7, default 5
    void setTravelTimeMs(int ms);               // default 300
    void setVersion(int v, int sub);            // answer bytes 3 and 4, default 23 and 7
    void setLed(int state);
    int led() const;
    int autoMax() const;
    int highLoad() const;
    int fineAdjust(int side, int pos) const;    // side 10 left, 11 right
    void setAlarm(int statusByte);              // 0 none; 0x80.. start alarm, 0x90.. position alarm
    uint8_t e2prom(int address) const;
    void setE2prom(int address, uint8_t value);
    bool inE2promMode() const;                  // between the opening (7,1) and closing (7,0) reports

    // ---- faults ----
    void silenceNext(int reports);              // the next N reports get no answer
    void answerLateNext(int ms);                // the next answer is sent ms late (see due())
    void wrongEchoNext(int reports);            // the next N E2Prom answers echo a wrong byte
    void wrongEchoAt(int address);              // block reads of this address answer address 0
    // After its next answer the device sends `count` input reports nobody asked for, each
    // with the answer bytes a1.. given (a device that keeps reporting, or another one).
    void sendUnaskedAfterNext(int count, const QByteArray& answerBytes);

private:
    QByteArray answerFor(const uint8_t* c);
    void advance();

    mutable std::mutex m_;
    QElapsedTimer clock_;
    QList<UsbLogEntry> log_;

    int pos_ = 1;
    int target_ = 0;
    bool moving_ = false;
    bool resetting_ = false;
    qint64 moveEnd_ = 0;
    int numPos_ = 5;
    int travelMs_ = 300;
    int version_ = 23;
    int subVersion_ = 7;
    int led_ = 0;
    int autoMax_ = 0;
    int highLoad_ = 0;
    int alarm_ = 0;
    int fine_[2][8] = {};
    std::array<uint8_t, 256> mem_{};
    bool e2pMode_ = false;

    int silence_ = 0;
    int lateMs_ = -1;
    QByteArray held_;
    qint64 heldDue_ = 0;
    int wrongEcho_ = 0;
    int wrongEchoAddress_ = -1;
    int unasked_ = 0;
    QByteArray unaskedBytes_;
};

}  // namespace devemu
