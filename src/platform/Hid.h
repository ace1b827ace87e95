#pragma once
// The HID interfaces of the system, as the USB link needs them: a stable list
// with the ids read without opening anything, the report lengths, open, write
// one output report, read one input report within a time-out, close, and the
// text of an error code. Reports always start with their report id (0 when the
// device numbers none), as on the system the device was designed for.

#include <cstdint>
#include <string>
#include <vector>

struct HidInterface {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;
    bool attributesOk = false;   // the ids above could be read
    int attributesError = 0;     // why they could not (an errno code), 0 when unknown
};

// What the report descriptor tells; lengths in bytes, the report id byte included.
struct HidCapabilities {
    int usage = 0;
    int usagePage = 0;
    int inputLength = 0;
    int outputLength = 0;
    int featureLength = 0;
    int linkCollectionNodes = 0;
    int inputButtonCaps = 0, inputValueCaps = 0, inputDataIndices = 0;
    int outputButtonCaps = 0, outputValueCaps = 0, outputDataIndices = 0;
    int featureButtonCaps = 0, featureValueCaps = 0, featureDataIndices = 0;
    bool numberedReports = false;   // the device puts a report id of its own first
};

// Reads a report descriptor; false when it is empty or malformed.
bool parseReportDescriptor(const uint8_t* data, size_t size, HidCapabilities& caps);

class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidInterface> enumerate() = 0;
    // A handle above 0, or 0 when the interface cannot be opened.
    virtual int open(const std::string& path) = 0;
    virtual bool capabilities(int handle, HidCapabilities& caps) = 0;
    // Bytes written, or -1.
    virtual int write(int handle, const uint8_t* data, int length) = 0;
    // One input report into buf: its length, 0 when none came within timeoutMs, -1 on failure.
    virtual int read(int handle, uint8_t* buf, int length, int timeoutMs) = 0;
    virtual void close(int handle) = 0;
    // The error code of the last call (0 when it succeeded).
    virtual int lastError() const = 0;
};

// The system's text for an error code.
std::string hidErrorText(int code);

// The backend in use: the system's (hidraw, and the socket device named by
// DUNAVELT_HID_SOCKET) unless a test has put another in its place.
HidBackend& hidBackend();
void setHidBackend(HidBackend* backend);   // nullptr restores the system's
