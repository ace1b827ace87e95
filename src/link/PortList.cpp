/*
 * Lists the serial ports and maps list entries back to port numbers. Busca_Puertos tries to open
 * each port from 1 to 80 on the form's serial control, closing each one again. It also enables
 * tmrDelay, whose tick sets NoScanPort; after that, every remaining port is listed without being
 * opened. Puerto_De_Entrada and Indice_Puerto turn a saved port number back into a list index.
 */
#include "link/PortList.h"

#include "link/frmComunicaciones.h"
#include "shared/Display.h"
#include "shared/State.h"

#include <QCoreApplication>

QStringList Busca_Puertos(frmComunicaciones& com)
{
    QStringList entries{QStringLiteral("_USB_")};
    SerialControl& port = com.MSCommDevice;
    if (port.isOpen())
        port.close();
    com.tmrDelay.onTimer([&com] { tmrDelay_Timer(com); });
    com.tmrDelay.setEnabled(true);
    // Once NoScanPort is set, failed stays false, so each later port is listed untested.
    // processEvents lets the timer tick and set NoScanPort mid-scan.
    for (int n = 1; n <= 80 && !Saliendo; ++n) {
        port.setCommPort(n);
        bool failed = false;
        if (!NoScanPort)
            failed = !port.open();
        // The scan's timer may end the testing here.
        QCoreApplication::processEvents();
        if (!failed)
            entries << QStringLiteral("COM") + QString::number(n);
        if (port.isOpen())
            port.close();
        if (failed && DebugCom) {
            display().traceAdd(QString::number(n) + QStringLiteral(" ComERR ") + QString::number(port.lastError()));
            display().traceScrollToEnd();
        }
    }
    return entries;
}

int16_t Puerto_De_Entrada(const QString& entry)
{
    if (entry == QLatin1String("_USB_") || entry.isEmpty())
        return 0;
    // "COM12" has five characters, giving "12"; "COM7" gives "7". A non-numeric tail yields 0.
    const QString digits = entry.size() == 5 ? entry.right(2) : entry.right(1);
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? static_cast<int16_t>(n) : 0;
}

// Index 0 is "_USB_", so the search starts at 1. A saved port missing from the list also falls
// back to 0.
int Indice_Puerto(const QStringList& entries, int16_t puertoIni)
{
    if (puertoIni == 0)
        return 0;
    for (int i = 1; i < entries.size(); ++i)
        if (Puerto_De_Entrada(entries[i]) == puertoIni)
            return i;
    return 0;
}

void tmrDelay_Timer(frmComunicaciones& com)
{
    QCoreApplication::processEvents();
    com.tmrDelay.setEnabled(false);
    NoScanPort = true;
}
