#include "shared/State.h"
#include "shared/FocuserState.h"

void Inicializa_Estado()
{
    // Placeholders until the settings file replaces them; entry 0 is no offset.
    FocusOffset[0] = QStringLiteral("32");
    for (int i = 1; i < 16; ++i)
        FocusOffset[i] = QString::number(i);
    Estado_Wheel.MicroPas_L.fill(0);
    Estado_Wheel.MicroPas_R.fill(0);
}
