// The system's HID backend: the hidraw interfaces, with the socket device named
// by DUNAVELT_HID_SOCKET listed first, since whoever sets it means that device.

#include "platform/Hid.h"
#include "platform/HidBackends.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// Joins the parts behind one set of handles. Each handle maps to the part that opened it and that
// part's own handle, so handles from different parts cannot collide.
class SystemBackend : public HidBackend {
public:
    SystemBackend()
    {
        const char* socketPath = std::getenv("DUNAVELT_HID_SOCKET");
        if (socketPath && *socketPath)
            parts_.push_back(makeSocketBackend(socketPath));
        // The hidraw part is always last, so partFor can take it as the default.
        parts_.push_back(makeHidrawBackend());
    }

    std::vector<HidInterface> enumerate() override
    {
        std::vector<HidInterface> all;
        // Lists the parts in order, the socket device first when present. Errors from a part's
        // enumerate are not kept.
        error_ = 0;
        for (auto& p : parts_) {
            const std::vector<HidInterface> some = p->enumerate();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    int open(const std::string& path) override
    {
        HidBackend* part = partFor(path);
        const int inner = part->open(path);
        error_ = part->lastError();
        // Part handles of 0 or below are failures; error_ still holds the part's code from the
        // line above.
        if (inner <= 0)
            return 0;
        // Handles count up from 1 and are not reused during the run.
        const int h = next_++;
        handles_[h] = {part, inner};
        return h;
    }

    bool capabilities(int handle, HidCapabilities& caps) override
    {
        auto it = handles_.find(handle);
        if (it == handles_.end())
            return fail(EBADF);
        const bool ok = it->second.part->capabilities(it->second.inner, caps);
        error_ = it->second.part->lastError();
        return ok;
    }

    int write(int handle, const uint8_t* data, int length) override
    {
        auto it = handles_.find(handle);
        // The comma expression records EBADF and then returns -1.
        if (it == handles_.end())
            return (fail(EBADF), -1);
        const int n = it->second.part->write(it->second.inner, data, length);
        error_ = it->second.part->lastError();
        return n;
    }

    int read(int handle, uint8_t* buf, int length, int timeoutMs) override
    {
        auto it = handles_.find(handle);
        if (it == handles_.end())
            return (fail(EBADF), -1);
        const int n = it->second.part->read(it->second.inner, buf, length, timeoutMs);
        error_ = it->second.part->lastError();
        return n;
    }

    void close(int handle) override
    {
        auto it = handles_.find(handle);
        if (it == handles_.end()) {
            error_ = EBADF;
            return;
        }
        // The handle is erased even when the part reports an error on close.
        it->second.part->close(it->second.inner);
        error_ = it->second.part->lastError();
        handles_.erase(it);
    }

    int lastError() const override { return error_; }

private:
    struct Open {
        HidBackend* part;
        int inner;
    };

    HidBackend* partFor(const std::string& path)
    {
        // "unix:" paths go to the socket part only when it exists (more than one part); otherwise
        // every path goes to hidraw.
        if (path.rfind("unix:", 0) == 0 && parts_.size() > 1)
            return parts_.front().get();
        return parts_.back().get();
    }

    bool fail(int code)
    {
        error_ = code;
        return false;
    }

    std::vector<std::unique_ptr<HidBackend>> parts_;
    std::map<int, Open> handles_;
    int next_ = 1;
    int error_ = 0;
};

// Set by setHidBackend; while non-null, hidBackend returns it instead of the system backend.
HidBackend* g_override = nullptr;

} // namespace

std::string hidErrorText(int code)
{
    if (code == 0)
        return "The operation completed successfully.";
    return std::strerror(code);
}

HidBackend& hidBackend()
{
    if (g_override)
        return *g_override;
    // Built on the first call made without an override. It stays alive, so setHidBackend(nullptr)
    // returns to the same instance.
    static SystemBackend system;
    return system;
}

void setHidBackend(HidBackend* backend) { g_override = backend; }
