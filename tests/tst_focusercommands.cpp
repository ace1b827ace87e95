// Focuser commands: the value field, and every sender's frame and side effects as
// the device heard them.

#include "LinkFixture.h"
#include "kit/TestMain.h"
#include "link/Focuser.h"
#include "platform/Timer.h"

#include <QtTest>
#include <functional>

// Tests each focuser sender against a device emulator behind LinkFixture: the frame the device
// heard, Longitud_Respuesta, Ultimo_Comando, the trace line and changes to the global state.
// initTestCase opens the port once with Enviar_Get_Position and disables TimerFocuser, so only the
// commands a test sends reach the device. Before sending, a test calls knownSettings to reset the
// globals to distinct values and freshLog to clear what the emulator and the fake recorded.
// senders() maps each row name to a call, so data rows pick the sender by name. The fixture and
// globals are shared by all tests, so tests reset what they depend on.
class FocuserCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LinkFixture> f;

    // Distinct values, so each frame shows which setting it carries.
    static void knownSettings()
    {
        BloqueFocuser& s = FocuserSettings;
        // Everything in the block not set below is reset to its default, so no setting leaks from
        // an earlier test.
        s = BloqueFocuser{};
        s.Backlash = 500;
        s.MinSpeed = 20;
        s.MaxSpeed = 6;
        s.PowerMoving = 100;
        s.PowerStopped = 30;
        s.MaxPosition = 60000;
        s.Inertia = 7;
        s.InertiaFromSteps = 300;
        s.MotorType = 2;
        s.Wiring = 1;
        s.FocRevers = 1;
        s.MirrorLock = 1;
        Speed = 4;
        Estado_Wheel.Estado_Led = 1;
        // Reset so TrainingActive and TrainingStore set by the "St stop" and "St store" rows do
        // not carry over.
        Estado_Focuser = EstadoFocuser{};
        Estado_Focuser.FocuserWheelPosition = 3;
        Estado_Focuser.FocuserPosition = 1234;
        Estado_Focuser.FocuserNewPosition = 50;
        // A step of 10 to this power, 100, is implied by the SN rows: 50 rises to 150 and falls to
        // 0.
        Exponente_Paso = 2;
        FocusOffset[12] = QStringLiteral("30000");
        // A nonzero port selects the serial link; usbAndWheelMovingSendNothing sets 0 to check
        // that nothing is sent over USB.
        Puerto_COM = 5;
        // usbAndWheelMovingSendNothing sets 2 here for a moving wheel, which drops commands; this
        // value lets them through.
        Estado_Wheel.StatusWheel = 13;
    }

    static const QMap<QString, std::function<SendResult()>>& senders()
    {
        // Built once on first call. Keys must match the row names in everySender_data and
        // valuesThatCannotBeSentAreTracedNotSent, or value() returns an empty function. The
        // direction argument is 1 down, 2 up and 0 unchanged.
        static const QMap<QString, std::function<SendResult()>> m = {
            {"FK out", [] { return Enviar_Set_IsMoving(1); }},
            {"FK in", [] { return Enviar_Set_IsMoving(2); }},
            {"FK stop", [] { return Enviar_Set_IsMoving(0); }},
            {"SN down", [] { int d = 1; return Enviar_Set_NewPosition(d); }},
            {"SN up", [] { int d = 2; return Enviar_Set_NewPosition(d); }},
            {"SN same", [] { int d = 0; return Enviar_Set_NewPosition(d); }},
            {"SP", [] { return Enviar_Set_Position(); }},
            {"F0", [] { int n = 0; return Enviar_Set_FocusOffset(n); }},
            {"FC", [] { int n = 12; return Enviar_Set_FocusOffset(n); }},
            {"GP", [] { return Enviar_Get_Position(); }},
            {"GN", [] { return Enviar_Get_NewPosition(); }},
            {"Gp0", [] { int n = 0; return Enviar_Get_FocusOffset(n); }},
            {"GpA", [] { int n = 10; return Enviar_Get_FocusOffset(n); }},
            {"Gb", Enviar_Get_Backlash}, {"Gi", Enviar_Get_Inertia},
            {"Gj", Enviar_Get_InertiaFromSteps}, {"Gs", Enviar_Get_MinSpeed},
            {"GS", Enviar_Get_MaxSpeed}, {"GU", Enviar_Get_PowerMoving},
            {"Gu", Enviar_Get_PowerStopped}, {"GH", Enviar_Get_MotorType},
            {"Gh", Enviar_Get_Wiring}, {"Gr", Enviar_Get_FocRevers},
            {"Gk", Enviar_Get_MirrorLock}, {"GV", Enviar_Get_VersionMajor},
            {"Gv", Enviar_Get_VersionMinor}, {"GI", Enviar_Get_IsMoving},
            {"GW", Enviar_Get_WheelPosition},
            {"Ss", Enviar_Set_MinSpeed}, {"SS", Enviar_Set_MaxSpeed}, {"SD", Enviar_Set_Speed},
            {"Sb", Enviar_Set_Backlash}, {"Si", Enviar_Set_Inertia},
            {"Sj", Enviar_Set_InertiaFromSteps}, {"SB", Enviar_Set_Led},
            {"Sk", Enviar_Set_MirrorLock}, {"SU", Enviar_Set_PowerMoving},
            {"Su", Enviar_Set_PowerStopped}, {"SH", Enviar_Set_MotorType},
            {"Sh", Enviar_Set_Wiring}, {"Sr", Enviar_Set_FocRevers},
            {"SW", Enviar_Set_WheelPosition},
            {"St start", [] { return Enviar_Set_Training(); }},
            {"St stop", [] { Estado_Focuser.TrainingActive = true; return Enviar_Set_Training(); }},
            {"St store", [] {
                 Estado_Focuser.TrainingActive = true;
                 Estado_Focuser.TrainingStore = true;
                 return Enviar_Set_Training();
             }},
        };
        return m;
    }

    // Waits until the device has heard n focuser commands (and answered a query).
    void settle(int n)
    {
        // QTRY macros retry while processing events until the default timeout, so the frame has
        // time to reach the emulator.
        QTRY_COMPARE(f->emu.focuserCommands().size(), n);
        // For queries, the pending flag clears only once the answer has been read back; for
        // settings it is already clear.
        QTRY_VERIFY(!Pendiente_Focuser);
    }

    // Forgets what the device heard so far, once the last command has reached it.
    void freshLog()
    {
        // Lets bytes of an earlier command arrive first, so they are not counted as the next
        // test's traffic.
        QTest::qWait(60);
        f->emu.clearLog();
        f->fake->trace.clear();
        f->fake->calls.clear();
    }

private slots:
    void initTestCase()
    {
        f = std::make_unique<LinkFixture>();
        QVERIFY2(f->start(), qPrintable(f->emu.errorString()));
        f->emu.setPosition(3);
        knownSettings();
        // Open the port and put the line on the focuser once for all rows.
        QCOMPARE(Enviar_Get_Position(), SendResult::Written);
        // Opening the port for the focuser starts the poll; these tests send by hand, so it
        // stops before its first tick can add queries of its own.
        // On a loaded machine a tick can still fall inside the open's own pauses.
        QVERIFY(f->com().TimerFocuser.enabled());
        f->com().TimerFocuser.setEnabled(false);
        // The position query must both reach the device and be answered before the rows start.
        QTRY_VERIFY(!f->emu.focuserCommands().isEmpty());
        QTRY_VERIFY(!Pendiente_Focuser);
        // The first four bytes the device received must be the fixed switch sequence that comes
        // before the focuser frame.
        QCOMPARE(f->emu.received().left(4), hex("A50724D0"));
    }
    void cleanupTestCase() { f.reset(); }

    void valueField_data()
    {
        QTest::addColumn<long>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("field");
        // Widths 4 and 2 give zero-padded upper-case hex, and any value outside 0..FFFF or 0..FF,
        // negatives included, saturates to all F: 0xABC becomes 0ABC and 65536 becomes FFFF. Width
        // 1 neither pads nor limits (300 gives 12C), and a width of 0 or less gives an empty
        // field.
        QTest::newRow("4: 100") << 100L << 4 << "0064";
        QTest::newRow("4: 0") << 0L << 4 << "0000";
        QTest::newRow("4: 0xABC") << 0xABCL << 4 << "0ABC";
        QTest::newRow("4: 65535") << 65535L << 4 << "FFFF";
        QTest::newRow("4: 65536") << 65536L << 4 << "FFFF";
        QTest::newRow("4: 70000") << 70000L << 4 << "FFFF";
        QTest::newRow("4: 2^32") << 4294967296L << 4 << "FFFF";
        QTest::newRow("4: -1") << -1L << 4 << "FFFF";
        QTest::newRow("2: 5") << 5L << 2 << "05";
        QTest::newRow("2: 255") << 255L << 2 << "FF";
        QTest::newRow("2: 256") << 256L << 2 << "FF";
        QTest::newRow("2: 300") << 300L << 2 << "FF";
        QTest::newRow("2: -1") << -1L << 2 << "FF";
        QTest::newRow("1: 10") << 10L << 1 << "A";
        QTest::newRow("1: 0") << 0L << 1 << "0";
        QTest::newRow("1: 300") << 300L << 1 << "12C";
        QTest::newRow("0: none") << 77L << 0 << "";
        QTest::newRow("-1: none") << 77L << -1 << "";
    }
    void valueField()
    {
        QFETCH(long, value);
        QFETCH(int, width);
        QFETCH(QString, field);
        QCOMPARE(Campo_Valor_Focuser(value, width), field);
    }

    void everySender_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<QString>("traceLine");   // the line as the sender leaves it
        const auto row = [](const char* s, const char* frame, int len, const char* trace) {
            QTest::newRow(s) << QString(s) << QString(frame) << len << QString(trace);
        };
        row("FK out", ":FK01#", 0, ":FK01# 1");
        row("FK in", ":FK02#", 0, ":FK02# 2");
        row("FK stop", ":FK00#", 0, ":FK00# 0");
        // Set-position values come from knownSettings: 50 plus 100 is 150 = 0x96; SP carries
        // FocuserPosition 1234 = 0x4D2; F0 carries MaxPosition 60000 = 0xEA60; FC carries
        // FocusOffset(12) 30000 = 0x7530.
        row("SN down", ":SN0000#", 0, ":SN0000# 0");       // 50 - 100 stops at 0
        row("SN up", ":SN0096#", 0, ":SN0096# 150");
        row("SN same", ":SN0032#", 0, ":SN0032# 50");
        row("SP", ":SP04D2#", 0, ":SP04D2# 1234");
        row("F0", ":F0EA60#", 0, ":F0EA60# 60000");
        row("FC", ":FC7530#", 0, ":FC7530# 30000");
        // Position and offset queries expect a 5-character reply; the single-value queries below
        // expect 3.
        row("GP", ":GP#", 5, nullptr);
        row("GN", ":GN#", 5, nullptr);
        row("Gp0", ":Gp0#", 5, nullptr);
        row("GpA", ":GpA#", 5, nullptr);
        for (const char* q : {"Gb", "Gi", "Gj", "Gs", "GS", "GU", "Gu", "GH", "Gh", "Gr", "Gk", "GV", "Gv",
                              "GI", "GW"})
            row(q, qPrintable(QStringLiteral(":%1#").arg(q)), 3, nullptr);
        // MinSpeed 20 is 0x14. Values that do not fit the 2-digit field saturate, as Sj shows.
        row("Ss", ":Ss14#", 0, ":Ss14# 20");
        row("SS", ":SS06#", 0, ":SS06# 6");
        row("SD", ":SD02#", 0, ":SD02# 2");                // Speed 4 of 32, 16, 8, 4, 2
        row("Sb", ":SbFA#", 0, ":SbFA# 250");              // half of 500
        row("Si", ":Si07#", 0, ":Si07# 7");
        row("Sj", ":SjFF#", 0, ":SjFF# 300");              // saturates
        row("SB", ":SB01#", 0, ":SB01# 1");
        row("Sk", ":Sk01#", 0, ":Sk01# 1");
        row("SU", ":SU64#", 0, ":SU64# 100");
        row("Su", ":Su1E#", 0, ":Su1E# 30");
        row("SH", ":SHFF#", 0, ":SHFF# 255");              // MotorType 2 of 0, 3, 255
        row("Sh", ":Sh01#", 0, ":Sh01# 1");
        row("Sr", ":Sr01#", 0, ":Sr01# 1");
        row("SW", ":SW03#", 0, ":SW03# 3");
        row("St start", ":St01#", 0, ":St01# 1");
        row("St stop", ":St00#", 0, ":St00# 0");
        row("St store", ":St05#", 0, ":St05# 5");
    }
    void everySender()
    {
        QFETCH(QString, sender);
        QFETCH(QString, frame);
        QFETCH(int, replyLength);
        QFETCH(QString, traceLine);
        knownSettings();
        freshLog();
        // Every sender here must write; refused or dropped cases are covered by later tests.
        QCOMPARE(senders().value(sender)(), SendResult::Written);
        settle(1);
        QCOMPARE(f->emu.focuserCommands(), QStringList{frame});
        // The device received only this frame, with no switch bytes, because the line was left on
        // the focuser in initTestCase.
        QCOMPARE(f->emu.received(), frame.toLatin1());   // no switch: the line stays on the focuser
        QCOMPARE(Longitud_Respuesta, replyLength);
        QCOMPARE(Ultimo_Comando, frame.toLatin1());
        // A setting's trace line is fixed when it is sent; a query's line only gets its answer
        // appended later.
        if (replyLength == 0)
            QCOMPARE(f->fake->trace, QStringList{traceLine});
        else   // a query's line is the frame and a blank until the answer is appended
            QVERIFY2(f->fake->trace.value(0).startsWith(frame + " "), qPrintable(f->fake->trace.join('|')));
    }

    void sideEffects()
    {
        knownSettings();
        freshLog();
        Estado_Focuser.StatusFocuser = 0;
        Enviar_Set_IsMoving(1);
        // Jogging out sets the status to 2 and stop sets 222; 7 is no direction, yet it is still
        // sent as :FK07# and still updates the label, as the final frame list and the
        // ActualizaLabel count of 3 show.
        QCOMPARE(Estado_Focuser.StatusFocuser, 2L);
        Enviar_Set_IsMoving(0);
        QCOMPARE(Estado_Focuser.StatusFocuser, 222L);
        Enviar_Set_IsMoving(7);   // not a direction: the jog state stays
        QCOMPARE(Estado_Focuser.StatusFocuser, 222L);
        QCOMPARE(f->fake->calls.count("ActualizaLabel"), 3);

        int down = 1;
        Enviar_Set_NewPosition(down);
        // 50 minus a step of 100 stops at 0.
        QCOMPARE(Estado_Focuser.FocuserNewPosition, 0L);
        // The step becomes 10000, so 60000 moves to 70000, which the 4-digit field sends as FFFF.
        Exponente_Paso = 4;
        Estado_Focuser.FocuserNewPosition = 60000;
        int up = 2;
        Enviar_Set_NewPosition(up);   // no upper limit here: the keypad keeps to MaxPosition
        QCOMPARE(Estado_Focuser.FocuserNewPosition, 70000L);

        // Written settings clear their pending flags.
        FocuserSettings.Pendent_Set_Speed = FocuserSettings.Pendent_Set_MotorType = true;
        QCOMPARE(Enviar_Set_Speed(), SendResult::Written);
        QCOMPARE(Enviar_Set_MotorType(), SendResult::Written);
        QVERIFY(!FocuserSettings.Pendent_Set_Speed);
        QVERIFY(!FocuserSettings.Pendent_Set_MotorType);

        FocuserSettings.Backlash = 7;
        // Half of 7 rounds down to 3, sent as :Sb03#.
        Enviar_Set_Backlash();
        QTRY_COMPARE(f->emu.focuserCommands(),
                     (QStringList{":FK01#", ":FK00#", ":FK07#", ":SN0000#", ":SNFFFF#", ":SD02#", ":SHFF#",
                                  ":Sb03#"}));
    }

    // Speed and motor type index a table; an offset must read as a number.
    void valuesThatCannotBeSentAreTracedNotSent_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("trace");
        QTest::newRow("Speed 5") << "SD" << "F:SD not sent: Speed 5";
        QTest::newRow("Speed -1") << "SD" << "F:SD not sent: Speed -1";
        QTest::newRow("MotorType 3") << "SH" << "F:SH not sent: MotorType 3";
        QTest::newRow("offset text") << "FC" << "F:FC not sent: FocusOffset(12) \"abc\"";
        QTest::newRow("step exponent") << "SN up" << "F:SN not sent: Exponente_Paso 5";
    }
    void valuesThatCannotBeSentAreTracedNotSent()
    {
        QFETCH(QString, sender);
        QFETCH(QString, trace);
        knownSettings();
        // Every bad value is set at once; each row checks that its own sender refuses only on the
        // value it reads.
        Speed = QTest::currentDataTag() == QByteArray("Speed -1") ? -1 : 5;
        FocuserSettings.MotorType = 3;
        FocusOffset[12] = "abc";
        Exponente_Paso = 5;
        FocuserSettings.Pendent_Set_Speed = FocuserSettings.Pendent_Set_MotorType = true;
        freshLog();
        const long target = Estado_Focuser.FocuserNewPosition;
        // A refused command leaves only the trace line; the wait below gives any wrongly sent
        // frame time to arrive.
        QCOMPARE(senders().value(sender)(), SendResult::Refused);
        QCOMPARE(f->fake->trace, QStringList{trace});
        QTest::qWait(50);
        QVERIFY(f->emu.received().isEmpty());
        // A refused SN does not move the target position.
        QCOMPARE(Estado_Focuser.FocuserNewPosition, target);
        if (sender == "SD")
            QVERIFY(!FocuserSettings.Pendent_Set_Speed);   // the request is done with
        if (sender == "SH")
            QVERIFY(!FocuserSettings.Pendent_Set_MotorType);
        FocusOffset[12] = "30000";
    }

    void usbAndWheelMovingSendNothing()
    {
        // Runs once with the USB link (Puerto_COM 0) and once with the wheel moving (StatusWheel
        // 2); both must drop every command without sending.
        for (const bool viaUsb : {true, false}) {
            knownSettings();
            if (viaUsb)
                Puerto_COM = 0;
            else
                Estado_Wheel.StatusWheel = 2;
            freshLog();
            Estado_Focuser.StatusFocuser = 0;
            QCOMPARE(Enviar_Set_IsMoving(1), SendResult::Dropped);
            QCOMPARE(Estado_Focuser.StatusFocuser, 0L);
            int up = 2;
            QCOMPARE(Enviar_Set_NewPosition(up), SendResult::Dropped);
            QCOMPARE(Estado_Focuser.FocuserNewPosition, 50L);
            FocuserSettings.Pendent_Set_Speed = true;
            QCOMPARE(Enviar_Set_Speed(), SendResult::Dropped);
            // A speed that did not reach the focuser is still to be sent.
            QVERIFY(FocuserSettings.Pendent_Set_Speed);
            QCOMPARE(Enviar_Get_Backlash(), SendResult::Dropped);
            // A moving wheel still updates the label once, for the jog; over USB the label is
            // never touched.
            QCOMPARE(f->fake->calls.count("ActualizaLabel"), viaUsb ? 0 : 1);
            QTest::qWait(50);
            QVERIFY2(f->emu.received().isEmpty(), viaUsb ? "usb" : "moving");
        }
    }

    void droppedCommandKeepsTheOlderExpectation()
    {
        knownSettings();
        freshLog();
        QCOMPARE(Enviar_Get_Backlash(), SendResult::Written);
        settle(1);
        const QByteArray last = Ultimo_Comando;
        const int traced = f->fake->trace.size();
        // Stands for a query answer still awaited when a command is dropped because the wheel is
        // moving.
        Pendiente_Focuser = true;
        Estado_Wheel.StatusWheel = 2;
        QCOMPARE(Enviar_Get_Inertia(), SendResult::Dropped);
        // The dropped command changes neither the last command nor the 3-character reply length
        // left by Gb, keeps the flag and traces nothing.
        QCOMPARE(Ultimo_Comando, last);
        QCOMPARE(Longitud_Respuesta, 3);
        QVERIFY(Pendiente_Focuser);
        QCOMPARE(f->fake->trace.size(), traced);
        // Cleared so later tests do not wait for an answer that never comes.
        Pendiente_Focuser = false;
    }

    void settingCommandClearsAnOlderExpectation()
    {
        knownSettings();
        Pendiente_Focuser = true;
        // A setting sent while an answer is pending drops that expectation and expects no reply.
        Enviar_Set_MirrorLock();
        QVERIFY(!Pendiente_Focuser);
        QCOMPARE(Longitud_Respuesta, 0);
    }

    void statusQueryWaitsElevenPausesAtMostForAnOlderAnswer()
    {
        knownSettings();
        freshLog();
        // Nothing will answer, so the status query waits its full limit before sending.
        Pendiente_Focuser = true;   // an answer that never comes
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Enviar_Get_IsMoving(), SendResult::Written);
        const qint64 waited = clock.elapsed();
        // At least 11 timer periods, less 8 ms of tolerance, and well under 600 ms.
        QVERIFY2(waited >= 11 * kTimerPeriodMs - 8 && waited < 600, qPrintable(QString::number(waited)));
        settle(1);
        QCOMPARE(f->emu.focuserCommands(), QStringList{":GI#"});

        // An older answer that arrives ends the wait at once.
        freshLog();
        // Asks the emulator to answer Gb late, so GW is sent while that answer is still pending.
        f->emu.focuserFault("Gb", "late", 40);
        Enviar_Get_Backlash();
        clock.restart();
        Enviar_Get_WheelPosition();
        const qint64 short_ = clock.elapsed();
        // The late Gb answer ends the wait before the 11-period limit.
        QVERIFY2(short_ < 11 * kTimerPeriodMs - 8, qPrintable(QString::number(short_)));
        settle(2);
        QCOMPARE(f->emu.focuserCommands(), (QStringList{":Gb#", ":GW#"}));
    }
};

TEST_MAIN(FocuserCommandsTest)
#include "tst_focusercommands.moc"
