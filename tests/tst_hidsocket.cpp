// The HID platform piece: report lengths from report descriptors, the socket
// device, and the whole window run against the emulator's socket device.

#include "HidSocketServer.h"
#include "UsbFixture.h"
#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "platform/HidBackends.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <QtTest>

namespace {
QByteArray bytes(const char* hexText) { return QByteArray::fromHex(hexText); }
}

class HidSocketTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString socketPath() const { return dir.filePath(QStringLiteral("hid.sock")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Read once, by the system backend's first use.
        qputenv("DUNAVELT_HID_SOCKET", socketPath().toLocal8Bit());
    }

    void reportLengthsFromTheDescriptor_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<bool>("numbered");
        // Vendor page, 8 bytes each way, no report ids: the id byte still counts.
        QTest::newRow("8 in 8 out") << bytes("0600FF0901A101150026FF00750895080901810209019102C0") << true << 9 << 9 << false;
        // Numbered reports: the longest of each kind, plus its id.
        QTest::newRow("numbered")
            << bytes("0600FF0901A1011500 26FF00 7508 8501 9508 0901 8102 8503 9510 0901 8102 8502 9504 0901 9102 C0")
            << true << 17 << 5 << true;
        // Push and pop keep the report size of the outer level.
        QTest::newRow("push pop") << bytes("0600FF0901A1017508A47501B49506098181029502099191 02C0") << true << 7 << 3 << false;
        QTest::newRow("truncated item") << bytes("0600FF0901A101150026FF") << false << 0 << 0 << false;
        QTest::newRow("pop without push") << bytes("0600FF0901A101B4C0") << false << 0 << 0 << false;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0 << false;
        // 16383 data bytes is the longest report a device can have; a second item makes it longer.
        QTest::newRow("longest report") << bytes("0600FF0901A101750896FF3F09018102C0") << true << 16384 << 0 << false;
        QTest::newRow("report too long") << bytes("0600FF0901A101750896FF3F090181028102C0") << false << 0 << 0 << false;
    }
    void reportLengthsFromTheDescriptor()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, ok);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(bool, numbered);
        HidCapabilities caps;
        QCOMPARE(parseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor.constData()),
                                       static_cast<size_t>(descriptor.size()), caps),
                 ok);
        if (!ok)
            return;
        QCOMPARE(caps.inputLength, in);
        QCOMPARE(caps.outputLength, out);
        QCOMPARE(caps.numberedReports, numbered);
        QCOMPARE(caps.usagePage, 0xFF00);
        QCOMPARE(caps.usage, 1);
    }

    void socketDeviceExchangesReportsAndVanishes()
    {
        devemu::UsbDevice device;
        device.vendorId = 0x04D8;
        device.productId = 0x0050;
        device.outputLength = 7;
        devemu::HidSocketServer server(device);
        const QString path = dir.filePath(QStringLiteral("direct.sock"));
        QVERIFY2(server.start(path), qPrintable(server.errorString()));
        std::unique_ptr<HidBackend> b = makeSocketBackend(path.toStdString());
        const std::vector<HidInterface> list = b->enumerate();
        QCOMPARE(list.size(), size_t(1));
        QVERIFY(list[0].attributesOk);
        QCOMPARE(list[0].vendorId, uint16_t(0x04D8));
        QCOMPARE(list[0].productId, uint16_t(0x0050));
        const int w = b->open(list[0].path);
        const int r = b->open(list[0].path);
        QVERIFY(w > 0 && r > 0);
        HidCapabilities caps;
        QVERIFY(b->capabilities(w, caps));
        QCOMPARE(caps.inputLength, 9);
        QCOMPARE(caps.outputLength, 7);
        const uint8_t status[7] = {0, 0, 6, 9, 0, 0, 0};
        QCOMPARE(b->write(w, status, 7), 7);
        uint8_t in[9] = {};
        QCOMPARE(b->read(r, in, 9, 2000), 9);
        QCOMPARE(in[3], uint8_t(23));
        QCOMPARE(server.connections(), 1);   // one greeting: the list's look serves both handles
        // Nothing asked: the read times out.
        QElapsedTimer t;
        t.start();
        QCOMPARE(b->read(r, in, 9, 100), 0);
        QVERIFY(t.elapsed() >= 90);
        server.stop();
        QCOMPARE(b->read(r, in, 9, 500), -1);
        b->close(w);
        b->close(r);
        QCOMPARE(b->open(list[0].path), 0);   // refused: the device is gone
        QVERIFY(!b->enumerate()[0].attributesOk);
    }

    // A socket that takes the connection but never greets costs one short wait, and one
    // that announces reports longer than hidraw carries is no device.
    void silentOrOversizedGreetingIsNoDevice_data()
    {
        QTest::addColumn<QByteArray>("hello");   // empty: never greets
        QTest::newRow("never greets") << QByteArray();
        QTest::newRow("65535-byte reports") << bytes("D80450000100FFFF0900");
        QTest::newRow("16385-byte output") << bytes("D8045000010009000140");
        QTest::newRow("wrong length") << bytes("D804500001");
    }
    void silentOrOversizedGreetingIsNoDevice()
    {
        QFETCH(QByteArray, hello);
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("mute.sock")));
        ::unlink(path.constData());
        const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()) + 1);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        QVERIFY(::listen(listener, 4) == 0);
        // Greets from a thread of its own as soon as a client connects.
        std::thread device([&] {
            if (hello.isEmpty())
                return;
            const int c = ::accept(listener, nullptr, nullptr);
            if (c >= 0) {
                ::send(c, hello.constData(), static_cast<size_t>(hello.size()), MSG_NOSIGNAL);
                ::usleep(300000);
                ::close(c);
            }
        });
        std::unique_ptr<HidBackend> b = makeSocketBackend(path.toStdString());
        QElapsedTimer t;
        t.start();
        const std::vector<HidInterface> list = b->enumerate();
        const qint64 ms = t.elapsed();
        device.join();
        ::close(listener);
        ::unlink(path.constData());
        QCOMPARE(list.size(), size_t(1));
        QVERIFY(!list[0].attributesOk);
        QVERIFY2(ms < 250, qPrintable(QString::number(ms)));
    }

    // The real backend lists no device here and opens nothing that is not there.
    void hidrawBackendWithoutDevices()
    {
        std::unique_ptr<HidBackend> b = makeHidrawBackend();
        for (const HidInterface& i : b->enumerate())
            QVERIFY(QString::fromStdString(i.path).startsWith(QStringLiteral("/dev/hidraw")));
        QCOMPARE(b->open("/dev/hidraw-none"), 0);
        uint8_t buf[9];
        QCOMPARE(b->read(12345, buf, 9, 0), -1);
    }

    // The whole program against the socket device: "_USB_" chosen, position 3 selected.
    void windowSelectsPositionThreeOverTheSocket()
    {
        devemu::UsbDevice device;
        device.setPosition(1);
        device.setTravelTimeMs(300);
        devemu::HidSocketServer server(device);
        QVERIFY2(server.start(socketPath()), qPrintable(server.errorString()));
        WindowFixture f;
        QVERIFY(f.start(0));
        resetUsbState();
        f.win->cmdInterroga_Click();
        QVERIFY(HidDeviceFound);
        QCOMPARE(HidDevicePath, QStringLiteral("unix:") + socketPath());
        QVERIFY(f.key(2)->isEnabled());
        QTest::mouseClick(f.key(2), Qt::LeftButton);
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
        QCOMPARE(f.key(2)->backColor(), 255);
        const QList<QByteArray> heard = device.reports();
        QVERIFY(heard.contains(bytes("000300000000000000")));
        QCOMPARE(device.position(), 3);
        Reinicia_Enlace_Usb();
    }
};

TEST_MAIN(HidSocketTest)
#include "tst_hidsocket.moc"
