/*
 * Serves a UsbDevice on a Unix SOCK_SEQPACKET socket from a worker thread. start binds and
 * listens, opens a wake pipe and launches run. stop writes one byte to that pipe so run's poll
 * returns, joins the thread, then closes the descriptors and removes the socket file. run polls
 * the pipe together with either the listening socket or the single client, so another client waits
 * in the backlog until the first one leaves. Each packet received goes to handleOutputReport and
 * each report returned goes back as one packet. Late answers from due() are flushed on every
 * wake-up, and poll times out after 10 ms while one is held.
 */
#include "HidSocketServer.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace devemu {

HidSocketServer::HidSocketServer(UsbDevice& device) : m_device(device) {}

HidSocketServer::~HidSocketServer() { stop(); }

bool HidSocketServer::start(const QString& socketPath) {
    stop();
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The `>=` check leaves room for the terminating zero that memcpy copies along (size + 1).
    if (path.size() >= static_cast<int>(sizeof addr.sun_path)) {
        m_error = QStringLiteral("socket path too long");
        return false;
    }
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()) + 1);
    ::unlink(path.constData());
    m_listen = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // If any step fails, errno's message is kept and the listening descriptor is closed, leaving
    // nothing bound to the thread.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (m_listen >= 0) ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_path = socketPath;
    m_thread = std::thread([this] { run(); });
    return true;
}

void HidSocketServer::stop() {
    if (m_thread.joinable()) {
        const char c = 1;
        // The byte only wakes run's poll; the write result is ignored.
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!m_path.isEmpty()) ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

void HidSocketServer::run() {
    int client = -1;
    for (;;) {
        // The second slot watches the client while one is connected, otherwise the listening
        // socket.
        pollfd p[2] = {{m_wake[0], POLLIN, 0}, {client >= 0 ? client : m_listen, POLLIN, 0}};
        const int ready = ::poll(p, 2, m_device.holdsLateAnswer() ? 10 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event on the wake pipe ends the loop, even mid-connection; the client is closed
        // after the loop.
        if (p[0].revents) break;
        // Due late answers go out before the new packet is read.
        if (client >= 0)
            for (const QByteArray& late : m_device.due())
                ::send(client, late.constData(), static_cast<size_t>(late.size()), MSG_NOSIGNAL);
        if (!p[1].revents) continue;
        if (client < 0) {
            client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++m_connections;
            // Five 16-bit values, low byte first: vendor id 0xA01A is sent as 1A A0.
            uint8_t hello[10];
            const uint16_t v[5] = {m_device.vendorId, m_device.productId, m_device.versionNumber,
                                   static_cast<uint16_t>(m_device.inputLength),
                                   static_cast<uint16_t>(m_device.outputLength)};
            for (int i = 0; i < 5; ++i) {
                hello[2 * i] = static_cast<uint8_t>(v[i] & 0xFF);
                hello[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
            }
            ::send(client, hello, sizeof hello, MSG_NOSIGNAL);
            continue;
        }
        char buf[256];
        // recv on a sequenced-packet socket drops any part of one packet beyond 256 bytes.
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        // A closed peer (0) or an error drops the client, and the next poll listens for a new
        // connection.
        if (n <= 0) {
            ::close(client);
            client = -1;
            continue;
        }
        for (const QByteArray& answer : m_device.handleOutputReport(QByteArray(buf, static_cast<int>(n))))
            ::send(client, answer.constData(), static_cast<size_t>(answer.size()), MSG_NOSIGNAL);
    }
    if (client >= 0) ::close(client);
}

}  // namespace devemu
