#pragma once
// A scripted HID backend for tests: interfaces in a given order, each answering
// output reports through a callback that queues input reports. A read finds
// the queue empty at once and reports a time-out, so no test waits 2 s.

#include "platform/Hid.h"

#include <deque>
#include <functional>
#include <map>

struct FakeHidInterface {
    HidInterface info;
    HidCapabilities caps;
    bool openable = true;
    bool present = true;          // false: the device has gone; reads and writes fail
    // Called with each output report written; answers by pushing to pending.
    std::function<void(const std::vector<uint8_t>& report, FakeHidInterface& self)> onWrite;
    // Called before every read, to queue what has come since.
    std::function<void(FakeHidInterface& self)> beforeRead;
    std::deque<std::vector<uint8_t>> pending;   // input reports waiting to be read
    int opens = 0;                // successful opens so far
};

class FakeHidBackend : public HidBackend {
public:
    FakeHidBackend() { setHidBackend(this); }
    ~FakeHidBackend() override { setHidBackend(nullptr); }

    std::deque<FakeHidInterface> interfaces;   // references stay valid as interfaces are added
    std::vector<int> readTimeouts;       // the time-out asked by every read, in order
    int writes = 0;

    FakeHidInterface& add(uint16_t vendor, uint16_t product, int inLength = 9, int outLength = 9);
    int openHandles() const { return static_cast<int>(open_.size()); }

    std::vector<HidInterface> enumerate() override;
    int open(const std::string& path) override;
    bool capabilities(int handle, HidCapabilities& caps) override;
    int write(int handle, const uint8_t* data, int length) override;
    int read(int handle, uint8_t* buf, int length, int timeoutMs) override;
    void close(int handle) override;
    int lastError() const override { return error_; }

private:
    FakeHidInterface* find(int handle);

    std::map<int, std::string> open_;
    int next_ = 0x100;
    int error_ = 0;
};
