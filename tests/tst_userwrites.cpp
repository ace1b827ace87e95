// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// what the user typed, chose or only passed through, against answers that come late,
// twice, or are taken back. The device hears only the user's changes, and a typed value
// is never replaced by a read.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;

namespace {

VbTextBox* configBox(WindowFixture& f, int i) { return f.win->focusConfig.tbFocusTConfig[static_cast<size_t>(i)]; }

// Types the text into the box as a user does (focus, select, keys) and leaves it by Tab.
void typeInto(WindowFixture& f, int box, const QString& text)
{
    VbTextBox* b = configBox(f, box);
    b->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(b->hasFocus());
    b->selectAll();
    if (!text.isNull())
        QTest::keyClicks(b, text);
    QTest::keyClick(b, Qt::Key_Tab);
    QTRY_VERIFY(!b->hasFocus());
}

// Every setting command the device heard with this code.
QStringList heard(const devemu::DeviceEmulator& emu, const QString& code)
{
    QStringList out;
    for (const QString& c : emu.focuserCommands())
        if (c.startsWith(u':' + code))
            out << c;
    return out;
}

QString why()
{
    return QStringLiteral("pending [%1] wrong [%2] episode %3 journal %4 suspects %5")
        .arg(readsPendingList().join(", "), wrongValues().join(", "))
        .arg(FocuserLine::inEpisode())
        .arg(FocuserLine::journalSize())
        .arg(FocuserLine::suspects());
}

bool settled()
{
    return !readsPending() && !FocuserLine::inEpisode() && FocuserLine::suspects() == 0;
}

}  // namespace

class UserWritesTest : public QObject {
    Q_OBJECT

private slots:
    // A clean line (10 ms answer latency): the start's full read and the poll at rest take
    // no longer than they did before the ledger.
    void cleanLineIsNoSlower()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && wrongValues().isEmpty(), qPrintable(why()), 10000);
        // The full read: from its speed command to the answer of its last query.
        const QList<qint64> speed = heardAt(f.emu, ":SD"), mirrorLock = heardAt(f.emu, ":Gk#");
        const qint64 from = speed.value(0, -1);
        qint64 to = -1;
        for (qint64 at : mirrorLock)
            if (from >= 0 && to < 0 && at >= from)
                to = at;
        QVERIFY(from >= 0 && to > from);
        qInfo("full read %lld ms", to - from);
        // About 0.5 s on a quiet machine; a loaded 2-core build machine takes up to 3 s. The
        // read that took every answer as stray took over 5 s.
        QVERIFY2(to - from <= 3500, qPrintable(QString::number(to - from)));
        QTest::qWait(500);
        f.emu.clearLog();
        QTest::qWait(3000);
        const double rate = static_cast<double>(f.emu.focuserCommands().size()) / 3.0;
        qInfo("poll %.2f queries a second", rate);
        QVERIFY2(rate >= 4.0, qPrintable(QString::number(rate)));   // 5.3 to 5.8 unloaded
        QVERIFY(unaskedWrites(f.emu).isEmpty());
    }

    // Passing through boxes by Tab while their answers come late sends nothing: the boxes
    // show the settings file's values, not the device's. A value typed meanwhile goes out.
    void boxPassedThroughWhileItsReadIsLateSendsNothing()
    {
        WindowFixture f;
        fillDevice(f.emu);
        f.emu.focuserFault("GU", "late", 700, -1);   // PowerMoving, every answer
        f.emu.focuserFault("Gu", "late", 700, -1);   // PowerStopped
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY_WITH_TIMEOUT(Canal_MUX == 4, 5000);
        for (int box : {3, 4, 0, 6})
            typeInto(f, box, QString());   // passed through: the text stays
        typeInto(f, 1, QStringLiteral("97"));   // MinSpeed typed
        QTest::qWait(4000);
        QVERIFY2(heard(f.emu, "SU").isEmpty() && heard(f.emu, "Su").isEmpty(),
                 qPrintable(f.emu.focuserCommands().join(' ')));
        // The typed write alone; a line this late can look silent, and a write the focuser may
        // have missed then goes out once more, with the same value.
        const QStringList writes = unaskedWrites(f.emu);
        QVERIFY2(!writes.isEmpty() && writes.count(QStringLiteral(":Ss61#")) == writes.size(),
                 qPrintable(writes.join(' ')));
        QCOMPARE(f.emu.focuserRegister("Gs"), 97);

        f.emu.focuserFault("GU", "clear");
        f.emu.focuserFault("Gu", "clear");
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(why()), 15000);
        QCOMPARE(FocuserSettings.MinSpeed, 97);
        QCOMPARE(FocuserSettings.PowerMoving, 80);
        QCOMPARE(FocuserSettings.PowerStopped, 10);
        QCOMPARE(configBox(f, 3)->text(), QStringLiteral("80"));
        QCOMPARE(configBox(f, 1)->text(), QStringLiteral("97"));
        QCOMPARE(f.emu.focuserRegister("GU"), 80);
        f.win->close();
        QVERIFY(f.settingsFile().contains("\r\nMinSpeed: 97\r\n"));
        QVERIFY(f.settingsFile().contains("\r\nPowerMoving: 80\r\n"));
    }

    // A box passed through once its value is proven the device's may send it again: the
    // device hears its own value, nothing else.
    void boxPassedThroughWhenProvenSendsTheDevicesValue()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && wrongValues().isEmpty(), qPrintable(why()), 10000);
        QTest::qWait(400);
        f.emu.clearLog();
        typeInto(f, 3, QString());
        QTRY_VERIFY_WITH_TIMEOUT(heard(f.emu, "SU") == QStringList{":SU50#"}, 2000);
        QVERIFY(unaskedWrites(f.emu).isEmpty());
    }

    // The user types a value while the answer read just before is still unproven; that answer
    // is then taken back (its copy comes 150 ms later, before the typed value goes out). The typed value is kept, sent and saved;
    // the device's old one is not read over it.
    void typedValueSurvivesTheTakingBack()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && wrongValues().isEmpty(), qPrintable(why()), 10000);
        QTest::qWait(400);
        f.emu.focuserFault("Gi", "double", 150);
        f.emu.clearLog();
        const int revoked = FocuserLine::revocations();
        f.win->lblFocusOffset_DblClick();   // the full read, as the heading's double click asks it
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":Gi#") && !FocuserSettings.Pendent_Get_Inertia
                                     && FocuserLine::journalSize() > 0,
                                 5000);
        typeInto(f, 6, QStringLiteral("13"));
        QTRY_VERIFY_WITH_TIMEOUT(FocuserLine::revocations() > revoked, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gi"), 13, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(why()), 10000);
        QTest::qWait(600);
        QCOMPARE(f.emu.focuserRegister("Gi"), 13);
        QCOMPARE(FocuserSettings.Inertia, 13);
        QCOMPARE(configBox(f, 6)->text(), QStringLiteral("13"));
        QCOMPARE(heard(f.emu, "Si"), QStringList{":Si0D#"});
        f.win->close();
        QVERIFY(f.settingsFile().contains("\r\nInertia: 13\r\n"));
    }

    // A typed value is not replaced by a read that answers after it: the full read asked
    // while the user types reads every setting but that one.
    void typedValueIsNotReadOver()
    {
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && wrongValues().isEmpty(), qPrintable(why()), 10000);
        f.emu.focuserFault("*", "late", 60, 4);   // the full read's first answers come slowly
        typeInto(f, 2, QStringLiteral("11"));      // MaxSpeed
        f.win->lblFocusOffset_DblClick();
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(why()), 10000);
        QCOMPARE(FocuserSettings.MaxSpeed, 11);
        QCOMPARE(configBox(f, 2)->text(), QStringLiteral("11"));
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("GS"), 11, 2000);
    }

    // An answer for the box the user is typing into, coming between two keys or after the
    // last one: what the user typed stays in the box and is what the device hears.
    void answerWhileTypingLeavesTheTyping_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addRow("between the keys") << "4" << "5";
        QTest::addRow("before leaving") << "45" << "";
    }
    void answerWhileTypingLeavesTheTyping()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        WindowFixture f;
        fillDevice(f.emu);
        QVERIFY(f.launch(5, kSettings));
        openSetup(f);
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && wrongValues().isEmpty(), qPrintable(why()), 10000);
        VbTextBox* b = configBox(f, 1);   // MinSpeed, 25 on the device
        b->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(b->hasFocus());
        b->selectAll();
        QTest::keyClicks(b, before);
        f.emu.clearLog();
        f.win->lblFocusOffset_DblClick();   // the full read: MinSpeed is answered meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":Gs#") && !Lectura_Completa, 5000);
        QTest::qWait(100);
        QCOMPARE(b->text(), before);
        QTest::keyClicks(b, after);
        QTest::keyClick(b, Qt::Key_Tab);
        QTRY_VERIFY(!b->hasFocus());
        QTRY_COMPARE_WITH_TIMEOUT(f.emu.focuserRegister("Gs"), 45, 3000);
        QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(why()), 10000);
        QCOMPARE(heard(f.emu, "Ss"), QStringList{":Ss2D#"});
        QCOMPARE(b->text(), QStringLiteral("45"));
        QCOMPARE(FocuserSettings.MinSpeed, 45);
    }
};

TEST_MAIN(UserWritesTest)
#include "tst_userwrites.moc"
