/*
 * Converts between Windows-1252 bytes and Qt text through one 32-entry table for bytes 0x80..0x9F;
 * every other byte equals its code point. A zero entry makes the byte decode to the code point of
 * the same value, and fitsCp1252 and encodeCp1252 accept those code points back. Text therefore
 * round-trips byte for byte.
 */
#include "platform/Cp1252.h"

#include <cstdint>

namespace {

// Bytes 0x80..0x9F of Windows-1252; 0 marks the five unassigned ones.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178,
};

} // namespace

QString decodeCp1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        // Zero means either outside 0x80..0x9F or an unassigned slot, and both keep the byte's own
        // value.
        const char16_t hi = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
        out += QChar(hi ? hi : static_cast<char16_t>(b));
    }
    return out;
}

bool fitsCp1252(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i))
            return true;
    return false;
}

QByteArray encodeCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char b = '?';
        // No early break, so if two slots matched, the later one would win.
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i))
                b = static_cast<char>(0x80 + i);
        out += b;
    }
    return out;
}
