#pragma once
// "Default.INI": the settings kept between runs. The reader and the writer work on
// one plain record (Configuracion) so they can be checked apart from the window;
// Cargar_Configuracion and Guardar_Configuracion (SettingsStore.cpp) move that record from and to the
// program's variables and the main window's controls.
//
// The file is single-byte Windows-1252 text, lines end CR LF (a lone CR or LF is
// read as a line end too), one "key: value" line per setting in a fixed order.

#include "platform/Cp1252.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class frmMain;

struct Configuracion {
    int16_t COM = 0;
    bool Setup = false;
    bool Auto = true;
    int Rvs = 1;                                   // check state of "Revers"
    int Led = 1;
    bool Orienta = true;
    std::array<int32_t, 4> Posicion_Ventana{};     // SVL, SVT, SHL, SHT (twips)
    // The window edges the reader moved the window to (only for the layout in force).
    std::optional<int32_t> windowLeft, windowTop;
    std::array<QString, 5> Nombres{};              // F1..F5
    std::array<bool, 5> Habilitada{true, true, true, true, true};
    int32_t eF = 0;
    int16_t Speed = 0;
    std::array<QString, 16> FocusOffset{};         // 1..15 as the program keeps them
    int miniControl = 0;
    int16_t Backlash = 0, Inertia = 0, InertiaFromSteps = 0, MinSpeed = 20, MaxSpeed = 6;
    int32_t MotorType = 0, Wiring = 0;
    int16_t FocRevers = 0, PowerMoving = 100, PowerStopped = 0;
    int32_t MaxPosition = 60000;
    int16_t ResetPos = 0;
    int MirrorLock = 0;
    bool NoScanPort = false;

    bool operator==(const Configuracion&) const = default;
};

// Entries of the lists whose last index limits a value on reading.
struct ListasConfiguracion {
    int motorTypes = 2;                  // cboMotorType
    std::array<int, 2> wirings{2, 2};    // cboWiring(0) stepper, cboWiring(1) DC
    int focRevers = 2;                   // cboFocRevers
    int resetPos = 5;                    // cboResetPos
};

struct ResultadoLectura {
    bool found = false;        // the file could be opened
    bool complete = false;     // read to its end without a bad value
    bool clean = false;        // and it is the file's text: settings lines, no binary bytes
    int failedLine = 0;        // 1-based line that stopped the reading, 0 when none
    int motorTypeLines = 0;    // "MotorType" lines applied (each shows its wiring list)
    int keys = 0;              // setting lines applied
};

// Applies the lines of a settings file to c, in file order, stopping at the first bad value.
ResultadoLectura Lee_Configuracion(const QByteArray& file, Configuracion& c,
                                   const ListasConfiguracion& lists = {});

// The whole file for c, headed by "DUNAVELT REMOTE CONTROL v" + version.
QByteArray Escribe_Configuracion(const Configuracion& c, const QString& version);

// The character may stand in a stored text: it survives the file and is no control character.
bool storableChar(QChar ch);

// --- state of the settings file ---
inline QString Ruta_INI;                       // folder of the file read, with "/" added
inline bool Configuracion_Guardada = false;    // written in this run
// The file was there, a regular file not read whole and cleanly, and is still in its place (the
// start could not keep it aside): the close keeps it aside first, and writes nothing when it cannot.
inline bool Configuracion_Incompleta = false;
// What the start tells the user of a file it did not use, and where its bytes are; "" when used.
inline QString Aviso_Configuracion;
inline QString Error_Guardado;                 // why the close could not write the file, "" when it did

// A settings file is a few kilobytes: anything past this is not one.
constexpr qint64 kMaxFicheroConfiguracion = 1 << 20;

// The bytes of a settings file for the reader, or why it was not read. Only a regular
// file up to the bound is read; a FIFO or a device is never waited on.
struct FicheroLeido {
    bool exists = false;       // something of that name is there
    bool read = false;         // and its bytes are in `bytes`
    QByteArray bytes;
    QString problem;           // why it was not read, when it exists
};
FicheroLeido Lee_Fichero_Configuracion(const QByteArray& localPath);

// Reads "Default.INI" from the current folder into the variables and the window. A file
// not read whole and cleanly is renamed aside (never over an older backup) and told on
// stderr and in the trace; aside files a killed close left behind are removed.
void Cargar_Configuracion(frmMain& w);
// The path of name in the folder the settings were read from (name alone while that is
// still the current folder).
QByteArray Ruta_Carpeta_Inicio(const QByteArray& name);
// Tells the user, in the message window, what Aviso_Configuracion holds (once).
void Avisa_Configuracion();
// Writes it once per run; a failed write keeps the old file and leaves Error_Guardado.
void Guardar_Configuracion(frmMain& w);
// Tells the user of a failed write in the message window (on stderr when nobody is there to answer).
void Avisa_Error_Guardado();
