#pragma once
// Small text, number and file helpers shared by the setup boxes, the focuser
// keypad and the focuser answer decoder.

#include <QString>
#include <optional>

// The line break of the device's texts and of the message window.
inline const QString kCrLf = QStringLiteral("\r\n");

// Keeps the digits and the first "." or "," met; the argument is cleaned in place
// and also returned.
QString Solo_Numeros(QString& text);

// As Solo_Numeros, but a "-" met while nothing has stayed yet marks the number
// negative: the argument ends without the sign, the result carries it.
QString Solo_Numeros_Signo(QString& text);

// Turns "," into ".", puts "0" before a leading separator, drops trailing zeros and
// a trailing point and some leading zeros. Odd results included: "000.000" gives "00".
QString Normaliza_Decimal(QString text);

// Hexadecimal digits (1 to 8, either case) to decimal text, read as a 32-bit
// signed value; nullopt is the error an empty or non-hex text raises.
std::optional<QString> Hex_a_Decimal(const QString& text);

// "1", "10", ... "10000" for n 0..4; any other n gives "".
QString Potencia_Diez(int n);

// Sends "{tab}" or "+{tab}" (Shift+Tab) to the widget that has the focus, as a
// key press and release. Without wait the keys are queued and delivered on the next
// pass of the event loop, so keys sent just before a modal window opens reach
// that window. Any other key text is ignored.
void Envia_Teclas(const QString& keys, bool wait);

// True for an existing regular file whose name does not start with ".". A folder
// that cannot be read gives false rather than an error.
bool Existe_Fichero(const QString& path);
