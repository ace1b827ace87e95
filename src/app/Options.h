#pragma once
#include <QString>
#include <cstdint>

struct Opciones {
    bool BeepOn = false, DebugList = false, DebugAux = false, DebugWW = false, DebugCom = false,
         DebugSClas = false, DebugMP = false, NoScanPort = false, ReadE2P = false;
    int16_t VID_Extra = -1, PID_Extra = -1;
};

// Reads the options from the whole command line: each option counts wherever its text
// occurs, in any letter case. A -VID/-PID value that does not fit 16 bits counts as absent.
Opciones Lee_Opciones(const QString& commandLine);

// Stores the options in the program's option flags.
void Aplica_Opciones(const Opciones& o);
