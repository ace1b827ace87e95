#include "link/UsbLink.h"

#include "shared/Display.h"
#include "shared/State.h"

#include <QString>

namespace {
// After each exchange a long trace list loses lines 1 to 100; the first line stays.
void trimTrace()
{
    StatusDisplay& d = display();
    d.traceScrollToEnd();
    if (d.traceCount() > 300)
        for (int i = 0; i < 100; ++i)
            d.traceRemove(1);
}
}

bool FindTheHid()
{
    HidDeviceFound = false;
    display().traceAdd(QStringLiteral(" Device not found."));
    Estado_Wheel.Bits_MensajeFondo |= 1 << 5;
    display().ActualizaPantalla();
    return false;
}

void ReadAndWriteToDevice2(int b0, int b1, int b2, int b3, int b4, int b5)
{
    if (Saliendo)
        return;
    const int bytes[6] = {b0, b1, b2, b3, b4, b5};
    for (int b : bytes) {
        if (b < 0 || b > 255) {
            display().traceAdd(QStringLiteral(">>ERR.USB>> byte out of range: ") + QString::number(b));
            return;
        }
    }
    for (int i = 0; i < 6; ++i)
        ReportBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bytes[i]);
    if (!HidDeviceFound)
        HidDeviceFound = FindTheHid();
    trimTrace();
}
