/*
 * Turns the command line into an Opciones value and then copies it into the program's option
 * flags. Lee_Opciones looks for each switch anywhere in an upper-cased copy of the line, so
 * "-debugcom" and "x-DEBUGCOMy" both set DebugCom. Nothing changes in the flags until
 * Aplica_Opciones runs on the result.
 */
#include "app/Options.h"

#include "platform/VbNumber.h"
#include "shared/State.h"

namespace {
// The position found in upper is used on line, so the value keeps its letter case. It runs from
// the option's end to the next space or tab; for example, "-vid1A2B -beep" gives "1A2B".
int16_t extraId(const QString& line, const QString& upper, const QString& option)
{
    const int at = upper.indexOf(option);
    if (at < 0)
        return -1;
    int end = at + option.size();
    while (end < line.size() && line[end] != u' ' && line[end] != u'\t')
        ++end;
    const QString value = line.mid(at + option.size(), end - at - option.size());
    return vbValInt16(value).value_or(-1);
}
}

Opciones Lee_Opciones(const QString& commandLine)
{
    const QString upper = asciiUpper(commandLine);
    auto has = [&upper](const char* text) { return upper.contains(QLatin1String(text)); };
    Opciones o;
    o.BeepOn = has("-BEEP");
    o.DebugList = has("-DEBUGLIST");
    o.DebugAux = has("-DEBUGAUX");
    o.DebugWW = has("-DEBUGWW");
    o.DebugCom = has("-DEBUGCOM");
    o.DebugSClas = has("-DEBUGSCLAS");
    o.DebugMP = has("-DEBUGMP");
    o.NoScanPort = has("-NOSCANPORT");
    o.ReadE2P = has("-READE2P");
    o.VID_Extra = extraId(commandLine, upper, QStringLiteral("-VID"));
    o.PID_Extra = extraId(commandLine, upper, QStringLiteral("-PID"));
    return o;
}

void Aplica_Opciones(const Opciones& o)
{
    BeepOn = o.BeepOn;
    DebugList = o.DebugList;
    DebugAux = o.DebugAux;
    DebugWW = o.DebugWW;
    DebugCom = o.DebugCom;
    DebugSClas = o.DebugSClas;
    DebugMP = o.DebugMP;
    NoScanPort = o.NoScanPort;
    ReadE2P = o.ReadE2P;
    VID_Extra = o.VID_Extra;
    PID_Extra = o.PID_Extra;
}
