#pragma once
// The USB link as far as the wheel keys need it: one report exchange. Until the
// HID transport is in, the discovery finds no device and every exchange takes the
// "device not found" path.

#include <array>
#include <cstdint>

// The six command bytes of the last exchange (bytes 6 and 7 stay 0).
inline std::array<uint8_t, 8> ReportBytes{};

// Looks for the device; true when it was found and opened.
bool FindTheHid();

// One exchange: the command bytes b0..b5 (each 0..255), the answer decoded into the
// wheel state. Nothing is sent while closing or when no device is found.
void ReadAndWriteToDevice2(int b0, int b1, int b2, int b3, int b4, int b5);
