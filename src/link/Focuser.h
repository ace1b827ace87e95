#pragma once
// The focuser engine: suspend and resume of the poll, and the poll tick.

#include <QString>

// The value field of a focuser command for the given width code.
QString Campo_Valor_Focuser(long value, int width);

bool Focuser_No_Disponible();
void Inhibe_TimerFocuser();
void Restaura_TimerFocuser();
void Solicita_Lectura_Completa();
void Focuser_Timer();
