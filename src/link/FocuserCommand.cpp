#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/Waits.h"

QString Campo_Valor_Focuser(long value, int width)
{
    if (width == 0 || width == -1)
        return {};
    // A value that does not fit saturates; it is never cut down to its low digits.
    QString digits = (value < 0 || value > 0xFFFF) ? QStringLiteral("FFFF")
                                                   : QString::number(value, 16).toUpper();
    if (width == 2) {
        if (digits.size() == 1)
            digits.prepend(u'0');
        else if (digits.size() > 2)
            digits = QStringLiteral("FF");
    } else if (width == 4) {
        digits = digits.rightJustified(4, u'0');
    }
    return digits;
}

bool frmComunicaciones::Envia_Comando_Focuser(QString& Comando, long ValueSend, int& NumBytesSend,
                                              double NumBytesRecv)
{
    if (Focuser_No_Disponible() || Saliendo)
        return false;
    setLinkMode(2);
    if (!MSCommDevice.isOpen()) {
        // A port that does not open has no device to settle and hears nothing: the command is
        // dropped, and the open is tried again at most once a second, not by every query.
        if (focuserOpenFailed.isValid() && focuserOpenFailed.elapsed() < 1000)
            return false;
        Conectar_Device();
        if (!MSCommDevice.isOpen()) {
            focuserOpenFailed.start();
            return false;
        }
        focuserOpenFailed.invalidate();
        Pausa(200);
    }
    Selecciona_MUX();
    // A wheel command run during the waits above has the line for itself now.
    if (Canal_MUX != 4 || Modo_Comunicacion != 2)
        return false;   // dropped: the expectation of the older command stays
    const QString frame = QStringLiteral(":") + Comando + Campo_Valor_Focuser(ValueSend, NumBytesSend)
                          + QStringLiteral("#");
    const int recv = static_cast<int>(NumBytesRecv);
    const int longitud = (recv == 0 || recv == -1) ? 0 : recv + 1;
    if (longitud > 0) {
        if (MSCommDevice.isOpen()) {
            // Bytes waiting now belong to no answer of this query: an older late answer
            // would pass as its own.
            const QByteArray stale = MSCommDevice.takeWaiting();
            if (!stale.isEmpty()) {
                display().traceAdd(Traza_Error_Focuser(stale));
                FocuserLine::stray(stale);
            }
        }
        // After a late, doubled or broken answer the query waits for a quiet line.
        if (!FocuserLine::settle() || Canal_MUX != 4 || Modo_Comunicacion != 2)
            return false;
    }
    Pendiente_Focuser = longitud > 0;
    const bool written = Escribe_Comando(frame.toLatin1(), longitud);
    if (written && longitud > 0)
        FocuserLine::querySent();
    display().traceAdd(frame + QStringLiteral(" ")
                       + (NumBytesSend > 0 ? QString::number(ValueSend) : QString()));
    return written;
}
