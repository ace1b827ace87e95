// The training of the focus offsets: the step rule, a whole run against the device
// emulator (the commands the focuser heard, in order, and the offsets it kept), the
// offset boxes and the position reset.

#include "FocuserFixture.h"
#include "UserInput.h"
#include "app/frmMensaje.h"
#include "kit/TestMain.h"
#include "link/FocuserLine.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"

#include <QMessageBox>
#include <QElapsedTimer>
#include <functional>

namespace {

// Answers every message window and system message box that opens, in turn, with
// the next button of the script (0 "Yes"/"OK", 1 "No"; the first button when the
// script has run out), and keeps what each said.
struct Answerer {
    QStringList texts;
    QList<bool> onNo;   // the question had "No" focused when answered
    QList<int> script;
    bool byClick = false;   // the buttons clicked through the window system
    std::function<bool()> ready;   // set: a window is answered only once this holds
    QTimer timer;
    int shownFor = 0;

    Answerer()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (frmMensaje* w = frmMensaje::instance()) {
                // A few ticks first, for a queued Shift+Tab to arrive.
                if (!w->isVisible() || ++shownFor < 4 || (ready && !ready()))
                    return;
                shownFor = 0;
                texts << w->TextoMensaje->text();
                onNo << (w->cmdMens[1]->isVisible() && w->cmdMens[1]->backColor() == 255);
                const int b = script.isEmpty() ? 0 : script.takeFirst();
                KeyButton* button = w->cmdMens[static_cast<size_t>(b)];
                if (!byClick)
                    button->press();
                else if (!clickAsUser(button))
                    texts << QStringLiteral("(button not under its centre)");
            } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->accept();
            }
        });
        timer.start();
    }
};

// The message window shows each CR LF as a line break.
QString lines(const QStringList& l) { return l.join(u'\n'); }

// The value of every focuser command with this code, in the order heard.
QList<int> values(const QStringList& commands, const QString& code)
{
    QList<int> out;
    for (const QString& c : commands)
        if (c.startsWith(u':' + code) && c.endsWith(u'#'))
            out << c.mid(3, c.size() - 4).toInt(nullptr, 16);
    return out;
}

// The window started with the wheel on eyepiece 1 and the Setup panel's training frame in
// sight, where the keys "T" and "OK" stand.
bool startAtTheOffsets(WindowFixture& f)
{
    if (!f.start() || !f.atRest(1))
        return false;
    openSetup(f);
    f.win->ampliado.fraFocusOffset->show();
    f.win->ampliado.fraFocusOffset->raise();
    return true;
}

} // namespace

class TrainingTest : public QObject {
    Q_OBJECT

private slots:
    void stepAdvance_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("enabled");   // the five position keys, 1 = enabled
        QTest::addColumn<int>("wheel");         // StatusWheel
        QTest::addColumn<long>("distance");     // the device's TrainingEnfoque
        QTest::addColumn<int>("next");

        QTest::newRow("all enabled, 1 -> 2") << 1 << "11111" << 11 << 0L << 2;
        QTest::newRow("position 2 disabled, 1 -> 3") << 1 << "10111" << 11 << 0L << 3;
        QTest::newRow("NEAR 3 with 4 and 5 disabled -> FAR 1") << 3 << "11100" << 13 << 0L << 6;
        QTest::newRow("VERY FAR 3 with 4 and 5 disabled -> 16") << 13 << "11100" << 13 << 2L << 16;
        QTest::newRow("NEAR 5 -> FAR 1") << 5 << "11111" << 15 << 0L << 6;
        QTest::newRow("FAR 5 -> VERY FAR 1") << 10 << "11111" << 15 << 1L << 11;
        QTest::newRow("VERY FAR 5 -> 16") << 15 << "11111" << 15 << 2L << 16;
        // The first position of a distance is confirmed even with its key disabled,
        // and the next distance begins at position 1 whatever its key says.
        QTest::newRow("FAR 1 with its key disabled -> 2") << 6 << "01111" << 11 << 1L << 7;
        QTest::newRow("FAR 5, then VERY FAR 1 though disabled") << 10 << "01111" << 15 << 1L << 11;
        QTest::newRow("wheel elsewhere: unchanged") << 2 << "11111" << 13 << 0L << 2;
        QTest::newRow("wheel turning: unchanged") << 7 << "11111" << 2 << 1L << 7;
        QTest::newRow("16 stays") << 16 << "11111" << 15 << 2L << 16;
        // A run found running: placed from the wheel and the device's distance, then advanced.
        QTest::newRow("0 at FAR 3 -> FAR 4") << 0 << "11111" << 13 << 1L << 9;
        QTest::newRow("0 at VERY FAR 4, 5 disabled -> 16") << 0 << "11110" << 14 << 2L << 16;
        QTest::newRow("0 with the wheel turning stays 0") << 0 << "11111" << 2 << 0L << 0;
    }
    void stepAdvance()
    {
        QFETCH(int, step);
        QFETCH(QString, enabled);
        QFETCH(int, wheel);
        QFETCH(long, distance);
        QFETCH(int, next);
        std::array<bool, 5> keys{};
        for (size_t i = 0; i < 5; ++i)
            keys[i] = enabled.at(static_cast<qsizetype>(i)) == u'1';
        QCOMPARE(Siguiente_Paso_Training(step, wheel, distance, keys), next);
    }

    // Three distances with position 3 disabled; each "OK" is followed at once by the
    // next position's key, so its store must reach the device before the wheel is told
    // the new position.
    void wholeRunStoresEveryEnabledPositionInOrder()
    {
        WindowFixture f;
        QVERIFY2(f.start(), qPrintable(f.emu.errorString()));
        // Moves long enough for the wheel's status frame to come after the key's own wait.
        f.emu.setTravelTimeMs(400);
        QVERIFY(f.atRest(1));
        f.win->enable.chkF[2]->setValue(0);
        QVERIFY(!Posicion_Habilitada[2]);
        QTRY_VERIFY(Estado_Focuser.FocuserWheelPosition == 1 && !FocuserSettings.Pendent_Set_WheelPosition);
        bool closed = false;
        f.win->ampliado.cmdClose->onClick([&] { closed = true; });
        f.emu.clearLog();

        Answerer a;
        f.win->cmdTeclaFocusT_Click();
        QCOMPARE(a.texts.value(0), lines({"   Are You Sure    ", "To START TRAINING ?"}));
        QCOMPARE(a.onNo.value(0), true);
        QTRY_VERIFY(Estado_Focuser.TrainingActive);
        QVERIFY(f.emu.trainingActive());

        const int positions[4] = {1, 2, 4, 5};
        for (int d = 0; d < 3; ++d) {
            for (int p : positions) {
                QTRY_COMPARE(Estado_Wheel.StatusWheel, 10 + p);
                QTRY_VERIFY(f.key(p - 1)->isEnabled());
                QTRY_COMPARE(Estado_Focuser.TrainingEnfoque, long(d));
                f.emu.setFocuserRegister("GP", 1000 * (d + 1) + 10 * p);   // the user focuses here
                QTRY_COMPARE(Estado_Focuser.FocuserPosition, long(1000 * (d + 1) + 10 * p));
                a.texts.clear();
                a.onNo.clear();
                f.win->cmdTeclaFocusOK_Click();
                QCOMPARE(a.texts.value(0), lines({"   Eyepiece POS-" + QString::number(p) + ", ",
                                                  Texto_Distancia(d) + " Object Focus OK ?"}));
                QCOMPARE(a.onNo.value(0), false);
                if (d == 2 && p == 5)
                    break;
                const int next = p == 5 ? 1 : p == 2 ? 4 : p + 1;
                QString info = lines({" You Need To Go  ", "  To Position  " + QString::number(next) + " ",
                                      "To Continue Training"});
                if (p == 5)
                    info += lines({"", "", "Now Over a " + Texto_Distancia(d + 1) + " Object"});
                QCOMPARE(a.texts.value(1), info);
                f.win->cmdTecla_Click(next - 1);
            }
        }
        QCOMPARE(a.texts.value(1), lines({" TRAINING COMPLETED ", "", " DUNAVELT Autofocus READY", "",
                                          " Go to Main Screen"}));
        QVERIFY(closed);
        QTRY_VERIFY(!Estado_Focuser.TrainingActive);
        QVERIFY(!f.emu.trainingActive());

        // Start, twelve stores, stop; each store while the wheel was told the confirmed position.
        const QStringList heard = f.emu.focuserCommands();
        QList<int> st = values(heard, "St");
        QCOMPARE(st, QList<int>({1, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0}));
        QList<int> toldAtStore;
        int told = 1;
        for (const QString& c : heard) {
            if (c.startsWith(":SW"))
                told = values({c}, "SW").value(0);
            else if (c == ":St05#")
                toldAtStore << told;
        }
        QCOMPARE(toldAtStore, QList<int>({1, 2, 4, 5, 1, 2, 4, 5, 1, 2, 4, 5}));

        for (int d = 0; d < 3; ++d) {
            for (int p = 1; p <= 5; ++p) {
                const int entry = p + 5 * d;
                const int expected = p == 3 ? 0 : 1000 * (d + 1) + 10 * p;
                QCOMPARE(f.emu.focuserRegister("Gp" + QString::number(entry, 16)), expected);
                QTRY_COMPARE(FocusOffset[static_cast<size_t>(entry)], QString::number(expected));
            }
        }
        // The run ends showing "NEAR" with what the device holds.
        QCOMPARE(Enfoque, 0L);
        QCOMPARE(f.win->training.cboEnfoque->currentText(), QStringLiteral("NEAR"));
        for (int p = 1; p <= 5; ++p)
            QCOMPARE(f.win->tbFocus[static_cast<size_t>(p)]->text(), QString::number(p == 3 ? 0 : 1000 + 10 * p));
        QCOMPARE(Estado_Focuser.TrainingStep, 1);
    }

    // "OK" pressed while a poll cycle waits for an answer, then at once the next position's
    // key: the store cannot go out before the wheel turns. Whether it waits for the next
    // tick ("GI" of the cycle's start) or is dropped by the cycle it was pressed in, as the
    // wheel already turns ("GW" of the training read), it must reach the focuser before the
    // new position does, so the offset is kept for the eyepiece that was focused.
    void storeGoesBeforeTheNextPosition_data()
    {
        QTest::addColumn<QString>("pressedIn");   // the focuser query whose answer wait the keys come in
        QTest::newRow("status wait") << ":GI#";
        QTest::newRow("training's wheel-position wait") << ":GW#";
    }
    void storeGoesBeforeTheNextPosition()
    {
        QFETCH(QString, pressedIn);
        WindowFixture f;
        QVERIFY2(f.start(), qPrintable(f.emu.errorString()));
        f.emu.setTravelTimeMs(400);   // the wheel's status frame comes after the key's own wait
        Estado_Focuser.FocuserWheelPosition = 0;   // so the focuser is told position 1
        QVERIFY(f.atRest(1));
        QTRY_COMPARE(f.emu.focuserRegister("GW"), 1);
        Answerer a;
        f.win->cmdTeclaFocusT_Click();
        QTRY_VERIFY(Estado_Focuser.TrainingActive && !FocuserSettings.Pendent_Set_Training);
        f.emu.setFocuserRegister("GP", 1234);   // the user has focused eyepiece 1
        QTRY_COMPARE(Estado_Focuser.FocuserPosition, 1234L);
        f.emu.clearLog();

        bool pressed = false, inCycle = false;
        QMetaObject::Connection hook =
            connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                if (pressed || !f.emu.focuserCommands().contains(pressedIn))
                    return;
                pressed = true;
                QTimer::singleShot(0, f.win.get(), [&] {
                    inCycle = focuserCycleRunning();
                    f.win->cmdTeclaFocusOK_Click();
                    f.win->cmdTecla_Click(1);
                });
            });
        QTRY_VERIFY(pressed);
        disconnect(hook);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 12);
        QTRY_COMPARE(f.emu.focuserRegister("GW"), 2);
        QTRY_VERIFY(!FocuserSettings.Pendent_Set_Training && !FocuserSettings.Pendent_Set_WheelPosition);
        QVERIFY(inCycle);
        QCOMPARE(Estado_Focuser.TrainingStep, 2);

        const QStringList heard = f.emu.focuserCommands();
        const qsizetype store = heard.indexOf(":St05#");
        QVERIFY2(store >= 0, qPrintable(heard.join(' ')));
        QVERIFY2(store < heard.indexOf(":SW02#"), qPrintable(heard.join(' ')));
        QCOMPARE(values(heard, "St"), QList<int>{5});
        QCOMPARE(f.emu.focuserRegister("Gp1"), 1234);
        QCOMPARE(f.emu.focuserRegister("Gp2"), 0);
    }

    // "OK" then "Yes", or a stop by "T" then "Yes", at any moment of the first second after
    // the start reached the device, also while the cycle that sent the start still re-reads
    // the offsets: the confirmed store or stop reaches the device every time.
    void confirmationSoonAfterTheStartReachesTheDevice()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));   // "T" stands in the training frame
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && !FocuserSettings.Pendent_Set_WheelPosition);
        KeyButton* keyT = f.win->focusControl.cmdTeclaFocus[6];
        KeyButton* keyOK = f.win->focusControl.cmdTeclaFocus[8];
        Answerer a;
        a.byClick = true;

        struct Case { bool stop; int delayMs; };
        QList<Case> cases;
        // Densest while the cycle that sent St 1 re-reads the fifteen offsets.
        for (int d : {0, 75, 150, 225, 300, 600, 1000})
            cases << Case{false, d};
        for (int d : {0, 150, 300})
            cases << Case{true, d};
        for (const Case& c : cases) {
            const QByteArray whereText =
                QStringLiteral("%1 %2 ms after St 1").arg(c.stop ? "stop" : "store").arg(c.delayMs).toLatin1();
            const char* where = whereText.constData();
            QTRY_VERIFY2(!Estado_Focuser.TrainingActive && !FocuserSettings.Pendent_Set_Training, where);
            f.emu.clearLog();
            a.texts.clear();
            // The key is clicked once the run shows as started, delayMs after St 1 at the earliest.
            bool scheduled = false, clicked = false, unclickable = false;
            QTimer clicker;
            clicker.setInterval(1);
            connect(&clicker, &QTimer::timeout, [&] {
                KeyButton* key = c.stop ? keyT : keyOK;
                if (!Estado_Focuser.TrainingActive || !key->isVisible())
                    return;
                clicker.stop();
                clicked = true;
                unclickable = !clickAsUser(key);
            });
            QMetaObject::Connection hook =
                connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                    if (!scheduled && f.emu.focuserCommands().contains(":St01#")) {
                        scheduled = true;
                        QTimer::singleShot(c.delayMs, &clicker, qOverload<>(&QTimer::start));
                    }
                });
            QVERIFY2(clickAsUser(keyT), where);
            QTRY_VERIFY2_WITH_TIMEOUT(clicked, where, 3000);
            disconnect(hook);
            QVERIFY2(!unclickable, where);
            const QString expected = c.stop ? ":St00#" : ":St05#";
            QTRY_VERIFY2_WITH_TIMEOUT(f.emu.focuserCommands().contains(expected),
                                      (whereText + ": " + f.emu.focuserCommands().join(' ').toLatin1()).constData(),
                                      3000);
            QVERIFY2(!a.texts.join(' ').contains("not under"), where);
            QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>({1, c.stop ? 0 : 5}));
            if (!c.stop)
                f.emu.setTraining(false);   // the next start finds the device idle
        }
    }

    // "T" clicked again before the device reported the run that St 1 started: the question
    // asks to start, and "Yes" is that same start, never a stop of the run.
    void secondStartBeforeTheDeviceReportsIsTheSameStart()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && !FocuserSettings.Pendent_Set_WheelPosition);
        KeyButton* keyT = f.win->focusControl.cmdTeclaFocus[6];
        Answerer a;
        a.byClick = true;
        f.emu.clearLog();
        // Every status report comes 60 ms late, within the answer wait.
        f.emu.focuserFault("GI", "late", 60);
        QMetaObject::Connection late = connect(&f.emu, &devemu::DeviceEmulator::bytesSent, &f.emu, [&] {
            if (f.emu.focuserCommands().value(f.emu.focuserCommands().size() - 1) == ":GI#")
                f.emu.focuserFault("GI", "late", 60);
        });
        bool again = false;
        QMetaObject::Connection hook =
            connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                if (!again && f.emu.focuserCommands().contains(":St01#"))
                    again = clickAsUser(keyT);
            });
        QVERIFY(clickAsUser(keyT));
        QTRY_VERIFY(again);
        disconnect(hook);
        QTRY_COMPARE(a.texts.size(), 2);
        disconnect(late);
        QCOMPARE(a.texts.value(1), a.texts.value(0));   // both asked to start
        QTRY_VERIFY(Estado_Focuser.TrainingActive && !FocuserSettings.Pendent_Set_Training);
        QTest::qWait(700);
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>{1});
        QVERIFY(f.emu.trainingActive());
    }

    // "T" clicked again once the first start's cycle is over but before the device reported
    // the run: the question asks to start, and its "Yes" is answered after the device has
    // reported it. "Yes" starts; it never stops the run.
    void yesToStartAfterTheDeviceReportedTheRunStarts()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && !FocuserSettings.Pendent_Set_WheelPosition);
        KeyButton* keyT = f.win->focusControl.cmdTeclaFocus[6];
        Answerer a;
        a.byClick = true;
        f.emu.clearLog();
        // The device does not report the run until the second question is open.
        f.emu.setFocuserRegister("GI", 0);
        QVERIFY(clickAsUser(keyT));
        QTRY_VERIFY(f.emu.focuserCommands().contains(":St01#"));
        QTRY_VERIFY_WITH_TIMEOUT(!FocuserSettings.Pendent_Set_Training, 5000);
        QVERIFY(!Estado_Focuser.TrainingActive);
        QCOMPARE(a.texts.size(), 1);   // the first question was answered before
        // The question is open (the window waits inside the click): now the device reports the
        // run, and "Yes" is clicked once the program has seen it.
        a.ready = [&] {
            f.emu.setFocuserRegister("GI", -1);
            return Estado_Focuser.TrainingActive;
        };
        QVERIFY(clickAsUser(keyT));
        QTRY_COMPARE_WITH_TIMEOUT(a.texts.size(), 2, 5000);
        a.ready = {};
        QVERIFY(a.texts.value(1).contains("START"));
        QTRY_VERIFY_WITH_TIMEOUT(!FocuserSettings.Pendent_Set_Training, 5000);
        QTest::qWait(700);
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>({1, 1}));
        QVERIFY(f.emu.trainingActive());
        QVERIFY(Estado_Focuser.TrainingActive);
    }

    // "T" during a run asks to stop; the device ends the run by itself before "Yes" is clicked.
    // "Yes" stops: the device hears St 0, never a start.
    void yesToStopAfterTheDeviceEndedTheRunStops()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        f.emu.setTraining(true, 0);
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && Estado_Focuser.TrainingActive);
        KeyButton* keyT = f.win->focusControl.cmdTeclaFocus[6];
        Answerer a;
        a.byClick = true;
        // The question is open: the device ends the run by itself, and "Yes" is clicked once
        // the program has seen it end.
        a.ready = [&] {
            if (f.emu.trainingActive())
                f.emu.setTraining(false);
            return !Estado_Focuser.TrainingActive;
        };
        f.emu.clearLog();
        QVERIFY(clickAsUser(keyT));
        QTRY_COMPARE_WITH_TIMEOUT(a.texts.size(), 1, 5000);
        a.ready = {};
        QVERIFY(a.texts.value(0).contains("STOP"));
        QTRY_VERIFY_WITH_TIMEOUT(!FocuserSettings.Pendent_Set_Training, 5000);
        QTest::qWait(700);
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>{0});
        QVERIFY(!f.emu.trainingActive());
    }

    // Every focuser answer 200 ms late: the run starts, the "OK" key shows and stays, and a
    // confirmation reaches the device.
    void trainingGoesOnWithEveryAnswer200msLate()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && !FocuserSettings.Pendent_Set_WheelPosition);
        f.emu.focuserFault("*", "late", 200, -1);
        QTest::qWait(1500);
        KeyButton* keyT = f.win->focusControl.cmdTeclaFocus[6];
        KeyButton* keyOK = f.win->focusControl.cmdTeclaFocus[8];
        Answerer a;
        a.byClick = true;
        f.emu.clearLog();
        QElapsedTimer t;
        t.start();
        QVERIFY(clickAsUser(keyT));
        QTRY_VERIFY_WITH_TIMEOUT(keyOK->isVisible() && Estado_Focuser.TrainingActive, 8000);
        const qint64 shown = t.elapsed();
        qInfo("\"OK\" shows %lld ms after \"T\"", shown);
        // It stays, and each tick no longer reads all fifteen offsets (once offsets equal to
        // their neighbours, possible copies, have been asked again).
        const auto offsetsAsked = [] {
            bool any = FocuserLine::suspects() > 0 || FocuserLine::journalSize() > 0;
            for (int i = 1; i <= 15; ++i)
                any = any || FocuserSettings.Pendent_Get_FocusOffset[static_cast<size_t>(i)];
            return any;
        };
        for (int quiet = 0, i = 0; quiet < 20 && i < 100; ++i) {
            quiet = offsetsAsked() ? 0 : quiet + 1;
            QTest::qWait(100);
        }
        const int before = static_cast<int>(f.emu.focuserCommands().size());
        for (int i = 0; i < 30; ++i) {
            QVERIFY2(keyOK->isVisible() && Estado_Focuser.TrainingActive, qPrintable(QString::number(i * 100)));
            QTest::qWait(100);
        }
        const QStringList during = f.emu.focuserCommands().mid(before);
        QVERIFY2(during.filter(":Gp").size() < 15, qPrintable(during.join(' ')));
        QVERIFY(clickAsUser(keyOK));
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(":St05#"), 5000);
        qInfo("St 5 heard %lld ms after \"T\"", t.elapsed());
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>({1, 5}));
        QCOMPARE(f.emu.focuserRegister("Gp1"), f.emu.focuserRegister("GP"));
    }

    // Every answer 200 ms late: the user confirms eyepiece 1 at focus 1111 and half a second
    // later turns to eyepiece 2 (clicking again while the key waits) and focuses 2222 there.
    // The store keeps 1111 in slot 1: nothing done after the "Yes" changes what it stores.
    void lateStoreKeepsTheConfirmedFocusAndSlot()
    {
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        f.emu.setTraining(true, 0);
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && Estado_Focuser.TrainingActive
                    && !FocuserSettings.Pendent_Set_WheelPosition);
        f.emu.focuserFault("*", "late", 200, -1);
        QTest::qWait(1500);
        f.emu.setFocuserRegister("GP", 1111);
        QTRY_COMPARE_WITH_TIMEOUT(Estado_Focuser.FocuserPosition, 1111L, 5000);
        KeyButton* keyOK = f.win->focusControl.cmdTeclaFocus[8];
        Answerer a;
        a.byClick = true;
        f.emu.clearLog();
        // The user asked for a full read (a double click on the heading) just before: "OK"
        // comes while its queries are under way.
        bool clicked = false, inCycle = false;
        QMetaObject::Connection hook =
            connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                if (clicked || f.emu.focuserCommands().filter(":Gp").size() < 2)
                    return;
                clicked = true;
                inCycle = focuserCycleRunning();
                QVERIFY(clickAsUser(keyOK));
            });
        f.win->lblFocusOffset_DblClick();
        QTRY_VERIFY_WITH_TIMEOUT(clicked, 5000);
        disconnect(hook);
        QVERIFY(inCycle);
        // The user's hands work from the event loop, as a real user's clicks are handled
        // inside the program's waits: half a second after the notice, eyepiece 2 (clicked
        // again while the key waits), then focus there.
        QElapsedTimer sinceNotice;
        bool focused = false;
        QTimer hands;
        hands.setInterval(300);
        connect(&hands, &QTimer::timeout, [&] {
            if (a.texts.size() < 2) {
                return;
            } else if (!sinceNotice.isValid()) {
                sinceNotice.start();
            } else if (sinceNotice.elapsed() < 500) {
                return;
            } else if (Estado_Wheel.Posicion_Destino != 2) {
                clickAsUser(f.key(1));
            } else if (Estado_Wheel.StatusWheel == 12 && !focused) {
                focused = true;
                f.emu.setFocuserRegister("GP", 2222);
            }
        });
        hands.start();
        QTRY_VERIFY_WITH_TIMEOUT(focused, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserRegister("GW") == 2, 25000);
        QTest::qWait(1000);
        const QStringList heard = f.emu.focuserCommands();
        QCOMPARE(values(heard, "St"), QList<int>{5});
        QCOMPARE(f.emu.focuserRegister("Gp1"), 1111);
        QCOMPARE(f.emu.focuserRegister("Gp2"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(FocusOffset[1], QStringLiteral("1111"), 5000);
    }

    // The stored offsets are read back, however the run goes on after the store: the device
    // ends its run itself with the last store (one position a distance here), or the user
    // turns to the next eyepiece at once and closes two seconds after the store. After a
    // clean spell the program and "Default.INI" hold the device's offsets.
    void storedOffsetsAreReadBack_data()
    {
        QTest::addColumn<bool>("deviceEndsRun");
        QTest::newRow("device ends its run with the last store") << true;
        QTest::newRow("user turns on at once, closes 2 s later") << false;
    }
    void storedOffsetsAreReadBack()
    {
        QFETCH(bool, deviceEndsRun);
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        f.win->ampliado.cmdClose->onClick([] {});
        if (deviceEndsRun) {
            for (int i = 1; i < 5; ++i)
                f.win->enable.chkF[static_cast<size_t>(i)]->setValue(0);
            f.emu.setTrainingLastPosition(1);
            f.emu.setTrainingEndsItself(true);
        }
        f.emu.setTraining(true, 0);
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && Estado_Focuser.TrainingActive
                    && !FocuserSettings.Pendent_Set_WheelPosition);
        Answerer a;
        a.byClick = true;
        KeyButton* keyOK = f.win->focusControl.cmdTeclaFocus[8];
        QElapsedTimer sinceStore;
        for (int d = 0; d < (deviceEndsRun ? 3 : 1); ++d) {
            QTRY_COMPARE(Estado_Focuser.TrainingEnfoque, long(d));
            f.emu.setFocuserRegister("GP", 1500 + 100 * d);
            QTRY_COMPARE(Estado_Focuser.FocuserPosition, long(1500 + 100 * d));
            const qsizetype asked = a.texts.size();
            QVERIFY(clickAsUser(keyOK));
            QTRY_VERIFY_WITH_TIMEOUT(a.texts.size() >= asked + 2, 5000);
            sinceStore.start();
            if (!deviceEndsRun) {
                QTRY_VERIFY_WITH_TIMEOUT(Estado_Wheel.Posicion_Destino == 2 || (clickAsUser(f.key(1)) && false), 3000);
                QTRY_COMPARE(Estado_Wheel.StatusWheel, 12);
            }
        }
        if (deviceEndsRun) {
            QTRY_VERIFY(!f.emu.trainingActive());
            QTest::qWait(3000);
        } else {
            QTest::qWait(static_cast<int>(std::max<qint64>(0, 2000 - sinceStore.elapsed())));
        }
        const int entries[3] = {1, 6, 11};
        for (int d = 0; d < (deviceEndsRun ? 3 : 1); ++d) {
            const int slot = entries[d];
            QCOMPARE(f.emu.focuserRegister("Gp" + QString::number(slot, 16).toUpper()), 1500 + 100 * d);
            if (deviceEndsRun)
                QCOMPARE(FocusOffset[static_cast<size_t>(slot)], QString::number(1500 + 100 * d));
        }
        if (deviceEndsRun)
            QCOMPARE(f.win->tbFocus[1]->text(), QString::number(1500 + 100 * Enfoque));
        f.win->close();
        const QByteArray file = f.settingsFile();
        const char* keys[3] = {"FON1", "FOF1", "FOVF1"};
        for (int d = 0; d < (deviceEndsRun ? 3 : 1); ++d)
            QVERIFY2(file.contains(QByteArray("\r\n") + keys[d] + ": " + QByteArray::number(1500 + 100 * d) + "\r\n"),
                     file.constData());
    }

    // The device hears a store and restarts before it answers the status query after it
    // (its focuser keeps the run, and the store moved it on to "FAR"). What it heard is found
    // out when it answers again: the store is not sent twice, so "FAR" keeps its first slot.
    void storeHeardBeforeARestartIsNotRepeated_data()
    {
        QTest::addColumn<int>("offMs");
        QTest::newRow("off 0.3 s") << 300;
        QTest::newRow("off 1.0 s") << 1000;
    }
    void storeHeardBeforeARestartIsNotRepeated()
    {
        QFETCH(int, offMs);
        WindowFixture f;
        QVERIFY(startAtTheOffsets(f));
        f.emu.setTrainingKeptOnRestart(true);
        f.emu.setTrainingLastPosition(1);
        f.emu.setTraining(true, 0);
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && Estado_Focuser.TrainingActive
                    && !FocuserSettings.Pendent_Set_WheelPosition);
        f.emu.setFocuserRegister("GP", 1700);
        QTRY_COMPARE(Estado_Focuser.FocuserPosition, 1700L);
        f.emu.clearLog();
        bool restarted = false;
        QMetaObject::Connection hook =
            connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                if (!restarted && f.emu.focuserCommands().contains(":St05#")) {
                    restarted = true;
                    f.emu.restart(offMs);
                }
            });
        Answerer a;
        a.byClick = true;
        QVERIFY(clickAsUser(f.win->focusControl.cmdTeclaFocus[8]));
        QTRY_VERIFY_WITH_TIMEOUT(restarted, 5000);
        disconnect(hook);
        QTRY_VERIFY_WITH_TIMEOUT(!FocuserLine::trainingQueued() && !FocuserSettings.Pendent_Set_Training
                                     && !Estado_Focuser.FocuserSinRespuesta,
                                 8000);
        QTest::qWait(2000);
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>{5});
        QCOMPARE(f.emu.focuserRegister("Gp1"), 1700);
        QCOMPARE(f.emu.focuserRegister("Gp6"), 0);
        QCOMPARE(f.emu.trainingDistance(), 1);
        QTRY_COMPARE(FocusOffset[1], QStringLiteral("1700"));
    }

    void keysOutsideTheirTurn()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        Answerer a;

        // "T" away from position 1 only tells the user where to go.
        f.win->cmdTeclaFocusT_Click();
        QCOMPARE(a.texts, QStringList{lines({" You Need To Go  ", "  To Position 1  ", "To START TRAINING"})});
        QCOMPARE(Respuesta_Mensaje, 5);
        QVERIFY(!FocuserSettings.Pendent_Set_Training);
        QCOMPARE(Estado_Focuser.TrainingStep, 0);

        // "OK" while the wheel turns does nothing at all.
        a.texts.clear();
        Estado_Focuser.TrainingActive = true;
        Estado_Focuser.TrainingStep = 3;
        Estado_Wheel.StatusWheel = 2;
        f.win->cmdTeclaFocusOK_Click();
        QTest::qWait(50);
        QVERIFY(a.texts.isEmpty());
        QVERIFY(!Estado_Focuser.TrainingStore && !FocuserSettings.Pendent_Set_Training);
        QCOMPARE(Estado_Focuser.TrainingStep, 3);

        // "OK" answered "No" stores nothing either.
        QVERIFY(f.atRest(3));
        Estado_Focuser.TrainingActive = true;
        a.script = {1};
        f.win->cmdTeclaFocusOK_Click();
        QCOMPARE(a.texts.size(), 1);
        QVERIFY(!Estado_Focuser.TrainingStore && !FocuserSettings.Pendent_Set_Training);
        QCOMPARE(Estado_Focuser.TrainingStep, 3);

        // "T" during a run asks to stop it; "Yes" has the next tick send St 0.
        a.texts.clear();
        f.emu.setTraining(true, 1);
        QTRY_COMPARE(Estado_Focuser.TrainingEnfoque, 1L);
        f.emu.clearLog();
        f.win->cmdTeclaFocusT_Click();
        QCOMPARE(a.texts.value(0), lines({"TRAINING IS NOT ", "COMPLETED!!!", "", "   Are You Sure    ",
                                          "To STOP TRAINING ?"}));
        QCOMPARE(Estado_Focuser.TrainingStep, 1);
        QCOMPARE(f.win->training.cboEnfoque->listIndex(), 0);
        QTRY_VERIFY(!f.emu.trainingActive());
        QCOMPARE(values(f.emu.focuserCommands(), "St"), QList<int>{0});

        // Step 16 away from position 1: the system message box.
        a.texts.clear();
        Estado_Focuser.TrainingStep = 16;
        f.win->setStatusTraining(1);
        QCOMPARE(a.texts, QStringList{"Training is Done\nYou Must Go To Position 1"});
    }

    void offsetBoxes()
    {
        WindowFixture f;
        QVERIFY(f.start());
        FocusOffset[8] = QStringLiteral("800");
        f.win->training.cboEnfoque->setListIndex(1);
        QCOMPARE(Enfoque, 1L);
        QCOMPARE(f.win->training.cboEnfoque->toolTip(), QStringLiteral("FAR = PLANET"));
        VbTextBox* box3 = f.win->tbFocus[3];
        QCOMPARE(box3->text(), QStringLiteral("800"));

        struct { const char* typed; const char* shown; } cases[] = {
            {"12345", "12345"}, {"70000", "60000"}, {"", "0"}, {"12a3", "123"}, {"2.5", "2"}, {"99999999999", "60000"},
        };
        for (const auto& c : cases) {
            box3->setText(QString::fromLatin1(c.typed));
            QCOMPARE(box3->text(), QString::fromLatin1(c.shown));
        }

        // Leaving the box stores the edit at entry 3 + 5 x FAR and flags it; leaving it unchanged flags nothing.
        box3->setText(QStringLiteral("12345"));
        f.win->tbFocus_LostFocus(3);
        QCOMPARE(FocusOffset[8], QStringLiteral("12345"));
        QVERIFY(FocuserSettings.Pendent_Set_FocusOffset[8]);
        FocuserSettings.Pendent_Set_FocusOffset[8] = false;
        f.win->tbFocus_LostFocus(3);
        QVERIFY(!FocuserSettings.Pendent_Set_FocusOffset[8]);

        // Position 5 disabled: its box shows one blank, whatever is set into it; enabled again, the offset.
        FocusOffset[10] = QStringLiteral("510");
        f.win->enable.chkF[4]->setValue(0);
        QCOMPARE(f.win->tbFocus[5]->text(), QStringLiteral(" "));
        f.win->tbFocus[5]->setText(QStringLiteral("42"));
        QCOMPARE(f.win->tbFocus[5]->text(), QStringLiteral(" "));
        f.win->enable.chkF[4]->setValue(1);
        QCOMPARE(f.win->tbFocus[5]->text(), QStringLiteral("510"));

        // The heading's double click asks for everything again.
        FocuserSettings.Pendent_Get_FocusOffset.fill(false);
        f.win->ampliado.fraFocusOffset->setEnabled(true);   // as with the wheel at rest
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(f.win->training.lblFocusOffset, &dbl);
        QVERIFY(Lectura_Completa);
        QVERIFY(FocuserSettings.Pendent_Get_FocusOffset[15]);
    }

    void enterMovesThroughTheBoxes_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<bool>("fiveEnabled");
        QTest::addColumn<int>("lands");
        QTest::newRow("2 -> 3") << 2 << true << 3;
        QTest::newRow("4 -> 5") << 4 << true << 5;
        QTest::newRow("5 -> 1") << 5 << true << 1;
        QTest::newRow("4 -> 1 with position 5 disabled") << 4 << false << 1;
    }
    void enterMovesThroughTheBoxes()
    {
        QFETCH(int, box);
        QFETCH(bool, fiveEnabled);
        QFETCH(int, lands);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.win->cmdAmpliar_Click();   // Tab rests only on boxes in sight
        f.win->enable.chkF[4]->setValue(fiveEnabled ? 1 : 0);
        VbTextBox* from = f.win->tbFocus[static_cast<size_t>(box)];
        from->setFocus();
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClick(from, Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), f.win->tbFocus[static_cast<size_t>(lands)]);
    }

    void positionReset_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("offset1");   // FocusOffset(1)
        QTest::addColumn<long>("position");     // -1: nothing moves
        QTest::addColumn<bool>("maxPosition");  // MaxPosition set to 60000
        QTest::addColumn<QString>("question");

        QTest::newRow("30000") << 3 << "1500" << 30000L << true << "30000";
        QTest::newRow("0") << 4 << "1500" << 0L << false << "0";
        QTest::newRow("NEAR") << 0 << "1500" << 1500L << false << "Eyepiece POS-1, NEAR";
        QTest::newRow("NEAR at 30000") << 0 << "30000" << 30000L << true << "Eyepiece POS-1, NEAR";
        QTest::newRow("NEAR, half to even") << 0 << "1500.5" << 1500L << false << "Eyepiece POS-1, NEAR";
        QTest::newRow("NEAR not a number") << 0 << "12x" << -1L << false << "Eyepiece POS-1, NEAR";
    }
    void positionReset()
    {
        QFETCH(int, choice);
        QFETCH(QString, offset1);
        QFETCH(long, position);
        QFETCH(bool, maxPosition);
        QFETCH(QString, question);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(2));
        QTRY_VERIFY(!focuserCycleRunning() && !FocuserSettings.Pendent_Set_WheelPosition);
        ResetPos = choice;
        FocusOffset[1] = offset1;
        Estado_Focuser.FocuserPosition = 777;
        FocuserSettings.MaxPosition = 40000;
        const int traces = f.win->traceCount();
        f.emu.clearLog();
        Answerer a;
        f.win->cmdResetPos_Click();
        QCOMPARE(a.texts.value(0), lines({"Reset Position To ", question, "", "   Are You Sure ?"}));
        QCOMPARE(a.onNo.value(0), true);
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());
        auto sp = [&f] { return values(f.emu.focuserCommands(), "SP"); };
        if (position < 0) {
            QTest::qWait(100);
            QCOMPARE(sp(), QList<int>());
            QCOMPARE(Estado_Focuser.FocuserPosition, 777L);
            QVERIFY(f.win->traceCount() > traces);
            QVERIFY(f.win->traceLine(f.win->traceCount() - 1).contains(offset1));
            return;
        }
        QTRY_COMPARE(sp(), QList<int>{int(position)});
        QCOMPARE(Estado_Focuser.FocuserPosition, position);
        QCOMPARE(Estado_Focuser.FocuserNewPosition, position);
        QCOMPARE(FocuserSettings.MaxPosition, maxPosition ? 60000L : 40000L);
        QCOMPARE(FocuserSettings.Pendent_Set_MaxPosition, maxPosition);
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());
    }

    void positionResetAnsweredNo()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        ResetPos = 3;
        Estado_Focuser.FocuserPosition = 777;
        f.emu.clearLog();
        Answerer a;
        a.script = {1};
        f.win->cmdResetPos_Click();
        QCOMPARE(a.texts.size(), 1);
        QCOMPARE(Estado_Focuser.FocuserPosition, 777L);
        QTest::qWait(100);
        QCOMPARE(values(f.emu.focuserCommands(), "SP"), QList<int>());
    }
};

TEST_MAIN(TrainingTest)
#include "tst_training.moc"
