// Small helpers the emulator's parts share: frame checksum, hexadecimal digits, the
// focuser's answer lengths. Private to tools/devemu.
#pragma once

#include <QByteArray>

namespace devemu::detail {

constexpr unsigned char kHeader = 0xA5;
constexpr int kMuxCode = 7;
constexpr qint64 kInterByteTimeoutMs = 50;  // a partial frame older than this is forgotten
constexpr qint64 kByteTimeUs = 1040;        // one byte at 9600 baud, 8N1: 10 bits

inline int checksum(int b0, int b1, int b2) { return (b0 + b1 + b2) & 0xFF; }

inline bool isHexText(const QByteArray& t) {
    if (t.isEmpty()) return false;
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

inline QByteArray hexDigits(int value, int width) {
    if (value < 0) value = 0;
    const int maxValue = width >= 4 ? 0xFFFF : 0xFF;
    if (value > maxValue) value = maxValue;
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

// Letters of the focuser queries the device answers, by the length of the answer.
inline const QByteArray kFourDigitLetters = "PNTpR";
inline const QByteArray kTwoDigitLetters = "OHhIBVvCWtbijrSsUuk";

}  // namespace devemu::detail
