#pragma once
// Where the port "COMn" lives on this machine.

#include <QString>

// The device for COM1..COM80: <$DUNAVELT_PORTS>/COMn, else ~/.config/dunavelt/ports/COMn,
// else the default device (COM1-32 ttyS, COM33-64 ttyUSB, COM65-80 ttyACM). Empty for other numbers.
QString devicePathForCom(int n);
