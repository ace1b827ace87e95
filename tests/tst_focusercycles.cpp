// The focuser poll against the device emulator: what each tick asks and sends, in order.

#include "LinkFixture.h"
#include "kit/TestMain.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"

#include <QtTest>
#include <functional>

namespace {

// A display that lets a test act at the moment the link calls it.
class HookDisplay : public FakeDisplay {
public:
    // The hook runs after the base display has recorded ActualizaLabel, so it sees the state the
    // link set just before the refresh; when empty, nothing extra happens.
    std::function<void()> onActualizaLabel;
    void ActualizaLabel() override
    {
        FakeDisplay::ActualizaLabel();
        if (onActualizaLabel)
            onActualizaLabel();
    }
};

// These are the exact commands of a full read, in order. The speed command comes first, then
// offsets 1 to 15 named by one upper-case hex digit (10 gives :GpA#, 15 gives :GpF#), then offset
// 0 and the remaining registers.
const QStringList kFullRead = [] {
    QStringList l{":SD20#"};
    for (int i = 1; i <= 15; ++i)
        l << QStringLiteral(":Gp%1#").arg(QString::number(i, 16).toUpper());
    l << ":Gp0#" << ":GW#" << ":Gb#" << ":Gs#" << ":GS#" << ":GU#" << ":Gu#" << ":Gi#" << ":Gj#"
      << ":GH#" << ":Gh#" << ":Gr#" << ":Gk#";
    return l;
}();

}  // namespace

class FocuserCyclesTest : public QObject {
    Q_OBJECT

    // The wheel at rest on position 3, as the device and the program see it.
    static bool atRest(LinkFixture& f, int pos = 3)
    {
        if (!f.start())
            return false;
        f.emu.setPosition(pos);
        // Tests use 10 plus the position as the status of a settled wheel (13 for position 3) and
        // 2 for a moving wheel. The focuser's copy of the position is set to match, so no SW write
        // is queued.
        Estado_Wheel.StatusWheel = 10 + pos;
        Estado_Focuser.FocuserWheelPosition = pos;
        return true;
    }
    // One poll tick, the timer kept out of the way so only this tick speaks.
    static void tick(LinkFixture& f)
    {
        // The cycle's waits happen inside this call, as the elapsed-time check in
        // fullReadRunsTheReadCycleAlone shows. Disabling the timer afterwards keeps any later tick
        // from adding commands to the log.
        Focuser_Timer();
        f.com().TimerFocuser.setEnabled(false);
    }
    static void forget(LinkFixture& f)
    {
        // The short wait lets late bytes and answers arrive before the logs are cleared, so they
        // do not count in the next check.
        QTest::qWait(30);
        f.emu.clearLog();
        f.fake->trace.clear();
        f.fake->calls.clear();
    }
    // Raised read flags are reported by name, the fixed fields first and then FocusOffset1 to
    // FocusOffset15; after a full read the list should be empty.
    static QStringList readFlagsRaised()
    {
        const BloqueFocuser& s = FocuserSettings;
        QStringList raised;
        const QList<QPair<const char*, bool>> flags = {
            {"Backlash", s.Pendent_Get_Backlash}, {"MinSpeed", s.Pendent_Get_MinSpeed},
            {"MaxSpeed", s.Pendent_Get_MaxSpeed}, {"PowerMoving", s.Pendent_Get_PowerMoving},
            {"PowerStopped", s.Pendent_Get_PowerStopped}, {"MaxPosition", s.Pendent_Get_MaxPosition},
            {"Inertia", s.Pendent_Get_Inertia}, {"InertiaFromSteps", s.Pendent_Get_InertiaFromSteps},
            {"MotorType", s.Pendent_Get_MotorType}, {"Wiring", s.Pendent_Get_Wiring},
            {"FocRevers", s.Pendent_Get_FocRevers}, {"MirrorLock", s.Pendent_Get_MirrorLock},
            {"WheelPosition", s.Pendent_Get_WheelPosition},
        };
        for (const auto& f : flags)
            if (f.second)
                raised << f.first;
        for (int i = 1; i <= 15; ++i)
            if (s.Pendent_Get_FocusOffset[i])
                raised << QStringLiteral("FocusOffset%1").arg(i);
        return raised;
    }

private slots:
    void fullReadRunsTheReadCycleAlone()
    {
        LinkFixture f;
        // If the link could not be started, the emulator's error text is printed.
        QVERIFY2(atRest(f), qPrintable(f.emu.errorString()));
        // These register values show each conversion: Gb 10 is stored as Backlash 20, Gp0 becomes
        // MaxPosition, Gp7 becomes offset 7 and Gk becomes the mirror lock.
        f.emu.setFocuserRegister("Gb", 10);
        f.emu.setFocuserRegister("Gp0", 50000);
        f.emu.setFocuserRegister("Gp7", 1234);
        f.emu.setFocuserRegister("GH", 3);
        f.emu.setFocuserRegister("Gh", 1);
        f.emu.setFocuserRegister("Gk", 1);
        // Speed 0 matches the :SD20# at the head of kFullRead.
        Speed = 0;
        Solicita_Lectura_Completa();
        QElapsedTimer clock;
        clock.start();
        tick(f);
        // The tick takes at least 200 ms, because the full read waits for its answers inside the
        // call.
        QVERIFY(clock.elapsed() >= 200);
        QTRY_COMPARE(f.emu.focuserCommands(), kFullRead);
        // The bytes ahead of the first command must equal this fixed four-byte header;
        // switchToTheFocuserFollowsAWheelCommand expects the same header before :GI#.
        QCOMPARE(f.emu.received().left(4), hex("A50724D0"));
        // The full read lowers its own request and every read flag it covers.
        QVERIFY(!Lectura_Completa);
        QCOMPARE(readFlagsRaised(), QStringList{});
        QCOMPARE(FocuserSettings.Backlash, 20);
        QCOMPARE(FocuserSettings.MaxPosition, 50000L);
        QCOMPARE(FocusOffset[7], QString("1234"));
        QCOMPARE(FocuserSettings.MotorType, 1L);
        QCOMPARE(FocuserSettings.MirrorLock, 1);
        QVERIFY(!Estado_Focuser.FocuserSinRespuesta);
        const QStringList& c = f.fake->calls;
        QVERIFY(c.contains("setCaption(2,0,20)"));       // tbFocusTConfig(0)
        QVERIFY(c.contains("setCaption(2,5,50000)"));
        QVERIFY(c.contains("setCaption(2,1,20)"));       // MinSpeed of the emulator
        QVERIFY(c.contains("setCaption(3,1,0)"));        // tbFocus(1): NEAR shows entries 1 to 5
        // Offset 7's 1234 must not reach tbFocus entry 2 under the selection read from GH and Gh.
        QVERIFY(!c.join('|').contains("setCaption(3,2,1234)"));
        QVERIFY(c.contains("setListIndex(1,1,1)"));      // DC wiring list
        QVERIFY(c.contains("setCheck(3,1)"));

        // The next tick polls status and position, then the read cycle has nothing to ask.
        forget(f);
        tick(f);
        // Once the full read is done, a tick only polls status and position.
        QTRY_COMPARE(f.emu.focuserCommands(), (QStringList{":GI#", ":GP#"}));
    }

    void writesGoInTheirOrder()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        BloqueFocuser& s = FocuserSettings;
        s.Backlash = 500;
        s.Inertia = 1;
        s.InertiaFromSteps = 2;
        s.MinSpeed = 20;
        s.MaxSpeed = 6;
        s.MaxPosition = 60000;
        s.PowerMoving = 100;
        s.PowerStopped = 30;
        s.MotorType = 1;
        s.Wiring = 1;
        s.FocRevers = 1;
        s.MirrorLock = 1;
        Estado_Wheel.Estado_Led = 1;
        // Many set flags are raised together with one offset read and the two version reads, to
        // pin the order in which a single tick sends them.
        FocusOffset[7] = "30000";
        s.Pendent_Set_Led = s.Pendent_Set_MirrorLock = true;
        s.Pendent_Get_FocusOffset[5] = true;
        s.Pendent_Set_Backlash = s.Pendent_Set_Inertia = s.Pendent_Set_InertiaFromSteps = true;
        s.Pendent_Set_MinSpeed = s.Pendent_Set_MaxSpeed = s.Pendent_Set_MaxPosition = true;
        s.Pendent_Set_PowerMoving = s.Pendent_Set_PowerStopped = s.Pendent_Set_MotorType = true;
        s.Pendent_Set_Wiring = s.Pendent_Set_FocRevers = true;
        s.Pendent_Get_VersionMinor = s.Pendent_Get_VersionMajor = true;
        s.Pendent_Set_FocusOffset[7] = true;
        s.Pendent_Set_WheelPosition = true;
        // As the user's changes: the ledger lets them out.
        for (char l : {'k', 'b', 'i', 'j', 's', 'S', 'U', 'u', 'H', 'h', 'r'})
            FocuserLine::userChanged(l, '\0');
        // For p, the second character names the offset, so 0 and 7 are released separately from
        // the single-letter settings.
        FocuserLine::userChanged('p', '0');
        FocuserLine::userChanged('p', '7');
        tick(f);
        // Status and position are asked first. The writes then follow in a fixed order, with the
        // offset 5 read and the two version reads placed among them, and the wheel position goes
        // last.
        QTRY_COMPARE(f.emu.focuserCommands(),
                 (QStringList{":GI#", ":GP#", ":SB01#", ":Sk01#", ":Gp5#", ":SbFA#", ":Si01#", ":Sj02#",
                              ":Ss14#", ":SS06#", ":F0EA60#", ":SU64#", ":Su1E#", ":SH03#", ":Sh01#",
                              ":Sr01#", ":Gv#", ":GV#", ":F77530#", ":SW03#"}));
        // The device holds backlash halved: 500 gives register 250, the reverse of Gb 10 reading
        // as Backlash 20.
        QCOMPARE(f.emu.focuserRegister("Gb"), 250);
        QCOMPARE(f.emu.focuserRegister("Gp7"), 30000);
        // The version string is built from the emulator's answers to :Gv# and :GV#.
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("1.03"));
        QVERIFY(!s.Pendent_Set_Backlash && !s.Pendent_Set_FocusOffset[7] && !s.Pendent_Set_MotorType);
        QVERIFY(!s.Pendent_Get_VersionMajor && !s.Pendent_Set_WheelPosition);
        // The tick ends by refreshing the label.
        QCOMPARE(f.fake->calls.last(), QString("ActualizaLabel"));
    }

    void backlashGoesOutOnTheNextTick()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        FocuserSettings.Backlash = 500;
        FocuserSettings.Pendent_Set_Backlash = true;
        FocuserLine::userChanged('b', '\0');
        tick(f);
        // With nothing else pending, the backlash write follows the two polls in the same tick.
        QTRY_COMPARE(f.emu.focuserCommands(), (QStringList{":GI#", ":GP#", ":SbFA#"}));
        QVERIFY(!FocuserSettings.Pendent_Set_Backlash);
    }

    void speedGoesBeforeEverythingElse()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        Speed = 2;
        FocuserSettings.Pendent_Set_Speed = FocuserSettings.Pendent_Set_Backlash = true;
        FocuserLine::userChanged('b', '\0');
        tick(f);
        // The speed command goes out before even the status poll; Backlash keeps its start value
        // and is sent as :Sb00#.
        QTRY_COMPARE(f.emu.focuserCommands(), (QStringList{":SD08#", ":GI#", ":GP#", ":Sb00#"}));
    }

    void wheelSettledElsewhereIsToldToTheFocuser()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        // The focuser's copy says 1 while the wheel has settled at 3, so one tick corrects the
        // copy and sends SW with 3.
        Estado_Focuser.FocuserWheelPosition = 1;
        tick(f);
        QCOMPARE(Estado_Focuser.FocuserWheelPosition, 3);
        QTRY_COMPARE(f.emu.focuserCommands(), (QStringList{":GI#", ":GP#", ":SW03#"}));
    }

    void nothingGoesWhileTheWheelMoves()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        // Status 2 marks a moving wheel. Two ticks, a full-read request and opening the port must
        // send nothing and leave every flag raised.
        Estado_Wheel.StatusWheel = 2;
        Speed = 0;
        FocuserSettings.Pendent_Set_Backlash = FocuserSettings.Pendent_Get_Backlash = true;
        FocuserSettings.Pendent_Set_Speed = true;
        tick(f);
        Solicita_Lectura_Completa();
        tick(f);
        // The read cycle's speed step has no wheel check of its own: the send drops it.
        Ini_Comands();
        QTest::qWait(100);
        QVERIFY(f.emu.received().isEmpty());
        QVERIFY(FocuserSettings.Pendent_Set_Backlash && FocuserSettings.Pendent_Get_Backlash);
        QVERIFY(FocuserSettings.Pendent_Set_Speed);
        QVERIFY(Lectura_Completa);

        // Once the wheel settles, the pending full read runs on its own, with no backlash write in
        // it.
        Estado_Wheel.StatusWheel = 13;
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands(), kFullRead);
        // A flag no user raised never sends a value read from the device: once a quiet line
        // proved the value the device's, the flag is done with.
        QTest::qWait(200);
        // This tick sends only the two polls, and Pendent_Set_Backlash, raised without
        // userChanged, is lowered unsent.
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().mid(kFullRead.size()), (QStringList{":GI#", ":GP#"}));
        QVERIFY(!FocuserSettings.Pendent_Set_Backlash);
    }

    void switchToTheFocuserFollowsAWheelCommand()
    {
        LinkFixture f;
        QVERIFY(f.start());
        uint8_t code = kWheelGoTo;
        int value = 3;
        // A wheel goto to 3 is sent over the shared port, and the trace must show the reply line
        // the test expects.
        f.com().Envia_Comando_Serie(code, value);
        QTRY_VERIFY(f.fake->trace.contains("> > > > R:6.3_5"));
        Estado_Wheel.StatusWheel = 13;
        // After the wheel command the channel is 1, so the next focuser tick's bytes must start
        // with the four-byte header before :GI#.
        QCOMPARE(Canal_MUX, 1);
        forget(f);
        tick(f);
        QVERIFY2(f.emu.received().startsWith(hex("A50724D0") + ":GI#"), f.emu.received().toHex().constData());
        QTRY_COMPARE(f.emu.focuserCommands().mid(0, 2), (QStringList{":GI#", ":GP#"}));
        // The acknowledge of the switch reaches the focuser decoder and is turned away.
        const QString ack = QString(">>ERR.F>> ") + QChar(0xA5) + " " + QChar(0x87) + " 4 " + QChar(0x60);
        // The stray acknowledge is logged exactly once as a focuser error, and the position read
        // still gives the emulator's 30000.
        QTRY_COMPARE(f.fake->trace.count(ack), 1);
        QCOMPARE(Estado_Focuser.FocuserPosition, 30000L);
    }

    void answerWithoutHashIsAskedAgain()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        f.emu.setFocuserRegister("Gb", 10);
        // The Gb answer arrives without its closing # and carries X instead; the trace records it
        // as a focuser error.
        f.emu.focuserFault("Gb", "nohash", 'X');
        FocuserSettings.Backlash = 40;
        FocuserSettings.Pendent_Get_Backlash = true;
        tick(f);
        QVERIFY2(f.fake->trace.contains(">>ERR.F>> 0 A X"), qPrintable(f.fake->trace.join('|')));
        // A malformed answer changes nothing: 40 stays, the flag stays raised and no caption is
        // sent.
        QCOMPARE(FocuserSettings.Backlash, 40);
        QVERIFY(FocuserSettings.Pendent_Get_Backlash);
        QVERIFY(!f.fake->calls.join('|').contains("setCaption(2,0,"));
        // The next tick asks again and takes the good answer, reading 10 as Backlash 20.
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().count(":Gb#"), 2);
        QCOMPARE(FocuserSettings.Backlash, 20);
        QVERIFY(!FocuserSettings.Pendent_Get_Backlash);
        QVERIFY(f.fake->calls.contains("setCaption(2,0,20)"));
    }

    void mirrorLockIsGivenUpAfterFourSilentTries()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        f.emu.focuserFault("Gk", "silent", -1);
        FocuserSettings.MirrorLock = 1;
        FocuserSettings.Pendent_Get_MirrorLock = true;
        // For three silent ticks the flag and the stored value stay, and no cleared check box is
        // sent yet.
        for (int i = 1; i <= 3; ++i) {
            tick(f);
            QVERIFY(FocuserSettings.Pendent_Get_MirrorLock);
            QCOMPARE(FocuserSettings.MirrorLock, 1);
        }
        QVERIFY(!f.fake->calls.contains("setCheck(3,0)"));
        // The fourth silent try gives up: the flag drops, MirrorLock becomes 0, the failure count
        // returns to 0 and the check box is cleared.
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().count(":Gk#"), 4);
        QVERIFY(!FocuserSettings.Pendent_Get_MirrorLock);
        QCOMPARE(FocuserSettings.MirrorLock, 0);
        QCOMPARE(FocuserSettings.Fallos_Get_MirrorLock, 0);
        QVERIFY(f.fake->calls.contains("setCheck(3,0)"));
        // With the flag down, no fifth :Gk# is sent.
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().count(":Gk#"), 4);

        // One answer between silent tries starts the count again.
        FocuserSettings.Pendent_Get_MirrorLock = true;
        // Two silent tries and then an answer bring the count back to 0 and store the answered 1.
        tick(f);
        tick(f);
        f.emu.focuserFault("Gk", "clear");
        f.emu.setFocuserRegister("Gk", 1);
        tick(f);
        QCOMPARE(FocuserSettings.Fallos_Get_MirrorLock, 0);
        QCOMPARE(FocuserSettings.MirrorLock, 1);
    }

    // The four tries go unanswered on a line that loses other answers too: the device is not
    // taken to lack the mirror lock; it is asked again once the line is clean.
    void mirrorLockIsNotGivenUpOnADisturbedLine()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        f.emu.setFocuserRegister("Gk", 1);
        f.emu.focuserFault("Gk", "silent", -1);
        f.emu.focuserFault("Gb", "silent", -1);
        FocuserSettings.MirrorLock = 1;
        FocuserSettings.Pendent_Get_MirrorLock = true;
        for (int i = 1; i <= 4; ++i) {
            // Raising the backlash read on every tick gives the line a second query that also goes
            // unanswered.
            FocuserSettings.Pendent_Get_Backlash = true;
            tick(f);
        }
        QTRY_COMPARE(f.emu.focuserCommands().count(":Gk#"), 4);
        // The flag still drops after four tries, but MirrorLock keeps 1 and the check box is not
        // cleared.
        QVERIFY(!FocuserSettings.Pendent_Get_MirrorLock);
        QCOMPARE(FocuserSettings.MirrorLock, 1);
        QVERIFY(!f.fake->calls.contains("setCheck(3,0)"));
        f.emu.focuserFault("Gk", "clear");
        f.emu.focuserFault("Gb", "clear");
        FocuserSettings.Pendent_Get_Backlash = true;
        tick(f);   // answered: the line is clean from here
        // The ticks that expect the fifth :Gk# come only after a 1600 ms wait; the answered 1 is
        // kept and the flag drops again.
        QTest::qWait(1600);
        tick(f);
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().count(":Gk#"), 5);
        QCOMPARE(FocuserSettings.MirrorLock, 1);
        QVERIFY(!FocuserSettings.Pendent_Get_MirrorLock);
    }

    void versionIsGivenUpAfterFourSilentTries()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        f.emu.focuserFault("GV", "silent", -1);
        FocuserSettings.Pendent_Get_VersionMajor = true;
        Estado_Focuser.Version_Focuser = "old";
        // Of five ticks, only four send :GV#, and the old version string stays because no answer
        // came.
        for (int i = 0; i < 5; ++i)
            tick(f);
        QTRY_COMPARE(f.emu.focuserCommands().count(":GV#"), 4);
        QVERIFY(!FocuserSettings.Pendent_Get_VersionMajor);
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("old"));
    }

    // The wheel starts to move while the port opens: the query never goes out.
    void queryThatDidNotGoOutStaysRaised()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        FocuserSettings.Backlash = 40;
        FocuserSettings.Pendent_Get_Backlash = true;
        QTimer::singleShot(60, [] { Estado_Wheel.StatusWheel = 2; });
        Ini_Comands();
        // The port ends up open, yet the backlash query stays raised with 40 kept, and no bytes
        // reach the emulator.
        QVERIFY(f.com().MSCommDevice.isOpen());
        QVERIFY(FocuserSettings.Pendent_Get_Backlash);
        QCOMPARE(FocuserSettings.Backlash, 40);
        QTest::qWait(50);
        QVERIFY(f.emu.received().isEmpty());
    }

    // The wheel starts to move inside the position wait: the training command is dropped.
    void trainingCommandThatDidNotGoOutStaysRaised()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        // The display is replaced by a HookDisplay so the test can act in the middle of a cycle.
        f.fake.reset();
        auto* hook = new HookDisplay;
        f.fake.reset(hook);
        // The wheel is set moving once the label is refreshed with the emulator's position of
        // 30000; that happens after the two polls and before the training command.
        hook->onActualizaLabel = [] {
            if (Estado_Focuser.FocuserPosition == 30000)
                Estado_Wheel.StatusWheel = 2;
        };
        Estado_Focuser.TrainingActive = true;
        Estado_Focuser.TrainingStore = true;
        FocuserSettings.Pendent_Set_Training = true;
        Estado_Focuser.FocuserWheelPosition = 0;
        Bucle_Comands();
        f.com().TimerFocuser.setEnabled(false);
        QTRY_COMPARE(f.emu.focuserCommands(), (QStringList{":GI#", ":GP#"}));
        // The dropped command leaves both the training flag and TrainingStore set.
        QVERIFY(FocuserSettings.Pendent_Set_Training);
        QVERIFY(Estado_Focuser.TrainingStore);
        hook->onActualizaLabel = nullptr;
        Estado_Wheel.StatusWheel = 13;
        // With the wheel at rest and training on in the emulator, a second cycle sends :St05# and
        // lowers the flag.
        f.emu.setTraining(true, 0);
        Bucle_Comands();
        QVERIFY(f.emu.focuserCommands().mid(2).contains(":St05#"));
        QVERIFY(!FocuserSettings.Pendent_Set_Training);
    }

    void trainingReadsTheCurrentOffsetEveryTick()
    {
        LinkFixture f;
        QVERIFY(atRest(f, 2));
        // Training is on at 1 in the emulator with offset 7 holding 4321; each tick adds an offset
        // read and a :GW# after the polls.
        f.emu.setTraining(true, 1);
        f.emu.setFocuserRegister("Gp7", 4321);
        Enfoque = 1;
        Estado_Focuser.TrainingActive = true;
        tick(f);
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands(),
                 (QStringList{":GI#", ":GP#", ":Gp7#", ":GW#", ":GI#", ":GP#", ":Gp7#", ":GW#"}));
        QCOMPARE(Estado_Focuser.TrainingEnfoque, 1L);
        // The offset value that was read is shown in tbFocus entry 2.
        QVERIFY(f.fake->calls.contains("setCaption(3,2,4321)"));
    }

    void trainingCompletionSendsTheStopNext()
    {
        LinkFixture f;
        QVERIFY(atRest(f, 5));
        f.emu.setTraining(true, 2);
        Enfoque = 2;
        EstadoFocuser& e = Estado_Focuser;
        e.TrainingActive = true;
        e.TrainingEnfoque = 2;
        // Starting from step 16, the tick reads offset 15 (:GpF#), sends :St05# and sets the step
        // back to 1.
        e.TrainingStep = 16;
        e.TrainingStore = true;
        FocuserSettings.Pendent_Set_Training = true;
        tick(f);
        QTRY_COMPARE(f.emu.focuserCommands(),
                 (QStringList{":GI#", ":GP#", ":GpF#", ":GW#", ":St05#", ":GI#"}));
        QCOMPARE(e.TrainingStep, 1);
        QVERIFY(!e.TrainingStore);
        QVERIFY(FocuserSettings.Pendent_Set_Training);
        // The focus choice list is set back to entry 0.
        QVERIFY(f.fake->calls.contains("setComboEnfoque(0)"));

        forget(f);
        // The next tick sends :St00#, reads all 15 offsets after the polls, and ends training on
        // both sides.
        tick(f);
        const QStringList c = f.emu.focuserCommands();
        QCOMPARE(c.mid(0, 6), (QStringList{":GI#", ":GP#", ":GpF#", ":GW#", ":St00#", ":GI#"}));
        QCOMPARE(c.size(), 6 + 15);   // then every offset is read
        QVERIFY(!FocuserSettings.Pendent_Set_Training);
        QVERIFY(!e.TrainingActive);
        QVERIFY(!f.emu.trainingActive());
    }

    void usbSendsNothingAndLowersEveryFlag()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        // With port 0, nothing is sent and pending flags are lowered instead of queued.
        Puerto_COM = 0;
        BloqueFocuser& s = FocuserSettings;
        s.Pendent_Set_Backlash = s.Pendent_Set_Speed = s.Pendent_Set_Training = true;
        s.Pendent_Set_FocusOffset[4] = s.Pendent_Set_MotorType = true;
        s.Pendent_Get_VersionMinor = s.Pendent_Get_FocusOffset[9] = true;
        Solicita_Lectura_Completa();
        tick(f);   // the full read
        // The full-read tick lowers the request, every read flag and the speed flag.
        QVERIFY(!Lectura_Completa);
        QCOMPARE(readFlagsRaised(), QStringList{});
        QVERIFY(!s.Pendent_Set_Speed);
        // The next tick lowers the remaining set flags and the version read, marks the focuser as
        // not answering and leaves the port closed.
        tick(f);
        QVERIFY(!s.Pendent_Set_Backlash && !s.Pendent_Set_Training && !s.Pendent_Set_FocusOffset[4]);
        QVERIFY(!s.Pendent_Set_MotorType && !s.Pendent_Get_VersionMinor);
        QVERIFY(Estado_Focuser.FocuserSinRespuesta);
        QVERIFY(!f.com().MSCommDevice.isOpen());
        QVERIFY(f.emu.received().isEmpty());
    }

    // A wheel command inside a wait of the cycle suspends and resumes the poll, which
    // starts its timer afresh: it falls due again while the cycle still runs.
    void cyclesNeverOverlap()
    {
        LinkFixture f;
        QVERIFY(atRest(f));
        f.fake.reset();
        auto* hook = new HookDisplay;
        f.fake.reset(hook);
        VbTimer& t = f.com().TimerFocuser;
        // At each label refresh during the cycle the timer is suspended and resumed, which
        // restarts it; with a 20 ms interval it falls due again mid-cycle.
        hook->onActualizaLabel = [&t] {
            if (!t.enabled())
                return;
            Inhibe_TimerFocuser();
            Restaura_TimerFocuser();
        };
        Speed = 0;
        Solicita_Lectura_Completa();
        t.setInterval(20);
        t.setEnabled(true);
        // The full read must still finish and appear exactly once, with no second cycle
        // interleaved, and afterwards the interval is back to 300.
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 5000);
        t.setEnabled(false);
        QCOMPARE(t.interval(), 300);
        QTest::qWait(50);
        QCOMPARE(f.emu.focuserCommands(), kFullRead);
    }

    void suspendKeepsTheFirstSavedState()
    {
        LinkFixture f;
        QVERIFY(f.start());
        VbTimer& t = f.com().TimerFocuser;
        Restaura_TimerFocuser();
        QVERIFY(!t.enabled());   // never suspended: nothing to resume
        t.setEnabled(true);
        Inhibe_TimerFocuser();
        // A second suspend keeps the enabled state saved by the first one.
        Inhibe_TimerFocuser();
        QVERIFY(!t.enabled() && TimerFocuser_Guardado && !TimerFocuser_Activo);
        Restaura_TimerFocuser();
        QVERIFY(t.enabled() && TimerFocuser_Activo);
        t.setEnabled(false);   // the diagnostic stop key
        TimerFocuser_Activo = false;
        // Restore turns the timer back on even after it was stopped by hand with
        // TimerFocuser_Activo cleared.
        Restaura_TimerFocuser();
        QVERIFY(t.enabled() && TimerFocuser_Activo);
        t.setEnabled(false);
    }

    void maxPositionCheck()
    {
        // This check works on program state alone, with no port started.
        resetProgramState();
        FocuserSettings.MaxPosition = 60000;
        Estado_Focuser.FocuserPosition = 60000;
        // The result is 1 when the position equals MaxPosition, 0 when the position and every
        // offset are below it, and 2 when an offset equals it.
        QCOMPARE(Comprueba_MaxPosition(), std::optional<int>(1));
        Estado_Focuser.FocuserPosition = 100;
        QCOMPARE(Comprueba_MaxPosition(), std::optional<int>(0));
        FocusOffset[9] = "60000";
        QCOMPARE(Comprueba_MaxPosition(), std::optional<int>(2));
        FocusOffset[9] = "59999.5";
        // 59999.5 counts as below 60000. A non-numeric offset, here offset 3, gives an empty
        // result even though offset 9 is acceptable.
        QCOMPARE(Comprueba_MaxPosition(), std::optional<int>(0));
        FocusOffset[3] = "abc";
        QCOMPARE(Comprueba_MaxPosition(), std::optional<int>());
        frmComunicaciones::unload();
    }
};

TEST_MAIN(FocuserCyclesTest)
#include "tst_focusercycles.moc"
