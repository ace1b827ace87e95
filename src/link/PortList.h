#pragma once
// The port list: "_USB_" first, then "COMn" for each serial port 1..80 that the scan
// could open (all of them, untested, once NoScanPort is set).

#include <QString>
#include <QStringList>
#include <cstdint>

class frmComunicaciones;

// The entries found, "_USB_" first. Tries each port on the communication form's serial
// control and closes it again; switches tmrDelay on, whose tick stops the testing.
QStringList Busca_Puertos(frmComunicaciones& com);

// The port number an entry stands for: 0 for "_USB_", the last two characters of a
// five-character entry, else its last character.
int16_t Puerto_De_Entrada(const QString& entry);

// The entry to select for the saved port: the first "COM" entry of that number, else 0 ("_USB_").
int Indice_Puerto(const QStringList& entries, int16_t puertoIni);

// The Timer event of tmrDelay.
void tmrDelay_Timer(frmComunicaciones& com);
