#pragma once
// The whole program against a device that plays a seeded fault schedule for a while, then
// a clean line. A user types into the configuration boxes and passes through others by Tab
// (through the window system), or, on the Control page, confirms a training's start, stores
// and its stop with the "T" and "OK" keys, focuses with the keypad's step keys and turns to
// the eyepiece each notice asks for, 0.3-2 s after it. Both work the eyepiece keys between
// times and leave a message window open a while now and then.
// After the clean spell what must hold for any timing is checked from the device's log and
// state:
// - the device heard no setting write the user did not make (a value it already holds is
//   no change);
// - every value the user typed is on the device, in the settings and in its box;
// - every other value stored and shown is the device's own;
// - every training command the user confirmed reached the device after it was confirmed, in
//   order, and no other (a start or stop confirmed twice before the device heard it is one
//   request);
// - every store the device made is one the user confirmed, in order and once: the slot its
//   question showed, the focus at its "Yes";
// - the offset boxes show the offsets of the distance shown;
// - the wheel is at rest on the device's position and the poll is answered;
// - "Default.INI" after the close holds the device's values or the user's.
// A failure names the seed, the broken invariants, the schedule's mix and the log's tail.

#include "FocuserFixture.h"
#include "LineDevice.h"
#include "WindowSystemClicks.h"

#include <QRegularExpression>
#include <random>
#include <string_view>

namespace lineproperty {

using namespace linedevice;

constexpr int kFaultsMs = 6000;         // the user at work under the faults, after the start
constexpr int kCleanSpellMaxMs = 15000; // the line clean, until everything settled

// The boxes typed into (MaxPosition asks questions of its own) and the command each sends.
struct Box {
    int index;
    const char* set;     // the device's command
    const char* get;     // its register
    int scale;           // box value = register * scale
    int values[3];       // what a user types, none the device's or the file's
};
inline constexpr Box kBoxes[] = {
    {0, "Sb", "Gb", 2, {50, 70, 90}}, {1, "Ss", "Gs", 1, {30, 40, 45}}, {2, "SS", "GS", 1, {5, 7, 11}},
    {3, "SU", "GU", 1, {60, 70, 90}}, {4, "Su", "Gu", 1, {5, 15, 30}}, {6, "Si", "Gi", 1, {5, 8, 12}},
    {7, "Sj", "Gj", 1, {6, 9, 14}}};

// The motor type as the program keeps it: the device says 0 (or 255) stepper, 3 DC.
inline long motorType(int reg) { return reg == 3 ? 1 : 0; }

inline long settingOfBox(int i)
{
    const BloqueFocuser& s = FocuserSettings;
    const long v[8] = {s.Backlash, s.MinSpeed, s.MaxSpeed, s.PowerMoving, s.PowerStopped,
                       s.MaxPosition, s.Inertia, s.InertiaFromSteps};
    return v[i];
}

// A store confirmed: the slot its question showed, and the device's focus at the "Yes".
struct Store {
    int slot;
    int position;
};

struct Run {
    quint32 seed;
    bool training;
    std::mt19937 user;
    QList<Store> stores;
    int turnTo = 0;              // the eyepiece the last notice asked for, until the wheel is there
    int nextWaitMs = 0;          // the next action's pause, when the last one set it
    QMap<int, int> typed;        // box -> the value typed last
    QMap<int, QSet<int>> typedEver;
    QList<int> confirmed;        // training commands confirmed: 1 start, 0 stop, 5 store
    QList<qsizetype> heardBefore; // ... and how many the device had heard by then
    QStringList failures;
    QStringList harness;         // input that did not reach the window as meant
    bool queried = false;        // "Query" pressed on "Port COM Error"

    Run(quint32 s, bool t) : seed(s), training(t), user(s * 2654435761u + 17) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(user); }
};

// What the box holds when the user leaves it after typing (the box clamps as it is typed
// into, and a click can leave the cursor inside the old text); empty when the typing did not
// reach the box (the harness's fault, not the program's).
inline QString typeInto(WindowFixture& f, int box, const QString& text)
{
    VbTextBox* b = f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(box)];
    QApplication::setActiveWindow(f.win.get());   // a message window answered had the keyboard
    wsys::click(b);
    if (!b->hasFocus())
        return {};
    for (QChar c : text)
        wsys::key(f.win.get(), Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
    const QString left = b->text();
    wsys::key(f.win.get(), Qt::Key_Tab);
    return left;
}

// The value each box should show: the user's, else the device's.
inline int expectedBox(const Run& r, const devemu::DeviceEmulator& emu, const Box& b)
{
    if (r.typed.contains(b.index))
        return r.typed.value(b.index);
    return emu.focuserRegister(b.get) * b.scale;
}

// The training commands the device heard, in order: 1 start, 0 stop, 5 store.
inline QList<int> trainingHeard(const devemu::DeviceEmulator& emu)
{
    QList<int> heard;
    for (const QString& c : emu.focuserCommands())
        if (c.startsWith(QLatin1String(":St")))
            heard << c.mid(3, 2).toInt(nullptr, 16);
    return heard;
}

// A control the user can click: shown, and nothing else under its centre (a waiting key
// takes the click and does nothing).
inline bool inReach(QWidget* c)
{
    QWidget* top = c->window();
    return c->isVisible() && top->childAt(c->mapTo(top, c->rect().center())) == c;
}

// An eyepiece key clicked through the window system.
inline void turnWheel(WindowFixture& f, int position)
{
    KeyButton* key = f.key(position - 1);
    QApplication::setActiveWindow(f.win.get());
    if (inReach(key))
        wsys::click(key);
}

// The slot a store's question shows: "Eyepiece POS-p, " and the distance's word.
inline int slotAsked(const QString& question)
{
    static const QRegularExpression pos(QStringLiteral("POS-([1-5])"));
    const QRegularExpressionMatch m = pos.match(question);
    if (!m.hasMatch())
        return 0;
    const int d = question.contains(QLatin1String("VERY FAR")) ? 2 : question.contains(QLatin1String("FAR")) ? 1 : 0;
    return m.captured(1).toInt() + 5 * d;
}

inline void userAction(Run& r, WindowFixture& f, MessageAnswerer& answers)
{
    const int kind = r.pick(0, 9);
    if (r.turnTo > 0 && Estado_Wheel.StatusWheel == 10 + r.turnTo)
        r.turnTo = 0;
    // The wheel between times: the eyepiece the last notice asked for, else any (in a run
    // only the step's key turns it).
    if (r.turnTo > 0 || (kind == 9 && (!r.training || Estado_Focuser.TrainingActive))) {
        turnWheel(f, r.turnTo > 0 ? r.turnTo : r.pick(1, 5));
        return;
    }
    if (r.training) {
        if (Estado_Wheel.StatusWheel < 11 || Estado_Wheel.StatusWheel > 15)
            return;
        QApplication::setActiveWindow(f.win.get());
        if ((kind == 1 || kind == 2) && Estado_Focuser.TrainingActive) {
            // Focus with a step key of the keypad.
            KeyButton* step = f.win->focusControl.cmdTeclaFocus[static_cast<size_t>(r.pick(0, 1))];
            if (inReach(step))
                wsys::click(step);
            return;
        }
        // "T" or "OK" on the Control page, answered Yes (a run is mostly stored, now and then
        // stopped); a human confirms a focus at rest.
        const bool store = Estado_Focuser.TrainingActive && kind >= 3;
        if (store && f.emu.focuserMoving())
            return;
        const qsizetype asked = answers.texts.size();
        const qsizetype heard = trainingHeard(f.emu).size();   // the store is sent inside the click
        const int focus = f.emu.focuserRegister(QStringLiteral("GP"));
        KeyButton* key = f.win->focusControl.cmdTeclaFocus[store ? 8 : 6];
        if (!key->isVisible() || !key->isEnabled())
            return;   // the key waits (for a store to be heard, or the wheel)
        if (!inReach(key)) {
            r.harness << QStringLiteral("key %1 not in reach").arg(key->objectName());
            return;
        }
        if (r.pick(0, 3) == 0)
            answers.holdMs = r.pick(1000, 3500);
        wsys::click(key);
        answers.holdMs = 0;
        for (qsizetype i = asked; i < answers.texts.size(); ++i) {
            const QString& t = answers.texts.at(i);
            const int c = t.contains(QLatin1String("START TRAINING ?")) ? 1
                          : t.contains(QLatin1String("STOP TRAINING ?")) ? 0
                          : t.contains(QLatin1String("Object Focus OK ?")) ? 5 : -1;
            if (c >= 0) {
                r.confirmed << c;
                r.heardBefore << heard;
            }
            if (c == 5)
                r.stores << Store{slotAsked(t), focus};
            // A notice naming an eyepiece ("To Position  2 "): there, 0.3-2 s later.
            static const QRegularExpression go(QStringLiteral("To Position +([1-5])"));
            const QRegularExpressionMatch m = go.match(t);
            if (m.hasMatch()) {
                r.turnTo = m.captured(1).toInt();
                r.nextWaitMs = r.pick(300, 2000);
            }
        }
        return;
    }
    const Box& b = kBoxes[r.pick(0, int(std::size(kBoxes)) - 1)];
    if (kind < 5) {
        const int meant = b.values[r.pick(0, 2)];
        const QString left = typeInto(f, b.index, QString::number(meant));
        if (left.isEmpty()) {
            r.harness << QStringLiteral("typing %1 did not reach box %2 (it shows %3)")
                             .arg(meant).arg(b.index).arg(f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(b.index)]->text());
            return;
        }
        // The user left the box holding what it shows.
        const int v = left.toInt();
        if (v != meant)
            r.harness << QStringLiteral("typing %1 into box %2 left %3").arg(meant).arg(b.index).arg(left);
        r.typed[b.index] = v;
        r.typedEver[b.index].insert(v);
    } else if (!r.typed.contains(b.index)) {
        // Passed through without a change.
        wsys::click(f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(b.index)]);
        wsys::key(f.win.get(), Qt::Key_Tab);
    }
}

inline bool settled()
{
    const BloqueFocuser& s = FocuserSettings;
    bool writes = s.Pendent_Set_Backlash || s.Pendent_Set_MinSpeed || s.Pendent_Set_MaxSpeed
                  || s.Pendent_Set_PowerMoving || s.Pendent_Set_PowerStopped || s.Pendent_Set_Inertia
                  || s.Pendent_Set_InertiaFromSteps || s.Pendent_Set_MotorType || s.Pendent_Set_Wiring
                  || s.Pendent_Set_FocRevers || s.Pendent_Set_MaxPosition || s.Pendent_Set_Training;
    for (int i = 1; i <= 15; ++i)
        writes = writes || s.Pendent_Set_FocusOffset[static_cast<size_t>(i)];
    // Doubtful answers are asked again once the line has been clean for a spell: until then a
    // close keeps what the settings held before them.
    return !writes && !readsPending() && !FocuserLine::inEpisode() && FocuserLine::suspects() == 0
           && Estado_Wheel.StatusWheel >= 11 && Estado_Wheel.StatusWheel <= 15;
}

// Setting commands that change what the device held at the start into what no user typed.
inline QStringList writesNotMade(const Run& r, const devemu::DeviceEmulator& emu)
{
    QMap<QString, QSet<int>> allowed;
    const QMap<QString, int> held = deviceWrites();
    for (auto it = held.begin(); it != held.end(); ++it)
        allowed[it.key()].insert(it.value());
    for (const Box& b : kBoxes)
        for (int v : r.typedEver.value(b.index))
            allowed[QString::fromLatin1(b.set)].insert(v / b.scale);
    QStringList bad;
    static const QRegularExpression re(QStringLiteral("^:([SF].)([0-9A-F]*)#$"));
    for (const QString& c : emu.focuserCommands()) {
        const QRegularExpressionMatch m = re.match(c);
        if (m.hasMatch() && held.contains(m.captured(1))
            && !allowed.value(m.captured(1)).contains(m.captured(2).toInt(nullptr, 16)))
            bad << c;
    }
    return bad;
}

inline void check(Run& r, WindowFixture& f)
{
    devemu::DeviceEmulator& emu = f.emu;
    // A box the user is in keeps its text until the user leaves it: the user leaves it.
    for (VbTextBox* b : f.win->focusConfig.tbFocusTConfig)
        if (b->hasFocus()) {
            wsys::key(f.win.get(), Qt::Key_Tab);
            QTest::qWait(300);
            break;
        }
    const QStringList unasked = writesNotMade(r, emu);
    if (!unasked.isEmpty())
        r.failures << "writes the user did not make: " + unasked.join(' ');
    // Typed values on the device, in the settings and in the boxes; the rest the device's.
    for (const Box& b : kBoxes) {
        const int want = expectedBox(r, emu, b);
        const int dev = emu.focuserRegister(b.get) * b.scale;
        const QString shown = f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(b.index)]->text();
        if (r.typed.contains(b.index) && dev != want)
            r.failures << QStringLiteral("typed %1 into box %2, the device holds %3").arg(want).arg(b.index).arg(dev);
        if (settingOfBox(b.index) != want)
            r.failures << QStringLiteral("box %1's setting %2, not %3").arg(b.index).arg(settingOfBox(b.index)).arg(want);
        if (shown != QString::number(want))
            r.failures << QStringLiteral("box %1 shows %2, not %3").arg(b.index).arg(shown).arg(want);
    }
    const BloqueFocuser& s = FocuserSettings;
    const std::pair<const char*, std::pair<long, long>> lists[] = {
        {"MaxPosition", {s.MaxPosition, emu.focuserRegister("Gp0")}},
        {"MotorType", {s.MotorType, motorType(emu.focuserRegister("GH"))}},
        {"Wiring", {s.Wiring, emu.focuserRegister("Gh")}},
        {"FocRevers", {s.FocRevers, emu.focuserRegister("Gr")}},
        {"MirrorLock", {s.MirrorLock, emu.focuserRegister("Gk")}}};
    for (const auto& [name, v] : lists)
        if (v.first != v.second)
            r.failures << QStringLiteral("%1 %2, the device holds %3").arg(name).arg(v.first).arg(v.second);
    for (int i = 1; i <= 15; ++i) {
        const QString dev = QString::number(emu.focuserRegister(QStringLiteral("Gp%1").arg(QString::number(i, 16).toUpper())));
        if (FocusOffset[static_cast<size_t>(i)] != dev)
            r.failures << QStringLiteral("FocusOffset(%1) %2, the device holds %3").arg(i).arg(FocusOffset[static_cast<size_t>(i)], dev);
    }
    // Training commands: every one heard was confirmed, every one confirmed was heard.
    // Each confirmed command is heard after its confirmation, in order. A start or stop
    // confirmed again before the device heard the last one may be heard once for both.
    const QList<int> heard = trainingHeard(emu);
    for (int c : heard)
        if (!r.confirmed.contains(c))
            r.failures << QStringLiteral("training command St %1 heard, never confirmed").arg(c);
    qsizetype at = 0;
    qsizetype last = -1;   // where the previous confirmation was heard
    for (qsizetype i = 0; i < r.confirmed.size(); ++i) {
        const int c = r.confirmed.at(i);
        if (i > 0 && c != 5 && r.confirmed.at(i - 1) == c && last >= r.heardBefore.at(i))
            continue;
        const qsizetype found = heard.indexOf(c, std::max(at, r.heardBefore.at(i)));
        if (found < 0) {
            r.failures << QStringLiteral("confirmed training command St %1 never reached the device").arg(c);
            last = -1;
            continue;
        }
        last = found;
        at = found + 1;
    }
    // Every store the device made: a confirmation's slot and focus, in order, once each.
    qsizetype nextStore = 0;
    for (const auto& [slot, value] : emu.trainingStores()) {
        qsizetype i = nextStore;
        while (i < r.stores.size() && (r.stores.at(i).slot != slot || r.stores.at(i).position != value))
            ++i;
        if (i == r.stores.size()) {
            QStringList asked;
            for (const Store& st : r.stores)
                asked << QStringLiteral("%1@%2").arg(st.position).arg(st.slot);
            r.failures << QStringLiteral("the device stored %1 in slot %2, after the confirmations %3")
                              .arg(value).arg(slot).arg(asked.join(' '));
            continue;
        }
        nextStore = i + 1;
    }
    if (Enfoque >= 0 && Enfoque <= 2)
        for (int k = 1; k <= 5; ++k) {
            const QString shown = f.win->tbFocus[static_cast<size_t>(k)]->text();
            const QString held = FocusOffset[static_cast<size_t>(k + 5 * Enfoque)];
            if (shown != held && !(k == 5 && shown == QLatin1String(" ")))
                r.failures << QStringLiteral("offset box %1 shows %2, not %3").arg(k).arg(shown, held);
        }
    if (Estado_Wheel.StatusWheel != 10 + emu.position())
        r.failures << QStringLiteral("wheel status %1, the device stands on %2").arg(Estado_Wheel.StatusWheel).arg(emu.position());
    // The poll is answered.
    qint64 lastAnswer = -1;
    for (const devemu::LogEntry& e : emu.log())
        if (e.dir == 'S' && e.channel == 4 && e.bytes.endsWith('#'))
            lastAnswer = e.msecs;
    if (emu.clockMs() - lastAnswer > 2000)
        r.failures << QStringLiteral("no focuser answer for %1 ms").arg(emu.clockMs() - lastAnswer);

    // The file after the close.
    f.win->close();
    const QByteArray file = f.settingsFile();
    const auto filed = [&file](const QString& key) {
        const QRegularExpression k(QStringLiteral("\r\n%1: ([^\r]*)\r\n").arg(key));
        const QRegularExpressionMatch m = k.match(QString::fromLatin1(file));
        return m.hasMatch() ? m.captured(1) : QStringLiteral("(none)");
    };
    const char* keys[8] = {"Backlash", "MinSpeed", "MaxSpeed", "PowerMoving", "PowerStopped", "MaxPosition",
                           "Inertia", "InertiaFromSteps"};
    for (const Box& b : kBoxes) {
        const QString want = QString::number(expectedBox(r, emu, b));
        if (filed(QLatin1String(keys[b.index])) != want)
            r.failures << QStringLiteral("Default.INI %1: %2, not %3").arg(keys[b.index], filed(QLatin1String(keys[b.index])), want);
    }
    for (const auto& [key, reg] : {std::pair{"MotorType", "GH"}, std::pair{"Wiring", "Gh"}, std::pair{"FocRevers", "Gr"},
                                   std::pair{"MaxPosition", "Gp0"}}) {
        const long dev = key == std::string_view("MotorType") ? motorType(emu.focuserRegister(reg)) : emu.focuserRegister(reg);
        if (filed(QLatin1String(key)) != QString::number(dev))
            r.failures << QStringLiteral("Default.INI %1: %2, the device holds %3").arg(key, filed(QLatin1String(key))).arg(dev);
    }
    const struct { const char* prefix; int base; } offsets[] = {{"FON", 0}, {"FOF", 5}, {"FOVF", 10}};
    for (const auto& o : offsets)
        for (int n = 1; n <= 5; ++n) {
            const QString key = QLatin1String(o.prefix) + QString::number(n);
            const QString dev = QString::number(emu.focuserRegister(QStringLiteral("Gp%1").arg(QString::number(o.base + n, 16).toUpper())));
            if (filed(key) != dev)
                r.failures << QStringLiteral("Default.INI %1: %2, the device holds %3").arg(key, filed(key), dev);
        }
}

inline QString report(const Run& r, const WindowFixture& f)
{
    QStringList out;
    out << QStringLiteral("seed %1 (%2): %3").arg(r.seed).arg(r.training ? "training" : "config", r.failures.join("; "));
    out << QStringLiteral("faults: ") + f.emu.faultScheduleMix();
    QStringList typed;
    for (auto it = r.typed.begin(); it != r.typed.end(); ++it)
        typed << QStringLiteral("box %1 = %2").arg(it.key()).arg(it.value());
    out << QStringLiteral("typed: ") + typed.join(", ") + (r.queried ? "; Query pressed" : "") + QStringLiteral("; confirmed St: ")
               + [&] { QStringList l; for (int c : r.confirmed) l << QString::number(c); return l.join(' '); }();
    const QStringList faults = f.emu.faultLog();
    out << QStringLiteral("last faults played:");
    for (qsizetype i = std::max<qsizetype>(0, faults.size() - 12); i < faults.size(); ++i)
        out << "  " + faults.at(i);
    const QList<devemu::LogEntry> log = f.emu.log();
    // DUNAVELT_SOAK_WHOLE_LOG=1: the whole log and every fault played, not only their tails.
    const bool whole = qEnvironmentVariableIsSet("DUNAVELT_SOAK_WHOLE_LOG");
    if (whole) {
        for (const QString& fl : faults)
            out << "  fault " + fl;
        out << QStringLiteral("the program's trace:");
        for (int i = 0; i < f.win->traceCount(); ++i)
            out << "  trace " + f.win->traceLine(i);
    }
    out << QStringLiteral("log tail:");
    for (qsizetype i = whole ? 0 : std::max<qsizetype>(0, log.size() - 30); i < log.size(); ++i) {
        const devemu::LogEntry& e = log.at(i);
        out << QStringLiteral("  %1 %2 ch%3 %4").arg(e.msecs).arg(QLatin1Char(e.dir)).arg(e.channel)
                   .arg(e.channel == 4 ? QString::fromLatin1(e.bytes) : QString::fromLatin1(e.bytes.toHex(' ')));
    }
    return out.join('\n');
}

// One schedule: the program started on it, the user at work while it plays, the clean spell.
inline void runSeed(quint32 seed, bool training)
{
    Run r(seed, training);
    WindowFixture f;
    fillDevice(f.emu);
    QVERIFY(f.prepare(5, kSettings));
    // Every other training schedule finds a run going, seen on a clean line before the faults
    // start: its time goes to stores, not to a start the faults hold back; half of those keep
    // the run across a restart.
    const bool running = training && seed % 2 == 1;
    if (running) {
        f.emu.setTraining(true, 0);
        f.emu.setTrainingKeptOnRestart(seed % 4 == 1);   // half of them keep it across a restart
    }
    else
        f.emu.setFaultSchedule(seed);
    MessageAnswerer answers;
    f.win = std::make_unique<frmMain>();
    f.win->show();
    QApplication::setActiveWindow(f.win.get());
    QVERIFY(QTest::qWaitForWindowExposed(f.win.get()));
    f.win->cmdAmpliar_Click();
    f.win->cmdTab_Click(training ? 0 : 1);
    if (running) {
        QTRY_VERIFY_WITH_TIMEOUT(Estado_Focuser.TrainingActive && f.win->focusControl.cmdTeclaFocus[8]->isVisible(), 10000);
        f.emu.setFaultSchedule(seed);
    }
    QElapsedTimer t;
    t.start();
    // The user's hands work from the event loop, as a real user's clicks are handled inside
    // the program's waits (a cycle's queries, a full read): not only between them.
    bool busy = false;
    QTimer hands;
    hands.setSingleShot(true);
    const auto again = [&] { hands.start(r.nextWaitMs > 0 ? std::exchange(r.nextWaitMs, 0) : r.pick(250, 1100)); };
    QObject::connect(&hands, &QTimer::timeout, [&] {
        if (t.elapsed() >= kFaultsMs)
            return;
        if (!busy) {
            busy = true;
            userAction(r, f, answers);
            busy = false;
        }
        again();
    });
    again();
    while (t.elapsed() < kFaultsMs)
        QTest::qWait(50);
    hands.stop();
    f.emu.clearFaultSchedule();
    t.restart();
    while (t.elapsed() < kCleanSpellMaxMs && !settled()) {
        // A wheel answer lost in a wait shows "Port COM Error" until the user asks again.
        if (Estado_Wheel.StatusWheel == 5 && !r.queried && t.elapsed() > 1000) {
            r.queried = true;
            KeyButton* query = f.win->ampliado.cmdInterroga;
            QApplication::setActiveWindow(f.win.get());
            if (query->isVisible() && query->isEnabled())
                wsys::click(query);
            else
                f.win->cmdInterroga_Click();
        }
        QTest::qWait(50);
    }
    QTest::qWait(1500);   // a few clean seconds: a late re-read would show now
    check(r, f);
    if (!r.harness.isEmpty())
        qWarning("seed %u, the harness: %s", seed, qPrintable(r.harness.join("; ")));
    qInfo("seed %u: typed into %lld boxes, %lld training commands confirmed, %lld stores made, %lld faults played",
          seed, static_cast<long long>(r.typed.size()), static_cast<long long>(r.confirmed.size()),
          static_cast<long long>(f.emu.trainingStores().size()),
          static_cast<long long>(f.emu.faultLog().size()));
    if (!r.failures.isEmpty())
        QFAIL(qPrintable(report(r, f)));
}

// The seeds of a topic: its fixed set, or DUNAVELT_SOAK_SEEDS="first:count" for a soak.
inline void seedRows(std::initializer_list<quint32> fixed)
{
    QTest::addColumn<quint32>("seed");
    const QByteArray soak = qgetenv("DUNAVELT_SOAK_SEEDS");
    if (!soak.isEmpty()) {
        const QList<QByteArray> p = soak.split(':');
        const quint32 first = p.value(0).toUInt();
        const quint32 count = p.value(1, "1").toUInt();
        for (quint32 s = first; s < first + count; ++s)
            QTest::addRow("seed %u", s) << s;
        return;
    }
    for (quint32 s : fixed)
        QTest::addRow("seed %u", s) << s;
}

}  // namespace lineproperty
