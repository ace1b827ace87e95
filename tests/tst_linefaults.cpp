// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// a device that restarts, a port the serial layer closed, a list showing the device's value.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;


class LineFaultsTest : public QObject {
    Q_OBJECT

    // When the focuser first answered after the given moment (-1: not yet).
    static qint64 firstAnswerAfter(const devemu::DeviceEmulator& emu, qint64 ms)
    {
        for (const devemu::LogEntry& e : emu.log())
            if (e.dir == 'S' && e.channel == 4 && e.msecs > ms && e.bytes.endsWith('#'))
                return e.msecs;
        return -1;
    }

    // The program at rest on position 1, the start's read over, the Setup panel open.
    static void launchSettled(WindowFixture& f)
    {
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 11);
    }

private slots:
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
        const auto answeredAgain = [&] { return firstAnswerAfter(f.emu, restartedAt); };
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain() >= 0, 4000);
        QVERIFY2(answeredAgain() - restartedAt <= 2000,
                 qPrintable(QString("answered %1 ms after the restart").arg(answeredAgain() - restartedAt)));
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gb"), 30, 3000);
        QCOMPARE(FocuserSettings.Backlash, 60);
    }

    // The device restarts at any point of the poll, off for a while: once it is back the poll
    // is answered within 2 s, and a Backlash typed while it was off reaches it once.
    void restartAtAnyPointIsRecoveredWithin2s_data()
    {
        QTest::addColumn<int>("afterAnswerMs");   // the restart, after a focuser answer
        QTest::addColumn<int>("offMs");
        for (const auto& [after, off] : {std::pair{0, 0}, std::pair{90, 300}, std::pair{220, 1000}})
            QTest::addRow("%d ms after an answer, off %d ms", after, off) << after << off;
    }
    void restartAtAnyPointIsRecoveredWithin2s()
    {
        QFETCH(int, afterAnswerMs);
        QFETCH(int, offMs);
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTest::qWait(700);
        bool armed = true;
        QMetaObject::Connection c = connect(&f.emu, &devemu::DeviceEmulator::bytesSent, this, [&](const QByteArray& b) {
            if (armed && b.endsWith('#')) {
                armed = false;
                QTimer::singleShot(afterAnswerMs, &f.emu, [&f, offMs] { f.emu.restart(offMs); });
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.restarts() == 1, 3000);
        disconnect(c);
        const qint64 backAt = f.emu.clockMs() + offMs;
        f.win->focusConfig.tbFocusTConfig[0]->setText(QStringLiteral("60"));
        f.win->tbFocusTConfig_Validate(0);
        const auto answeredAgain = [&] { return firstAnswerAfter(f.emu, backAt); };
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain() >= 0, 6000);
        QVERIFY2(answeredAgain() - backAt <= 2000,
                 qPrintable(QString("answered %1 ms after the device was back").arg(answeredAgain() - backAt)));
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gb"), 30, 3000);
        QTest::qWait(1000);
        { QStringList seen; for (const devemu::LogEntry& e : f.emu.log()) if (e.msecs >= backAt - 1500) seen << QStringLiteral("%1 %2%3 %4").arg(e.msecs - backAt).arg(QLatin1Char(e.dir)).arg(e.channel).arg(e.channel == 4 ? QString::fromLatin1(e.bytes) : QString::fromLatin1(e.bytes.toHex())); qWarning("%s", qPrintable(seen.join(" | "))); }
        QCOMPARE(f.emu.focuserCommands().count(":Sb1E#"), 1);
    }

    // The device restarts inside a training run, soon or long after it heard the start, and a
    // store is confirmed while it is off: once it is back the poll is answered within 2 s and
    // the store reaches the focuser, once.
    void restartInATrainingRunIsRecovered_data()
    {
        QTest::addColumn<int>("afterStartMs");
        for (int ms : {50, 2000})
            QTest::addRow("%d ms after the start", ms) << ms;
    }
    void restartInATrainingRunIsRecovered()
    {
        QFETCH(int, afterStartMs);
        WindowFixture f;
        launchSettled(f);
        if (QTest::currentTestFailed())
            return;
        MessageAnswerer answers;
        f.win->cmdTeclaFocusT_Click();
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":St01#"), 3000);
        QTest::qWait(afterStartMs);
        constexpr int kOffMs = 400;
        f.emu.restart(kOffMs);
        const qint64 backAt = f.emu.clockMs() + kOffMs;
        const qsizetype heardBefore = f.emu.focuserCommands().size();
        f.win->cmdTeclaFocusOK_Click();
        QVERIFY2(answers.texts.join('|').contains("Object Focus OK ?"), qPrintable(answers.texts.join('|')));
        const auto answeredAgain = [&] { return firstAnswerAfter(f.emu, backAt); };
        QTRY_VERIFY_WITH_TIMEOUT(answeredAgain() >= 0, 8000);
        QVERIFY2(answeredAgain() - backAt <= 2000,
                 qPrintable(QString("answered %1 ms after the device was back").arg(answeredAgain() - backAt)));
        // Heard by the focuser: on its channel, after it was back.
        // The line's reads can cut a command in two log entries.
        const auto storesHeard = [&] {
            QByteArray heard;
            for (const devemu::LogEntry& e : f.emu.log())
                if (e.dir == 'R' && e.channel == 4 && e.msecs >= backAt)
                    heard += e.bytes;
            return static_cast<int>(heard.count(":St05#"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(storesHeard() >= 1, 4000);
        QTest::qWait(1500);
        QCOMPARE(storesHeard(), 1);
        QVERIFY(f.emu.focuserCommands().size() > heardBefore);
    }

    // A store and then a stop confirmed while the device is off: once it is back it hears both,
    // each once and in the order confirmed (the store going out again must not take the
    // stop's place).
    void commandsConfirmedDuringAnOutageGoInOrder()
    {
        WindowFixture f;
        launchSettled(f);
        if (QTest::currentTestFailed())
            return;
        MessageAnswerer answers;
        f.win->cmdTeclaFocusT_Click();
        QTRY_VERIFY_WITH_TIMEOUT(Estado_Focuser.TrainingActive, 4000);
        // Long enough for both confirmations on a loaded machine (the store's own wait inside
        // the click included).
        constexpr int kOffMs = 3000;
        f.emu.restart(kOffMs);
        const qint64 backAt = f.emu.clockMs() + kOffMs;
        f.win->cmdTeclaFocusOK_Click();
        QVERIFY(Estado_Focuser.TrainingActive);   // nothing heard from the device yet
        f.win->cmdTeclaFocusT_Click();
        QVERIFY2(answers.texts.join('|').contains("STOP TRAINING ?"), qPrintable(answers.texts.join('|')));
        QVERIFY2(f.emu.clockMs() < backAt, qPrintable(QString("confirmed %1 ms after the device was back").arg(f.emu.clockMs() - backAt)));
        // The line's reads can cut a command in two log entries: they are read as one stream.
        const auto heardAfter = [&] {
            QByteArray bytes;
            for (const devemu::LogEntry& e : f.emu.log())
                if (e.dir == 'R' && e.channel == 4 && e.msecs >= backAt)
                    bytes += e.bytes;
            QStringList heard;
            for (qsizetype at = bytes.indexOf(":St"); at >= 0; at = bytes.indexOf(":St", at + 1))
                heard << QString::fromLatin1(bytes.mid(at, 6));
            return heard;
        };
        QTRY_VERIFY_WITH_TIMEOUT(heardAfter().contains(":St00#"), 8000);
        QTest::qWait(1500);
        QCOMPARE(heardAfter(), (QStringList{":St05#", ":St00#"}));
    }

    // With "-DEBUGWW" and the saved port missing, the channel is not forgotten through failed
    // opens: a key switches the multiplexer once at most and lights within a few seconds.
    void simulatorWithoutPortKeepsTheChannel()
    {
        WindowFixture f;
        QVERIFY(f.prepare(5, QByteArray(), false));
        DebugWW = true;
        const auto end = qScopeGuard([] { DebugWW = false; });
        QElapsedTimer t;
        t.start();
        f.win = std::make_unique<frmMain>();   // the load, with its start query and option sends
        const qint64 loaded = t.elapsed();
        f.win->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.win.get()));
        QVERIFY(Estado_Wheel.StatusWheel >= 11 && Estado_Wheel.StatusWheel <= 15);
        const auto switches = [&f] {
            int n = 0;
            for (int i = 0; i < f.win->debugList.lstResults->count(); ++i)
                n += f.win->debugList.lstResults->item(i)->text() == QLatin1String("M:1");
            return n;
        };
        const int before = switches();
        t.restart();
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(3); }, 20000));
        QTRY_COMPARE_WITH_TIMEOUT(Estado_Wheel.StatusWheel, 14, 20000);
        const qint64 lit = t.elapsed();
        qInfo("loaded after %lld ms, key lit after %lld ms, %d switches", loaded, lit, switches() - before);
        QVERIFY2(switches() - before <= 1, qPrintable(QString::number(switches() - before)));
        QVERIFY2(lit <= 2500, qPrintable(QString::number(lit)));
        // Each focuser query of the poll run during the load once waited for a failed open.
        QVERIFY2(loaded <= 10000, qPrintable(QString::number(loaded)));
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
