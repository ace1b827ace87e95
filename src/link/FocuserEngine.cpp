#include "link/Focuser.h"
#include "link/frmComunicaciones.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

bool Focuser_No_Disponible()
{
    const int s = Estado_Wheel.StatusWheel;
    return s <= 10 || s > 15;
}

void Inhibe_TimerFocuser()
{
    VbTimer& t = frmComunicaciones::instance().TimerFocuser;
    if (t.enabled()) {
        TimerFocuser_Guardado = true;
        t.setEnabled(false);
        TimerFocuser_Activo = false;
    }
}

void Restaura_TimerFocuser()
{
    VbTimer& t = frmComunicaciones::instance().TimerFocuser;
    if (t.enabled() || TimerFocuser_Guardado) {
        t.setEnabled(TimerFocuser_Guardado);
        TimerFocuser_Activo = TimerFocuser_Guardado;
    }
}

void Solicita_Lectura_Completa() {}

void Focuser_Timer() {}

void frmComunicaciones::Procesar_Respuesta_Focuser(const QByteArray& FOCOut) { (void)FOCOut; }
