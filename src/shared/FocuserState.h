#pragma once
// The focuser's shadow state: settings block, trained offsets and focuser state.
// Screens change a value and raise its flag; only the poll cycles talk to the focuser.

#include <QString>
#include <array>

struct EstadoFocuser {
    long FocuserPosition = -1;
    long FocuserNewPosition = 0;
    bool FocuserIsMoving = false;
    bool TrainingActive = false;
    long TrainingEnfoque = 0;
    int TrainingStep = 0;
    bool TrainingStore = false;
    int FocuserWheelPosition = 0;
    long StatusFocuser = 0;
    bool FocuserSinRespuesta = false;
    QString Version_Focuser;

    bool operator==(const EstadoFocuser&) const = default;
};

// Every focuser setting with its pending-write flag and, where the focuser can be
// asked, its pending-read flag. The speed index (`Speed`) and the light (`Estado_Led`)
// keep their values in the program state; their write flags live here.
struct BloqueFocuser {
    int Backlash = 0;            // steps; the focuser keeps half of it
    int MinSpeed = 0;            // ms/step
    int MaxSpeed = 0;            // ms/step
    int PowerMoving = 0;         // %
    int PowerStopped = 0;        // %
    long MaxPosition = 0;        // steps
    int Inertia = 0;             // steps
    int InertiaFromSteps = 0;    // steps
    long MotorType = 0;          // 0 stepper, 1 DC (2 is sent as 255)
    long Wiring = 0;             // entry of the wiring list of the motor type
    int FocRevers = 0;           // 0 no, 1 yes
    int MirrorLock = 0;          // 0 or 1

    bool Pendent_Set_Backlash = false, Pendent_Get_Backlash = false;
    bool Pendent_Set_MinSpeed = false, Pendent_Get_MinSpeed = false;
    bool Pendent_Set_MaxSpeed = false, Pendent_Get_MaxSpeed = false;
    bool Pendent_Set_PowerMoving = false, Pendent_Get_PowerMoving = false;
    bool Pendent_Set_PowerStopped = false, Pendent_Get_PowerStopped = false;
    bool Pendent_Set_MaxPosition = false, Pendent_Get_MaxPosition = false;
    bool Pendent_Set_Inertia = false, Pendent_Get_Inertia = false;
    bool Pendent_Set_InertiaFromSteps = false, Pendent_Get_InertiaFromSteps = false;
    bool Pendent_Set_MotorType = false, Pendent_Get_MotorType = false;
    bool Pendent_Set_Wiring = false, Pendent_Get_Wiring = false;
    bool Pendent_Set_FocRevers = false, Pendent_Get_FocRevers = false;
    bool Pendent_Set_MirrorLock = false, Pendent_Get_MirrorLock = false;
    bool Pendent_Set_WheelPosition = false, Pendent_Get_WheelPosition = false;
    bool Pendent_Set_Speed = false;
    bool Pendent_Set_Led = false;
    int Estado_Led_Focuser = 1;  // what "SB" sends: the box "Led ON", never the request 255
    bool Pendent_Set_Training = false;
    // The command the newest training confirmation asked for (5 store, 0 stop, 1 start); the
    // confirmed commands themselves wait in the focuser line's queue.
    int trainingRequestCommand = -1;
    bool Pendent_Get_VersionMajor = false;
    bool Pendent_Get_VersionMinor = false;

    // Index 1..15 as FocusOffset; entry 0 is unused.
    std::array<bool, 16> Pendent_Set_FocusOffset{};
    std::array<bool, 16> Pendent_Get_FocusOffset{};

    // Unanswered tries in a row of the queries that are given up after four.
    int Fallos_Get_MirrorLock = 0;
    int Fallos_Get_VersionMajor = 0;
    int Fallos_Get_VersionMinor = 0;

    bool operator==(const BloqueFocuser&) const = default;
};

inline EstadoFocuser Estado_Focuser;
inline BloqueFocuser FocuserSettings;
// Index = eyepiece 1..5 + 5 * distance class; entry 0 is no offset. Decimal text.
inline std::array<QString, 16> FocusOffset;
// The distance class the training panel shows: 0 "NEAR", 1 "FAR", 2 "VERY FAR".
inline long Enfoque = 0;
inline bool TimerFocuser_Activo = false;
inline bool TimerFocuser_Guardado = false;   // set by the first suspension of a running poll, never cleared
inline bool Lectura_Completa = false;        // a full re-read is requested

// Kept by the reply decoder from answer to answer.
inline int Contador_Reposo = 0;              // status answers in a row with training idle, up to 8
inline QString Version_Focuser_Major;
inline QString Version_Focuser_Minor;
