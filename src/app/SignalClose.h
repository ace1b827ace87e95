#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, the terminal closed) close the
// program as the window's close does: the settings are written once, every open
// window and wait ends, and the process is gone within a second, whatever is on
// the stack at that moment. The loss of the display ends the process from inside
// the toolkit: the settings are written on the way out all the same.

#include <functional>

class frmMain;

// Once, before the main window loads.
void Instala_Senales();

// Once the main window has loaded: the display's loss still writes its settings.
void Instala_Perdida_Pantalla(frmMain* w);

// What a signal runs on the window thread: the main window's close, every
// dialog ended, then the end itself. Runs once per run.
void Cierra_Por_Senal();

// The close came from a signal: nobody is there to answer a window.
inline bool Cierre_Por_Senal = false;

// The last step: leaves every event loop and ends the process shortly after,
// should a wait still hold it. Tests put in their own.
std::function<void()>& Fin_Por_Senal();

// What the close kept: the settings written (or tried and failed, already told),
// and anything else the user was not given (a restore cut short). A run that did
// not keep everything ends with status 1.
void Marca_Guardado(bool ok);
void Marca_Cierre_Fallido();
int Estado_Salida();
