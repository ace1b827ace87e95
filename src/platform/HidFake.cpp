/*
 * An in-memory HidBackend for tests. add() creates interfaces; enumerate lists those still
 * present; open maps new handles to paths. Every call on a handle looks its path up again, so
 * setting present to false makes later calls fail with ENODEV. Writes pass the report to onWrite.
 * Reads call beforeRead, then pop one pending report, or return 0 with ETIMEDOUT at once when the
 * queue is empty. The writes, opens and readTimeouts counters record what the code under test did.
 */
#include "platform/HidFake.h"

#include <algorithm>
#include <cerrno>

FakeHidInterface& FakeHidBackend::add(uint16_t vendor, uint16_t product, int inLength, int outLength)
{
    FakeHidInterface i;
    // Paths are numbered by how many interfaces came before, so the list order matches the order
    // of add calls.
    i.info.path = "/dev/hidraw" + std::to_string(interfaces.size());
    i.info.vendorId = vendor;
    i.info.productId = product;
    i.info.version = 0x0100;
    i.info.attributesOk = true;
    i.caps.usage = 1;
    i.caps.usagePage = 0xFF00;
    i.caps.inputLength = inLength;
    i.caps.outputLength = outLength;
    i.caps.linkCollectionNodes = 1;
    interfaces.push_back(std::move(i));
    return interfaces.back();
}

std::vector<HidInterface> FakeHidBackend::enumerate()
{
    std::vector<HidInterface> list;
    for (const FakeHidInterface& i : interfaces)
        if (i.present)
            list.push_back(i.info);
    error_ = 0;
    return list;
}

int FakeHidBackend::open(const std::string& path)
{
    for (FakeHidInterface& i : interfaces) {
        if (i.info.path != path || !i.present)
            continue;
        if (!i.openable) {
            error_ = EACCES;
            return 0;
        }
        ++i.opens;
        // Handles start at 0x100, apart from the small numbers the system backend hands out.
        const int h = next_++;
        open_[h] = path;
        error_ = 0;
        return h;
    }
    error_ = ENOENT;
    return 0;
}

FakeHidInterface* FakeHidBackend::find(int handle)
{
    auto it = open_.find(handle);
    if (it == open_.end()) {
        error_ = EBADF;
        return nullptr;
    }
    for (FakeHidInterface& i : interfaces)
        if (i.info.path == it->second) {
            if (!i.present) {
                error_ = ENODEV;
                return nullptr;
            }
            return &i;
        }
    error_ = ENODEV;
    return nullptr;
}

bool FakeHidBackend::capabilities(int handle, HidCapabilities& caps)
{
    FakeHidInterface* i = find(handle);
    if (!i)
        return false;
    caps = i->caps;
    error_ = 0;
    return true;
}

int FakeHidBackend::write(int handle, const uint8_t* data, int length)
{
    FakeHidInterface* i = find(handle);
    if (!i || length <= 0)
        return -1;
    ++writes;
    error_ = 0;
    if (i->onWrite)
        i->onWrite(std::vector<uint8_t>(data, data + length), *i);
    return length;
}

int FakeHidBackend::read(int handle, uint8_t* buf, int length, int timeoutMs)
{
    // Recorded before the handle is checked, so failed reads appear in readTimeouts too.
    readTimeouts.push_back(timeoutMs);
    FakeHidInterface* i = find(handle);
    if (!i || length <= 0)
        return -1;
    if (i->beforeRead)
        i->beforeRead(*i);
    if (i->pending.empty()) {
        error_ = ETIMEDOUT;
        return 0;
    }
    std::vector<uint8_t> r = std::move(i->pending.front());
    i->pending.pop_front();
    // A queued report longer than buf is cut to length; the rest of it is lost.
    const int n = std::min(length, static_cast<int>(r.size()));
    std::copy(r.begin(), r.begin() + n, buf);
    error_ = 0;
    return n;
}

void FakeHidBackend::close(int handle)
{
    error_ = open_.erase(handle) ? 0 : EBADF;
}
