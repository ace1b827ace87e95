#pragma once
// The focuser's shadow state: settings block, trained offsets and focuser state.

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
};

inline EstadoFocuser Estado_Focuser;
// Index = eyepiece 1..5 + 5 * distance class; entry 0 is no offset. Decimal text.
inline std::array<QString, 16> FocusOffset;
inline bool TimerFocuser_Activo = false;
inline bool TimerFocuser_Guardado = false;
