/*
 * Reads numbers from text character by character, rounds to even with the current rounding mode,
 * and upper-cases ASCII; vbValInt16 chains vbVal and roundHalfEven.
 */
#include "platform/VbNumber.h"

#include <cmath>

double roundHalfEven(double v)
{
    const double r = std::nearbyint(v);   // default rounding mode is to nearest, ties to even
    return r;
}

double vbVal(const QString& text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    if (i + 1 < n && text[i] == u'&' && (text[i + 1] == u'H' || text[i + 1] == u'h')) {
        i += 2;
        quint64 value = 0;
        int digits = 0;
        for (; i < n; ++i) {
            const int d = QChar(text[i]).isDigit() && text[i].unicode() < 128
                              ? text[i].unicode() - '0'
                              : (text[i] >= u'A' && text[i] <= u'F') ? text[i].unicode() - 'A' + 10
                              : (text[i] >= u'a' && text[i] <= u'f') ? text[i].unicode() - 'a' + 10
                                                                      : -1;
            if (d < 0)
                break;
            // Only the first 12 hex digits enter the value, keeping it below 2^48; later digits
            // are still counted.
            if (digits < 12)
                value = value * 16 + d;
            ++digits;
        }
        if (digits == 0)
            return 0;
        // The digit count picks the reading: &HFFFF gives -1, &H8000 gives -32768, &HFFFFFFFF
        // gives -1 as a 32-bit pattern, while &H1FFFF (five digits) gives 131071.
        if (digits <= 4)
            return static_cast<int16_t>(static_cast<uint16_t>(value));
        if (digits <= 8)
            return static_cast<int32_t>(static_cast<uint32_t>(value));
        return static_cast<double>(value);
    }
    QString number;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        number += text[i++];
    bool point = false;
    // Only ASCII digits and one point are taken, with no exponent: " -12.5e3" reads -12.5, and
    // "1.2.3" reads 1.2.
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() >= '0' && c.unicode() <= '9')
            number += c;
        else if (c == u'.' && !point) {
            point = true;
            number += c;
        } else
            break;
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    // A number too long for a double is above every range, not 0.
    if (!ok && std::isinf(v))
        return v;
    return ok ? v : 0;
}

std::optional<int16_t> vbValInt16(const QString& text)
{
    const double r = roundHalfEven(vbVal(text));
    // The range is checked after rounding: -32768.5 rounds to -32768 and fits, while 32767.5
    // rounds to 32768 and gives nullopt.
    if (r < -32768 || r > 32767)
        return std::nullopt;
    return static_cast<int16_t>(r);
}

QString asciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}
