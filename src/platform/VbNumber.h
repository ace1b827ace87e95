#pragma once
// Number reading and rounding as the original program's runtime did them.

#include <QString>
#include <cstdint>
#include <optional>

// Rounds half to even (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double v);

// Lenient number reader: a leading decimal number, or a hexadecimal number after "&H".
// Reading stops at the first character that does not fit; no number gives 0, and a
// number beyond a double's range gives an infinity of its sign.
// A hexadecimal form of up to four digits stands for its 16-bit pattern (&HFFFF = -1).
double vbVal(const QString& text);

// vbVal rounded half to even into a 16-bit signed integer; nullopt when it does not fit.
std::optional<int16_t> vbValInt16(const QString& text);

// Upper-cases ASCII letters only; other characters stay as they are.
QString asciiUpper(const QString& text);
