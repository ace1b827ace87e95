// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// answers the line could have faked, writes the device may have missed in an outage, and
// how soon the poll is answered again once the device is back.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;

namespace {

// When the focuser first answered after the given moment (-1: not yet).
qint64 firstAnswerAfter(const devemu::DeviceEmulator& emu, qint64 ms)
{
    for (const devemu::LogEntry& e : emu.log())
        if (e.dir == 'S' && e.channel == 4 && e.msecs > ms && e.bytes.endsWith('#'))
            return e.msecs;
    return -1;
}

// When the focuser first heard the command after the given moment (-1: not yet).
qint64 heardAfter(const devemu::DeviceEmulator& emu, const QByteArray& command, qint64 ms)
{
    for (qint64 at : heardAt(emu, command, 4))
        if (at > ms)
            return at;
    return -1;
}

}  // namespace

class LineTrustTest : public QObject {
    Q_OBJECT

private slots:
    // One answer copied into the next query's wait, where that query's own answer is lost:
    // the line looks clean, and the copy reads as the next setting's value. It is asked again,
    // so what is stored, shown, kept and written ends as the device holds it.
    void copyOverALostAnswerIsNotKept_data()
    {
        QTest::addColumn<QString>("copied");   // its copy takes the next same-length answer's place
        QTest::newRow("offset 3 over offset 4") << "Gp3";
        QTest::newRow("offset 8 over offset 9") << "Gp8";
        QTest::newRow("motor type over wiring") << "GH";
        QTest::newRow("backlash over min speed") << "Gb";
    }
    void copyOverALostAnswerIsNotKept()
    {
        QFETCH(QString, copied);
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && !FocuserLine::inEpisode() && wrongValues().isEmpty(), 10000);
        QTest::qWait(1000);
        f.emu.focuserFault(copied, QStringLiteral("copynext"));
        f.emu.clearLog();
        f.win->lblFocusOffset_DblClick();   // the full read, as the heading's double click asks it
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 5000);
        QElapsedTimer settle;
        settle.start();
        while ((readsPending() || FocuserLine::inEpisode() || FocuserLine::suspects() > 0 || !wrongValues().isEmpty())
               && settle.elapsed() < 10000)
            QTest::qWait(50);
        QVERIFY2(wrongValues().isEmpty(), qPrintable(wrongValues().join(", ")));
        QTRY_VERIFY2(wrongShown(f).isEmpty(), qPrintable(wrongShown(f).join(", ")));
        QVERIFY2(unaskedWrites(f.emu).isEmpty(), qPrintable(unaskedWrites(f.emu).join(" ")));
        f.win->close();
        const QStringList file = wrongInFile(f.settingsFile());
        QVERIFY2(file.isEmpty(), qPrintable(file.join(", ")));
    }

    // The user passes through the box whose value came from such a copy: nothing is written.
    void boxOfACopiedValuePassedThroughWritesNothing()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && !FocuserLine::inEpisode() && wrongValues().isEmpty(), 10000);
        QTest::qWait(1000);
        f.emu.focuserFault(QStringLiteral("Gb"), QStringLiteral("copynext"));   // Gs takes Gb's "14#"
        f.win->lblFocusOffset_DblClick();
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 5000);
        VbTextBox* box = f.win->focusConfig.tbFocusTConfig[1];
        box->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && FocuserLine::suspects() == 0, 10000);
        QTest::qWait(1000);
        QCOMPARE(FocuserSettings.MinSpeed, 25);
        QVERIFY2(unaskedWrites(f.emu).isEmpty(), qPrintable(unaskedWrites(f.emu).join(' ')));
        QCOMPARE(f.emu.focuserRegister("Gs"), 25);
    }

    // A value typed while the device is off, its write lost, then a wheel key before the
    // poll found the device silent: the switch of the line and the first answer after it do
    // not show the device heard the write. It goes out again and the device holds it.
    void writeLostInAnOutageGoesOutAgainAfterAWheelMove_data()
    {
        QTest::addColumn<int>("offMs");
        QTest::addColumn<int>("keyAfterMs");   // the wheel key, after the value was typed
        QTest::newRow("off 300 ms, key at once") << 300 << 20;
        QTest::newRow("off 600 ms, key after 400 ms") << 600 << 400;
    }
    void writeLostInAnOutageGoesOutAgainAfterAWheelMove()
    {
        QFETCH(int, offMs);
        QFETCH(int, keyAfterMs);
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 11);
        QTest::qWait(700);
        f.emu.restart(offMs);
        f.win->focusConfig.tbFocusTConfig[3]->setText(QStringLiteral("34"));   // PowerMoving
        f.win->tbFocusTConfig_Validate(3);
        QTRY_VERIFY_WITH_TIMEOUT(!FocuserSettings.Pendent_Set_PowerMoving, 2000);
        QTest::qWait(keyAfterMs);
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(2); }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(Estado_Wheel.StatusWheel, 13, 10000);   // the third key: position 3
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("GU"), 34, 5000);
        QCOMPARE(FocuserSettings.PowerMoving, 34);
        f.win->close();
        QVERIFY(f.settingsFile().contains("\r\nPowerMoving: 34\r\n"));
    }

    // After a spell of answers 550 ms late the answer wait is long; the line is clean again and
    // the device restarts, off a while. The poll is answered within 2 s of its return (a silent
    // query does not wait the late line's wait), and a value typed while it was off reaches it
    // within 2 s of that answer.
    void restartAfterALateSpellIsAnsweredWithin2s_data()
    {
        QTest::addColumn<int>("offMs");
        QTest::addColumn<int>("cleanMs");   // the line clean this long before the restart
        QTest::newRow("off 300 ms, 0.5 s clean before") << 300 << 500;
        QTest::newRow("off 300 ms, 1.5 s clean before") << 300 << 1500;
        QTest::newRow("off 1000 ms, at once") << 1000 << 0;
    }
    void restartAfterALateSpellIsAnsweredWithin2s()
    {
        QFETCH(int, offMs);
        QFETCH(int, cleanMs);
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(!readsPending() && wrongValues().isEmpty(), 10000);
        // 550 ms late is learned as a wait of about 850-1000 ms however loaded the machine is;
        // answers later than about 650 ms would ask a wait beyond the cap and teach nothing.
        f.emu.focuserFault(QStringLiteral("*"), QStringLiteral("late"), 550, -1);
        QTRY_VERIFY_WITH_TIMEOUT(FocuserLine::answerWaitMs() >= 800, 15000);
        QTest::qWait(4000);
        f.emu.focuserFault(QStringLiteral("*"), QStringLiteral("clear"));
        QTest::qWait(cleanMs);
        f.emu.restart(offMs);
        const qint64 backAt = f.emu.clockMs() + offMs;
        f.win->focusConfig.tbFocusTConfig[0]->setText(QStringLiteral("60"));   // Backlash, "Sb1E"
        f.win->tbFocusTConfig_Validate(0);
        QTRY_VERIFY_WITH_TIMEOUT(firstAnswerAfter(f.emu, backAt) >= 0, 8000);
        const qint64 answered = firstAnswerAfter(f.emu, backAt);
        QStringList seen;
        for (const devemu::LogEntry& e : f.emu.log())
            if (e.msecs >= backAt - offMs - 1500 && e.msecs <= answered)
                seen << QStringLiteral("%1 %2%3 %4").arg(e.msecs - backAt).arg(QLatin1Char(e.dir)).arg(e.channel)
                            .arg(e.channel == 4 ? QString::fromLatin1(e.bytes) : QString::fromLatin1(e.bytes.toHex()));
        QVERIFY2(answered - backAt <= 2000, qPrintable(QString("answered %1 ms after the device was back: %2")
                                                           .arg(answered - backAt).arg(seen.join(" | "))));
        QTRY_VERIFY_WITH_TIMEOUT(heardAfter(f.emu, ":Sb1E#", backAt) >= 0, 8000);
        const qint64 written = heardAfter(f.emu, ":Sb1E#", backAt);
        QVERIFY2(written - answered <= 2000, qPrintable(QString("written %1 ms after the first answer").arg(written - answered)));
        QCOMPARE(f.emu.focuserRegister("Gb"), 30);
    }
};

TEST_MAIN(LineTrustTest)
#include "tst_linetrust.moc"
