#pragma once
// The focuser: its senders, one per command, and the engine that keeps the
// settings block in step with the device (poll tick, read and write cycles).

#include <QString>
#include <functional>
#include <optional>

// The value field of a focuser command for the given width code: none for 0 and -1,
// two or four upper-case digits saturating at FF and FFFF for 2 and 4, else the digits.
QString Campo_Valor_Focuser(long value, int width);

// What became of one sender's command.
enum class SendResult {
    Written,   // the frame went out on the line
    Dropped,   // not written: USB link, wheel not at rest, closing, line not on the focuser
    Refused,   // a value that cannot be sent (traced); the flag that asked for it is done
};

// --- senders (the USB link and, where marked, a wheel not at rest send nothing) ---
SendResult Enviar_Set_IsMoving(int direction);          // "FK" 1 out, 2 in, 0 stop
SendResult Enviar_Set_NewPosition(int& direction);      // "SN" 1 step down, 2 step up, 0 the same target
SendResult Enviar_Set_Position();                       // "SP"
SendResult Enviar_Set_FocusOffset(int& n);              // "F0" MaxPosition, "F1".."FF" the offsets
SendResult Enviar_Get_Position();                       // "GP"
SendResult Enviar_Get_NewPosition();                    // "GN"
SendResult Enviar_Get_FocusOffset(int& n);              // "Gp" with the digit of n
SendResult Enviar_Get_Backlash();
SendResult Enviar_Get_Inertia();
SendResult Enviar_Get_InertiaFromSteps();
SendResult Enviar_Get_MinSpeed();
SendResult Enviar_Get_MaxSpeed();
SendResult Enviar_Get_PowerMoving();
SendResult Enviar_Get_PowerStopped();
SendResult Enviar_Get_MotorType();
SendResult Enviar_Get_Wiring();
SendResult Enviar_Get_FocRevers();
SendResult Enviar_Get_MirrorLock();
SendResult Enviar_Get_VersionMajor();
SendResult Enviar_Get_VersionMinor();
SendResult Enviar_Get_IsMoving();                       // "GI", after a short wait for an older answer
SendResult Enviar_Get_WheelPosition();                  // "GW", the same
SendResult Enviar_Set_MinSpeed();
SendResult Enviar_Set_MaxSpeed();
SendResult Enviar_Set_Speed();
SendResult Enviar_Set_Backlash();
SendResult Enviar_Set_Inertia();
SendResult Enviar_Set_InertiaFromSteps();
SendResult Enviar_Set_Led();
SendResult Enviar_Set_MirrorLock();
SendResult Enviar_Set_PowerMoving();
SendResult Enviar_Set_PowerStopped();
SendResult Enviar_Set_MotorType();
SendResult Enviar_Set_Wiring();
SendResult Enviar_Set_FocRevers();
SendResult Enviar_Set_WheelPosition();
SendResult Enviar_Set_Training();

// --- engine ---
bool Focuser_No_Disponible();
void Inhibe_TimerFocuser();
void Restaura_TimerFocuser();
void Solicita_Lectura_Completa();
bool Espera_Respuesta_Focuser();
// True while a focuser answer wait is on the stack (a handler may run inside it).
bool focuserAnswerWaitRunning();
// The Timer event of TimerFocuser: one poll tick.
void Focuser_Timer();
// True while a read or write cycle runs; a tick that falls due then does nothing.
bool focuserCycleRunning();
bool focuserTickRunning();
// A handler that may open a message window runs now, or, while a focuser cycle or answer
// wait is on the stack, as soon as it has ended: the window's own wait would hold that
// wait, and with it every poll, write and training command, for as long as it stands.
// True when it was put off.
bool putOffWhileFocuserWaits(std::function<void()> handler);
void Ini_Comands();
void Bucle_Comands();
void Leer_FocusOffsets();
// 1 position at or past MaxPosition, 2 an offset at or past it, 0 neither;
// nullopt when an offset does not read as a number.
std::optional<int> Comprueba_MaxPosition();

// A focus offset's text read as a number, as the device and the boxes write it.
std::optional<double> focusOffsetNumber(const QString& text);

// Select the motor type and the wiring in their lists, when the lists hold the value.
void showMotorTypeList();
void showWiringList();
