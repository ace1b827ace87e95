// The USB device on a Unix socket (SOCK_SEQPACKET), for a program that reaches its
// HID device that way: on connect the device sends vendor id, product id, version,
// input and output report length (16-bit little-endian each); then every message
// from the program is one output report and every message back one input report,
// report id first. Serves one connection at a time on a thread of its own, so it
// answers while the program blocks in its read.
#pragma once

#include "UsbDevice.h"

#include <QString>
#include <atomic>
#include <thread>

namespace devemu {

class HidSocketServer {
public:
    explicit HidSocketServer(UsbDevice& device);
    ~HidSocketServer();

    bool start(const QString& socketPath);
    // The device vanishes: the connection is closed and nothing listens any more.
    void stop();
    QString errorString() const { return m_error; }
    int connections() const { return m_connections.load(); }

private:
    void run();

    UsbDevice& m_device;
    QString m_path;
    QString m_error;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_connections{0};
};

}  // namespace devemu
