// The focuser configuration frame: what each number box keeps of typed text, the
// presets of the motor type and wiring lists with the flags they raise, the
// MaxPosition check, and a setting going out on the next poll after the box is left.

#include "FocuserFixture.h"
#include "kit/TestMain.h"

class FocuserConfigTest : public QObject {
    Q_OBJECT

    static void showConfig(WindowFixture& f)
    {
        // The frame is shown and raised after setup opens so its boxes can take keyboard focus;
        // the typing and focus tests rely on that.
        openSetup(f);
        f.win->focusConfig.fraFocusConfig->show();
        f.win->focusConfig.fraFocusConfig->raise();
    }

    // Boxes are indexed in the order setting() reads them: 0 Backlash, 1 MinSpeed, 2 MaxSpeed, 3
    // PowerMoving, 4 PowerStopped, 5 MaxPosition, 6 Inertia, 7 InertiaFromSteps.
    static VbTextBox* box(WindowFixture& f, int i) { return f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(i)]; }

    static long setting(int i)
    {
        const BloqueFocuser& s = FocuserSettings;
        // The values are copied into a local array in box order so a test can read the stored
        // setting behind box i; i must lie in 0..7 or the read runs past the array.
        const long v[8] = {s.Backlash, s.MinSpeed, s.MaxSpeed, s.PowerMoving, s.PowerStopped, s.MaxPosition,
                           s.Inertia, s.InertiaFromSteps};
        return v[i];
    }

    // The write flags raised, by name.
    static QStringList flags()
    {
        const BloqueFocuser& s = FocuserSettings;
        QStringList out;
        // The order of this table is the order of the returned list, so each expected list in
        // presets_data must name its flags in this same order. Flags outside these eleven, such as
        // Inertia, InertiaFromSteps, Led, Training and the offsets, are not seen here.
        const std::pair<const char*, bool> all[] = {
            {"MotorType", s.Pendent_Set_MotorType}, {"Wiring", s.Pendent_Set_Wiring},
            {"MinSpeed", s.Pendent_Set_MinSpeed},   {"MaxSpeed", s.Pendent_Set_MaxSpeed},
            {"PowerMoving", s.Pendent_Set_PowerMoving}, {"PowerStopped", s.Pendent_Set_PowerStopped},
            {"Backlash", s.Pendent_Set_Backlash},   {"MaxPosition", s.Pendent_Set_MaxPosition},
            {"FocRevers", s.Pendent_Set_FocRevers}, {"MirrorLock", s.Pendent_Set_MirrorLock},
            {"Speed", s.Pendent_Set_Speed}};
        for (const auto& [name, on] : all)
            if (on)
                out << QString::fromLatin1(name);
        return out;
    }

    static void clearFlags()
    {
        BloqueFocuser& s = FocuserSettings;
        // These are the same eleven flags that flags() reports, so a test that calls this first
        // sees only the flags its own step raised.
        s.Pendent_Set_MotorType = s.Pendent_Set_Wiring = s.Pendent_Set_MinSpeed = s.Pendent_Set_MaxSpeed = false;
        s.Pendent_Set_PowerMoving = s.Pendent_Set_PowerStopped = s.Pendent_Set_Backlash = false;
        s.Pendent_Set_MaxPosition = s.Pendent_Set_FocRevers = s.Pendent_Set_MirrorLock = s.Pendent_Set_Speed = false;
    }

private slots:
    void typing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<long>("value");
        // For out-of-range input these rows expect the box and the setting to fall back to the
        // start value that listsAndDefaults shows: Backlash 600 gives 0, Min Speed 150 gives 20,
        // Max Speed 150 gives 6 and MaxPosition 70000 gives 60000.
        QTest::newRow("Backlash 600: the default, not 500") << 0 << "600" << "0" << 0L;
        QTest::newRow("Backlash 500") << 0 << "500" << "500" << 500L;
        QTest::newRow("Min Speed 150") << 1 << "150" << "20" << 20L;
        QTest::newRow("Max Speed 150") << 2 << "150" << "6" << 6L;
        QTest::newRow("Power Stopped 150") << 4 << "150" << "0" << 0L;
        QTest::newRow("MaxPosition 70000") << 5 << "70000" << "60000" << 60000L;
        QTest::newRow("MaxPosition 0 is accepted") << 5 << "0" << "0" << 0L;
        // Letters are dropped, so 5a0 becomes 50, and leading zeros go, so 007 becomes 7; the
        // comma row expects the comma removed and the digits joined, 12,5 becoming 125.
        QTest::newRow("letters go: 5a0") << 3 << "5a0" << "50" << 50L;
        QTest::newRow("leading zeros go: 007") << 6 << "007" << "7" << 7L;
        // A decimal point stays in the box while the stored setting is rounded. Here 12.5 gives 12
        // and 13.5 gives 14, so in these rows a half goes to the even neighbour.
        QTest::newRow("12.5 stays, setting 12") << 0 << "12.5" << "12.5" << 12L;
        QTest::newRow("13.5 gives 14") << 7 << "13.5" << "13.5" << 14L;
        QTest::newRow("a comma ends the number") << 0 << "12,5" << "125" << 125L;
        // An emptied box is refilled with a value: Min Speed with 1, Inertia with 0.
        QTest::newRow("emptied Min Speed shows 1") << 1 << "" << "1" << 1L;
        QTest::newRow("emptied Inertia shows 0") << 6 << "" << "0" << 0L;
    }
    void typing()
    {
        QFETCH(int, index);
        QFETCH(QString, typed);
        WindowFixture f;
        QVERIFY(f.start(0));
        showConfig(f);
        VbTextBox* b = box(f, index);
        // Focus followed by selectAll makes the typed keys replace the whole text; a row with
        // empty text instead sends one Backspace to clear the selection.
        b->setFocus();
        b->selectAll();
        if (typed.isEmpty())
            QTest::keyClick(b, Qt::Key_Backspace);
        else
            QTest::keyClicks(b, typed);
        // Both checks run without leaving the box, so the stored setting is expected to change
        // while the user types, before any focus change.
        QTEST(b->text(), "shown");
        QTEST(setting(index), "value");
    }

    // A value the device or the settings file gives is clamped the same way, and flags nothing.
    void valueFromTheDeviceIsClampedWithoutAFlag()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        clearFlags();
        // setCaption is the route by which device and settings-file values reach the box; 250 is
        // out of range for Max Speed and comes back as 6.
        f.win->setCaption(StatusDisplay::Caption::tbFocusTConfig, 2, QStringLiteral("250"));
        QCOMPARE(box(f, 2)->text(), QStringLiteral("6"));
        QCOMPARE(FocuserSettings.MaxSpeed, 6);
        // A value that arrives this way raises no write flag, so it is not queued to be sent back
        // to the device.
        QCOMPARE(flags(), QStringList{});
    }

    // Leaving the box raises its flag; the next poll at rest sends the setting.
    void leavingBacklashSendsItOnTheNextTick()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 1000));
        showConfig(f);
        VbTextBox* backlash = box(f, 0);
        backlash->setFocus();
        // The check is retried until focus has actually landed, before any keys are sent.
        QTRY_VERIFY(backlash->hasFocus());
        backlash->selectAll();
        QTest::keyClicks(backlash, "600");
        // 600 is already shown as 0, yet no flag is raised while focus stays in the box.
        QCOMPARE(backlash->text(), QStringLiteral("0"));
        QVERIFY(!FocuserSettings.Pendent_Set_Backlash);
        // The emulator log is cleared so the check below sees only commands sent after the box is
        // left.
        f.emu.clearLog();
        // Tabbing to Min Speed validates Backlash and raises its flag at once, before any poll has
        // run.
        box(f, 1)->setFocus(Qt::TabFocusReason);
        QVERIFY(FocuserSettings.Pendent_Set_Backlash);
        // The clamped 0 goes out as :Sb00#; the 2000 ms timeout leaves room for the next poll tick
        // to fall due.
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":Sb00#"), 2000);
        // The flag is lowered only after the command has been sent.
        QTRY_VERIFY(!FocuserSettings.Pendent_Set_Backlash);
    }

    // Each choice from a known start: the presets written and the flags raised.
    void presets_data()
    {
        QTest::addColumn<QStringList>("before");   // choices made before the flags are cleared
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<long>>("values");   // MinSpeed, MaxSpeed, PowerMoving, PowerStopped, Wiring
        QTest::addColumn<QStringList>("raised");
        // This is the flag list for a motor change that rewrites all four speed and power presets
        // but leaves Wiring unflagged.
        const QStringList all{"MotorType", "MinSpeed", "MaxSpeed", "PowerMoving", "PowerStopped"};
        // The load leaves Stepper with "RF/Moonlite" and the defaults 20, 6, 100, 0.
        QTest::newRow("Stepper to DC") << QStringList{} << "motor 1" << QList<long>{50, 50, 100, 100, 0}
                                       << QStringList{"MotorType", "Wiring", "MinSpeed", "MaxSpeed",
                                                      "PowerMoving", "PowerStopped"};
        // Choosing the motor type already in use raises MotorType alone and keeps the stepper
        // values 20, 6, 100, 0.
        QTest::newRow("Stepper again") << QStringList{} << "motor 0" << QList<long>{20, 6, 100, 0, 0}
                                       << QStringList{"MotorType"};
        QTest::newRow("DC again") << QStringList{"motor 1"} << "motor 1" << QList<long>{50, 50, 100, 100, 0}
                                  << QStringList{"MotorType"};
        // Feather Touch is chosen on the stepper list, then the motor goes to DC and back. The
        // return to Stepper brings back 28, 10, 100, 0 with Wiring 1, yet Wiring is not among the
        // raised flags.
        QTest::newRow("DC to Stepper with Feather Touch: Wiring 1 unflagged")
            << QStringList{"wiring0 1", "motor 1", "wiring1 0"} << "motor 0" << QList<long>{28, 10, 100, 0, 1} << all;
        QTest::newRow("Stepper wiring to Feather Touch")
            << QStringList{} << "wiring0 1" << QList<long>{28, 10, 100, 0, 1}
            << QStringList{"Wiring", "MinSpeed", "MaxSpeed", "PowerMoving", "PowerStopped"};
        QTest::newRow("Stepper wiring chosen again") << QStringList{} << "wiring0 0" << QList<long>{20, 6, 100, 0, 0}
                                                     << QStringList{"Wiring"};
        // Speeds 40 and 30, typed under DC, survive a DC wiring change: only PowerMoving and
        // PowerStopped are rewritten, both to 100.
        QTest::newRow("DC wiring Orion to JMI: powers only")
            << QStringList{"motor 1", "speeds 40 30"} << "wiring1 1" << QList<long>{40, 30, 100, 100, 1}
            << QStringList{"Wiring", "PowerMoving", "PowerStopped"};
    }
    void presets()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, choice);
        QFETCH(QList<long>, values);
        WindowFixture f;
        QVERIFY(f.start(0));
        FocusConfigFrame& c = f.win->focusConfig;
        // Each step is a word and a number. motor picks cboMotorType, wiring0 and wiring1 pick the
        // two wiring lists, and speeds writes the Min and Max Speed boxes directly; any other word
        // does nothing.
        auto choose = [&](const QString& step) {
            const QStringList p = step.split(u' ');
            if (p[0] == "motor")
                c.cboMotorType->setListIndex(p[1].toInt());
            else if (p[0] == "wiring0")
                c.cboWiring[0]->setListIndex(p[1].toInt());
            else if (p[0] == "wiring1")
                c.cboWiring[1]->setListIndex(p[1].toInt());
            else if (p[0] == "speeds") {
                box(f, 1)->setText(p[1]);
                box(f, 2)->setText(p[2]);
            }
        };
        for (const QString& step : before)
            choose(step);
        // Flags raised by the before steps are dropped here, so raised covers only the chosen
        // step.
        clearFlags();
        choose(choice);
        const BloqueFocuser& s = FocuserSettings;
        QCOMPARE((QList<long>{s.MinSpeed, s.MaxSpeed, s.PowerMoving, s.PowerStopped, s.Wiring}), values);
        // The four boxes must show the same numbers as the stored settings; Wiring has no box and
        // is checked only in the settings.
        QCOMPARE((QStringList{box(f, 1)->text(), box(f, 2)->text(), box(f, 3)->text(), box(f, 4)->text()}),
                 (QStringList{QString::number(values[0]), QString::number(values[1]), QString::number(values[2]),
                              QString::number(values[3])}));
        QFETCH(QStringList, raised);
        QCOMPARE(flags(), raised);
        // The list of the motor type in use shows.
        QCOMPARE(c.cboWiring[1]->isVisibleTo(c.fraFocusConfig), s.MotorType == 1);
        // The two lists share one position (see listsAndDefaults), so exactly one of them is
        // visible for each motor type.
        QCOMPARE(c.cboWiring[0]->isVisibleTo(c.fraFocusConfig), s.MotorType != 1);
    }

    void maxPositionCheck_data()
    {
        QTest::addColumn<long>("position");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("flagged");
        // MaxPosition is 20000 in every row. A position equal to it, or an offset above it, draws
        // a warning but the value is still flagged for sending; an offset that is not a number
        // draws a message and the flag stays down.
        QTest::newRow("at the position") << 20000L << "100" << "  than Actual Position." << true;
        QTest::newRow("below an offset") << 100L << "25000" << "  than Training Position." << true;
        QTest::newRow("above both") << 100L << "100" << "" << true;
        QTest::newRow("an offset that is no number: not sent") << 100L << "12x" << "not a number" << false;
    }
    void maxPositionCheck()
    {
        QFETCH(long, position);
        QFETCH(QString, offset);
        QFETCH(QString, message);
        WindowFixture f;
        QVERIFY(f.start(0));
        // Offsets 1 to 15 are set to 0 so that only offset 7, taken from the row, can trip the
        // check.
        for (int i = 1; i <= 15; ++i)
            FocusOffset[static_cast<size_t>(i)] = QStringLiteral("0");
        FocusOffset[7] = offset;
        Estado_Focuser.FocuserPosition = position;
        box(f, 5)->setText(QStringLiteral("20000"));
        clearFlags();
        MessageAnswerer answers;
        // Validation is called directly rather than by moving focus out of box 5.
        f.win->tbFocusTConfig_Validate(5);
        // answers.texts holds the message texts the check produced; each row expects one message
        // or none.
        QCOMPARE(answers.texts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY2(answers.texts.first().contains(message), qPrintable(answers.texts.first()));
        QTEST(FocuserSettings.Pendent_Set_MaxPosition, "flagged");
        // Whether or not a warning appeared, both the setting and the box keep 20000.
        QCOMPARE(FocuserSettings.MaxPosition, 20000L);
        QCOMPARE(box(f, 5)->text(), QStringLiteral("20000"));
    }

    void mirrorLockFlagsOnlyAChange()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        clearFlags();
        FocuserSettings.MirrorLock = 1;
        // The device reports the value already stored, so this answer changes nothing and raises
        // no flag.
        f.win->setCheck(StatusDisplay::Check::chkSCTMirrorLock, 1);   // the device's answer
        QCOMPARE(flags(), QStringList{});
        // A user change of the check box stores 0 and raises MirrorLock alone.
        f.win->focusConfig.chkSCTMirrorLock->setValue(0);
        QCOMPARE(FocuserSettings.MirrorLock, 0);
        QCOMPARE(flags(), QStringList{"MirrorLock"});
    }

    void enterInTheLastBoxGoesBackToBacklash()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        showConfig(f);
        box(f, 7)->setFocus();
        QTRY_VERIFY(box(f, 7)->hasFocus());
        // Return moves focus forward and wraps from the last box, InertiaFromSteps, back to
        // Backlash.
        QTest::keyClick(box(f, 7), Qt::Key_Return);
        QTRY_VERIFY(box(f, 0)->hasFocus());
        QTest::keyClick(box(f, 0), Qt::Key_Return);
        QTRY_VERIFY(box(f, 1)->hasFocus());
    }

    void listsAndDefaults()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        const FocusConfigFrame& c = f.win->focusConfig;
        auto entries = [](const VbComboBox* l) {
            QStringList out;
            for (int i = 0; i < l->count(); ++i)
                out << l->itemText(i);
            return out;
        };
        QCOMPARE(entries(c.cboWiring[1]), (QStringList{"Orion, TeleVue", "JMI"}));
        QCOMPARE(entries(c.cboResetPos), (QStringList{"POS-1, NEAR", "POS-1, FAR", "POS-1, VFAR", "30000", "0"}));
        QCOMPARE(entries(f.win->focusControl.cboSpeed), (QStringList{"15", "30", "60", "120", "250"}));
        // The DC wiring list sits at the stepper list's position, so switching visibility swaps
        // one list for the other in place.
        QCOMPARE(c.cboWiring[1]->pos(), c.cboWiring[0]->pos());
        QStringList shown;
        for (int i = 0; i < 8; ++i)
            shown << box(f, i)->text();
        // These are the start values per box, in setting() order; the out-of-range rows in
        // typing_data fall back to them.
        QCOMPARE(shown, (QStringList{"0", "20", "6", "100", "0", "60000", "0", "0"}));
        QCOMPARE(box(f, 7)->toolTip(), QStringLiteral("Inertia appied from X (0..50) steps"));
        // Starting the window leaves the wheel LED state at 1.
        QCOMPARE(Estado_Wheel.Estado_Led, 1);
        // The lists show the stored choices.
        QCOMPARE(f.win->training.cboEnfoque->listIndex(), 0);
        QCOMPARE(c.cboMotorType->listIndex(), 0);
        QCOMPARE(c.cboWiring[0]->listIndex(), 0);
    }
};

TEST_MAIN(FocuserConfigTest)
#include "tst_focuserconfig.moc"
