// The status display of the main window: key looks, background message, the
// blinking alarm and focuser light, the focuser keypad and its IN/OUT lock.

#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "platform/Timer.h"

#include <algorithm>

namespace {

// Show and hide of a widget, with the time and its text, as they happen.
class VisibilityLog : public QObject {
public:
    // One recorded Show or Hide: milliseconds on the log's clock, whether it was a Show, and the
    // label's text at that moment, so each blink phase can be matched to its message.
    struct Change { qint64 ms; bool shown; QString text; };
    // The filter is installed and the clock started here, so now() and every recorded ms share one
    // origin; the log must be created before the action whose timing is measured.
    explicit VisibilityLog(QLabel* w) : w_(w) { w->installEventFilter(this); clock_.start(); }
    QList<Change> changes;
    qint64 now() const { return clock_.elapsed(); }

protected:
    // Records only Show and Hide of the watched label and returns false, so the label still gets
    // every event and logging never changes what is observed.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == w_ && (e->type() == QEvent::Show || e->type() == QEvent::Hide))
            changes.append({clock_.elapsed(), e->type() == QEvent::Show, w_->text()});
        return false;
    }

private:
    QLabel* w_;
    QElapsedTimer clock_;
};

// A timer never fires early; it fires up to one period late, and a busy machine
// delays it further. A late edge makes the next phase look shorter, as a repeating
// timer keeps its own beat. The phases differ by far more than that.
bool near(qint64 measured, int expected)
{
    // The lower bound allows 20 ms early, or a fifth of a short phase: expected 10 gives 8 to 110
    // + kTimerPeriodMs; expected 2000 gives 1980 to 2100 + kTimerPeriodMs.
    return measured >= expected - std::min(20, expected / 5) && measured <= expected + kTimerPeriodMs + 100;
}

// Reduces the five main keys to one letter each. L needs colour 255, enabled and bold; R needs
// 184, enabled and not bold; D needs 128, disabled and not bold. Any other mix gives '?', so a
// half-updated key fails instead of passing as one of the three.
QString looksOf(const frmMain& w)
{
    QString s;
    for (KeyButton* k : w.teclas.cmdTecla) {
        if (k->backColor() == 255 && k->isEnabled() && k->bold())
            s += u'L';
        else if (k->backColor() == 184 && k->isEnabled() && !k->bold())
            s += u'R';
        else if (k->backColor() == 128 && !k->isEnabled() && !k->bold())
            s += u'D';
        else
            s += u'?';
    }
    return s;
}

// Both start texts are compared with the label text the log records, which is how the blink phases
// are told apart; they must match the window's text exactly.
const QString kWarning = QStringLiteral("Warning: Dunavelt ready to iniciate start sequence");
const QString kRemoveHands = QStringLiteral("Remove hands and press Reset to begin turning");

} // namespace

class StatusDisplayTest : public QObject {
    Q_OBJECT

private slots:
    // Each row sets Bits_MensajeFondo, the port number and the training distance; size 0 means the
    // font size set before the call must stay as it was.
    void backgroundMessageLastSetBitWins_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("distance");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("size");   // 0: unchanged
        QTest::newRow("none") << 0 << 5 << 0 << " " << 0.0;
        QTest::newRow("waiting and port error") << 0b101 << 5 << 0 << "Port COM Error" << 10.0;
        // The same bits, 0b100001, give "Device Not Found" with port 0 and "Port COM Error" with
        // port 5, so the port value chooses the text.
        QTest::newRow("port error and no device, USB") << 0b100001 << 0 << 0 << "Device Not Found" << 0.0;
        QTest::newRow("port error and no device, serial") << 0b100001 << 5 << 0 << "Port COM Error" << 0.0;
        QTest::newRow("training FAR") << 0b1000 << 5 << 1 << "TRAINING\nFAR Object" << 9.0;
        QTest::newRow("training, unknown distance") << 0b1000 << 5 << 5 << "TRAINING\n Object" << 9.0;
        // 0b11000 gives the training text, yet 0b10000 alone gives "Training Is Done". The result
        // therefore follows the order in which the window checks the bits, not the highest bit.
        QTest::newRow("done and running") << 0b11000 << 5 << 2 << "TRAINING\nVERY FAR Object" << 9.0;
        QTest::newRow("done") << 0b10000 << 5 << 0 << "Training Is Done" << 10.0;
        QTest::newRow("starting and waiting") << 0b110 << 5 << 0 << "Starting Dunavelt" << 10.0;
    }
    void backgroundMessageLastSetBitWins()
    {
        QFETCH(int, bits);
        QFETCH(int, port);
        QFETCH(int, distance);
        QFETCH(QString, text);
        QFETCH(double, size);
        WindowFixture f;
        QVERIFY(f.start(0));
        Puerto_COM = static_cast<int16_t>(port);
        Estado_Focuser.TrainingEnfoque = distance;
        // No row expects 13, so a row with size 0 proves that MensajeFondo left the font size
        // alone.
        f.win->teclas.tbFondoError->setFontSize(13);
        Estado_Wheel.Bits_MensajeFondo = bits;
        f.win->MensajeFondo();
        QCOMPARE(f.win->teclas.tbFondoError->text(), text);
        QCOMPARE(f.win->teclas.tbFondoError->fontSize(), size == 0 ? 13.0 : size);
        QVERIFY(f.win->teclas.tbFondoError->isVisible());
        // The debug list shows the raw bit value as a number.
        QCOMPARE(f.win->debugList.lblTest[2]->text(), QString::number(bits));
    }

    void keyLooks_data()
    {
        QTest::addColumn<int>("T");
        QTest::addColumn<int>("A");
        QTest::addColumn<int>("N");
        QTest::addColumn<int>("mode");   // 0 plain, 1 alarm, 2 USB without device, 3 reset running, 4 position 4 disabled
        QTest::addColumn<QString>("looks");
        QTest::addColumn<int>("storedT");
        // T=7 with A=N=2: the stored count is cut to 5 and only the second key is lit, which gives
        // RLRRR.
        QTest::newRow("seven positions") << 7 << 2 << 2 << 0 << "RLRRR" << 5;
        // With four positions, the fifth key is disabled; with three, the last two are.
        QTest::newRow("four positions") << 4 << 1 << 1 << 0 << "LRRRD" << 4;
        QTest::newRow("three positions") << 3 << 1 << 1 << 0 << "LRRDD" << 3;
        QTest::newRow("alarm") << 5 << 3 << 3 << 1 << "DDDDD" << 5;
        // A differs from N (1 to 3), so the wheel is still turning and every key is disabled.
        QTest::newRow("moving") << 5 << 1 << 3 << 0 << "DDDDD" << 5;
        QTest::newRow("no position") << 5 << 0 << 0 << 0 << "DDDDD" << 5;
        QTest::newRow("USB without device") << 5 << 2 << 2 << 2 << "DDDDD" << 5;
        QTest::newRow("reset running") << 5 << 2 << 2 << 3 << "DDDDD" << 5;
        QTest::newRow("position disabled") << 5 << 1 << 1 << 4 << "LRRDR" << 5;
        // A position past the five keys lights none of them but leaves all of them usable.
        QTest::newRow("position 6 of a larger wheel") << 7 << 6 << 6 << 0 << "RRRRR" << 5;
    }
    void keyLooks()
    {
        QFETCH(int, T);
        QFETCH(int, A);
        QFETCH(int, N);
        QFETCH(int, mode);
        QFETCH(QString, looks);
        QFETCH(int, storedT);
        WindowFixture f;
        QVERIFY(f.start(0));
        // Only the USB row uses port 0; all the others use port 5.
        Puerto_COM = mode == 2 ? 0 : 5;
        EstadoWheel& w = Estado_Wheel;
        w.Num_Posiciones = T;
        w.Posicion_Actual = A;
        w.Posicion_Destino = N;
        w.Alarma_Wheel = mode == 1;
        Reset_Activo = mode == 3;
        // Index 3 is the fourth position, so it shows as the fourth letter of looks.
        if (mode == 4)
            Posicion_Habilitada[3] = false;
        f.win->ActualizaPantalla();
        QCOMPARE(looksOf(*f.win), looks);
        // storedT checks the count the window keeps: 7 becomes 5, while 4 and 3 stay as they are.
        QCOMPARE(w.Num_Posiciones, storedT);
        // On the USB link with no device, the refresh also clears the current position to 0.
        if (mode == 2)
            QCOMPARE(w.Posicion_Actual, 0);
        // The fine keys follow their key: lit and usable only beside the selected one.
        for (int i = 0; i < 5; ++i) {
            const bool lit = looks[i] == u'L';
            QCOMPARE(f.win->teclas.cmdTeclaRMas[i]->backColor(), lit ? 255 : 128);
            QCOMPARE(f.win->teclas.cmdTeclaRMas[i]->isEnabled(), lit);
        }
    }

    // Each test starts at StatusWheel 7. Only a move (1) or a query (2) with A equal to N at a
    // position from 1 to 5 sets 10 plus that position: 4 gives 14, 5 gives 15. Reset, position 0,
    // position 6 or a wheel still turning leave 7.
    void setStatusWheelSettlesOnlyMovesAndQueries_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("A");
        QTest::addColumn<int>("N");
        QTest::addColumn<int>("after");
        QTest::newRow("reset at 2") << 3 << 2 << 2 << 7;
        QTest::newRow("move, no position") << 1 << 0 << 0 << 7;
        QTest::newRow("query at 4") << 2 << 4 << 4 << 14;
        QTest::newRow("move at 5") << 1 << 5 << 5 << 15;
        QTest::newRow("move, still turning") << 1 << 2 << 3 << 7;
        QTest::newRow("position 6") << 1 << 6 << 6 << 7;
    }
    void setStatusWheelSettlesOnlyMovesAndQueries()
    {
        QFETCH(int, code);
        QFETCH(int, A);
        QFETCH(int, N);
        QFETCH(int, after);
        WindowFixture f;
        QVERIFY(f.start(0));
        Estado_Wheel.StatusWheel = 7;
        Estado_Wheel.Posicion_Actual = A;
        Estado_Wheel.Posicion_Destino = N;
        f.win->setStatusWheel(code);
        QCOMPARE(Estado_Wheel.StatusWheel, after);
        // The status label must show the same value as the stored status.
        QCOMPARE(f.win->aux.lblStatusWheel->text(), QString::number(after));
    }

    void portErrorIsEnteredAndLeft()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        Puerto_COM = 5;
        Estado_Wheel.Posicion_Actual = Estado_Wheel.Posicion_Destino = 2;
        // ErrorStart comes first so that the test can show the port error stopping the start
        // blink, whose timer is checked below.
        f.win->ErrorStart();
        f.win->ErrorCom_SI();
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        // A port error clears the wheel position and the alarm flag.
        QCOMPARE(Estado_Wheel.Posicion_Actual, 0);
        QVERIFY(!Estado_Wheel.Alarma_Wheel);
        QVERIFY(!f.win->tmrLedError.enabled());
        f.win->ActualizaPantalla();
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Port COM Error"));
        f.win->ErrorCom_NO();
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral(" "));
        // Clearing the port error blanks the background text but leaves StatusWheel at 5.
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
    }

    void startWarningBlinksInFourPhases()
    {
        WindowFixture f;
        QVERIFY(f.start());
        // A status frame with the alarm bit and bit 3 clear raises it; the wheel has no position yet.
        f.emu.setPosition(0);
        f.emu.setStartAlarm(true);
        // The query goes through the emulated device, so the warning appears only once the answer
        // is handled; QTRY_VERIFY waits for that.
        f.win->cmdInterroga_Click();
        QCOMPARE(Estado_Wheel.StatusWheel, 4);
        QTRY_VERIFY(f.win->teclas.tbError->isVisible());
        QCOMPARE(f.win->teclas.tbError->text(), kWarning);
        QCOMPARE(f.win->teclas.tbError->fontSize(), 9.0);
        f.win->Error_NO();
        QVERIFY(f.win->teclas.tbError->isHidden());

        // Ended within its first period, it never shows.
        f.win->ErrorStart();
        f.win->Error_NO();
        // The wait covers the 10 ms first delay many times over, so a blink that was not stopped
        // would have shown the label.
        QTest::qWait(100);
        QVERIFY(f.win->teclas.tbError->isHidden());

        // The log is created only now, so it holds just this run and not the two earlier ones.
        VisibilityLog log(f.win->teclas.tbError);
        const qint64 t0 = log.now();
        f.win->ErrorStart();
        // The fifth change is due at 10 + 2000 + 200 + 2000 + 200 = 4410 ms; the rest of the wait
        // leaves room for late timers.
        QTest::qWait(4700);
        const QList<VisibilityLog::Change>& c = log.changes;
        QVERIFY2(c.size() >= 5, qPrintable(QString::number(c.size())));
        QVERIFY(c[0].shown && c[0].text == kWarning);
        QVERIFY(!c[1].shown);
        QVERIFY(c[2].shown && c[2].text == kRemoveHands);
        QVERIFY(!c[3].shown);
        QVERIFY(c[4].shown && c[4].text == kWarning);
        // The first show comes about 10 ms after ErrorStart.
        QVERIFY2(near(c[0].ms - t0, 10), qPrintable(QString::number(c[0].ms - t0)));
        // The warning is shown for 2000 ms and hidden for 200, then the second text is shown for
        // 2000 and hidden for 200, and the cycle starts again with the warning.
        const int durations[] = {2000, 200, 2000, 200};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(c[i + 1].ms - c[i].ms, durations[i]),
                     qPrintable(QStringLiteral("phase %1: %2 ms").arg(i + 1).arg(c[i + 1].ms - c[i].ms)));
        // The blinking does not change the status that the query set.
        QCOMPARE(Estado_Wheel.StatusWheel, 4);
        f.win->Error_NO();
        // Error_NO stops the blink timer as well as hiding the label.
        QVERIFY(!f.win->tmrLedError.enabled());
    }

    // Each warning fits its box in two lines, also after an "ERROR" left the box bold.
    void startWarningsFitTheirBox_data()
    {
        QTest::addColumn<bool>("afterError");
        QTest::newRow("first alarm") << false;
        QTest::newRow("after a position error") << true;
    }
    void startWarningsFitTheirBox()
    {
        QFETCH(bool, afterError);
        WindowFixture f;
        QVERIFY(f.start(0));
        MessageText* box = f.win->teclas.tbError;
        if (afterError)
            f.win->ErrorPosicion();
        f.win->ErrorStart();
        QTRY_VERIFY(box->isVisible());
        // Both texts are measured with the box's current font in its inner rectangle, centred and
        // word-wrapped; the space each one uses must lie inside that room.
        const QRect room = box->contentsRect();
        const QFontMetrics fm(box->font());
        for (const QString& text : {kWarning, kRemoveHands}) {
            const QRect used = fm.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
            QVERIFY2(room.contains(used), qPrintable(QStringLiteral("\"%1\" needs %2 px of %3")
                                                         .arg(text).arg(used.height()).arg(room.height())));
        }
        QVERIFY(!box->bold());
        f.win->Error_NO();
    }

    void positionErrorBlinksEvery400()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        VisibilityLog log(f.win->teclas.tbError);
        const qint64 t0 = log.now();
        // These bits are set beforehand to show that ErrorPosicion clears the background message.
        Estado_Wheel.Bits_MensajeFondo = 0b110;
        f.win->ErrorPosicion();
        QCOMPARE(Estado_Wheel.StatusWheel, 3);
        QCOMPARE(Estado_Wheel.Bits_MensajeFondo, 0);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral(" "));
        // 1900 ms covers the 600 ms first delay and three 400 ms toggles, 1800 ms in all.
        QTest::qWait(1900);
        const QList<VisibilityLog::Change>& c = log.changes;
        QVERIFY2(c.size() >= 4, qPrintable(QString::number(c.size())));
        QVERIFY(c[0].shown && c[0].text == QStringLiteral("ERROR"));
        QVERIFY2(near(c[0].ms - t0, 600), qPrintable(QString::number(c[0].ms - t0)));
        for (int i = 1; i < 4; ++i) {
            // The changes alternate after the first show: entries 1 and 3 are hides, entry 2 is a
            // show.
            QCOMPARE(c[i].shown, i % 2 == 0);
            QVERIFY2(near(c[i].ms - c[i - 1].ms, 400), qPrintable(QString::number(c[i].ms - c[i - 1].ms)));
        }
        QCOMPARE(f.win->teclas.tbError->fontSize(), 18.0);
        QVERIFY(f.win->teclas.tbError->bold());
        f.win->Error_NO();
        QVERIFY(f.win->teclas.tbError->isHidden());
        // The wait is longer than one 400 ms period, so a blink still running would show the label
        // again.
        QTest::qWait(500);
        QVERIFY(f.win->teclas.tbError->isHidden());
    }

    void focuserLightIsRed200AndBlack150()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        Led* led = f.win->shLed[6];
        Estado_Focuser.FocuserIsMoving = true;
        // The moving state lights the LED at 255 and colours the moving box at once, before any
        // timer tick.
        f.win->ActualizaLabel();
        QCOMPARE(led->fillColor(), 255);
        QCOMPARE(f.win->aux.tbIsMoving->backColor(), 255);
        QElapsedTimer clock;
        clock.start();
        QList<QPair<qint64, int>> changes{{0, 255}};
        // Polls every millisecond for 1300 ms and logs each colour change with its time. The
        // checked changes end near 200 + 150 + 200 + 150 + 200 = 900 ms, which leaves slack.
        while (clock.elapsed() < 1300) {
            QTest::qWait(1);
            // A refresh while it blinks leaves the blink alone.
            f.win->ActualizaLabel();
            // Only changes of fill colour are logged, so refreshes that keep the colour add
            // nothing.
            if (led->fillColor() != changes.last().second)
                changes.append({clock.elapsed(), led->fillColor()});
        }
        QVERIFY2(changes.size() >= 6, qPrintable(QString::number(changes.size())));
        for (int i = 1; i < changes.size(); ++i)
            QCOMPARE(changes[i].second, i % 2 == 1 ? 0 : 255);
        // Red from the start: the first tick (one period) keeps it red for 200 ms more.
        // Upper bounds allow a late timer on a busy machine, and the lower ones an edge seen late
        // (it makes the next phase look shorter); a swapped or early phase still fails them.
        QVERIFY2(changes[1].first >= 200 && changes[1].first <= 200 + 2 * kTimerPeriodMs + 100,
                 qPrintable(QString::number(changes[1].first)));
        for (int i = 2; i < 6; ++i) {
            // An even i measures the time spent at 0 (150 ms); an odd i measures the time at 255
            // (200 ms).
            const int expected = i % 2 == 0 ? 150 : 200;
            const qint64 d = changes[i].first - changes[i - 1].first;
            QVERIFY2(d >= expected - 20 && d <= expected + kTimerPeriodMs + 100, qPrintable(QString::number(d)));
        }
        Estado_Focuser.FocuserIsMoving = false;
        f.win->ActualizaLabel();
        // Stopping sets the LED to 128 and stops its blink timer.
        QCOMPARE(led->fillColor(), 128);
        QVERIFY(!f.win->tmrLedFoc.enabled());
    }

    // Every poll answer redraws the status: the position box takes a new position, and the
    // same one again leaves what the user selected there alone.
    void positionBoxFollowsThePositionAndKeepsTheSelection()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        VbTextBox* box = f.win->tbFocus[0];
        Estado_Focuser.FocuserPosition = 30000;
        f.win->ActualizaLabel();
        QCOMPARE(box->text(), QStringLiteral("30000"));
        // Selects the first three digits; a refresh with the same position must keep this
        // selection.
        box->setSelection(0, 3);
        f.win->ActualizaLabel();
        QCOMPARE(box->selectedText(), QStringLiteral("300"));
        Estado_Focuser.FocuserPosition = 29990;
        f.win->ActualizaLabel();
        QCOMPARE(box->text(), QStringLiteral("29990"));
        Estado_Focuser.FocuserPosition = -1;
        f.win->ActualizaLabel();
        // A position of -1 is shown as dashes instead of a number.
        QCOMPARE(box->text(), QStringLiteral("- - - -"));
    }

    void keypadFollowsTheWheelAndLocksInOutForOneRefresh()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        HidDeviceFound = true;   // the USB link with its device: positions are shown
        EstadoWheel& w = Estado_Wheel;
        w.Num_Posiciones = 5;
        w.Posicion_Actual = w.Posicion_Destino = 2;
        // 12 is 10 plus position 2, the value setStatusWheel gives a wheel at rest at position 2.
        w.StatusWheel = 12;
        Bloqueo_InOut = true;
        KeyButton* in = f.win->focusControl.cmdTeclaFocus[2];
        KeyButton* out = f.win->focusControl.cmdTeclaFocus[3];
        // Arrancando is set only around this first refresh, and the focuser timer must stay off
        // during it.
        Arrancando = true;
        f.win->ActualizaPantalla();
        Arrancando = false;
        QVERIFY(!frmComunicaciones::instance().TimerFocuser.enabled());   // not while first shown
        QVERIFY(f.win->focusControl.cmdTeclaFocus[0]->isEnabled());
        QVERIFY(f.win->focusControl.cboSpeed->isEnabled());
        // The wheel position is copied to the focuser and marked as pending.
        QCOMPARE(Estado_Focuser.FocuserWheelPosition, 2);
        QVERIFY(FocuserSettings.Pendent_Set_WheelPosition);
        QCOMPARE(f.win->aux.tbConectado->text(), QStringLiteral("Conectado"));
        QCOMPARE(f.win->aux.tbConectado->backColor(), 0x00FF00);
        // The lock disables IN and OUT for this refresh, and the same refresh clears it.
        QVERIFY(!in->isEnabled() && !out->isEnabled());
        QVERIFY(!Bloqueo_InOut);
        f.win->ActualizaLabel();
        // The next label refresh enables IN and OUT again.
        QVERIFY(in->isEnabled() && out->isEnabled());
        f.win->ActualizaPantalla();
        // Once Arrancando is false, the screen refresh starts the focuser timer.
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());
        QVERIFY(TimerFocuser_Activo);
        // The timer is stopped again so that it does not fire during the rest of the test.
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);

        // Status 2 disables every keypad key, the speed box and the offset frame.
        w.StatusWheel = 2;
        f.win->ActualizaPantalla();
        for (int i = 0; i < 9; ++i) {
            KeyButton* k = f.win->focusControl.cmdTeclaFocus[i];
            QVERIFY(!k->isEnabled());
            // "T" and "OK" show the training state whatever the wheel does.
            QCOMPARE(k->backColor(), i == 6 || i == 8 ? 184 : 128);
        }
        QVERIFY(!f.win->focusControl.cboSpeed->isEnabled());
        QVERIFY(!f.win->ampliado.fraFocusOffset->isEnabled());
    }

    void messageBoxesPassTheFocusToSetup()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        QVERIFY(QTest::qWaitForWindowActive(f.win.get()));
        // A click on the background message box moves the focus to cmdAmpliar.
        QTest::mouseClick(f.win->teclas.tbFondoError, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f.win->teclas.cmdAmpliar);
        f.win->teclas.tbError->show();
        // The focus is moved away first, so the second check shows that the click on tbError
        // itself moves it.
        f.win->teclas.cmdReset->setFocus();
        QTest::mouseClick(f.win->teclas.tbError, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f.win->teclas.cmdAmpliar);
    }
};

TEST_MAIN(StatusDisplayTest)
#include "tst_statusdisplay.moc"
