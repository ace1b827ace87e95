#pragma once
// The USB link: discovery of the device among the HID interfaces, one report
// exchange per command (write the output report, pause 10 ms, read the input
// report within 2 s and decode it against the command), the trace lines of each
// step, and the close.

#include "platform/Hid.h"

#include <QString>
#include <array>
#include <cstdint>

// The command bytes of the current exchange (bytes 6 and 7 stay 0). The answer is
// decoded against them.
inline std::array<uint8_t, 8> ReportBytes{};

// --- link state ---
struct HidAttributesRecord {
    int Size = 12;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
};
inline QString HidDevicePath;
inline int HidWriteHandle = 0;        // 0: closed
inline int HidReadHandle = 0;
inline bool HidReadEvent = false;     // created at the first discovery, kept for the run
inline HidAttributesRecord HidAttributes;
inline HidCapabilities HidCaps;
inline bool HidTestReport_Activo = false;   // verbose trace of every exchange

// Looks for the device; true when it was found and opened.
bool FindTheHid();

// One exchange: the command bytes b0..b5 (each 0..255), the answer decoded into the
// wheel state. Nothing is sent while closing, when no device is found, when a byte
// is out of range or while another exchange is running.
void ReadAndWriteToDevice2(int b0, int b1, int b2, int b3, int b4, int b5);

// The parts of an exchange, for the test panel's send.
void WriteOutputReport();
// Reads within the exchange's 2 s, or within timeoutMs. A read that a signal's close
// cuts short leaves the device open: the close still has reports to send.
void ReadInputReport(int timeoutMs = -1);
// After each exchange a long trace list loses lines 1 to 100; the first line stays.
void Recorta_Traza();
// The verbose banner of an exchange.
void Cabecera_Informe();

// Marks an exchange as running for its lifetime; refused() when one already was
// (an answer read inside another exchange would be decoded against the wrong command).
class UsbExchange {
public:
    UsbExchange();
    ~UsbExchange();
    UsbExchange(const UsbExchange&) = delete;
    UsbExchange& operator=(const UsbExchange&) = delete;
    bool refused() const { return refused_; }

private:
    bool refused_;
};

// The last reports of a sequence the close cuts short: written now, outside any
// exchange that may be running below on the stack and without processing events;
// the answer is read within answerMs. Not refused while closing.
void Envia_Informe_Al_Cerrar(int b0, int b1, int b2, int b3, int b4, int b5, int answerMs);

// Closes both handles (the program is closing): sets Saliendo, closes the serial port too.
void CloseHidDevice();

// Three trace lines for the call just made: empty, name, "  Result = " + the error text.
void LogApiResult(const QString& name);
QString ApiErrorText(int code);

// Decodes one input report (report id first, length bytes) against ReportBytes.
void Decodifica_Respuesta_Usb(const uint8_t* report, int length);

// Closes what is open and forgets the device and its attributes, without a trace
// (a fresh start of the link).
void Reinicia_Enlace_Usb();
