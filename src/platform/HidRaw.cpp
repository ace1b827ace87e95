// hidraw through hidapi. The list and the ids come from the kernel's device
// records, so nothing is opened to look at it; the report lengths come from the
// report descriptor in sysfs, since this hidapi has no call for them.

#include "platform/HidBackends.h"
#include "platform/CutShort.h"

#include <QElapsedTimer>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// "/dev/hidraw12" -> 12, for a list in the kernel's order; -1 for other names.
long hidrawNumber(const std::string& path)
{
    const std::string prefix = "/dev/hidraw";
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size())
        return -1;
    long n = 0;
    for (size_t i = prefix.size(); i < path.size(); ++i) {
        // The n cap stops overflow on long digit strings. "/dev/hidraw" alone and "/dev/hidraw3a"
        // both give -1.
        if (path[i] < '0' || path[i] > '9' || n > 100000)
            return -1;
        n = n * 10 + (path[i] - '0');
    }
    return n;
}

bool readCapabilities(const std::string& path, HidCapabilities& caps)
{
    return hidrawCapabilities("/sys/class/hidraw", path, caps);
}

// One input report within timeoutMs, read in short slices so that a close cuts the
// wait short; 0 when none came.
int readWithin(hid_device* dev, uint8_t* buf, int length, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const int left = timeoutMs - static_cast<int>(t.elapsed());
        // Cleared so the caller can tell whether this call set errno.
        errno = 0;
        // Each wait is the slice cutshort::slice gives for the time left, rather than the whole
        // time-out.
        const int n = hid_read_timeout(dev, buf, static_cast<size_t>(length), cutshort::slice(left));
        // Stops on a report or an error (n not 0), on the time running out, or on a cut-short
        // request.
        if (n != 0 || left <= 0 || cutshort::requested())
            return n;
    }
}

class HidrawBackend : public HidBackend {
public:
    // If hid_init fails, enumerate lists nothing and open fails with ENODEV.
    HidrawBackend() { initialised_ = hid_init() == 0; }
    ~HidrawBackend() override
    {
        // Handles still open are closed before hid_exit.
        for (auto& [h, d] : open_)
            hid_close(d.dev);
        if (initialised_)
            hid_exit();
    }

    std::vector<HidInterface> enumerate() override
    {
        std::vector<HidInterface> list;
        error_ = 0;
        if (!initialised_)
            return list;
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d; d = d->next) {
            // Only /dev/hidrawN paths are kept; hidrawNumber gives -1 for others.
            if (!d->path || hidrawNumber(d->path) < 0)
                continue;
            HidInterface i;
            i.path = d->path;
            i.vendorId = d->vendor_id;
            i.productId = d->product_id;
            i.version = d->release_number;
            i.attributesOk = true;
            list.push_back(i);
        }
        hid_free_enumeration(all);
        // Sorting by number puts hidraw2 before hidraw10, which a string comparison would reverse.
        std::sort(list.begin(), list.end(), [](const HidInterface& a, const HidInterface& b) {
            return hidrawNumber(a.path) < hidrawNumber(b.path);
        });
        // Equal paths share a number, so sorting brings them together and unique keeps the first
        // of each.
        list.erase(std::unique(list.begin(), list.end(),
                               [](const HidInterface& a, const HidInterface& b) { return a.path == b.path; }),
                   list.end());
        return list;
    }

    int open(const std::string& path) override
    {
        errno = 0;
        hid_device* dev = initialised_ ? hid_open_path(path.c_str()) : nullptr;
        if (!dev) {
            // ENODEV stands in when hid_open_path failed without setting errno.
            error_ = errno ? errno : ENODEV;
            return 0;
        }
        Device d{dev, {}, false};
        // Opening succeeds even when the descriptor cannot be read. capabilities then returns
        // false with EIO, and numberedReports stays false.
        d.capsOk = readCapabilities(path, d.caps);
        const int h = next_++;
        open_[h] = d;
        error_ = 0;
        return h;
    }

    bool capabilities(int handle, HidCapabilities& caps) override
    {
        Device* d = find(handle);
        if (!d)
            return false;
        caps = d->caps;
        error_ = d->capsOk ? 0 : EIO;
        return d->capsOk;
    }

    int write(int handle, const uint8_t* data, int length) override
    {
        Device* d = find(handle);
        if (!d || length <= 0)
            return -1;
        errno = 0;
        const int n = hid_write(d->dev, data, static_cast<size_t>(length));
        error_ = n < 0 ? (errno ? errno : EIO) : 0;
        return n;
    }

    int read(int handle, uint8_t* buf, int length, int timeoutMs) override
    {
        Device* d = find(handle);
        if (!d || length <= 0)
            return -1;
        // Without numbered reports hidraw leaves the id out; the link expects it first.
        const int skip = d->caps.numberedReports ? 0 : 1;
        if (length <= skip)
            return -1;
        const int n = readWithin(d->dev, buf + skip, length - skip, timeoutMs);
        if (n < 0) {
            error_ = errno ? errno : EIO;
            return -1;
        }
        // A 0 result is EINTR when a cut short was asked for and ETIMEDOUT otherwise.
        error_ = n > 0 ? 0 : cutshort::requested() ? EINTR : ETIMEDOUT;
        if (n == 0)
            return 0;
        if (skip)
            buf[0] = 0;
        return n + skip;
    }

    void close(int handle) override
    {
        auto it = open_.find(handle);
        if (it == open_.end()) {
            error_ = EBADF;
            return;
        }
        hid_close(it->second.dev);
        open_.erase(it);
        error_ = 0;
    }

    int lastError() const override { return error_; }

private:
    struct Device {
        hid_device* dev;
        HidCapabilities caps;
        bool capsOk;
    };

    Device* find(int handle)
    {
        auto it = open_.find(handle);
        if (it == open_.end()) {
            error_ = EBADF;
            return nullptr;
        }
        return &it->second;
    }

    bool initialised_ = false;
    std::map<int, Device> open_;
    int next_ = 1;
    int error_ = 0;
};

} // namespace

bool hidrawCapabilities(const std::string& sysfsClass, const std::string& devPath, HidCapabilities& caps)
{
    const long n = hidrawNumber(devPath);
    if (n < 0)
        return false;
    // "/dev/hidraw3" reads sysfsClass + "/hidraw3/device/report_descriptor".
    std::ifstream f(sysfsClass + "/hidraw" + std::to_string(n) + "/device/report_descriptor", std::ios::binary);
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    char c;
    // At most 4096 bytes are read; a longer descriptor is parsed from its first 4096 bytes only.
    while (bytes.size() < 4096 && f.get(c))
        bytes.push_back(static_cast<uint8_t>(c));
    return parseReportDescriptor(bytes.data(), bytes.size(), caps);
}

std::unique_ptr<HidBackend> makeHidrawBackend() { return std::make_unique<HidrawBackend>(); }
