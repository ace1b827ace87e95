// The USB link at its edges, against the emulator's USB device in process and on its
// socket: report lengths that cannot carry a command (from a greeting or a report
// descriptor in a sysfs tree), a flood of unasked input reports, greetings that are
// refused or never come, and what the udev rule opens.

#include "HidSocketServer.h"
#include "UsbFixture.h"
#include "kit/TestMain.h"
#include "platform/HidBackends.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <set>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The device on its socket, reached through the socket backend as the program reaches it.
struct SocketDevice {
    QTemporaryDir dir;
    devemu::HidSocketServer server;
    std::unique_ptr<HidBackend> backend;
    explicit SocketDevice(devemu::UsbDevice& device) : server(device) {}
    bool start()
    {
        const QString path = dir.filePath(QStringLiteral("hid.sock"));
        if (!server.start(path))
            return false;
        backend = makeSocketBackend(path.toStdString());
        setHidBackend(backend.get());
        return true;
    }
    ~SocketDevice()
    {
        Reinicia_Enlace_Usb();
        setHidBackend(nullptr);
    }
};

// A vendor-page descriptor with 8-byte input reports and output reports of `out` bytes,
// the report id included.
QByteArray descriptorWithOutput(int out)
{
    QByteArray d = QByteArray::fromHex("0600FF0901A101150026FF007508950809018102");
    d += char(0x95);
    d += char(out - 1);
    d += QByteArray::fromHex("09019102C0");
    return d;
}

// The commands that a cut report turns into another: the LED ask, the AutoMax ask and an
// E2Prom row write.
void sendTheThreeCommands()
{
    ReadAndWriteToDevice2(0, 5, 255, 0, 0, 0);
    ReadAndWriteToDevice2(12, 255, 0, 0, 0, 0);
    ReadAndWriteToDevice2(0, 85, 16, 7, 8, 9);
}

QStringList heardBy(const devemu::UsbDevice& device)
{
    QStringList out;
    for (const QByteArray& r : device.reports())
        out << QString::fromLatin1(r.toHex(' ')).toUpper();
    return out;
}

} // namespace

class UsbEdgesTest : public QObject {
    Q_OBJECT

    QTemporaryDir systemDir;
    QString systemSocket() const { return systemDir.filePath(QStringLiteral("system.sock")); }

private slots:
    void initTestCase()
    {
        QVERIFY(systemDir.isValid());
        // The system backend's socket device, read once at its first use.
        qputenv("DUNAVELT_HID_SOCKET", systemSocket().toLocal8Bit());
    }

    void init()
    {
        resetProgramState();
        resetUsbState();
    }

    // An output report of fewer than 7 bytes (report id and the six command bytes) cannot
    // carry a command: such a device is not used, and nothing goes out cut short. The length
    // comes from the device's greeting on the socket, or from its report descriptor in sysfs.
    void reportsTooShortForTheCommandsAreNotUsed_data()
    {
        QTest::addColumn<int>("length");
        for (int length = 1; length <= 16; ++length)
            QTest::newRow(qPrintable(QStringLiteral("output %1").arg(length))) << length;
    }
    void reportsTooShortForTheCommandsAreNotUsed()
    {
        QFETCH(int, length);
        const bool usable = length >= 7;
        const QStringList expected{report({0, 5, 255}, length), report({12, 255}, length),
                                   report({0, 85, 16, 7, 8, 9}, length)};

        // The lengths a report descriptor in sysfs gives the hidraw backend.
        QTemporaryDir sysfs;
        QVERIFY(QDir(sysfs.path()).mkpath(QStringLiteral("hidraw3/device")));
        QFile file(sysfs.filePath(QStringLiteral("hidraw3/device/report_descriptor")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(descriptorWithOutput(length));
        file.close();
        HidCapabilities caps;
        QVERIFY(hidrawCapabilities(sysfs.path().toStdString(), "/dev/hidraw3", caps));
        QCOMPARE(caps.outputLength, length);
        QCOMPARE(caps.inputLength, 9);

        // That device in process, and a device whose greeting on the socket says the same.
        for (const bool socket : {false, true}) {
            const char* where = socket ? "socket" : "sysfs";
            init();
            FakeDisplay display;
            devemu::UsbDevice device;
            device.outputLength = length;
            device.setLed(1);
            std::unique_ptr<FakeHidBackend> fake;
            std::unique_ptr<SocketDevice> onSocket;
            if (socket) {
                onSocket = std::make_unique<SocketDevice>(device);
                QVERIFY(onSocket->start());
            } else {
                fake = std::make_unique<FakeHidBackend>();
                plug(*fake, device).caps = caps;
            }
            sendTheThreeCommands();
            QCOMPARE(heardBy(device), usable ? expected : QStringList());
            QVERIFY2(HidDeviceFound == usable, where);
            // The LED box follows the device only when it was asked.
            QCOMPARE(display.calls.contains(QStringLiteral("setCheck(%1,1)").arg(int(StatusDisplay::Check::chkLight))),
                     usable);
            QCOMPARE(device.led(), 1);
            QCOMPARE(device.e2prom(16), uint8_t(usable ? 7 : (16 * 7 + 3) & 0xFF));
            const QString why = QStringLiteral(">>ERR.USB>> output report of %1 bytes cannot carry a command (7 needed)")
                                    .arg(length);
            QCOMPARE(display.trace.count(why), usable ? 0 : 3);
            QCOMPARE(display.trace.count(QStringLiteral(" Device not found.")), usable ? 0 : 3);
            QVERIFY2(!display.trace.contains(QStringLiteral("  My device detected")) || usable, where);
            if (fake)
                QCOMPARE(fake->openHandles(), usable ? 2 : 0);
            Reinicia_Enlace_Usb();
        }
    }

    // The refused device is passed over: a second interface with an accepted pair is taken.
    void theNextDeviceIsTakenAfterOneThatCannotBeUsed()
    {
        UsbFixture f;
        f.device.vendorId = 0xFFFF;   // a clone that reports the blank pair, its reports 2 bytes long
        f.device.productId = 0xFFFF;
        f.device.outputLength = 2;
        f.start();
        devemu::UsbDevice wheel;
        plug(f.hid, wheel);
        ReadAndWriteToDevice2(0, 5, 255, 0, 0, 0);
        QVERIFY(HidDeviceFound);
        QCOMPARE(HidDevicePath, QStringLiteral("/dev/hidraw1"));
        QVERIFY(f.heard().isEmpty());
        QCOMPARE(heardBy(wheel), QStringList{report({0, 5, 255})});
        QCOMPARE(f.hid.interfaces[0].opens, 1);
        QCOMPARE(f.hid.openHandles(), 2);
    }

    // However many reports came unasked, the answer read is the one to the command sent.
    void floodOfUnaskedReportsIsDrainedBeforeTheWrite_data()
    {
        QTest::addColumn<bool>("socket");
        QTest::addColumn<int>("reports");
        QTest::newRow("in process 70") << false << 70;
        QTest::newRow("in process 400") << false << 400;
        QTest::newRow("socket 70") << true << 70;
        QTest::newRow("socket 150") << true << 150;
    }
    void floodOfUnaskedReportsIsDrainedBeforeTheWrite()
    {
        QFETCH(bool, socket);
        QFETCH(int, reports);
        FakeDisplay display;
        devemu::UsbDevice device;
        device.setPosition(4);
        std::unique_ptr<FakeHidBackend> fake;
        std::unique_ptr<SocketDevice> onSocket;
        if (socket) {
            onSocket = std::make_unique<SocketDevice>(device);
            QVERIFY(onSocket->start());
        } else {
            fake = std::make_unique<FakeHidBackend>();
            plug(*fake, device);
        }
        // After its answer to the first status the device reports "position 2" again and again.
        device.sendUnaskedAfterNext(reports, QByteArray::fromHex("0205"));
        ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 4);
        QTest::qWait(100);   // all of them have come
        for (int i = 0; i < 3; ++i) {
            Estado_Wheel.Posicion_Actual = 0;
            ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
            QCOMPARE(Estado_Wheel.Posicion_Actual, 4);
            QVERIFY(HidDeviceFound);
        }
        QCOMPARE(display.bytesReceived, QStringLiteral("04 05 00 00 00 00 00 00 "));
        // The trace names the dropped reports and how many there were, without a line for each.
        QVERIFY(display.trace.contains(QStringLiteral(">>ERR.USB>> late report dropped: 00 02 05 00 00 00 00 00 00 ")));
        QVERIFY(display.trace.contains(QStringLiteral(">>ERR.USB>> late reports dropped in all: %1").arg(reports)));
        QVERIFY(display.trace.filter(QStringLiteral("late report dropped: ")).size() <= 8);
    }

    // A socket that refuses the connection or never greets: its attributes' result says why,
    // not that the call succeeded.
    void refusedOrSilentGreetingIsTracedAsItHappened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("result");
        QTest::newRow("no socket") << "missing" << "  Result = No such file or directory";
        QTest::newRow("refused") << "refused" << "  Result = Connection refused";
        QTest::newRow("never greets") << "silent" << "  Result = Connection timed out";
        QTest::newRow("greets wrongly") << "garbled" << "  Result = Protocol error";
    }
    void refusedOrSilentGreetingIsTracedAsItHappened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        // Through the system's backend, as the program reaches a device on its socket.
        const QByteArray path = QFile::encodeName(systemSocket());
        ::unlink(path.constData());
        int listener = -1;
        int accepted = -1;
        if (kind != QLatin1String("missing")) {
            listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()) + 1);
            QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
            if (kind == QLatin1String("refused")) {
                ::close(listener);   // the file stays, nobody listens
                listener = -1;
            } else {
                QVERIFY(::listen(listener, 4) == 0);
            }
        }
        setHidBackend(nullptr);
        FakeDisplay display;
        if (kind == QLatin1String("garbled")) {
            // Taken and answered with three bytes before the program asks.
            std::thread greeter([&] {
                accepted = ::accept(listener, nullptr, nullptr);
                if (accepted >= 0)
                    ::send(accepted, "abc", 3, MSG_NOSIGNAL);
            });
            ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
            greeter.join();
        } else {
            ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
        }
        for (int fd : {listener, accepted})
            if (fd >= 0)
                ::close(fd);
        ::unlink(path.constData());
        QVERIFY(!HidDeviceFound);
        const QStringList& t = display.trace;
        const qsizetype at = t.indexOf(QStringLiteral("HidD_GetAttributes"));
        QVERIFY(at > 0);
        QCOMPARE(t.value(at + 1), result);
        QCOMPARE(t.value(at + 2), QStringLiteral("  Error in filling HIDD_ATTRIBUTES structure."));
        QCOMPARE(t.last(), QStringLiteral(" Device not found."));
    }

    // The udev rule opens the hidraw nodes of the device's own id pairs, and no blank pair.
    void udevRuleGrantsTheDevicesOwnPairsOnly()
    {
        QFile rules(QStringLiteral(DUNAVELT_SOURCE_DIR "/packaging/70-dunavelt.rules"));
        QVERIFY(rules.open(QIODevice::ReadOnly | QIODevice::Text));
        const QRegularExpression pair(QStringLiteral("ATTRS\\{idVendor\\}==\"([0-9a-f]{4})\".*ATTRS\\{idProduct\\}==\"([0-9a-f]{4})\""));
        std::set<QString> granted;
        while (!rules.atEnd()) {
            const QString line = QString::fromUtf8(rules.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            QVERIFY2(line.contains(QStringLiteral("SUBSYSTEM==\"hidraw\"")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("TAG+=\"uaccess\"")), qPrintable(line));
            const QRegularExpressionMatch m = pair.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));   // a grant always names both ids
            granted.insert(m.captured(1) + u':' + m.captured(2));
        }
        QCOMPARE(granted, (std::set<QString>{QStringLiteral("a01a:0101"), QStringLiteral("04d8:0050"),
                                             QStringLiteral("1278:0920")}));
        // Each of them is a device the program takes by itself.
        for (const QString& p : granted) {
            UsbFixture f;
            f.device.vendorId = static_cast<uint16_t>(p.left(4).toUInt(nullptr, 16));
            f.device.productId = static_cast<uint16_t>(p.mid(5).toUInt(nullptr, 16));
            f.start();
            ReadAndWriteToDevice2(0, 0, 0, 0, 0, 0);
            QVERIFY2(HidDeviceFound, qPrintable(p));
        }
    }
};

TEST_MAIN(UsbEdgesTest)
#include "tst_usbedges.moc"
