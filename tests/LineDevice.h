#pragma once
// The device of the line tests: what it holds (all different from the settings file and
// from each other, so a value taken for another query's shows), and what the program
// stored, showed, kept in "Default.INI" and wrote to it.

#include "FocuserFixture.h"
#include "link/FocuserLine.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <functional>

namespace linedevice {

// What the device holds, all different from the settings file below and from each other,
// so a value taken for another query's shows.
constexpr int kOffsetBase = 1000;
inline int deviceOffset(int i) { return kOffsetBase * i + i; }

// What the device holds, by the query that reads it and the command that sets it.
struct Register {
    const char* get;
    const char* set;
    int value;
};
inline constexpr Register kRegisters[] = {
    {"Gp0", "F0", 50000}, {"Gb", "Sb", 20},   // Backlash 40
    {"Gs", "Ss", 25}, {"GS", "SS", 9}, {"GU", "SU", 80}, {"Gu", "Su", 10}, {"Gi", "Si", 3},
    {"Gj", "Sj", 4}, {"GH", "SH", 3},   // DC
    {"Gh", "Sh", 1}, {"Gr", "Sr", 1}, {"Gk", "Sk", 1}};

inline void fillDevice(devemu::DeviceEmulator& emu)
{
    emu.setAnswerLatencyMs(10);
    emu.setPosition(1);
    for (int i = 1; i <= 15; ++i)
        emu.setFocuserRegister(QStringLiteral("Gp%1").arg(QString::number(i, 16).toUpper()), deviceOffset(i));
    for (const Register& r : kRegisters)
        emu.setFocuserRegister(r.get, r.value);
}

inline const QByteArray kSettings = QByteArrayLiteral(
    "Backlash: 60\r\nMinSpeed: 30\r\nMaxSpeed: 12\r\nPowerMoving: 90\r\nPowerStopped: 20\r\n"
    "Inertia: 7\r\nInertiaFromSteps: 8\r\nMotorType: 0\r\nWiring: 0\r\nFocRevers: 0\r\n"
    "MaxPosition: 60000\r\nMirrorLock: 0\r\n");

// The registers a setting command writes, with the value the device holds.
inline QMap<QString, int> deviceWrites()
{
    QMap<QString, int> m;
    for (int i = 1; i <= 15; ++i)
        m.insert(QStringLiteral("F%1").arg(QString::number(i, 16).toUpper()), deviceOffset(i));
    for (const Register& r : kRegisters)
        m.insert(r.set, r.value);
    return m;
}

// The setting commands the device heard that would change what it holds.
inline QStringList unaskedWrites(const devemu::DeviceEmulator& emu)
{
    const QMap<QString, int> held = deviceWrites();
    QStringList bad;
    static const QRegularExpression re(QStringLiteral("^:([SF].)([0-9A-F]*)#$"));
    for (const QString& c : emu.focuserCommands()) {
        const QRegularExpressionMatch m = re.match(c);
        if (!m.hasMatch() || !held.contains(m.captured(1)))
            continue;
        if (m.captured(2).toInt(nullptr, 16) != held.value(m.captured(1)))
            bad << c;
    }
    return bad;
}

inline QStringList wrongValues()
{
    const BloqueFocuser& s = FocuserSettings;
    QStringList out;
    const std::pair<const char*, std::pair<long, long>> all[] = {
        {"Backlash", {s.Backlash, 40}},   {"MinSpeed", {s.MinSpeed, 25}},     {"MaxSpeed", {s.MaxSpeed, 9}},
        {"PowerMoving", {s.PowerMoving, 80}}, {"PowerStopped", {s.PowerStopped, 10}},
        {"Inertia", {s.Inertia, 3}},      {"InertiaFromSteps", {s.InertiaFromSteps, 4}},
        {"MaxPosition", {s.MaxPosition, 50000}}, {"MotorType", {s.MotorType, 1}},
        {"Wiring", {s.Wiring, 1}},        {"FocRevers", {s.FocRevers, 1}},    {"MirrorLock", {s.MirrorLock, 1}}};
    for (const auto& [name, v] : all)
        if (v.first != v.second)
            out << QStringLiteral("%1 %2").arg(name).arg(v.first);
    for (int i = 1; i <= 15; ++i)
        if (FocusOffset[static_cast<size_t>(i)] != QString::number(deviceOffset(i)))
            out << QStringLiteral("FocusOffset(%1) %2").arg(i).arg(FocusOffset[static_cast<size_t>(i)]);
    return out;
}

inline QStringList readsPendingList()
{
    const BloqueFocuser& s = FocuserSettings;
    QStringList out;
    const std::pair<const char*, bool> all[] = {
        {"full read", Lectura_Completa}, {"Backlash", s.Pendent_Get_Backlash}, {"MinSpeed", s.Pendent_Get_MinSpeed},
        {"MaxSpeed", s.Pendent_Get_MaxSpeed}, {"PowerMoving", s.Pendent_Get_PowerMoving},
        {"PowerStopped", s.Pendent_Get_PowerStopped}, {"MaxPosition", s.Pendent_Get_MaxPosition},
        {"Inertia", s.Pendent_Get_Inertia}, {"InertiaFromSteps", s.Pendent_Get_InertiaFromSteps},
        {"MotorType", s.Pendent_Get_MotorType}, {"Wiring", s.Pendent_Get_Wiring},
        {"FocRevers", s.Pendent_Get_FocRevers}, {"MirrorLock", s.Pendent_Get_MirrorLock}};
    for (const auto& [name, on] : all)
        if (on)
            out << QString::fromLatin1(name);
    for (int i = 1; i <= 15; ++i)
        if (s.Pendent_Get_FocusOffset[static_cast<size_t>(i)])
            out << QStringLiteral("FocusOffset(%1)").arg(i);
    return out;
}
inline bool readsPending() { return !readsPendingList().isEmpty(); }

// What the panels show.
inline QStringList wrongShown(WindowFixture& f)
{
    QStringList out;
    const FocusConfigFrame& c = f.win->focusConfig;
    const int boxes[8] = {40, 25, 9, 80, 10, 50000, 3, 4};
    for (int i = 0; i < 8; ++i)
        if (c.tbFocusTConfig[static_cast<size_t>(i)]->text() != QString::number(boxes[i]))
            out << QStringLiteral("box %1 %2").arg(i).arg(c.tbFocusTConfig[static_cast<size_t>(i)]->text());
    if (c.cboMotorType->listIndex() != 1)
        out << QStringLiteral("motor type %1").arg(c.cboMotorType->listIndex());
    if (c.cboWiring[1]->listIndex() != 1)
        out << QStringLiteral("wiring %1").arg(c.cboWiring[1]->listIndex());
    if (c.cboFocRevers->listIndex() != 1)
        out << QStringLiteral("revers %1").arg(c.cboFocRevers->listIndex());
    if (c.chkSCTMirrorLock->value() != 1)
        out << QStringLiteral("mirror lock %1").arg(c.chkSCTMirrorLock->value());
    for (int k = 1; k <= 5; ++k)
        if (f.win->tbFocus[static_cast<size_t>(k)]->text() != QString::number(deviceOffset(k)))
            out << QStringLiteral("tbFocus(%1) %2").arg(k).arg(f.win->tbFocus[static_cast<size_t>(k)]->text());
    return out;
}

inline QStringList wrongInFile(const QByteArray& file)
{
    const std::pair<const char*, long> keys[] = {
        {"Backlash", 40}, {"MinSpeed", 25}, {"MaxSpeed", 9}, {"PowerMoving", 80}, {"PowerStopped", 10},
        {"Inertia", 3}, {"InertiaFromSteps", 4}, {"MaxPosition", 50000}, {"MotorType", 1}, {"Wiring", 1},
        {"FocRevers", 1}, {"FON1", deviceOffset(1)}, {"FOF2", deviceOffset(7)}, {"FOVF5", deviceOffset(15)}};
    QStringList out;
    for (const auto& [key, v] : keys)
        if (!file.contains("\r\n" + QByteArray(key) + ": " + QByteArray::number(static_cast<qlonglong>(v)) + "\r\n"))
            out << QString::fromLatin1(key);
    return out;
}

// The start's full read with a fault on the line: every value stored, shown and kept ends
// as the device holds it, and the device hears no write the user did not make.
inline void checkStartReadWith(const std::function<void(devemu::DeviceEmulator&)>& faults);
inline void checkStartRead(const QString& code, const QString& kind, int ms, int count)
{
    checkStartReadWith([&](devemu::DeviceEmulator& emu) { emu.focuserFault(code, kind, ms, count); });
}

// The same with any set of faults.
inline void checkStartReadWith(const std::function<void(devemu::DeviceEmulator&)>& faults)
{
    WindowFixture f;
    fillDevice(f.emu);
    faults(f.emu);
    QVERIFY(f.launch(5, kSettings));
    openSetup(f);
    QElapsedTimer settle;
    settle.start();
    while ((readsPending() || FocuserLine::inEpisode() || FocuserLine::suspects() > 0 || !wrongValues().isEmpty())
           && settle.elapsed() < 20000)
        QTest::qWait(50);
    QVERIFY2(wrongValues().isEmpty(), qPrintable(wrongValues().join(", ")));
    QVERIFY2(!readsPending(), qPrintable(readsPendingList().join(", ")));
    QVERIFY2(!FocuserLine::inEpisode(), "the line is not trusted again");
    QTRY_VERIFY2(wrongShown(f).isEmpty(), qPrintable(wrongShown(f).join(", ")));
    QVERIFY2(unaskedWrites(f.emu).isEmpty(), qPrintable(unaskedWrites(f.emu).join(" ")));
    f.win->close();
    const QStringList file = wrongInFile(f.settingsFile());
    QVERIFY2(file.isEmpty(), qPrintable(file.join(", ")));
    QVERIFY(unaskedWrites(f.emu).isEmpty());
}

}  // namespace linedevice
