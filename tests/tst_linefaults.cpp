// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// late, doubled and split focuser answers during the start's full read, and a device that
// restarts with its multiplexer on the wheel channel.

#include "FocuserFixture.h"
#include "kit/TestMain.h"
#include "link/FocuserLine.h"

#include <QRegularExpression>

namespace {

// What the device holds, all different from the settings file below and from each other,
// so a value taken for another query's shows.
constexpr int kOffsetBase = 1000;
int deviceOffset(int i) { return kOffsetBase * i + i; }

void fillDevice(devemu::DeviceEmulator& emu)
{
    emu.setAnswerLatencyMs(10);
    emu.setPosition(1);
    for (int i = 1; i <= 15; ++i)
        emu.setFocuserRegister(QStringLiteral("Gp%1").arg(QString::number(i, 16).toUpper()), deviceOffset(i));
    emu.setFocuserRegister("Gp0", 50000);
    emu.setFocuserRegister("Gb", 20);   // Backlash 40
    emu.setFocuserRegister("Gs", 25);
    emu.setFocuserRegister("GS", 9);
    emu.setFocuserRegister("GU", 80);
    emu.setFocuserRegister("Gu", 10);
    emu.setFocuserRegister("Gi", 3);
    emu.setFocuserRegister("Gj", 4);
    emu.setFocuserRegister("GH", 3);    // DC
    emu.setFocuserRegister("Gh", 1);
    emu.setFocuserRegister("Gr", 1);
    emu.setFocuserRegister("Gk", 1);
}

const QByteArray kSettings = QByteArrayLiteral(
    "Backlash: 60\r\nMinSpeed: 30\r\nMaxSpeed: 12\r\nPowerMoving: 90\r\nPowerStopped: 20\r\n"
    "Inertia: 7\r\nInertiaFromSteps: 8\r\nMotorType: 0\r\nWiring: 0\r\nFocRevers: 0\r\n"
    "MaxPosition: 60000\r\nMirrorLock: 0\r\n");

// The registers a setting command writes, with the value the device holds.
QMap<QString, int> deviceWrites()
{
    QMap<QString, int> m;
    for (int i = 1; i <= 15; ++i)
        m.insert(QStringLiteral("F%1").arg(QString::number(i, 16).toUpper()), deviceOffset(i));
    m.insert("F0", 50000);
    m.insert("Sb", 20);
    m.insert("Ss", 25);
    m.insert("SS", 9);
    m.insert("SU", 80);
    m.insert("Su", 10);
    m.insert("Si", 3);
    m.insert("Sj", 4);
    m.insert("SH", 3);
    m.insert("Sh", 1);
    m.insert("Sr", 1);
    m.insert("Sk", 1);
    return m;
}

// The setting commands the device heard that would change what it holds.
QStringList unaskedWrites(const devemu::DeviceEmulator& emu)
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

QStringList wrongValues()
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

QStringList readsPendingList()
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
bool readsPending() { return !readsPendingList().isEmpty(); }

// What the panels show.
QStringList wrongShown(WindowFixture& f)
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

QStringList wrongInFile(const QByteArray& file)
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

}  // namespace

class LineFaultsTest : public QObject {
    Q_OBJECT

private slots:
    // A table of answers late, doubled and split while the start reads the focuser in full.
    void startReadEndsAsTheDeviceHoldsIt_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("count");   // answers the fault takes
        for (int late : {105, 130, 200, 300, 400})
            QTest::addRow("every answer %d ms late", late) << "*" << "late" << late << 8;
        QTest::newRow("Gp1 105 ms late") << "Gp1" << "late" << 105 << 1;
        QTest::newRow("Gh 110 ms late") << "Gh" << "late" << 110 << 1;
        QTest::newRow("Gp1 200 ms late") << "Gp1" << "late" << 200 << 1;
        QTest::newRow("Gb 300 ms late") << "Gb" << "late" << 300 << 1;
        QTest::newRow("Gr 400 ms late") << "Gr" << "late" << 400 << 1;
        for (int gap : {5, 12, 40})
            QTest::addRow("every answer doubled %d ms later", gap) << "*" << "double" << gap << 8;
        for (int gap : {20, 130, 200})
            QTest::addRow("every answer split, tail %d ms later", gap) << "*" << "split" << gap << 8;
    }
    void startReadEndsAsTheDeviceHoldsIt()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        QFETCH(int, ms);
        QFETCH(int, count);
        WindowFixture f;
        fillDevice(f.emu);
        f.emu.focuserFault(code, kind, ms, count);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QElapsedTimer settle;
        settle.start();
        while ((readsPending() || FocuserLine::inEpisode() || !wrongValues().isEmpty()) && settle.elapsed() < 20000)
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

    // The device restarts with its multiplexer on the wheel channel: the poll is answered
    // again within 2 s with no user action, and a Backlash typed meanwhile reaches the device.
    void restartedDeviceIsHeardAgainAndGetsTheBacklash()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTest::qWait(300);

        f.emu.restart();
        const qint64 restartedAt = f.emu.clockMs();
        QCOMPARE(f.emu.channel(), 1);
        f.win->focusConfig.tbFocusTConfig[0]->setText(QStringLiteral("60"));
        f.win->tbFocusTConfig_Validate(0);

        // The first focuser answer after the restart.
        const auto answeredAgain = [&] {
            for (const devemu::LogEntry& e : f.emu.log())
                if (e.dir == 'S' && e.channel == 4 && e.msecs > restartedAt && e.bytes.endsWith('#'))
                    return e.msecs;
            return qint64(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain() >= 0, 4000);
        QVERIFY2(answeredAgain() - restartedAt <= 2000,
                 qPrintable(QString("answered %1 ms after the restart").arg(answeredAgain() - restartedAt)));
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gb"), 30, 3000);
        QCOMPARE(FocuserSettings.Backlash, 60);
    }

    // A list showing what the device reported is not sent back: only the user's choice is.
    void valueReadIsNotWrittenBack()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTest::qWait(700);   // the settings the load flagged have gone out
        f.emu.setFocuserRegister("Gr", 0);
        f.emu.setFocuserRegister("Gh", 0);
        f.emu.clearLog();
        Solicita_Lectura_Completa();
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && FocuserSettings.FocRevers == 0 && FocuserSettings.Wiring == 0, 5000);
        QCOMPARE(f.win->focusConfig.cboFocRevers->listIndex(), 0);
        QTest::qWait(700);
        for (const QString& c : f.emu.focuserCommands())
            QVERIFY2(!c.startsWith(":Sr") && !c.startsWith(":Sh") && !c.startsWith(":SH"), qPrintable(c));
        QVERIFY(!FocuserSettings.Pendent_Set_FocRevers && !FocuserSettings.Pendent_Set_Wiring);
    }

    // The serial layer closing the port itself (the adapter gone) forgets the channel too.
    void portClosedByTheSerialLayerForgetsTheChannel()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        QTRY_VERIFY_WITH_TIMEOUT(Canal_MUX == 4, 10000);
        frmComunicaciones::instance().MSCommDevice.close();
        f.emu.restart();
        f.emu.clearLog();
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":GP#"), 3000);
        // The line is switched before the first focuser command, not after it went unheard.
        const QByteArray heard = f.emu.received();
        const qsizetype sw = heard.indexOf(QByteArray::fromHex("A50724D0"));
        QVERIFY2(sw >= 0 && sw < heard.indexOf(':'), heard.toHex(' ').constData());
    }
};

TEST_MAIN(LineFaultsTest)
#include "tst_linefaults.moc"
