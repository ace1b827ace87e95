// The device emulator, seen from the line: a plain POSIX descriptor on the pty slave writes
// frames and reads the answers while the emulator runs on this thread's event loop.
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include "DeviceEmulator.h"
#include "kit/TestMain.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using devemu::DeviceEmulator;

namespace {

// Each int is truncated to one char, so only its low byte is kept.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray b;
    for (int v : list) b.append(char(v));
    return b;
}

// Four-byte frame: 0xA5, code, value and the low byte of their sum. For wheel(7, 0x21): 0xA5 +
// 0x07 + 0x21 = 0xCD, which is the frame muxAck spells out by hand.
QByteArray wheel(int code, int value) {
    return bytes({0xA5, code, value, (0xA5 + code + value) & 0xFF});
}

}  // namespace

class TestDevEmu : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created in init and deleted in cleanup, so every test starts with a fresh emulator.
    DeviceEmulator* m_emu = nullptr;
    // Non-blocking raw descriptor on the COM7 link, -1 while closed.
    int m_fd = -1;

    void send(const QByteArray& b) {
        // The whole frame must go out in one write; a short write fails the test.
        QCOMPARE(::write(m_fd, b.constData(), size_t(b.size())), ssize_t(b.size()));
    }
    // Runs the event loop until n bytes came from the device or the time is up.
    QByteArray readAnswer(int n, int timeoutMs = 1000) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        // The emulator only runs while runFor pumps this thread's loop. A non-blocking read with
        // no data returns -1 and is ignored. A single read may return more than n bytes. Tests
        // check for silence by asking for 1 byte with a short timeout.
        while (got.size() < n && t.elapsed() < timeoutMs) {
            DeviceEmulator::runFor(5);
            char buf[256];
            const ssize_t r = ::read(m_fd, buf, sizeof buf);
            if (r > 0) got.append(buf, int(r));
        }
        return got;
    }
    void toChannel(int ch) {
        // Code 7 with value 32 + ch is answered with code 135 (7 + 128) and ch as an ASCII digit.
        // For ch = 4: send A5 07 24 D0, expect value 0x34.
        send(wheel(7, 32 + ch));
        QCOMPARE(readAnswer(4), wheel(135, '0' + ch));
        QCOMPARE(m_emu->channel(), ch);
    }

private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        m_emu = new DeviceEmulator;
        // The emulator is expected to expose the port as a symlink named COM7 in the directory.
        QVERIFY2(m_emu->start(m_dir.path(), 7), qPrintable(m_emu->errorString()));
        QVERIFY(QFileInfo(m_dir.path() + "/COM7").isSymLink());
        m_fd = ::open(QFile::encodeName(m_dir.path() + "/COM7").constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(m_fd >= 0);
        termios t{};
        QCOMPARE(tcgetattr(m_fd, &t), 0);
        // Raw mode stops the line discipline from echoing or translating the binary frames.
        cfmakeraw(&t);
        QCOMPARE(tcsetattr(m_fd, TCSANOW, &t), 0);
        // 150 ms of travel lets moveThenStatus see 80 ms of silence and still get the status
        // within the next 1 s read.
        m_emu->setTravelTimeMs(150);
    }
    void cleanup() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        // The path is read before deletion because the object is gone afterwards. Deleting the
        // emulator must remove the link.
        const QString link = m_emu->linkPath();
        delete m_emu;
        m_emu = nullptr;
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void muxAck() {
        QCOMPARE(m_emu->channel(), 0);
        send(bytes({0xA5, 0x07, 0x21, 0xCD}));
        // The answer is wheel(135, '1'): 0xA5 + 0x87 + 0x31 = 0x15D, whose low byte is 0x5D.
        QCOMPARE(readAnswer(4), bytes({0xA5, 0x87, 0x31, 0x5D}));
        QCOMPARE(m_emu->channel(), 1);
        send(bytes({0xA5, 0x07, 0x24, 0xD0}));
        QCOMPARE(readAnswer(4), bytes({0xA5, 0x87, 0x34, 0x60}));
        QCOMPARE(m_emu->channel(), 4);
        m_emu->setMuxAckEnabled(1, false);
        send(wheel(7, 0x21));  // recognised on channel 4 too, now without an acknowledge
        // 150 ms without a byte is taken to mean no answer.
        QCOMPARE(readAnswer(1, 150), QByteArray());
        QCOMPARE(m_emu->channel(), 1);
    }

    void wheelNeedsChannel1() {
        send(wheel(6, 32));  // channel 0: the wheel is not on the line
        QCOMPARE(readAnswer(1, 150), QByteArray());
    }

    void moveThenStatus() {
        toChannel(1);
        // Move to position 3. The 0x81 answer comes at once; the 0x86 status frame follows only
        // after the travel time.
        send(bytes({0xA5, 0x01, 0x03, 0xA9}));
        QCOMPARE(readAnswer(4), bytes({0xA5, 0x81, 0x33, 0x59}));
        QCOMPARE(readAnswer(1, 80), QByteArray());  // still travelling
        QCOMPARE(readAnswer(4), bytes({0xA5, 0x86, 0x53, 0x7E}));
        QCOMPARE(m_emu->position(), 3);
        // Adding 0x80 to the target marks a reversed move. The immediate answer still carries just
        // the digit.
        send(wheel(1, 0x80 + 2));  // reversed
        QCOMPARE(readAnswer(4), wheel(129, '2'));
        QCOMPARE(readAnswer(4), wheel(134, 0x52));
    }

    void resetSequence() {
        m_emu->setPosition(4);
        toChannel(1);
        // After code 3, two status frames follow, 0x50 then 0x51, and the wheel ends at position
        // 1.
        send(wheel(3, 32));
        QCOMPARE(readAnswer(4), wheel(131, '0'));
        send(wheel(6, 32));  // during the start sequence: no position
        QCOMPARE(readAnswer(4), wheel(134, 0x50));
        QCOMPARE(readAnswer(4), wheel(134, 0x51));
        QCOMPARE(m_emu->position(), 1);
    }

    void statusBits_data() {
        QTest::addColumn<bool>("startAlarm");
        QTest::addColumn<bool>("positionAlarm");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("readPos");
        QTest::newRow("none") << false << false << 0x72 << int('2');
        QTest::newRow("start") << true << false << 0xF2 << 0x82;
        QTest::newRow("position") << false << true << 0xFA << 0x92;
    }
    void statusBits() {
        QFETCH(bool, startAlarm);
        QFETCH(bool, positionAlarm);
        QFETCH(int, status);
        QFETCH(int, readPos);
        // Seven positions at position 2. Each alarm flag changes both the status byte and the
        // answer to code 2.
        m_emu->setNumPositions(7);
        m_emu->setPosition(2);
        m_emu->setStartAlarm(startAlarm);
        m_emu->setPositionAlarm(positionAlarm);
        toChannel(1);
        send(wheel(6, 32));
        QCOMPARE(readAnswer(4), wheel(134, status));
        send(wheel(2, 32));
        QCOMPARE(readAnswer(4), wheel(130, readPos));
    }

    void otherCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("answer");
        QTest::newRow("positions") << 4 << 32 << int('5');
        QTest::newRow("test byte") << 5 << 0x5A << 0x5A;
        QTest::newRow("led on") << 8 << 1 << int('1');
        QTest::newRow("led report") << 8 << 255 << int('0');
        QTest::newRow("version") << 9 << 32 << 12;
        QTest::newRow("left +") << 10 << 16 << 1;
        QTest::newRow("right -") << 11 << 32 << 0xFF;
        QTest::newRow("automax") << 12 << 1 << int('1');
        QTest::newRow("highload report") << 13 << 255 << int('0');
        QTest::newRow("subversion") << 14 << 32 << 5;
    }
    void otherCodes() {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(int, answer);
        toChannel(1);
        send(wheel(code, value));
        // Every answer carries the request's code plus 128, with the value from the table.
        QCOMPARE(readAnswer(4), wheel(code + 128, answer));
    }

    void badChecksumIgnored() {
        toChannel(1);
        // The correct checksum would be 0xA5 + 0x06 + 0x20 = 0xCB. With 0xCC the frame must be
        // ignored, and the next valid frame must still be answered.
        send(bytes({0xA5, 0x06, 0x20, 0xCC}));
        QCOMPARE(readAnswer(1, 150), QByteArray());
        send(wheel(6, 32));
        QCOMPARE(readAnswer(4), wheel(134, 0x51));
    }

    void silenceAndCorrupt() {
        toChannel(1);
        // The next status request goes unanswered.
        m_emu->silenceCode(6, 1);
        send(wheel(6, 32));
        QCOMPARE(readAnswer(1, 150), QByteArray());
        m_emu->corruptNextChecksum(6);
        send(wheel(6, 32));
        // The correct checksum is 0x7C. The corruption only affects one answer, so the third
        // request gets 0x7C again.
        QCOMPARE(readAnswer(4), bytes({0xA5, 0x86, 0x51, 0x7D}));
        send(wheel(6, 32));
        QCOMPARE(readAnswer(4), wheel(134, 0x51));
    }

    void delayed() {
        toChannel(1);
        // The version answer is held for 200 ms: nothing within 120 ms, then the frame arrives
        // within 500 ms.
        m_emu->delayCode(9, 200);
        send(wheel(9, 32));
        QCOMPARE(readAnswer(1, 120), QByteArray());
        QCOMPARE(readAnswer(4, 500), wheel(137, 12));
    }

    void splitAndMerge() {
        toChannel(1);
        m_emu->clearLog();
        // The status answer goes out as two writes about 40 ms apart. The check uses 35 ms to
        // allow for timer slack.
        m_emu->splitNextAnswer(6, 40);
        send(wheel(6, 32));
        QCOMPARE(readAnswer(4), wheel(134, 0x51));
        QList<devemu::LogEntry> sent;
        for (const auto& e : m_emu->log())
            if (e.dir == 'S') sent << e;
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].bytes.size(), 2);
        QVERIFY(sent[1].msecs - sent[0].msecs >= 35);

        m_emu->clearLog();
        m_emu->mergeNextAnswers(1);  // the move's answer goes out with the status frame
        send(wheel(1, 2));
        QCOMPARE(readAnswer(1, 80), QByteArray());
        // Nothing arrives while the move runs; then both frames come as one 8-byte write.
        QCOMPARE(readAnswer(8), wheel(129, '2') + wheel(134, 0x52));
        sent.clear();
        for (const auto& e : m_emu->log())
            if (e.dir == 'S') sent << e;
        QCOMPARE(sent.size(), 1);

        // A frame is written with no request before it.
        m_emu->sendUnasked(wheel(134, 0x53));
        QCOMPARE(readAnswer(4), wheel(134, 0x53));
    }

    void focuser() {
        toChannel(1);
        toChannel(4);
        m_emu->clearLog();
        m_emu->setFocuserRegister("GP", 30000);
        // The register is answered in four uppercase hex digits plus '#': 30000 = 0x7530.
        send(":GP#");
        QCOMPARE(readAnswer(5), QByteArray("7530#"));
        send(":SD20#:Sb03#");
        // Set commands get no answer; each command is still logged on its own.
        QCOMPARE(readAnswer(1, 150), QByteArray());
        QCOMPARE(m_emu->focuserCommands(), QStringList({":GP#", ":SD20#", ":Sb03#"}));
        QCOMPARE(m_emu->focuserRegister("SD"), 0x20);
        send(":Gb#");
        QCOMPARE(readAnswer(3), QByteArray("03#"));
        send(":F37530#:Gp3#");
        QCOMPARE(readAnswer(5), QByteArray("7530#"));
        send(":GI#");
        QCOMPARE(readAnswer(3), QByteArray("00#"));
        // ":GI#" answers 00 before the move, 01 while it runs, and the register reaches 30100
        // after 400 ms more.
        send(":SN7594#");  // 30100
        DeviceEmulator::runFor(50);
        send(":GI#");
        QCOMPARE(readAnswer(3), QByteArray("01#"));
        DeviceEmulator::runFor(400);
        QCOMPARE(m_emu->focuserRegister("GP"), 30100);
        m_emu->focuserFault("GP", "nohash");
        send(":GP#");
        // With "nohash" the '#' is dropped. "silent" swallows one answer, and the following
        // request is answered normally.
        QCOMPARE(readAnswer(5, 150), QByteArray("7594"));
        m_emu->focuserFault("GP", "silent");
        send(":GP#");
        QCOMPARE(readAnswer(1, 150), QByteArray());
        send(":GP#");
        QCOMPARE(readAnswer(5), QByteArray("7594#"));
    }

    void focuserFaults_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("param");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("minMs");
        QTest::newRow("short") << "short" << 0 << QByteArray("EA6#") << 0;
        QTest::newRow("nonhex") << "nonhex" << 0 << QByteArray("GA60#") << 0;
        QTest::newRow("nohash X") << "nohash" << int('X') << QByteArray("EA60X") << 0;
        // "late" with 200 ms is checked against 180 ms to allow for timer slack.
        QTest::newRow("late") << "late" << 200 << QByteArray("EA60#") << 180;
    }
    void focuserFaults() {
        QFETCH(QString, kind);
        QFETCH(int, param);
        QFETCH(QByteArray, answer);
        QFETCH(int, minMs);
        toChannel(4);
        m_emu->focuserFault("Gp0", kind, param);
        QElapsedTimer t;
        t.start();
        send(":Gp0#");
        QCOMPARE(readAnswer(answer.size()), answer);
        QVERIFY(t.elapsed() >= minMs);
        // A fault applies to one answer only.
        send(":Gp0#");  // once only
        QCOMPARE(readAnswer(5), QByteArray("EA60#"));
    }

    void training() {
        m_emu->setPosition(1);
        toChannel(1);
        toChannel(4);
        send(":St01#:GI#");
        QCOMPARE(readAnswer(3), QByteArray("10#"));
        m_emu->setFocuserRegister("GP", 1234);
        send(":St05#:Gp1#");
        // 1234 = 0x04D2.
        QCOMPARE(readAnswer(5), QByteArray("04D2#"));
        send(":St00#:GI#");
        QCOMPARE(readAnswer(3), QByteArray("00#"));
    }

    void serialPortClient() {
        // The program's side: QSerialPort on the link, closed and opened again.
        for (int round = 0; round < 2; ++round) {
            QSerialPort port(m_dir.path() + "/COM7");
            port.setBaudRate(9600);
            QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
            port.write(wheel(7, 0x21));
            QElapsedTimer t;
            t.start();
            QByteArray got;
            while (got.size() < 4 && t.elapsed() < 1000) {
                // The emulator needs this thread's loop to answer, so the wait pumps it while
                // collecting bytes.
                DeviceEmulator::runFor(5);
                got += port.readAll();
            }
            QCOMPARE(got, wheel(135, '1'));
            port.close();
        }
    }

    void channelTagging() {
        send(wheel(7, 0x21));
        QCOMPARE(readAnswer(4).size(), 4);
        send(wheel(6, 32));
        QCOMPARE(readAnswer(4).size(), 4);
        send(wheel(7, 0x24) + QByteArray(":GP#"));  // switch and command in one write
        // Nine bytes: the 4-byte switch acknowledge plus "7530#".
        QCOMPARE(readAnswer(9).size(), 9);
        QCOMPARE(m_emu->receivedOnChannel(0), wheel(7, 0x21));
        // Bytes count for the channel active when they arrive. The switch frame to channel 4
        // therefore still counts for channel 1.
        QCOMPARE(m_emu->receivedOnChannel(1), wheel(6, 32) + wheel(7, 0x24));
        QCOMPARE(m_emu->receivedOnChannel(4), QByteArray(":GP#"));
        QCOMPARE(m_emu->received(), wheel(7, 0x21) + wheel(6, 32) + wheel(7, 0x24) + QByteArray(":GP#"));
        const auto log = m_emu->log();
        QCOMPARE(log.last().dir, 'S');
        QCOMPARE(log.last().channel, 4);
        QCOMPARE(log.last().bytes, QByteArray("7530#"));
    }
};

TEST_GUILESS_MAIN(TestDevEmu)
#include "tst_devemu.moc"
