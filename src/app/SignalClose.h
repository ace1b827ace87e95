#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, the terminal closed) close the
// program as the window's close does: the settings are written once, every open
// window and wait ends, and the process is gone within a second, whatever is on
// the stack at that moment.

#include <functional>

// Once, before the main window loads.
void Instala_Senales();

// What a signal runs on the window thread: the main window's close, every
// dialog ended, then the end itself. Runs once per run.
void Cierra_Por_Senal();

// The close came from a signal: nobody is there to answer a window.
inline bool Cierre_Por_Senal = false;

// The last step: leaves every event loop and ends the process shortly after,
// should a wait still hold it. Tests put in their own.
std::function<void()>& Fin_Por_Senal();
