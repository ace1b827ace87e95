#pragma once
// The USB link against the emulator's USB device behind the in-process fake HID
// backend: what the device heard, in order, is the assertion.

#include "FakeDisplay.h"
#include "LinkFixture.h"
#include "UsbDevice.h"
#include "link/UsbLink.h"
#include "platform/HidFake.h"

#include <QList>
#include <memory>

inline void resetUsbState()
{
    Reinicia_Enlace_Usb();
    Puerto_COM = 0;
    Auto = true;
    Reset_Activo = Secuencia_Inicio = Interroga_Activo = false;
    VID_Extra = PID_Extra = -1;
    Texto_E2P.clear();
    Error_E2P = false;
}

// Plugs a UsbDevice into a fake interface: every output report goes to the device,
// its answers wait to be read.
inline FakeHidInterface& plug(FakeHidBackend& hid, devemu::UsbDevice& device)
{
    FakeHidInterface& i = hid.add(device.vendorId, device.productId, device.inputLength, device.outputLength);
    devemu::UsbDevice* d = &device;
    i.onWrite = [d](const std::vector<uint8_t>& report, FakeHidInterface& self) {
        const QByteArray bytes(reinterpret_cast<const char*>(report.data()), static_cast<int>(report.size()));
        for (const QByteArray& a : d->handleOutputReport(bytes))
            self.pending.emplace_back(a.begin(), a.end());
    };
    i.beforeRead = [d](FakeHidInterface& self) {
        for (const QByteArray& a : d->due())
            self.pending.emplace_back(a.begin(), a.end());
    };
    return i;
}

struct UsbFixture {
    FakeHidBackend hid;
    devemu::UsbDevice device;
    std::unique_ptr<FakeDisplay> fake;

    // The link alone, with a recording display.
    void start()
    {
        resetProgramState();
        resetUsbState();
        fake = std::make_unique<FakeDisplay>();
        plug(hid, device);
    }
    ~UsbFixture()
    {
        Reinicia_Enlace_Usb();
        fake.reset();
    }

    // The output reports the device heard, as hex text ("00 03 00 00 00 00 00 00 00").
    QStringList heard() const
    {
        QStringList out;
        for (const QByteArray& r : device.reports())
            out << QString::fromLatin1(r.toHex(' ')).toUpper();
        return out;
    }
};

inline QString report(std::initializer_list<int> bytes, int length = 9)
{
    QByteArray r(length, '\0');
    int i = 1;
    for (int b : bytes)
        if (i < length)
            r[i++] = static_cast<char>(b);
    return QString::fromLatin1(r.toHex(' ')).toUpper();
}
