// Reading the device's answer and decoding it against the command of the same
// exchange: positions, status, alarms, options, versions, the E2Prom dump and
// its echo flag, fine adjust.

#include "link/UsbLink.h"

#include "shared/Display.h"
#include "shared/State.h"

#include "platform/CutShort.h"

#include <algorithm>
#include <vector>

namespace {

// The read limit used when ReadInputReport gets a negative timeoutMs, which is its default.
constexpr int kReadTimeoutMs = 2000;
// Bytes 1 and 2 of a position answer and 2 to 5 of an echo are read unconditionally.
constexpr int kFixedBytes = 6;

void traceReport(const QString& line) { display().traceAdd(line); }

// Each byte from r[from] to r[to - 1] becomes two upper-case hex digits and a space, so 10 and 255
// give "0A FF ".
QString hexBytes(const uint8_t* r, int from, int to)
{
    QString text;
    for (int k = from; k < to; ++k)
        text += QStringLiteral("%1 ").arg(r[k], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

// Both handles end at 0 whether or not they were open, and each close is traced either way.
void closeBoth()
{
    HidBackend& b = hidBackend();
    if (HidWriteHandle)
        b.close(HidWriteHandle);
    HidWriteHandle = 0;
    LogApiResult(QStringLiteral("CloseHandle (HIDHandle)"));
    if (HidReadHandle)
        b.close(HidReadHandle);
    HidReadHandle = 0;
    LogApiResult(QStringLiteral("CloseHandle (ReadHandle)"));
}

bool isDigitState(int v) { return v == 0 || v == 1; }

} // namespace

// Routes the read by its result. Data is shown in hex and decoded. A zero result under a cut-short
// request only traces. A plain timeout closes both handles and marks the device lost. Any other
// failure marks it lost but leaves the handles open. The command counter rises in all four cases.
void ReadInputReport(int timeoutMs)
{
    StatusDisplay& d = display();
    const int length = std::max(HidCaps.inputLength, 0);
    // The buffer holds at least one byte so data() is valid; with no input length, no read is made
    // and n is -1.
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(length, 1)), 0);
    d.traceScrollToEnd();
    if (HidTestReport_Activo) {
        LogApiResult(QStringLiteral("ReadFile"));
        traceReport(QStringLiteral("waiting for ReadFile"));
    }
    d.traceScrollToEnd();
    const int n = length > 0 ? hidBackend().read(HidReadHandle, buf.data(), length,
                                                      timeoutMs < 0 ? kReadTimeoutMs : timeoutMs)
                             : -1;
    const bool cutShort = n == 0 && cutshort::requested();
    if (HidTestReport_Activo)
        LogApiResult(QStringLiteral("WaitForSingleObject"));

    if (n > 0) {
        if (HidTestReport_Activo) {
            traceReport(QStringLiteral("ReadFile completed successfully."));
            traceReport(QStringLiteral(" Report ID: ") + QString::number(buf[0]));
        }
        const QString text = hexBytes(buf.data(), 1, n);
        d.setBytesReceived(text);
        traceReport(QStringLiteral(" Report DataR: ") + text);
    } else if (cutShort) {
        traceReport(QStringLiteral(">>ERR.USB>> read cut short: the program is closing"));
        d.setBytesReceived(QString());
    } else if (n == 0) {
        traceReport(QStringLiteral("Readfile timeout"));
        traceReport(QStringLiteral("************ReadFile timeout*************"));
        traceReport(QStringLiteral("CancelIO"));
        LogApiResult(QStringLiteral("CancelIo"));
        // After a timeout the device must be found again before the next exchange.
        closeBoth();
        HidDeviceFound = false;
        d.setBytesReceived(QString());
    } else {
        traceReport(QStringLiteral("Readfile undefined error"));
        HidDeviceFound = false;
        d.setBytesReceived(QString());
    }
    ++Estado_Wheel.Contador_Comandos;
    if (n > 0)
        Decodifica_Respuesta_Usb(buf.data(), n);
    d.ActualizaPantalla();
    // Outside verbose mode a blank spacer line follows each exchange, except when command byte 0
    // is 58.
    if (HidTestReport_Activo)
        LogApiResult(QStringLiteral("ResetEvent"));
    else if (ReportBytes[0] != 58)
        traceReport(QStringLiteral(" "));
}

// The meaning of the answer comes from the command bytes alone. The cases are tested in order, the
// first match returns, and a command that matches none changes nothing. Only the position and echo
// cases rely on the six-byte check.
void Decodifica_Respuesta_Usb(const uint8_t* r, int length)
{
    EstadoWheel& w = Estado_Wheel;
    StatusDisplay& d = display();
    const std::array<uint8_t, 8>& c = ReportBytes;
    auto holds = [length](int k) { return k < length; };
    // Command 0,0 counts as a position command, so it is decoded here and never by the c[0] == 0
    // cases below.
    const bool position = c[0] <= 7 && c[1] <= 1;
    const bool echo = c[0] == 0 && (c[1] == 82 || c[1] == 85 || c[1] == 84 || c[1] == 83 || c[1] == 81);
    if ((position || echo) && length < kFixedBytes) {
        traceReport(QStringLiteral(">>ERR.USB>> input report too short: ") + QString::number(length) +
              QStringLiteral(" bytes"));
        return;
    }

    if (position) {
        const int b1 = r[1], b2 = r[2];
        int& A = w.Posicion_Actual;
        int& N = w.Posicion_Destino;
        // A valid answer clears the alarm and the background code. In manual mode outside a query,
        // the destination then overwrites the current slot: with Posicion_Destino 3 and an answer
        // of slot 2, Posicion_Actual ends at 3.
        if (b1 >= 1 && b1 <= 7 && b2 >= 2 && b2 <= 7) {
            A = b1;
            w.Num_Posiciones = b2;
            if (Interroga_Activo)
                N = A;
            if (c[0] == 0 && c[1] == 0)
                N = A;
            if (!Auto && !Interroga_Activo)
                A = N;
            d.hideAlarm();
            w.Alarma_Wheel = false;
            w.Codigo_MensajeFondo = 0;
            w.Bits_MensajeFondo &= ~0x7;
        }
        // A zero slot with zero slots is the start sequence. The current slot drops to 0 when it
        // differs from the destination, or during a reset.
        if (b1 == 0 && b2 == 0) {
            if (A != N)
                A = 0;
            if (Reset_Activo)
                A = 0;
            Secuencia_Inicio = true;
            w.Codigo_MensajeFondo = 2;
            w.Bits_MensajeFondo |= 1 << 1;
        } else {
            Secuencia_Inicio = false;
        }
        // A zero slot with 2..7 slots sets background code 3 while current and destination differ;
        // during a reset, byte 2 picks the highlighted button.
        if (b1 == 0 && b2 >= 2 && b2 <= 7) {
            if (A != N) {
                w.Codigo_MensajeFondo = 3;
                w.Bits_MensajeFondo |= 1 << 2;
            }
            if (Reset_Activo)
                d.HighlightTargetButton(b2);
        }
        // With slot 0, a byte 2 from 0x90 is a position error, 0x80..0x8F is a start error, and
        // anything below 0x80 clears the error display.
        if (b1 == 0) {
            if (b2 >= 0x80) {
                if (b2 >= 0x90)
                    d.ErrorPosicion();
                else
                    d.ErrorStart();
                w.Alarma_Wheel = true;
                d.showAlarm();
            } else {
                d.Error_NO();
            }
        }
        return;
    }
    if (c[0] == 0 && c[1] == 5) {
        if (holds(3))
            w.Estado_Led = r[3] > 1 ? 1 : r[3];
        d.setCheck(StatusDisplay::Check::chkLight, w.Estado_Led != 0 ? 1 : 0);
        return;
    }
    if (c[0] == 0 && c[1] == 6) {
        if (holds(3)) {
            // Byte 3 holds tens and units and byte 4 an optional third part, so 23 and 4 give
            // "2.3.4".
            w.Version_Wheel = QString::number(r[3] / 10) + u'.' + QString::number(r[3] % 10);
            if (holds(4))
                w.Version_Wheel += u'.' + QString::number(r[4]);
        }
        d.setCaption(StatusDisplay::Caption::lblFocusTVer, 1, w.Version_Wheel);
        return;
    }
    // Command 81 starts the E2Prom text; 82 appends ':' and its bytes plus CRLF, and flags an
    // error when byte 1 does not echo command byte 2.
    if (c[0] == 0 && (c[1] == 81 || c[1] == 82)) {
        QString line = QString::number(r[1]) + u' ' + QString::number(r[2]);
        for (int k = 3; k <= 6 && holds(k); ++k)
            line += u' ' + QString::number(r[k]);
        if (c[1] == 81) {
            Texto_E2P = line;
        } else {
            Texto_E2P += u':' + line + QStringLiteral("\r\n");
            Error_E2P = r[1] != c[2];
        }
        return;
    }
    if (c[0] == 0 && c[1] == 85) {
        // In the echo checks, the answer's bytes from 2 on must repeat the command's bytes from 1
        // on: four for 85, three for 84 and two for 83.
        Error_E2P = r[2] != c[1] || r[3] != c[2] || r[4] != c[3] || r[5] != c[4];
        return;
    }
    if (c[0] == 0 && c[1] == 84) {
        Error_E2P = r[2] != c[1] || r[3] != c[2] || r[4] != c[3];
        return;
    }
    if (c[0] == 0 && c[1] == 83) {
        Error_E2P = !(r[2] == c[1] && r[3] == c[2]);
        return;
    }
    if ((c[0] == 10 || c[0] == 11) && (c[1] == 16 || c[1] == 32) && holds(3)) {
        const int a = w.Posicion_Actual;
        // The values are kept for positions 0 to 5 only.
        if (a < 0 || a > 5 || (r[1] != 10 && r[1] != 11))
            return;
        // Shown as a signed byte, so 250 shows as -6 while the raw 250 is stored.
        const QString shown = QString::number(r[3] >= 128 ? r[3] - 256 : r[3]);
        // Captions pair up per slot, so slot 3 uses 4 (left) and 5 (right).
        if (r[1] == 10) {
            w.MicroPas_L[static_cast<size_t>(a)] = r[3];
            if (a > 0)
                d.setCaption(StatusDisplay::Caption::lblMicroPas, 2 * a - 2, shown);
        } else {
            w.MicroPas_R[static_cast<size_t>(a)] = r[3];
            if (a > 0)
                d.setCaption(StatusDisplay::Caption::lblMicroPas, 2 * a - 1, shown);
        }
        return;
    }
    if (c[0] == 12 || c[0] == 13) {
        // Byte 3 is read as an ASCII digit: '1' gives 1, and anything other than '0' or '1' gives
        // 0.
        int& state = c[0] == 12 ? w.Estado_AutoMax : w.Estado_HighLoad;
        if (holds(3))
            state = r[3] - 48;
        if (!isDigitState(state))
            state = 0;
        d.setCheck(c[0] == 12 ? StatusDisplay::Check::chkAutoMax : StatusDisplay::Check::chkHighLoad,
                   state == 1 ? 1 : 0);
        return;
    }
}
