#pragma once
// The serial control of the device link: one port, raw bytes, a receive event once
// the threshold is waiting, and the line events the port driver reports.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <functional>

class QSocketNotifier;

class SerialControl : public QObject {
    Q_OBJECT
public:
    // Event codes as the link traces them.
    enum CommEvent {
        comEvReceive = 2, comEvCTS = 3, comEvDSR = 4, comEvCD = 5, comEvRing = 6,
        comEventBreak = 1001, comEventFrame = 1004, comEventOverrun = 1006,
        comEventRxOver = 1008, comEventRxParity = 1009, comEventTxFull = 1010, comEventDCB = 1011,
    };

    explicit SerialControl(QObject* parent = nullptr);
    ~SerialControl() override;

    void setCommPort(int n) { commPort_ = n; }
    int commPort() const { return commPort_; }
    // "9600,n,8,1"; false when the text cannot be read.
    bool setSettings(const QString& settings);

    bool open();               // false with lastErrorText() when the port cannot be opened
    void close();
    bool isOpen() const { return port_.isOpen(); }

    void setRThreshold(int n);
    int rThreshold() const { return rThreshold_; }
    void setInputLen(int n) { inputLen_ = n; }
    int inputLen() const { return inputLen_; }

    QByteArray input();        // up to the read length (all waiting bytes when it is 0)
    int inBufferCount();
    void clearInput();
    // Everything waiting, also what the driver holds but has not handed over yet;
    // the input is empty afterwards.
    QByteArray takeWaiting();
    // Raises the receive event again (queued) when the threshold is waiting: for
    // a receiver that left the bytes of an event unread.
    void recheck() { dataArrived(); }
    // Hands over now what the line has brought so far, held or not yet read: the receive
    // event is raised at once when the threshold is waiting. For a receiver about to
    // change how it reads what comes next.
    void deliverArrived();
    // Reads into the input what the line brings within ms, without running the event loop:
    // for a receiver that must finish before a timer or the user gets in.
    void waitForBytes(int ms);
    bool output(const QByteArray& bytes);

    // For a wait that sleeps out a timer period anyway: bytes arriving meanwhile do not
    // wake the program on their own. The first event that finds them waiting (the
    // period's end, a timer, input) reads them before it is handled, and a use of the
    // port first raises their receive event. Ends there, in a nested event loop, or at
    // releaseReceive().
    void holdReceive();
    void releaseReceive();

    int lastError() const { return lastError_; }
    QString lastErrorText() const { return lastErrorText_; }
    // The error behind the event being raised now (0 and empty for line events).
    int eventError() const { return eventError_; }
    QString eventErrorText() const { return eventErrorText_; }
    QString portPath() const { return port_.portName(); }

    // Raised on the window thread, never from inside the port's own notification.
    std::function<void(int event)> onComm;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSocketNotifier* readNotifier() const;
    int driverHeld() const;   // bytes the driver holds that the port has not read yet
    void catchUp();
    void dataArrived();
    void deliverReceive();
    void pollLines();
    void raise(int event, int error = 0, const QString& text = {});

    QSerialPort port_;
    QTimer linePoll_;
    int commPort_ = 1;
    qint32 baud_ = 9600;
    QSerialPort::Parity parity_ = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits_ = QSerialPort::Data8;
    QSerialPort::StopBits stopBits_ = QSerialPort::OneStop;
    int rThreshold_ = 0;
    int inputLen_ = 0;
    bool receiveQueued_ = false;
    bool held_ = false;
    int heldLoopLevel_ = 0;
    bool caughtUp_ = false;   // read at the end of a hold, its receive event not yet raised
    int lastError_ = 0;
    QString lastErrorText_;
    int eventError_ = 0;
    QString eventErrorText_;
    // Line state last seen, to report changes.
    bool haveLines_ = false;
    int modemBits_ = 0;
    bool haveCounters_ = false;
    int brk_ = 0, frame_ = 0, overrun_ = 0, parity_count_ = 0, bufOverrun_ = 0;
};
