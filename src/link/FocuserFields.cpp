// The letter and digit of a focuser query, and the state each answer sets.

#include "link/FocuserFields.h"

#include "link/Focuser.h"
#include "shared/Display.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

namespace FocuserFields {

using Caption = StatusDisplay::Caption;

// Maps a query digit to a slot: '0' gives 0 (the maximum position), '1'-'9' give 1-9 and 'A'-'F'
// give 10-15, so 'C' gives 'C' - 'A' + 10 = 12. Lower-case letters and anything else give -1,
// which every caller below treats as no field.
int offsetIndex(char digit)
{
    if (digit >= '1' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return digit == '0' ? 0 : -1;
}

long* numField(char letter, char digit)
{
    BloqueFocuser& s = FocuserSettings;
    EstadoFocuser& e = Estado_Focuser;
    switch (letter) {
    // Only digit '0' makes 'p' a number; the offsets '1'-'F' are held as text and come from
    // textField instead.
    case 'p': return offsetIndex(digit) == 0 ? &s.MaxPosition : nullptr;
    case 'P': return &e.FocuserPosition;
    case 'N': return &e.FocuserNewPosition;
    case 'H': return &s.MotorType;
    case 'h': return &s.Wiring;
    default: break;
    }
    return nullptr;
}

// The digit is ignored here. read widens these ints into Values::num, and write narrows them back
// with static_cast<int>.
int* intField(char letter)
{
    BloqueFocuser& s = FocuserSettings;
    switch (letter) {
    case 'b': return &s.Backlash;
    case 'i': return &s.Inertia;
    case 'j': return &s.InertiaFromSteps;
    case 's': return &s.MinSpeed;
    case 'S': return &s.MaxSpeed;
    case 'U': return &s.PowerMoving;
    case 'u': return &s.PowerStopped;
    case 'r': return &s.FocRevers;
    case 'k': return &s.MirrorLock;
    case 'W': return &Estado_Focuser.FocuserWheelPosition;
    default: return nullptr;
    }
}

QString* textField(char letter, char digit)
{
    const int n = offsetIndex(digit);
    // Slots 1-15 index FocusOffset directly, so slot 0 of that array is never reached through this
    // path.
    if (letter == 'p' && n >= 1)
        return &FocusOffset[static_cast<size_t>(n)];
    if (letter == 'v')
        return &Version_Focuser_Minor;
    if (letter == 'V')
        return &Version_Focuser_Major;
    return nullptr;
}

// Takes a snapshot that write can put back exactly: FocuserLine compares these snapshots with
// operator== to tell whether an answer changed anything. A number comes from numField first and
// from intField only when numField gives nullptr; no letter is known to both.
Values read(char letter, char digit)
{
    Values v;
    if (long* p = numField(letter, digit))
        v.num = *p;
    else if (int* q = intField(letter))
        v.num = *q;
    if (QString* t = textField(letter, digit))
        v.text = *t;
    // The version letters carry two strings in one: their own minor or major text, then '|', then
    // the shared Version_Focuser, which write splits apart again.
    if (letter == 'v' || letter == 'V')
        v.text += u'|' + Estado_Focuser.Version_Focuser;
    if (letter == 'I') {
        const EstadoFocuser& e = Estado_Focuser;
        // The five status slots are, in order: training active, training focus, moving, the
        // background message bits and the rest counter.
        v.status = {e.TrainingActive, e.TrainingEnfoque, e.FocuserIsMoving, Estado_Wheel.Bits_MensajeFondo,
                    Contador_Reposo};
    }
    return v;
}

// The inverse of read: write(l, d, read(l, d)) leaves the state unchanged, which is what revoking
// an answer relies on.
void write(char letter, char digit, const Values& v)
{
    if (long* p = numField(letter, digit))
        *p = v.num;
    else if (int* q = intField(letter))
        *q = static_cast<int>(v.num);
    if (letter == 'v' || letter == 'V') {
        // textField never returns nullptr for 'v' or 'V', so the dereference below has a target.
        // With no '|' in the text, indexOf gives -1, and QString::left(-1) and mid(0) both give
        // the whole text.
        const qsizetype bar = v.text.indexOf(u'|');
        *textField(letter, digit) = v.text.left(bar);
        Estado_Focuser.Version_Focuser = v.text.mid(bar + 1);
    } else if (QString* t = textField(letter, digit)) {
        *t = v.text;
    }
    if (letter == 'I') {
        EstadoFocuser& e = Estado_Focuser;
        // Slots 0 and 2 count as true when nonzero; slots 3 and 4 are narrowed to int.
        e.TrainingActive = v.status[0] != 0;
        e.TrainingEnfoque = v.status[1];
        e.FocuserIsMoving = v.status[2] != 0;
        Estado_Wheel.Bits_MensajeFondo = static_cast<int>(v.status[3]);
        Contador_Reposo = static_cast<int>(v.status[4]);
    }
}

// The pending-get flag that asks the device for this field again. It covers the version letters
// but not 'P', 'N' or 'I'; nullptr means the field cannot be re-asked.
bool* readFlag(char letter, char digit)
{
    BloqueFocuser& s = FocuserSettings;
    switch (letter) {
    case 'p': {
        const int n = offsetIndex(digit);
        if (n == 0)
            return &s.Pendent_Get_MaxPosition;
        return n > 0 ? &s.Pendent_Get_FocusOffset[static_cast<size_t>(n)] : nullptr;
    }
    case 'b': return &s.Pendent_Get_Backlash;
    case 'i': return &s.Pendent_Get_Inertia;
    case 'j': return &s.Pendent_Get_InertiaFromSteps;
    case 's': return &s.Pendent_Get_MinSpeed;
    case 'S': return &s.Pendent_Get_MaxSpeed;
    case 'U': return &s.Pendent_Get_PowerMoving;
    case 'u': return &s.Pendent_Get_PowerStopped;
    case 'H': return &s.Pendent_Get_MotorType;
    case 'h': return &s.Pendent_Get_Wiring;
    case 'r': return &s.Pendent_Get_FocRevers;
    case 'k': return &s.Pendent_Get_MirrorLock;
    case 'W': return &s.Pendent_Get_WheelPosition;
    case 'v': return &s.Pendent_Get_VersionMinor;
    case 'V': return &s.Pendent_Get_VersionMajor;
    default: return nullptr;
    }
}

// Like readFlag, but with no version entries: those are only ever read.
bool* writeFlag(char letter, char digit)
{
    BloqueFocuser& s = FocuserSettings;
    switch (letter) {
    case 'p': {
        const int n = offsetIndex(digit);
        if (n == 0)
            return &s.Pendent_Set_MaxPosition;
        return n > 0 ? &s.Pendent_Set_FocusOffset[static_cast<size_t>(n)] : nullptr;
    }
    case 'b': return &s.Pendent_Set_Backlash;
    case 'i': return &s.Pendent_Set_Inertia;
    case 'j': return &s.Pendent_Set_InertiaFromSteps;
    case 's': return &s.Pendent_Set_MinSpeed;
    case 'S': return &s.Pendent_Set_MaxSpeed;
    case 'U': return &s.Pendent_Set_PowerMoving;
    case 'u': return &s.Pendent_Set_PowerStopped;
    case 'H': return &s.Pendent_Set_MotorType;
    case 'h': return &s.Pendent_Set_Wiring;
    case 'r': return &s.Pendent_Set_FocRevers;
    case 'k': return &s.Pendent_Set_MirrorLock;
    case 'W': return &s.Pendent_Set_WheelPosition;
    default: return nullptr;
    }
}

bool isSetting(char letter, char digit)
{
    if (letter == 'p')
        return offsetIndex(digit) >= 0;
    // The same eleven letters that forEachSetting walks, accepted only with no digit. With the
    // sixteen 'p' digits this makes 27 settings.
    return letter != '\0' && std::string_view("bijsSUuHhrk").find(letter) != std::string_view::npos && digit == '\0';
}

// Pushes a value that was put back to the control where the read cycle shows it. Config boxes: 0
// backlash, 1-2 speeds, 3-4 power, 5 maximum position, 6-7 inertia.
void show(char letter, char digit)
{
    StatusDisplay& d = display();
    const BloqueFocuser& s = FocuserSettings;
    const auto box = [&d](int i, long v) { d.setCaption(Caption::tbFocusTConfig, i, QString::number(v)); };
    switch (letter) {
    case 'p':
        if (offsetIndex(digit) == 0) {
            box(5, s.MaxPosition);
        } else if (Enfoque >= 0 && Enfoque <= 2) {
            for (int k = 1; k <= 5; ++k)
                d.setCaption(Caption::tbFocus, k, FocusOffset[static_cast<size_t>(k + 5 * Enfoque)]);
        }
        break;
    case 'b': box(0, s.Backlash); break;
    case 's': box(1, s.MinSpeed); break;
    case 'S': box(2, s.MaxSpeed); break;
    case 'U': box(3, s.PowerMoving); break;
    case 'u': box(4, s.PowerStopped); break;
    case 'i': box(6, s.Inertia); break;
    case 'j': box(7, s.InertiaFromSteps); break;
    case 'H': showMotorTypeList(); d.Carga_cboWiring(); break;
    case 'h': showWiringList(); d.Carga_cboWiring(); break;
    case 'r':
        // Any value other than 0 or 1 leaves the list as it was.
        if (s.FocRevers == 0 || s.FocRevers == 1)
            d.setListIndex(StatusDisplay::List::cboFocRevers, 0, s.FocRevers);
        break;
    case 'k': d.setCheck(StatusDisplay::Check::chkSCTMirrorLock, s.MirrorLock); break;
    case 'v': case 'V': d.setCaption(Caption::lblFocusTVer, 2, Estado_Focuser.Version_Focuser); break;
    case 'P': case 'I': d.ActualizaLabel(); break;
    default: break;
    }
}

}  // namespace FocuserFields
