#pragma once
// The program's waits. Each keeps the event loop running, so timers, the serial
// receive event and other handlers run inside it.

class VbTimer;

// The pause timer: one timer and one flag (Pausa_Pendiente) for every pause.
VbTimer& tmrPausa();

// Waits until tmrPausa fires once (at least one timer period) or Saliendo is set.
// A pause started inside another restarts the timer and ends both.
void Pausa(int ms);

// Waits at least ms milliseconds on a monotonic clock; does not look at Saliendo.
void Espera_ms(double ms);

// The system beep n times (n rounded half to even); 0 or less sounds nothing.
void Beep_Veces(double n);
