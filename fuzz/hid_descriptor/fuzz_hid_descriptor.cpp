// HID report descriptors as the link reads them from a device: at most 4096 bytes.
// Input: the descriptor's bytes.

#include "FuzzSupport.h"

#include "platform/Hid.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // A buffer of exactly the descriptor's length, so a read past it shows.
    const std::vector<uint8_t> descriptor(data, data + size);
    HidCapabilities caps;
    if (!parseReportDescriptor(descriptor.data(), descriptor.size(), caps))
        return 0;   // the link keeps nothing of a refused descriptor
    // Lengths the link allocates and sends for every report: at most what the kernel takes
    // (16384 bytes with the report id).
    for (int n : {caps.inputLength, caps.outputLength, caps.featureLength})
        FUZZ_CHECK(n >= 0 && n <= 16384);
    FUZZ_CHECK(caps.usage >= 0 && caps.usage <= 0xFFFF && caps.usagePage >= 0 && caps.usagePage <= 0xFFFF);
    FUZZ_CHECK(caps.linkCollectionNodes >= 0);
    return 0;
}
