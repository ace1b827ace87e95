// USB discovery, the output report and the exchange. The system calls of the
// device the program was designed for are traced under their usual names, so a
// trace reads the same whichever system made it.

#include "link/UsbLink.h"

#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include "platform/Timer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <algorithm>

#include <cerrno>

namespace {

// Set by the UsbExchange constructor and cleared by its destructor. An exchange reached again
// through processEvents in the pause is refused instead of overwriting ReportBytes.
bool g_exchangeRunning = false;

QString hex(unsigned v) { return QString::number(v, 16).toUpper(); }

// A handle of 0 means the open failed, throughout this file.
QString handleText(int h) { return QStringLiteral("  Returned handle: ") + hex(static_cast<unsigned>(h)) + u'h'; }

void trace(const QString& line) { display().traceAdd(line); }

// The HID interface class, as the system names it.
const uint32_t kGuidData1 = 0x4D1E55B2;
// These parts are only written to the trace; no lookup uses them.
const uint16_t kGuidData2 = 0xF16F, kGuidData3 = 0x11CF;
const uint8_t kGuidData4[8] = {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30};

// Four vendor and product pairs are accepted; one of them comes from VID_Extra and PID_Extra, cut
// to 16 bits.
bool accepted(uint16_t vendor, uint16_t product)
{
    struct Pair { uint16_t v, p; };
    const Pair rows[] = {
        {0xA01A, 0x0101},
        {static_cast<uint16_t>(VID_Extra), static_cast<uint16_t>(PID_Extra)},
        {0x04D8, 0x0050},
        {0x1278, 0x0920},
    };
    for (const Pair& r : rows)
        if (r.v == vendor && r.p == product)
            return true;
    return false;
}

// A zero handle is left alone. Zeroing the handle after closing makes a second call a no-op.
void closeHandle(int& handle, const char* name)
{
    if (handle == 0)
        return;
    hidBackend().close(handle);
    handle = 0;
    LogApiResult(QString::fromLatin1(name));
}

// A forgotten device keeps its handles; a new discovery must not leave them behind.
void closeOldHandles()
{
    closeHandle(HidWriteHandle, "CloseHandle (HIDHandle)");
    closeHandle(HidReadHandle, "CloseHandle (ReadHandle)");
}

// The capabilities are read through the write handle. On failure HidCaps is all zeros, so its
// output length of 0 later stops WriteOutputReport from sending.
void ReadHidCapabilities()
{
    HidBackend& b = hidBackend();
    HidCapabilities caps;
    const bool ok = b.capabilities(HidWriteHandle, caps);
    LogApiResult(QStringLiteral("HidD_GetPreparsedData"));
    HidCaps = ok ? caps : HidCapabilities{};
    LogApiResult(QStringLiteral("HidP_GetCaps"));
    const HidCapabilities& c = HidCaps;
    trace(QStringLiteral("  Usage: ") + hex(static_cast<unsigned>(c.usage)));
    trace(QStringLiteral("  Usage Page: ") + hex(static_cast<unsigned>(c.usagePage)));
    const struct { const char* name; int value; } lines[] = {
        {"  Input Report Byte Length: ", c.inputLength},
        {"  Output Report Byte Length: ", c.outputLength},
        {"  Feature Report Byte Length: ", c.featureLength},
        {"  Number of Link Collection Nodes: ", c.linkCollectionNodes},
        {"  Number of Input Button Caps: ", c.inputButtonCaps},
        {"  Number of Input Value Caps: ", c.inputValueCaps},
        {"  Number of Input Data Indices: ", c.inputDataIndices},
        {"  Number of Output Button Caps: ", c.outputButtonCaps},
        {"  Number of Output Value Caps: ", c.outputValueCaps},
        {"  Number of Output Data Indices: ", c.outputDataIndices},
        {"  Number of Feature Button Caps: ", c.featureButtonCaps},
        {"  Number of Feature Value Caps: ", c.featureValueCaps},
        {"  Number of Feature Data Indices: ", c.featureDataIndices},
    };
    for (const auto& l : lines)
        trace(QString::fromLatin1(l.name) + QString::number(l.value));
    LogApiResult(QStringLiteral("HidD_FreePreparsedData"));
}

void PrepareOverlappedRead()
{
    // Only sets HidReadEvent; the trace entry keeps the usual call sequence.
    HidReadEvent = true;
    LogApiResult(QStringLiteral("CreateEvent"));
}

// Input reports that came unasked, or after their read gave up, would be taken for the
// answer to the next command: every one waiting is read first. A device that never stops
// sending must not hold the window, so the drain is bounded by time; the trace shows the
// first few and how many there were.
constexpr int kDrainLimitMs = 100;
constexpr int kDroppedReportsShown = 8;

// Reads until a read returns nothing or an error, or until 100 ms have passed. Reports after the
// eighth are counted but not traced: 12 reports give 8 lines and a total of 12. The buffer has at
// least one byte even when the input length is 0.
void drainInput()
{
    if (HidReadHandle == 0)
        return;
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(HidCaps.inputLength, 1)));
    QElapsedTimer spent;
    spent.start();
    int dropped = 0;
    do {
        const int n = hidBackend().read(HidReadHandle, buf.data(), static_cast<int>(buf.size()), 0);
        if (n <= 0)
            break;
        if (++dropped > kDroppedReportsShown)
            continue;
        QString text;
        for (int k = 0; k < n; ++k)
            text += QStringLiteral("%1 ").arg(buf[static_cast<size_t>(k)], 2, 16, QLatin1Char('0')).toUpper();
        trace(QStringLiteral(">>ERR.USB>> late report dropped: ") + text);
    } while (spent.elapsed() < kDrainLimitMs);
    if (dropped > kDroppedReportsShown)
        trace(QStringLiteral(">>ERR.USB>> late reports dropped in all: ") + QString::number(dropped));
}

// The report id and the six command bytes: a shorter output report would cut a command
// into another one (a LED ask into a status, AutoMax ask into "off", a row write without
// its data).
constexpr int kCommandReportLength = 7;

// Both the device check and the write use this text, so a short report reads the same in the
// trace.
QString shortReportText(int length)
{
    return QStringLiteral(">>ERR.USB>> output report of %1 bytes cannot carry a command (%2 needed)")
        .arg(length)
        .arg(kCommandReportLength);
}

// A device whose output reports cannot hold a command is not used.
bool reportsCarryCommands(int handle)
{
    HidCapabilities caps;
    // When the capabilities cannot be read, the length counts as 0 and the device is rejected.
    const int length = hidBackend().capabilities(handle, caps) ? caps.outputLength : 0;
    if (length >= kCommandReportLength)
        return true;
    trace(shortReportText(length));
    return false;
}

// The result of the attributes' read; a device that could not be asked says why.
void logAttributesResult(const HidInterface& i)
{
    // A failed read without an error code is reported with EIO, so the result line still names a
    // cause.
    if (i.attributesOk) {
        LogApiResult(QStringLiteral("HidD_GetAttributes"));
        return;
    }
    StatusDisplay& d = display();
    d.traceAdd(QString());
    d.traceAdd(QStringLiteral("HidD_GetAttributes"));
    d.traceAdd(QStringLiteral("  Result = ") + ApiErrorText(i.attributesError ? i.attributesError : EIO));
    d.traceScrollToEnd();
}

} // namespace

// refused_ is copied from the flag before the flag is set. Only the instance that set it clears
// it, so a refused nested exchange leaves the outer one's claim in place.
UsbExchange::UsbExchange() : refused_(g_exchangeRunning)
{
    if (refused_)
        trace(QStringLiteral(">>ERR.USB>> exchange refused: another one is running"));
    else
        g_exchangeRunning = true;
}

UsbExchange::~UsbExchange()
{
    if (!refused_)
        g_exchangeRunning = false;
}

QString ApiErrorText(int code)
{
    // Error texts shorter than three characters come out empty.
    const QString text = QString::fromLocal8Bit(hidErrorText(code).c_str());
    return text.size() < 3 ? QString() : text;
}

void LogApiResult(const QString& name)
{
    StatusDisplay& d = display();
    d.traceAdd(QString());
    d.traceAdd(name);
    d.traceAdd(QStringLiteral("  Result = ") + ApiErrorText(hidBackend().lastError()));
    d.traceScrollToEnd();
}

// Over 300 lines, 100 are removed at index 1, keeping the first line: 301 lines become 201.
void Recorta_Traza()
{
    StatusDisplay& d = display();
    d.traceScrollToEnd();
    if (d.traceCount() > 300)
        for (int i = 0; i < 100; ++i)
            d.traceRemove(1);
}

void Cabecera_Informe()
{
    if (!HidTestReport_Activo)
        return;
    trace(QString());
    trace(QStringLiteral("***** HID Test Report *****"));
    trace(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

// Clears HidDeviceFound and closes any old handles first, so a failed search never leaves a
// previous device in use.
bool FindTheHid()
{
    HidBackend& b = hidBackend();
    HidDeviceFound = false;
    closeOldHandles();

    LogApiResult(QStringLiteral("GetHidGuid"));
    QString guid = QStringLiteral("  GUID for system HIDs: ") + hex(kGuidData1) + u'-' + hex(kGuidData2) + u'-' +
                   hex(kGuidData3) + u'-';
    for (uint8_t v : kGuidData4)
        guid += QStringLiteral("%1 ").arg(v, 2, 16, QLatin1Char('0')).toUpper();
    trace(guid);

    const std::vector<HidInterface> list = b.enumerate();
    LogApiResult(QStringLiteral("SetupDiClassDevs"));

    bool found = false;
    // The loop runs once past the last interface so the final enumeration call is traced before
    // the break, as the system's own loop would show.
    for (size_t k = 0; k <= list.size() && !found; ++k) {
        LogApiResult(QStringLiteral("SetupDiEnumDeviceInterfaces"));
        if (k == list.size())
            break;
        const HidInterface& i = list[k];
        trace(QStringLiteral("  DeviceInfoSet for device #") + QString::number(k) + QStringLiteral(": "));
        trace(QStringLiteral("  cbSize = 28"));
        trace(QStringLiteral("  InterfaceClassGuid.Data1 = ") + hex(kGuidData1));
        trace(QStringLiteral("  InterfaceClassGuid.Data2 = ") + hex(kGuidData2));
        trace(QStringLiteral("  InterfaceClassGuid.Data3 = ") + hex(kGuidData3));
        trace(QStringLiteral("  Flags = 1"));
        LogApiResult(QStringLiteral("SetupDiGetDeviceInterfaceDetail"));
        trace(QStringLiteral("  (OK to say too small)"));
        trace(QStringLiteral("  Required buffer size for the data: ") + QString::number(i.path.size() + 5));
        LogApiResult(QStringLiteral(" Result of second call: "));
        trace(QStringLiteral("  MyDeviceInterfaceDetailData.cbSize: 5"));
        const QString path = QString::fromLocal8Bit(i.path.c_str());
        trace(QStringLiteral("  Device pathname: "));
        trace(QStringLiteral("    ") + path);

        // The ids come from the list: only the device itself is opened.
        HidAttributes.Size = 12;
        // On a failed read the previous attributes stay in HidAttributes and are traced as they
        // are. The device is then skipped by the check below.
        if (i.attributesOk) {
            HidAttributes.VendorID = i.vendorId;
            HidAttributes.ProductID = i.productId;
            HidAttributes.VersionNumber = i.version;
        }
        logAttributesResult(i);
        trace(i.attributesOk ? QStringLiteral("  HIDD_ATTRIBUTES structure filled without error.")
                             : QStringLiteral("  Error in filling HIDD_ATTRIBUTES structure."));
        trace(QStringLiteral("  Structure size: ") + QString::number(HidAttributes.Size));
        trace(QStringLiteral("  Vendor ID: ") + hex(HidAttributes.VendorID));
        trace(QStringLiteral("  Product ID: ") + hex(HidAttributes.ProductID));
        trace(QStringLiteral("  Version Number: ") + hex(HidAttributes.VersionNumber));
        if (!i.attributesOk || !accepted(i.vendorId, i.productId))
            continue;

        // Only an accepted device whose output report can carry a command keeps its write handle.
        // Otherwise the search goes on with the next interface.
        HidWriteHandle = b.open(i.path);
        LogApiResult(QStringLiteral("CreateFile"));
        trace(handleText(HidWriteHandle));
        if (HidWriteHandle == 0)
            continue;
        if (!reportsCarryCommands(HidWriteHandle)) {
            closeHandle(HidWriteHandle, "CloseHandle");
            continue;
        }
        trace(QStringLiteral("  My device detected"));
        HidDevicePath = path;
        found = true;
    }
    LogApiResult(QStringLiteral("DestroyDeviceInfoList"));

    // The read handle is opened on the same path after the capabilities are read. Bit 5 of
    // Bits_MensajeFondo is cleared on success and set on every failure path.
    if (found) {
        ReadHidCapabilities();
        HidReadHandle = b.open(HidDevicePath.toLocal8Bit().toStdString());
        LogApiResult(QStringLiteral("CreateFile, ReadHandle"));
        trace(handleText(HidReadHandle));
        // Without a read handle no answer can come: the device counts as not found.
        if (HidReadHandle == 0)
            closeHandle(HidWriteHandle, "CloseHandle (HIDHandle)");
        else {
            PrepareOverlappedRead();
            Estado_Wheel.Bits_MensajeFondo &= ~(1 << 5);
            return true;
        }
    }
    trace(QStringLiteral(" Device not found."));
    Estado_Wheel.Bits_MensajeFondo |= 1 << 5;
    display().ActualizaPantalla();
    return false;
}

// Byte 0 is the report id and stays 0; the command bytes fill positions 1 onward. With a length of
// 9, bytes 1 to 6 carry the command and bytes 7 and 8 stay 0.
void WriteOutputReport()
{
    const int length = HidCaps.outputLength;
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(length, 1)), 0);
    for (int i = 1; i < length && i <= static_cast<int>(ReportBytes.size()); ++i)
        buf[static_cast<size_t>(i)] = ReportBytes[static_cast<size_t>(i - 1)];
    // The drain runs even when the report is too short to send, so late reports are dropped either
    // way.
    drainInput();
    if (length < kCommandReportLength) {
        // Never cut short; the read that follows ends by its time-out, as after a failed write.
        trace(shortReportText(length));
        return;
    }
    const int written = hidBackend().write(HidWriteHandle, buf.data(), length);
    if (HidTestReport_Activo) {
        LogApiResult(QStringLiteral("WriteFile"));
        trace(QStringLiteral(" OutputReportByteLength = ") + QString::number(length));
        trace(QStringLiteral(" NumberOfBytesWritten = ") + QString::number(std::max(written, 0)));
        trace(QStringLiteral(" Report ID: ") + QString::number(buf[0]));
    }
    QString data = QStringLiteral(" Report DataW: ");
    for (int i = 1; i < length; ++i)
        data += QStringLiteral("%1 ").arg(buf[static_cast<size_t>(i)], 2, 16, QLatin1Char('0')).toUpper();
    trace(data);
}

// Byte ranges are checked before the exchange is claimed, so a bad byte leaves ReportBytes
// unchanged.
void ReadAndWriteToDevice2(int b0, int b1, int b2, int b3, int b4, int b5)
{
    if (Saliendo)
        return;
    Cabecera_Informe();
    const int bytes[6] = {b0, b1, b2, b3, b4, b5};
    for (int b : bytes) {
        if (b < 0 || b > 255) {
            trace(QStringLiteral(">>ERR.USB>> command byte out of range: ") + QString::number(b));
            return;
        }
    }
    UsbExchange exchange;
    if (exchange.refused())
        return;
    for (int i = 0; i < 6; ++i)
        ReportBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bytes[i]);
    if (!HidDeviceFound)
        HidDeviceFound = FindTheHid();
    if (HidDeviceFound) {
        WriteOutputReport();
        // Timers run in the pause; a key pressed now waits for the end of the exchange.
        Pausa_Pendiente = true;
        VbTimer& t = tmrPausa();
        t.setInterval(10);
        t.setEnabled(true);
        // The wait ends when Pausa_Pendiente is cleared or Saliendo is set. User input is held
        // back while other events and timers run.
        while (Pausa_Pendiente && !Saliendo)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        t.setEnabled(false);
        // A close in the pause has let the device go and ended the exchange itself.
        if (!Saliendo)
            ReadInputReport();
    }
    // Trims the trace after each call, whether or not the device was found.
    Recorta_Traza();
}

void CloseHidDevice()
{
    // Setting Saliendo first stops the waits in this file that check it, including an exchange
    // paused in its event loop.
    Saliendo = true;
    closeOldHandles();
    if (frmComunicaciones::loaded())
        frmComunicaciones::instance().Desconectar_Device();
}

// Closes both handles without tracing and clears all link state, including HidTestReport_Activo.
// The next exchange therefore starts with a new search.
void Reinicia_Enlace_Usb()
{
    if (HidWriteHandle)
        hidBackend().close(HidWriteHandle);
    if (HidReadHandle)
        hidBackend().close(HidReadHandle);
    HidWriteHandle = HidReadHandle = 0;
    HidDeviceFound = false;
    HidDevicePath.clear();
    HidAttributes = HidAttributesRecord{};
    HidCaps = HidCapabilities{};
    HidTestReport_Activo = false;
    ReportBytes.fill(0);
}

// Out-of-range bytes are clamped rather than refused. No UsbExchange is claimed here, and answerMs
// is passed on to ReadInputReport.
void Envia_Informe_Al_Cerrar(int b0, int b1, int b2, int b3, int b4, int b5, int answerMs)
{
    const int bytes[6] = {b0, b1, b2, b3, b4, b5};
    for (int i = 0; i < 6; ++i)
        ReportBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(bytes[i], 0, 255));
    if (!HidDeviceFound)
        HidDeviceFound = FindTheHid();
    if (!HidDeviceFound)
        return;
    WriteOutputReport();
    ReadInputReport(answerMs);
}
