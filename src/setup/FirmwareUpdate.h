#pragma once
// The firmware update, over the USB link only: the device is switched into its
// bootloader, the external updater is started (or brought to the front) and,
// once the user says the update is done, the device is found and queried again
// and the updater's window is asked to close.

#include <QString>

class frmMain;

// The process id of the updater this run started; 0 = none started.
inline double Tarea_FirmUpdate = 0;

// The three reports that switch the device into its bootloader (USB only).
void Activa_Bootloader();

// The key "Dunavelt Bootloader".
void cmdBootInit_Click(frmMain& w);

// "<program folder>/Firmware Update/Dunavelt FirmUpdate.exe".
QString Ruta_FirmUpdate();
