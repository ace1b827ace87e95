// The focuser configuration frame "Focuser Config.": eight number boxes, the motor
// type, wiring, direction and reset-position lists and the mirror lock. It never
// talks to the focuser: it writes the settings block and raises write flags, and
// the poll cycles send what is flagged.

#include "mainwindow/frmMain.h"

#include "app/frmMensaje.h"
#include "link/Focuser.h"
#include "link/FocuserFields.h"
#include "link/FocuserLine.h"
#include "platform/NewControl.h"
#include "platform/VbNumber.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"

#include <QScopeGuard>
#include <array>
#include <utility>
#include <cmath>

namespace {

// A box the user edited (typing, a paste) since the focus last left it; code's texts do not count.
std::array<bool, 8> g_boxEdited{};

// One number box: its captions, tooltips and limits.
struct BoxSpec {
    const char* label;
    const char* labelTip;
    const char* unit;
    const char* unitTip;
    const char* boxTip;
    int min, max, def;
};

// The tooltips stand as the device's documentation wrote them, ranges included.
const BoxSpec kBoxes[8] = {
    {"Backlash", "Backlash compensation", "steps", "0..200 steps", "0..500 steps", 0, 500, 0},
    {"Min Speed", "", "ms/step", "1..99 ms/step", "1..99 ms/step", 1, 99, 20},
    {"Max Speed", "", "ms/step", "1..99 ms/step", "1..99 ms/step", 1, 99, 6},
    {"Power Moving", "", "%", "0..100 %", "0..100 %", 0, 100, 100},
    {"Power Stopped", "", "%", "0..100 %", "0..100 %", 0, 100, 0},
    {"MaxPosition", "", "steps", "1000..60000 steps", "1..60000 steps", 0, 60000, 60000},
    {"Inertia", "Inertia compensation. Only for DC Motor ", "steps", "0..50 steps", "Inertia (0..50) steps", 0, 50, 0},
    {"", "", "", "", "Inertia appied from X (0..50) steps", 0, 50, 0},
};

// Frame geometry, twips: a caption column, a box column, a unit column.
constexpr int kFrameW = 3415, kFrameH = 6285;
constexpr int kCaptionLeft = 120, kCaptionW = 1300;
constexpr int kBoxLeft = 1450, kBoxW = 700, kUnitLeft = 2200;
constexpr int kRowH = 330;
int rowTop(int row) { return 950 + 420 * row; }

// Empties a list and fills it, leaving it without a selection.
void fill(VbComboBox* list, std::initializer_list<const char*> entries, const char* tip = nullptr)
{
    list->clear();
    for (const char* e : entries)
        list->addItem(QString::fromLatin1(e));
    list->setCurrentIndex(-1);
    if (tip)
        list->setToolTip(QString::fromLatin1(tip));
}

// A box's text read as the device's settings are typed: digits and one point.
float readBox(const QString& text)
{
    QString t = text;
    Solo_Numeros(t);
    return static_cast<float>(vbVal(t));
}

// The setting a box writes.
void store(int box, float v)
{
    BloqueFocuser& s = FocuserSettings;
    const double r = roundHalfEven(static_cast<double>(v));
    if (box == 5) {
        s.MaxPosition = static_cast<long>(r);
        return;
    }
    const int n = static_cast<int>(static_cast<int16_t>(r));
    switch (box) {
    case 0: s.Backlash = n; break;
    case 1: s.MinSpeed = n; break;
    case 2: s.MaxSpeed = n; break;
    case 3: s.PowerMoving = n; break;
    case 4: s.PowerStopped = n; break;
    case 6: s.Inertia = n; break;
    case 7: s.InertiaFromSteps = n; break;
    default: break;
    }
}

// The read of the setting a box writes, as the line's ledger names it.
std::pair<char, char> configBoxSetting(int box)
{
    static const char letters[8] = {'b', 's', 'S', 'U', 'u', 'p', 'i', 'j'};
    if (box < 0 || box > 7)
        return {'\0', '\0'};
    return {letters[box], box == 5 ? '0' : '\0'};
}

bool& writeFlag(int box)
{
    BloqueFocuser& s = FocuserSettings;
    static bool none = false;
    switch (box) {
    case 0: return s.Pendent_Set_Backlash;
    case 1: return s.Pendent_Set_MinSpeed;
    case 2: return s.Pendent_Set_MaxSpeed;
    case 3: return s.Pendent_Set_PowerMoving;
    case 4: return s.Pendent_Set_PowerStopped;
    case 5: return s.Pendent_Set_MaxPosition;
    case 6: return s.Pendent_Set_Inertia;
    case 7: return s.Pendent_Set_InertiaFromSteps;
    default: none = false; return none;
    }
}

void information(const QString& text)
{
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(text, 0x0000B8, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}

// The notice of a box left, then the focus back to it; after the focuser's wait when the
// box was left inside one.
void informationThenBack(const QString& text)
{
    const auto notice = [text] {
        information(text);
        Envia_Teclas(QStringLiteral("+{tab}"), false);
    };
    if (!putOffWhileFocuserWaits(notice))
        notice();
}

}  // namespace

// --- creating the frame ---

void frmMain::createFocusConfigFrame()
{
    FocusConfigFrame& c = focusConfig;
    c.fraFocusConfig = new CaptionFrame(this, QStringLiteral("Focuser Config."));
    c.fraFocusConfig->setObjectName(QStringLiteral("fraFocusConfig"));
    c.fraFocusConfig->setFont(vbFont(8.25));
    placeTwips(c.fraFocusConfig, 3225 + 3000, 240, kFrameW, kFrameH);
    QWidget* f = c.fraFocusConfig;
    // Behind the keypad and the panel until the Config page brings it to the front.
    c.fraFocusConfig->hide();
    c.fraFocusConfig->lower();

    static const char* const rows[5] = {"Mini Control", "Motor Type", "Wiring", "Revers", "SCT Mirror Lock"};
    for (int i = 0; i < 5; ++i)
        c.lblRow[i] = newLabel(f, controlName("lblFocusTRow", i), QString::fromLatin1(rows[i]));
    placeTwips(c.lblRow[0], kCaptionLeft, 400, kCaptionW, kRowH);
    c.chkMiniControl = newCheck(f, QStringLiteral("chkMiniControl"));
    placeTwips(c.chkMiniControl, kBoxLeft, 400, 300, kRowH);

    // The boxes are created one after the other: they follow each other in the tab order.
    for (int i = 0; i < 8; ++i) {
        const BoxSpec& b = kBoxes[i];
        const int top = rowTop(i == 7 ? 6 : i);
        auto* box = new VbTextBox(f);
        box->setObjectName(controlName("tbFocusTConfig", i));
        box->setFont(vbFont(8.25));
        box->setFrame(false);
        box->setToolTip(QString::fromLatin1(b.boxTip));
        c.tbFocusTConfig[i] = box;
        if (i < 6)
            placeTwips(box, kBoxLeft, top, kBoxW, kRowH);
        else
            placeTwips(box, i == 6 ? kBoxLeft : kBoxLeft + 420, top, 370, kRowH);
        if (i == 7)
            continue;
        c.lblFocusTConfig[i] = newLabel(f, controlName("lblFocusTConfig", i), QString::fromLatin1(b.label));
        c.lblFocusTConfig[i]->setToolTip(QString::fromLatin1(b.labelTip));
        placeTwips(c.lblFocusTConfig[i], kCaptionLeft, top, kCaptionW, kRowH);
        c.lblFocusTUnit[i] = newLabel(f, controlName("lblFocusTUnit", i), QString::fromLatin1(b.unit));
        c.lblFocusTUnit[i]->setToolTip(QString::fromLatin1(b.unitTip));
        // The Inertia row's unit stands right of its second box.
        placeTwips(c.lblFocusTUnit[i], i == 6 ? kBoxLeft + 840 : kUnitLeft, top, 1000, kRowH);
    }
    for (int i = 1; i < 8; ++i)
        QWidget::setTabOrder(c.tbFocusTConfig[i - 1], c.tbFocusTConfig[i]);

    placeTwips(c.lblRow[1], kCaptionLeft, rowTop(7), kCaptionW, kRowH);
    c.cboMotorType = newList(f, QStringLiteral("cboMotorType"));
    placeTwips(c.cboMotorType, kBoxLeft, rowTop(7), 1800, kRowH);
    placeTwips(c.lblRow[2], kCaptionLeft, rowTop(8), kCaptionW, kRowH);
    for (int i = 0; i < 2; ++i) {
        c.cboWiring[i] = newList(f, controlName("cboWiring", i));
        // The DC list is moved onto the stepper list's place when the lists are filled.
        placeTwips(c.cboWiring[i], kBoxLeft, rowTop(8) + 60 * i, 1800, kRowH);
    }
    c.cboWiring[1]->hide();
    placeTwips(c.lblRow[3], kCaptionLeft, rowTop(9), kCaptionW, kRowH);
    c.cboFocRevers = newList(f, QStringLiteral("cboFocRevers"));
    placeTwips(c.cboFocRevers, kBoxLeft, rowTop(9), 900, kRowH);
    c.cmdResetPos = new KeyButton(f, QStringLiteral("ResetPos"));
    c.cmdResetPos->setObjectName(QStringLiteral("cmdResetPos"));
    c.cmdResetPos->setFont(vbFont(8.25, true));
    c.cmdResetPos->setCaptionColor(0x000000);
    c.cmdResetPos->setProperty("vbKind", QStringLiteral("CommandButton"));
    c.cmdResetPos->setClickOnEnter(true);
    placeTwips(c.cmdResetPos, kCaptionLeft, rowTop(10), 1200, kRowH);
    c.cboResetPos = newList(f, QStringLiteral("cboResetPos"));
    placeTwips(c.cboResetPos, kBoxLeft, rowTop(10), 1800, kRowH);
    placeTwips(c.lblRow[4], kCaptionLeft, rowTop(11), kCaptionW, kRowH);
    c.chkSCTMirrorLock = newCheck(f, QStringLiteral("chkSCTMirrorLock"));
    placeTwips(c.chkSCTMirrorLock, kBoxLeft, rowTop(11), 300, kRowH);
    // The info panel's spot lbl9 takes the frame's bottom right corner.

    for (int i = 0; i < 8; ++i) {
        VbTextBox* box = c.tbFocusTConfig[i];
        box->onChange([this, i] { tbFocusTConfig_Change(i); });
        box->onGotFocus([this, i] { tbFocusTConfig_GotFocus(i); });
        box->onKeyPress([this, i](int& ascii) { tbFocusTConfig_KeyPress(i, ascii); });
        box->onValidate([this, i](bool&) { tbFocusTConfig_Validate(i); });
        QObject::connect(box, &QLineEdit::textEdited, box, [i] { g_boxEdited[static_cast<size_t>(i)] = true; });
    }
    c.cboMotorType->onClick([this] { cboMotorType_Click(); });
    for (int i = 0; i < 2; ++i)
        c.cboWiring[i]->onClick([this, i] { cboWiring_Click(i); });
    c.cboFocRevers->onClick([this] { cboFocRevers_Click(); });
    c.cboResetPos->onClick([this] { cboResetPos_Click(); });
    c.chkSCTMirrorLock->onClick([this] { chkSCTMirrorLock_Click(); });
    focusControl.cboSpeed->onClick([this] { cboSpeed_Click(); });
}

// --- defaults and lists ---

void frmMain::SetFocuserDefaults()
{
    BloqueFocuser& s = FocuserSettings;
    s.Backlash = 0;
    s.MinSpeed = 20;
    s.MaxSpeed = 6;
    s.PowerMoving = 100;
    s.PowerStopped = 0;
    s.MaxPosition = 60000;
    s.Inertia = 0;
    s.InertiaFromSteps = 0;
    Speed = 0;
    s.MotorType = 0;
    s.Wiring = 0;
    s.FocRevers = 0;
    Enfoque = 0;
    ResetPos = 0;
    Estado_Wheel.Estado_Led = 1;
    s.MirrorLock = 0;
}

void frmMain::Carga_Combos()
{
    FocusConfigFrame& c = focusConfig;
    fill(focusControl.cboSpeed, {"15", "30", "60", "120", "250"}, "(15..250) step/s");
    FocuserSettings.Pendent_Set_Speed = true;
    fill(c.cboMotorType, {"Stepper", "DC"}, "Stepper Motor, DC Motor");
    fill(c.cboWiring[0], {"RF/Moonlite", "Feather Touch"}, "Stepper: Moonlite, Feather Touch");
    fill(c.cboWiring[1], {"Orion, TeleVue", "JMI"}, "DC Motor: Orion, TeleVue, JMI");
    c.cboWiring[1]->move(c.cboWiring[0]->pos());
    // The distance list stands on the Training Offset frame.
    if (training.cboEnfoque)
        fill(training.cboEnfoque, {"NEAR", "FAR", "VERY FAR"});
    fill(c.cboResetPos, {"POS-1, NEAR", "POS-1, FAR", "POS-1, VFAR", "30000", "0"});
    fill(c.cboFocRevers, {"NO", "YES"});
}

namespace {
// Set while a list or box shows what the program holds (the settings file, a device answer):
// its handler then raises no write flag of a user's, so a value read (or misread) or loaded
// is never sent as if the user had chosen it.
int g_showingDeviceValue = 0;
int g_loadingSettings = 0;
bool configUserInput() { return g_showingDeviceValue == 0 && g_loadingSettings == 0; }
}

void frmMain::Carga_cboWiring()
{
    const bool dc = FocuserSettings.MotorType == 1;
    focusConfig.cboWiring[0]->setVisible(!dc);
    focusConfig.cboWiring[1]->setVisible(dc);
}

void frmMain::RefreshFocuserControls()
{
    ++g_loadingSettings;
    const auto done = qScopeGuard([] {
        --g_loadingSettings;
        FocuserLine::settingsLoaded();
    });
    FocusConfigFrame& c = focusConfig;
    const BloqueFocuser& s = FocuserSettings;
    focusControl.cboSpeed->setListIndex(Speed);
    c.cboMotorType->setListIndex(static_cast<int>(s.MotorType));
    const long type = FocuserSettings.MotorType;
    if (type == 0 || type == 1 || type == 2) {
        VbComboBox* wiring = c.cboWiring[type == 1 ? 1 : 0];
        const long w = FocuserSettings.Wiring;
        wiring->setListIndex(w > wiring->count() - 1 ? 0 : static_cast<int>(w));
    }
    c.cboResetPos->setListIndex(ResetPos);
    if (training.cboEnfoque)
        training.cboEnfoque->setListIndex(static_cast<int>(Enfoque));
    c.cboFocRevers->setListIndex(FocuserSettings.FocRevers);
    SetStepCaptions();
    const BloqueFocuser& now = FocuserSettings;
    const long values[8] = {now.Backlash, now.MinSpeed,    now.MaxSpeed, now.PowerMoving,
                            now.PowerStopped, now.MaxPosition, now.Inertia, now.InertiaFromSteps};
    for (int i = 0; i < 8; ++i)
        c.tbFocusTConfig[i]->setText(QString::number(values[i]));
    c.chkSCTMirrorLock->setValue(now.MirrorLock == 1 ? 1 : 0);
}

void frmMain::setListIndex(List list, int element, int index)
{
    ++g_showingDeviceValue;
    const auto done = qScopeGuard([] { --g_showingDeviceValue; });
    switch (list) {
    case List::cboMotorType: focusConfig.cboMotorType->setListIndex(index); break;
    case List::cboWiring:
        if (element == 0 || element == 1)
            focusConfig.cboWiring[static_cast<size_t>(element)]->setListIndex(index);
        break;
    case List::cboFocRevers: focusConfig.cboFocRevers->setListIndex(index); break;
    }
}

// --- presets ---

namespace {

// A preset goes into its setting with its flag, and shows in its box.
void preset(frmMain& w, int box, int value)
{
    writeFlag(box) = true;
    if (configUserInput()) {
        const auto [letter, digit] = configBoxSetting(box);
        FocuserLine::userChanged(letter, digit);
    }
    store(box, static_cast<float>(value));
    w.focusConfig.tbFocusTConfig[static_cast<size_t>(box)]->setText(QString::number(value));
}

void stepperSpeeds(frmMain& w, long wiring)
{
    if (wiring == 0) {
        preset(w, 1, 32);
        preset(w, 2, 14);
    } else if (wiring == 1) {
        preset(w, 1, 28);
        preset(w, 2, 10);
    }
}

}  // namespace

void frmMain::cboMotorType_Click()
{
    BloqueFocuser& s = FocuserSettings;
    const int t = focusConfig.cboMotorType->listIndex();
    const bool same = t == s.MotorType;
    s.MotorType = t;
    if (g_showingDeviceValue == 0)
        s.Pendent_Set_MotorType = true;
    if (configUserInput())
        FocuserLine::userChanged('H', '\0');
    Carga_cboWiring();
    if (same)
        return;
    if (t == 0) {
        preset(*this, 3, 100);
        preset(*this, 4, 0);
        if (focusConfig.cboWiring[0]->listIndex() == -1)
            focusConfig.cboWiring[0]->setListIndex(0);
        s.Wiring = focusConfig.cboWiring[0]->listIndex();
        stepperSpeeds(*this, s.Wiring);
    } else if (t == 1) {
        preset(*this, 1, 50);
        preset(*this, 2, 50);
        preset(*this, 3, 100);
        preset(*this, 4, 100);
        if (focusConfig.cboWiring[1]->listIndex() == -1)
            focusConfig.cboWiring[1]->setListIndex(0);
        s.Wiring = focusConfig.cboWiring[1]->listIndex();
        preset(*this, 3, 100);
        preset(*this, 4, 100);
    }
    Carga_cboWiring();
}

void frmMain::cboWiring_Click(int Index)
{
    if (Index < 0 || Index > 1)
        return;
    BloqueFocuser& s = FocuserSettings;
    const int w = focusConfig.cboWiring[static_cast<size_t>(Index)]->listIndex();
    const bool same = w == s.Wiring;
    s.Wiring = w;
    if (g_showingDeviceValue == 0)
        s.Pendent_Set_Wiring = true;
    if (configUserInput())
        FocuserLine::userChanged('h', '\0');
    if (same || w < 0)
        return;
    if (s.MotorType == 0) {
        stepperSpeeds(*this, w);
        preset(*this, 3, 100);
        preset(*this, 4, 0);
    } else if (s.MotorType == 1) {
        preset(*this, 3, 100);
        preset(*this, 4, 100);
    }
}

void frmMain::cboSpeed_Click()
{
    Speed = focusControl.cboSpeed->listIndex();
    FocuserSettings.Pendent_Set_Speed = true;
}

void frmMain::cboFocRevers_Click()
{
    FocuserSettings.FocRevers = focusConfig.cboFocRevers->listIndex();
    if (g_showingDeviceValue == 0)
        FocuserSettings.Pendent_Set_FocRevers = true;
    if (configUserInput())
        FocuserLine::userChanged('r', '\0');
}

void frmMain::cboResetPos_Click() { ResetPos = focusConfig.cboResetPos->listIndex(); }

void frmMain::chkSCTMirrorLock_Click()
{
    const int v = focusConfig.chkSCTMirrorLock->value();
    if (v == FocuserSettings.MirrorLock)
        return;
    FocuserSettings.MirrorLock = v;
    FocuserSettings.Pendent_Set_MirrorLock = true;
    if (configUserInput())
        FocuserLine::userChanged('k', '\0');
}

// --- the number boxes ---

void frmMain::tbFocusTConfig_Change(int Index)
{
    if (Index < 0 || Index > 7)
        return;
    const BoxSpec& b = kBoxes[Index];
    VbTextBox* box = focusConfig.tbFocusTConfig[static_cast<size_t>(Index)];
    QString cleaned = box->text();
    Solo_Numeros(cleaned);
    const float v = static_cast<float>(vbVal(cleaned));
    QString shown;
    if (v > static_cast<float>(b.max)) {
        shown = QString::number(b.def);
    } else if (v < static_cast<float>(b.min)) {
        shown = QString::number(b.min);
    } else {
        shown = QString::number(static_cast<double>(v), 'g', 7);
        // A point just typed stays, so that a fraction can be typed.
        if (cleaned.endsWith(u'.') && !shown.contains(u'.'))
            shown += u'.';
    }
    if (box->text() != shown) {
        box->setText(shown);
        box->setCursorPosition(static_cast<int>(shown.size()));
    }
    store(Index, readBox(box->text()));
}

void frmMain::tbFocusTConfig_GotFocus(int Index)
{
    if (Index < 0 || Index > 7)
        return;
    VbTextBox* box = focusConfig.tbFocusTConfig[static_cast<size_t>(Index)];
    box->setSelection(0, static_cast<int>(box->text().size()));
}

void frmMain::tbFocusTConfig_KeyPress(int Index, int KeyAscii)
{
    if (KeyAscii != 13)
        return;
    if (Index >= 0 && Index <= 6) {
        Envia_Teclas(QStringLiteral("{tab}"), false);
    } else if (Index == 7) {
        for (int i = 0; i < 7; ++i)
            Envia_Teclas(QStringLiteral("+{tab}"), false);
    }
}

bool frmMain::configBoxEdited(int Index)
{
    return Index >= 0 && Index < static_cast<int>(g_boxEdited.size()) && g_boxEdited[static_cast<size_t>(Index)];
}

bool frmMain::holdShowWhileFocused(VbTextBox* box)
{
    if (!box || !box->hasFocus())
        return false;
    box->setProperty("showHeld", true);
    return true;
}

bool frmMain::takeHeldShow(VbTextBox* box)
{
    const bool held = box && box->property("showHeld").toBool();
    if (held)
        box->setProperty("showHeld", false);
    return held;
}

void frmMain::tbFocusTConfig_Validate(int Index)
{
    if (Index < 0 || Index > 7)
        return;
    // A box passed through unchanged raises its flag only where what it shows is proven the
    // device's own: the file's value, or one not yet proven, is never sent.
    const auto [letter, digit] = configBoxSetting(Index);
    const bool typed = std::exchange(g_boxEdited[static_cast<size_t>(Index)], false);
    // Not typed into: what the device answered while the user was in the box is shown now.
    if (takeHeldShow(focusConfig.tbFocusTConfig[static_cast<size_t>(Index)]) && !typed)
        FocuserFields::show(letter, digit);
    if (typed) {
        // An answer that came in while the user typed went into the setting, not the box.
        store(Index, readBox(focusConfig.tbFocusTConfig[static_cast<size_t>(Index)]->text()));
        FocuserLine::userChanged(letter, digit);
    }
    const bool raise = typed || FocuserLine::userLeft(letter, digit);
    if (Index != 5) {
        if (raise)
            writeFlag(Index) = true;
        return;
    }
    const std::optional<int> r = Comprueba_MaxPosition();
    if (!r) {
        // The check cannot be made: the new maximum is kept but not sent.
        informationThenBack(QStringLiteral("   MaxPosition not checked: \r\n  a Training Position is not a number.\r\n\r\n"
                                           " Please, check the values"));
        return;
    }
    if (raise)
        FocuserSettings.Pendent_Set_MaxPosition = true;
    if (*r == 0)
        return;
    informationThenBack(QStringLiteral("   MaxPosition is less \r\n") +
                        (*r == 1 ? QStringLiteral("  than Actual Position.") : QStringLiteral("  than Training Position.")) +
                        QStringLiteral("\r\n\r\n Please, check the values"));
}
