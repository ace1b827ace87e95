#pragma once
// Starting another program and finding it again later in the run. The program
// is started from its path with no arguments and no shell, in a process group
// of its own, and keeps running when this program ends.

#include <QString>
#include <cstdint>

// The folder of this program's file; tests may put another folder in its place.
QString Carpeta_Programa();
void setCarpetaProgramaForTests(const QString& folder);   // "" restores the real one

// Starts the executable at path. The process id, or 0 with the system's error text.
int64_t Inicia_Programa(const QString& path, QString* error = nullptr);

// True while pid is a child this run started and it has not ended. A child that
// has ended is collected here, so its id can never name another process to us.
bool Programa_Activo(int64_t pid);

// Brings the windows of a running child to the front, without waiting for them to
// become active. False when pid is not a running child of this run.
bool Activa_Programa(int64_t pid);
