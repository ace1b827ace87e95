// A HID device on a Unix socket of type SOCK_SEQPACKET, so the whole program can
// be run against a device played outside it. On connect the device sends its
// ids and report lengths (five 16-bit little-endian values); then each message
// is one report, report id first. The list connects once to read the ids; the
// link's two opens share one connection, since the device answers on the
// connection a report came on.

#include "platform/HidBackends.h"
#include "platform/CutShort.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The device greets the moment it takes the connection. The window waits without
// events meanwhile, so a socket that never greets may cost no more than a short
// exchange, not a read's whole time-out.
constexpr int kHelloTimeoutMs = 100;
// A listener that no longer takes connections leaves connect() waiting for ever.
constexpr int kConnectTimeoutMs = 500;
// The longest report hidraw carries.
constexpr uint16_t kMaxReportLength = 16384;
const std::string kPrefix = "unix:";

struct Connection {
    int fd = -1;
    HidCapabilities caps;
    uint16_t ids[3] = {};
    ~Connection()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A Unix socket's connect does not wait when the socket does not block: a full
// queue of the listener answers EAGAIN, tried again until limitMs or a close.
bool connectWithin(int fd, const sockaddr_un& addr, int limitMs)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    QElapsedTimer t;
    t.start();
    bool connected = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            connected = true;
            break;
        }
        if (errno != EAGAIN && errno != EINTR && errno != EINPROGRESS)
            break;
        const int left = limitMs - static_cast<int>(t.elapsed());
        if (left <= 0 || cutshort::requested()) {
            errno = ETIMEDOUT;
            break;
        }
        ::poll(nullptr, 0, std::min(cutshort::slice(left), 10));
    }
    const int saved = errno;
    if (connected && ::fcntl(fd, F_SETFL, flags) != 0)
        return false;
    errno = saved;
    return connected;
}

// Connects and reads the device's first message; errno tells why not.
std::shared_ptr<Connection> connectTo(const std::string& socketPath)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    auto c = std::make_shared<Connection>();
    c->fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (c->fd < 0)
        return nullptr;
    if (!connectWithin(c->fd, addr, kConnectTimeoutMs))
        return nullptr;
    pollfd p{c->fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kHelloTimeoutMs);
    if (ready <= 0) {
        errno = ready == 0 ? ETIMEDOUT : errno;
        return nullptr;
    }
    uint8_t hello[16];
    const ssize_t n = ::recv(c->fd, hello, sizeof hello, 0);
    if (n != 10) {
        errno = n < 0 ? errno : EPROTO;
        return nullptr;
    }
    uint16_t v[5];
    for (int i = 0; i < 5; ++i)
        v[i] = static_cast<uint16_t>(hello[2 * i] | (hello[2 * i + 1] << 8));
    c->ids[0] = v[0];
    c->ids[1] = v[1];
    c->ids[2] = v[2];
    if (v[3] > kMaxReportLength || v[4] > kMaxReportLength) {
        errno = EPROTO;
        return nullptr;
    }
    c->caps.inputLength = v[3];
    c->caps.outputLength = v[4];
    c->caps.linkCollectionNodes = 1;
    return c;
}

// 1 when fd has input within timeoutMs, 0 when not or when a close cuts the wait
// short, -1 on failure.
int waitReadable(int fd, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int left = timeoutMs - static_cast<int>(t.elapsed());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, cutshort::slice(left));
        if (ready != 0 && !(ready < 0 && errno == EINTR))
            return ready;
        if (left <= 0 || cutshort::requested())
            return 0;
    }
}

class SocketBackend : public HidBackend {
public:
    explicit SocketBackend(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    std::vector<HidInterface> enumerate() override
    {
        HidInterface i;
        i.path = kPrefix + socketPath_;
        errno = 0;
        // An open connection already knows the ids; a new one would be a second client.
        std::shared_ptr<Connection> c = shared_.lock();
        if (!c) {
            // The device serves one connection at a time: let the last listing's go first.
            listed_.reset();
            c = connectTo(socketPath_);
            if (!c)
                i.attributesError = errno ? errno : ECONNREFUSED;
            // The open that follows a match takes this connection: one greeting per discovery.
            listed_ = c;
        }
        if (c) {
            i.vendorId = c->ids[0];
            i.productId = c->ids[1];
            i.version = c->ids[2];
            i.attributesOk = true;
        }
        error_ = c ? 0 : errno;
        return {i};
    }

    int open(const std::string& path) override
    {
        if (path != kPrefix + socketPath_) {
            error_ = ENOENT;
            return 0;
        }
        std::shared_ptr<Connection> c = shared_.lock();
        if (!c)
            c = std::move(listed_);
        listed_.reset();
        if (!c) {
            errno = 0;
            c = connectTo(socketPath_);
            if (!c) {
                error_ = errno ? errno : ECONNREFUSED;
                return 0;
            }
        }
        shared_ = c;
        const int h = next_++;
        open_[h] = c;
        error_ = 0;
        return h;
    }

    bool capabilities(int handle, HidCapabilities& caps) override
    {
        Connection* c = find(handle);
        if (!c)
            return false;
        caps = c->caps;
        error_ = 0;
        return true;
    }

    int write(int handle, const uint8_t* data, int length) override
    {
        Connection* c = find(handle);
        if (!c || length <= 0)
            return -1;
        const ssize_t n = ::send(c->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        error_ = n < 0 ? errno : 0;
        return static_cast<int>(n);
    }

    int read(int handle, uint8_t* buf, int length, int timeoutMs) override
    {
        Connection* c = find(handle);
        if (!c || length <= 0)
            return -1;
        const int ready = waitReadable(c->fd, timeoutMs);
        if (ready < 0) {
            error_ = errno;
            return -1;
        }
        if (ready == 0) {
            error_ = cutshort::requested() ? EINTR : ETIMEDOUT;
            return 0;
        }
        const ssize_t n = ::recv(c->fd, buf, static_cast<size_t>(length), 0);
        if (n <= 0) {   // 0: the device closed the connection
            error_ = n == 0 ? ECONNRESET : errno;
            return -1;
        }
        error_ = 0;
        return static_cast<int>(n);
    }

    void close(int handle) override
    {
        if (open_.erase(handle) == 0) {
            error_ = EBADF;
            return;
        }
        error_ = 0;
    }

    int lastError() const override { return error_; }

private:
    Connection* find(int handle)
    {
        auto it = open_.find(handle);
        if (it == open_.end()) {
            error_ = EBADF;
            return nullptr;
        }
        return it->second.get();
    }

    std::string socketPath_;
    std::weak_ptr<Connection> shared_;
    std::shared_ptr<Connection> listed_;   // greeted by the last listing, not yet opened
    std::map<int, std::shared_ptr<Connection>> open_;
    int next_ = 1;
    int error_ = 0;
};

} // namespace

std::unique_ptr<HidBackend> makeSocketBackend(const std::string& socketPath)
{
    return std::make_unique<SocketBackend>(socketPath);
}
