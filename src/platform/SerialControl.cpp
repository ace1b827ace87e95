#include "platform/SerialControl.h"

#include "platform/PortNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QStringList>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <cerrno>
#include <unistd.h>

SerialControl::SerialControl(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialControl::dataArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
            return;
        // The port's notifier woken for bytes a read of ours has already taken (a nested
        // event loop, a sender emptying the port) finds none: the device is still there, and
        // the port reads on.
        if (e == QSerialPort::ResourceError && port_.isOpen() && port_.errorString() == qt_error_string(EAGAIN)) {
            port_.clearError();
            if (QSocketNotifier* n = readNotifier(); n && !held_)
                n->setEnabled(true);
            return;
        }
        lastError_ = static_cast<int>(e);
        lastErrorText_ = port_.errorString();
        if (e == QSerialPort::ResourceError && port_.isOpen()) {
            // The device went away (adapter unplugged): the next send opens it again.
            port_.close();
            linePoll_.stop();
            raise(comEventDCB, lastError_, lastErrorText_);
        }
    });
    linePoll_.setInterval(250);
    connect(&linePoll_, &QTimer::timeout, this, &SerialControl::pollLines);
}

SerialControl::~SerialControl() { close(); }

bool SerialControl::setSettings(const QString& settings)
{
    const QStringList f = settings.split(u',');
    if (f.size() != 4)
        return false;
    bool ok = false;
    const int baud = f[0].toInt(&ok);
    if (!ok || baud <= 0)
        return false;
    const QString p = f[1].toLower();
    const int bits = f[2].toInt();
    const QString stop = f[3];
    if ((p != u"n" && p != u"e" && p != u"o") || bits < 5 || bits > 8 || (stop != u"1" && stop != u"2"))
        return false;
    baud_ = baud;
    parity_ = p == u"n" ? QSerialPort::NoParity : p == u"e" ? QSerialPort::EvenParity : QSerialPort::OddParity;
    dataBits_ = static_cast<QSerialPort::DataBits>(bits);
    stopBits_ = stop == u"1" ? QSerialPort::OneStop : QSerialPort::TwoStop;
    return true;
}

bool SerialControl::open()
{
    if (port_.isOpen())
        return true;
    const QString path = devicePathForCom(commPort_);
    if (path.isEmpty()) {
        lastError_ = 8002;
        lastErrorText_ = QStringLiteral("Invalid port number");
        return false;
    }
    port_.setPortName(path);
    if (!port_.open(QIODevice::ReadWrite)) {
        lastError_ = static_cast<int>(port_.error());
        lastErrorText_ = port_.errorString();
        return false;
    }
    if (!port_.setBaudRate(baud_) || !port_.setParity(parity_) || !port_.setDataBits(dataBits_)
        || !port_.setStopBits(stopBits_) || !port_.setFlowControl(QSerialPort::NoFlowControl)) {
        lastError_ = static_cast<int>(port_.error());
        lastErrorText_ = port_.errorString();
        port_.close();
        return false;
    }
    port_.clear(QSerialPort::Input);
    haveLines_ = false;
    haveCounters_ = false;
    pollLines();
    if (haveLines_)
        linePoll_.start();
    return true;
}

void SerialControl::close()
{
    releaseReceive();
    caughtUp_ = false;
    linePoll_.stop();
    if (port_.isOpen())
        port_.close();
    receiveQueued_ = false;
}

void SerialControl::setRThreshold(int n)
{
    catchUp();
    rThreshold_ = n;
    if (n > 0 && port_.isOpen() && port_.bytesAvailable() >= n)
        dataArrived();
}

QByteArray SerialControl::input()
{
    catchUp();
    if (!port_.isOpen())
        return {};
    return inputLen_ > 0 ? port_.read(inputLen_) : port_.readAll();
}

int SerialControl::inBufferCount()
{
    catchUp();
    if (!port_.isOpen())
        return 0;
    // The driver's bytes count too: not yet read by the port's notifier, they are still waiting.
    return static_cast<int>(port_.bytesAvailable()) + driverHeld();
}

void SerialControl::clearInput()
{
    catchUp();
    if (!port_.isOpen())
        return;
    port_.readAll();
    port_.clear(QSerialPort::Input);
}

QByteArray SerialControl::takeWaiting()
{
    catchUp();
    if (!port_.isOpen())
        return {};
    if (driverHeld() > 0)
        port_.waitForReadyRead(0);   // reads what the driver holds into the buffer
    const QByteArray bytes = port_.readAll();
    port_.clear(QSerialPort::Input);
    return bytes;
}

bool SerialControl::output(const QByteArray& bytes)
{
    catchUp();
    if (!port_.isOpen())
        return false;
    // Straight to the line when nothing is queued before it: the port's own write arms a
    // write notifier and wakes the event loop twice for a frame the driver takes at once.
    qsizetype done = 0;
    bool lineFull = port_.bytesToWrite() > 0;
    if (!lineFull) {
        const int fd = static_cast<int>(port_.handle());
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                lineFull = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
                break;
            }
        }
    }
    if (done == bytes.size())
        return true;
    const QByteArray rest = bytes.mid(done);
    const bool ok = port_.write(rest) == rest.size();
    // Behind a full line the port sends the rest as the line drains (writing now would fail);
    // after a failed write its own attempt reports the error (an unplugged adapter closes the port).
    if (!lineFull)
        port_.flush();
    return ok;
}

void SerialControl::dataArrived()
{
    if (haveCounters_)
        pollLines();
    if (receiveQueued_ || rThreshold_ <= 0 || port_.bytesAvailable() < rThreshold_)
        return;
    // Delivered later, so a handler that waits does not block further reads.
    receiveQueued_ = true;
    QMetaObject::invokeMethod(this, &SerialControl::deliverReceive, Qt::QueuedConnection);
}

void SerialControl::deliverReceive()
{
    receiveQueued_ = false;
    caughtUp_ = false;
    if (!port_.isOpen() || rThreshold_ <= 0 || port_.bytesAvailable() < rThreshold_)
        return;
    const qint64 waiting = port_.bytesAvailable();
    raise(comEvReceive);
    // Two answers in one write: the second gets its own event, once the first was read.
    if (port_.isOpen() && rThreshold_ > 0 && port_.bytesAvailable() >= rThreshold_
        && port_.bytesAvailable() < waiting)
        dataArrived();
}

// The port's own read notifier: with it off, the bytes stay with the driver.
int SerialControl::driverHeld() const
{
    int held = 0;
    if (!port_.isOpen() || ::ioctl(static_cast<int>(port_.handle()), FIONREAD, &held) != 0 || held < 0)
        return 0;
    return held;
}

QSocketNotifier* SerialControl::readNotifier() const
{
    const auto fd = port_.handle();
    for (QSocketNotifier* n : port_.findChildren<QSocketNotifier*>())
        if (n->type() == QSocketNotifier::Read && n->socket() == fd)
            return n;
    return nullptr;
}

void SerialControl::deliverArrived()
{
    releaseReceive();
    if (!port_.isOpen())
        return;
    if (driverHeld() > 0)
        port_.waitForReadyRead(0);
    if (rThreshold_ > 0 && port_.bytesAvailable() >= rThreshold_)
        deliverReceive();
}

void SerialControl::waitForBytes(int ms)
{
    catchUp();
    QElapsedTimer clock;
    clock.start();
    for (qint64 left = ms; left > 0 && port_.isOpen(); left = ms - clock.elapsed())
        if (!port_.waitForReadyRead(static_cast<int>(left)))
            break;
}

void SerialControl::holdReceive()
{
    if (held_ || !port_.isOpen() || rThreshold_ <= 0)
        return;
    QSocketNotifier* n = readNotifier();
    if (!n || !n->isEnabled())
        return;   // without it the bytes wake the program as always
    n->setEnabled(false);
    held_ = true;
    heldLoopLevel_ = QThread::currentThread()->loopLevel();
    QCoreApplication::instance()->installEventFilter(this);
}

void SerialControl::releaseReceive()
{
    if (!held_)
        return;
    held_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
    if (!port_.isOpen())
        return;
    if (QSocketNotifier* n = readNotifier())
        n->setEnabled(true);
    if (driverHeld() > 0) {
        port_.waitForReadyRead(0);   // as the notifier would have: read, and the receive event queued
        caughtUp_ = receiveQueued_;
    }
}

// While held, an event that finds bytes waiting ends the hold before it is handled, and
// so does a nested event loop (a window's own), which the wait's period cannot end.
bool SerialControl::eventFilter(QObject* watched, QEvent* event)
{
    if (!port_.isOpen() || QThread::currentThread()->loopLevel() != heldLoopLevel_ || driverHeld() > 0)
        releaseReceive();
    return QObject::eventFilter(watched, event);
}

// Unheld, the bytes read at the end of a hold would have had their receive event
// before anything else used the port: a sender's flush would have found them decoded.
void SerialControl::catchUp()
{
    releaseReceive();
    if (caughtUp_)
        deliverReceive();
}

void SerialControl::pollLines()
{
    if (!port_.isOpen())
        return;
    const int fd = static_cast<int>(port_.handle());
    int bits = 0;
    if (::ioctl(fd, TIOCMGET, &bits) == 0) {
        if (haveLines_) {
            if ((bits ^ modemBits_) & TIOCM_DSR)
                raise(comEvDSR);
            if ((bits & TIOCM_RNG) && !(modemBits_ & TIOCM_RNG))
                raise(comEvRing);
            if ((bits ^ modemBits_) & TIOCM_CTS)
                raise(comEvCTS);
            if ((bits ^ modemBits_) & TIOCM_CD)
                raise(comEvCD);
        }
        haveLines_ = true;
        modemBits_ = bits;
    }
    serial_icounter_struct c{};
    if (::ioctl(fd, TIOCGICOUNT, &c) == 0) {
        if (haveCounters_) {
            if (c.brk != brk_)
                raise(comEventBreak);
            if (c.frame != frame_)
                raise(comEventFrame);
            if (c.overrun != overrun_)
                raise(comEventOverrun);
            if (c.parity != parity_count_)
                raise(comEventRxParity);
            if (c.buf_overrun != bufOverrun_)
                raise(comEventRxOver);
        }
        haveCounters_ = true;
        brk_ = c.brk;
        frame_ = c.frame;
        overrun_ = c.overrun;
        parity_count_ = c.parity;
        bufOverrun_ = c.buf_overrun;
    }
}

void SerialControl::raise(int event, int error, const QString& text)
{
    eventError_ = error;
    eventErrorText_ = text;
    if (onComm)
        onComm(event);
    eventError_ = 0;
    eventErrorText_.clear();
}
