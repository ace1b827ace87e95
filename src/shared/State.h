#pragma once
// Device and program state that lives for the whole run, shared by the link,
// the main window and the panels. One instance of everything, as in the device.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// Wheel state written by the reply decoders and the simulator, read by the display.
struct EstadoWheel {
    int Posicion_Actual = 0;     // A
    int Posicion_Destino = 0;    // N
    int Num_Posiciones = 0;      // T
    int StatusWheel = 0;         // 0 start, 1 reset asked, 2 move asked, 3 position error,
                                 // 4 start-sequence error, 5 port error, 11..15 at rest on 1..5
    bool Alarma_Wheel = false;
    bool Alarma_Inicio = false;
    int Codigo_MensajeFondo = 0;
    int Bits_MensajeFondo = 0;   // bit 0 port error, 1 starting, 2 waiting, 3 training running,
                                 // 4 training done, 5 device not found
    QString Version_Wheel;
    QString SubVersion_Wheel;
    std::array<int, 6> MicroPas_L{};   // index = position 0..5
    std::array<int, 6> MicroPas_R{};
    int Estado_Led = 0;          // 0 off, 1 on, 255 ask the device
    int Estado_AutoMax = 0;
    int Estado_HighLoad = 0;
    long Contador_Comandos = 0;

    bool operator==(const EstadoWheel&) const = default;
};

struct Estado_Form {
    bool Cargado = false;
    bool Activo = false;
};

// Wheel command codes; the device answers with the code + 128.
enum ComandoWheel : uint8_t {
    kWheelGoTo = 1, kWheelReadPos = 2, kWheelReset = 3, kWheelNumPos = 4, kWheelTest = 5,
    kWheelStatus = 6, kWheelMux = 7, kWheelLed = 8, kWheelVersion = 9, kWheelFineLeft = 10,
    kWheelFineRight = 11, kWheelAutoMax = 12, kWheelHighLoad = 13, kWheelSubVersion = 14,
};

// --- start-up and options ---
inline bool BeepOn = false, DebugList = false, DebugAux = false, DebugWW = false, DebugCom = false,
            DebugSClas = false, DebugMP = false, NoScanPort = false, ReadE2P = false;
inline int16_t VID_Extra = -1, PID_Extra = -1;
inline std::array<Estado_Form, 6> Estado_Forms{};
inline QString Version_Programa;
inline int Base_Textos = 100;
inline bool Arrancando = false;
inline bool Saliendo = false;
inline bool Pausa_Pendiente = false;

// --- link ---
inline int16_t Puerto_COM = 0;          // 0 USB, 1..80 COMn
inline EstadoWheel Estado_Wheel;
// StatusWheel 11..15: the wheel stands at rest on position 1..5.
inline bool atRest(int statusWheel) { return statusWheel >= 11 && statusWheel <= 15; }
inline std::array<bool, 15> Pendiente_Wheel{};   // index = code 1..14 (0 unused)
inline bool Pendiente_MUX = false;
inline bool Pendiente_Focuser = false;
inline bool Error_Comunicacion = false;
inline int Modo_Comunicacion = 0;       // 0 none yet, 1 wheel, 2 focuser
inline int Canal_MUX = 0;               // 0 none yet, 1 wheel, 4 focuser
inline QByteArray Ultimo_Comando;       // the bytes last written to the line
inline int Longitud_Respuesta = 0;
inline bool HidDeviceFound = false;
inline QString Texto_E2P;
inline bool Error_E2P = false;

// --- wheel operation ---
inline bool Interroga_Activo = false;
inline bool Reset_Activo = false;
inline bool Secuencia_Inicio = false;
inline bool Modo_Pro_Aplicado = false;
inline bool Auto = true;
inline bool Bloqueo_InOut = false;      // IN/OUT keys locked after a jog until the focuser is seen idle

// --- message window ---
inline int Respuesta_Mensaje = 0;       // 6 first button, 7 second, 0 none / closed by its timer

// --- settings held in memory ---
inline int Setup = 0;
inline int Orienta = 0;
inline int eF = 0;
inline int Exponente_Paso = 0;
inline int Speed = 0;
inline int ResetPos = 0;
inline int16_t Puerto_INI = 0;
inline std::array<int, 4> Posicion_Ventana{};
inline int Pagina_Focus = 0;
inline std::array<bool, 6> Posicion_Habilitada{true, true, true, true, true, true};
inline bool Slider_Origen_Pendiente = false;
inline bool Modo_DebugList = false;     // the window runs in the debug-list layout

// --- file dialog interface ---
// The caller sets Modo_Cargar, Tipo_Fichero and Nombre_Fichero := "", shows the
// dialog and reads Ruta_Fichero and Nombre_Fichero, or gets kCancela_Fichero.
inline bool Modo_Cargar = false;
inline QString Tipo_Fichero;            // pattern of the type list's first entry ("save#*.txt")
inline QString Nombre_Fichero;          // the chosen file's name; written only for a file that exists
inline QString Ruta_Fichero;            // folder + "/" + Nombre_Fichero
inline QString Ultima_Carpeta;          // folder of the last "OK" in this run; the next start folder
inline QString Ruta_Inicio;             // current folder when the settings were read; the fallback folder
inline QString Fichero_Visor;           // the file the text viewer shows
constexpr int kCancela_Fichero = 32755;

// Start-of-run placeholders (fresh arrays as at start-up).
void Inicializa_Estado();
