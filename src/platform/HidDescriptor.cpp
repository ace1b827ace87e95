// Report lengths from a HID report descriptor, counted as the system the device
// was designed for counts them: the longest report of each kind, plus its id byte.

#include "platform/Hid.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Global item state, copied whole by Push and restored by Pop.
struct Globals {
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

enum Kind { kInput, kOutput, kFeature };

// The longest report the kernel's HID core takes: 16384 bytes with the report id.
constexpr uint64_t kMaxReportBits = (16384 - 1) * 8;

} // namespace

bool parseReportDescriptor(const uint8_t* data, size_t size, HidCapabilities& caps)
{
    // Cleared first. A false return can still leave what was counted before the failure.
    caps = HidCapabilities{};
    if (!data || size == 0)
        return false;
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, uint64_t> bits[3];   // per kind: report id -> bits
    bool haveTopUsage = false;
    uint32_t firstUsage = 0;
    bool localUsage = false;
    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i++];
        // A long item is the prefix, a data-size byte, a tag byte and that many data bytes,
        // skipped whole. For example, size 3 moves i on by 5.
        if (prefix == 0xFE) {   // long item: size, tag, data
            if (i + 2 > size)
                return false;
            const size_t n = data[i];
            i += 2 + n;
            if (i > size)
                return false;
            continue;
        }
        static const size_t sizes[4] = {0, 1, 2, 4};
        // The size code 3 means 4 data bytes, not 3.
        const size_t n = sizes[prefix & 3];
        if (i + n > size)
            return false;
        uint32_t value = 0;
        for (size_t k = 0; k < n; ++k)
            value |= static_cast<uint32_t>(data[i + k]) << (8 * k);
        i += n;
        const int type = (prefix >> 2) & 3;
        // Bits 0–1 of the prefix give the size code, 2–3 the type and 4–7 the tag. For example,
        // 0x75 is a 1-byte global item with tag 7 (Report Size).
        const int tag = prefix >> 4;
        if (type == 1) {   // global
            switch (tag) {
            case 0: g.usagePage = value; break;
            case 7: g.reportSize = value; break;
            case 8:
                // A zero or over-255 id is rejected. Any id at all marks the reports as numbered.
                if (value == 0 || value > 255)
                    return false;
                g.reportId = value;
                caps.numberedReports = true;
                break;
            case 9: g.reportCount = value; break;
            case 10: stack.push_back(g); break;
            case 11:
                if (stack.empty())
                    return false;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == 2) {   // local
            if (tag == 0 && !localUsage) {
                firstUsage = value;
                localUsage = true;
            }
        } else if (type == 0) {   // main
            if (tag == 10) {
                ++caps.linkCollectionNodes;
                // The top-level usage and page come from the first Collection item only.
                if (!haveTopUsage) {
                    caps.usage = static_cast<int>(firstUsage & 0xFFFF);
                    caps.usagePage = static_cast<int>(g.usagePage & 0xFFFF);
                    haveTopUsage = true;
                }
            } else if (tag == 8 || tag == 9 || tag == 11) {
                const Kind kind = tag == 8 ? kInput : tag == 9 ? kOutput : kFeature;
                // The bits a main item adds are size times count. For example, size 8 and count 64
                // give 512 bits.
                const uint64_t itemBits = static_cast<uint64_t>(g.reportSize) * g.reportCount;
                if (itemBits > 8u * 65535u)
                    return false;
                // Linux refuses a device whose report is longer ("report is too long").
                if ((bits[kind][g.reportId] += itemBits) > kMaxReportBits)
                    return false;
                // Constant items (padding) add to the length but not to the button or value
                // counts.
                const bool constant = (value & 1) != 0;
                if (!constant) {
                    // Usage page 9 counts as buttons; any other page counts as values.
                    const bool button = g.usagePage == 9;
                    int* buttonCaps[3] = {&caps.inputButtonCaps, &caps.outputButtonCaps, &caps.featureButtonCaps};
                    int* valueCaps[3] = {&caps.inputValueCaps, &caps.outputValueCaps, &caps.featureValueCaps};
                    int* indices[3] = {&caps.inputDataIndices, &caps.outputDataIndices, &caps.featureDataIndices};
                    ++*(button ? buttonCaps[kind] : valueCaps[kind]);
                    *indices[kind] += static_cast<int>(std::min<uint32_t>(g.reportCount, 65535));
                }
            }
            localUsage = false;
        }
    }
    int* lengths[3] = {&caps.inputLength, &caps.outputLength, &caps.featureLength};
    for (int k = 0; k < 3; ++k) {
        uint64_t longest = 0;
        for (const auto& [id, b] : bits[k])
            longest = std::max(longest, b);
        if (!bits[k].empty())
            *lengths[k] = static_cast<int>((longest + 7) / 8 + 1);
    }
    // A descriptor with no collection and only feature reports still returns false.
    return caps.linkCollectionNodes > 0 || !bits[0].empty() || !bits[1].empty();
}
