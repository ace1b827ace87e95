// The focuser keypad against the device emulator: what the focuser hears for the
// jog keys, the step keys, IN, OUT and STOP pressed and released, held with
// auto-repeat, released out of order, and the MaxPosition messages.

#include "FocuserFixture.h"
#include "kit/TestMain.h"
#include "mainwindow/Slider.h"

#include <QDir>

// Drives the focuser keypad of the main window with mouse clicks, posted key and mouse events, or
// direct calls to its KeyDown, KeyUp and Click handlers, then checks the commands the emulated
// focuser logged and the window's state. Each slot builds its own WindowFixture, and most clear
// the emulator's log first so only the keys' own commands are compared.
class FocuserKeypadTest : public QObject {
    Q_OBJECT

    static KeyButton* key(WindowFixture& f, int i) { return f.win->focusControl.cmdTeclaFocus[static_cast<size_t>(i)]; }

    // The emulator's log of focuser commands in the order heard; after clearLog it holds only what
    // the test's own actions made the window send.
    static QStringList commands(WindowFixture& f) { return f.emu.focuserCommands(); }

    // The poll falls due at once from here on, so a key that left it running would show.
    static void pollSoon() { frmComunicaciones::instance().TimerFocuser.setInterval(16); }

private slots:
    // Each row starts the focuser at target with a step of ten to the exponent, clicks the keys by
    // index and expects the first commands heard. Key 1 adds the step and key 0 subtracts it: 1000
    // plus 100 is 1100, sent as hex 044C; two clicks on key 5 raise the exponent from 2 to 4, so
    // 1000 plus 10000 is 11000, hex 2AF8; 5 minus 10 is clamped to 0.
    void jog_data()
    {
        QTest::addColumn<int>("exponent");
        QTest::addColumn<long>("target");
        QTest::addColumn<long>("maxPosition");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("message");
        // The last row moves to 1100 against a MaxPosition of 1050: the move is still sent, and
        // one message follows.
        QTest::newRow("Down at step 100") << 2 << 1000L << 60000L << QList<int>{1}
                                          << QStringList{":GN#", ":SN044C#", ":GI#"} << "";
        QTest::newRow("+ twice, then Down") << 2 << 1000L << 60000L << QList<int>{5, 5, 1}
                                            << QStringList{":GN#", ":SN2AF8#", ":GI#"} << "";
        QTest::newRow("Up from 5 at step 10 stops at 0") << 1 << 5L << 60000L << QList<int>{0}
                                                         << QStringList{":GN#", ":SN0000#", ":GI#"} << "";
        QTest::newRow("Down past MaxPosition: sent, then told") << 2 << 1000L << 1050L << QList<int>{1}
                                                                << QStringList{":GN#", ":SN044C#", ":GI#"}
                                                                << "   than New Position.";
    }
    void jog()
    {
        QFETCH(int, exponent);
        QFETCH(long, target);
        QFETCH(long, maxPosition);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, heard);
        QFETCH(QString, message);
        WindowFixture f;
        QVERIFY(focuserAt(f, target));
        // Both are set before SetStepCaptions rebuilds the captions from them; with exponent 2 the
        // add key must read "+ 100".
        eF = Exponente_Paso = exponent;
        f.win->SetStepCaptions();
        if (exponent == 2)
            QCOMPARE(key(f, 1)->caption(), QStringLiteral("+ 100"));
        // Set after focuserAt so the row's limit stands during the clicks; only the last row puts
        // the target past it.
        FocuserSettings.MaxPosition = maxPosition;
        // Collects the text of each message window shown during the clicks, so the MaxPosition
        // message can be counted and read.
        MessageAnswerer answers;
        pollSoon();
        f.emu.clearLog();
        for (int k : keys)
            QTest::mouseClick(key(f, k), Qt::LeftButton);
        // Only the head of the log is compared: the poll, set to fall due at once, may add its
        // queries after the jog's.
        QCOMPARE(commands(f).mid(0, heard.size()), heard);
        QCOMPARE(answers.texts.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QVERIFY(answers.texts.first().contains(message));
        // After the clicks, either the in and out interlock is held or the focuser is not reported
        // moving.
        QVERIFY(Bloqueo_InOut || !Estado_Focuser.FocuserIsMoving);
    }

    // The focuser moves at its own speed: the slider's pointer runs with it.
    void sliderFollowsAJog()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 1000));
        // Exponent 3 is a step of 1000, so key 1 sends the focuser from 1000 to 2000; the slider
        // is recentred on 1000 first.
        eF = Exponente_Paso = 3;
        f.win->RecentreSlider();
        QTest::mouseClick(key(f, 1), Qt::LeftButton);   // to 2000
        // The emulated focuser moves at its own speed, so 600 ms in it must still be between the
        // two positions.
        QTest::qWait(600);
        QVERIFY(f.emu.focuserMoving());
        const long halfway = Estado_Focuser.FocuserPosition;
        QVERIFY2(halfway > 1000 && halfway < 2000, qPrintable(QString::number(halfway)));
        // The slider counts from the position it was recentred on: its value is the position minus
        // 1000, here and at the end, where 2000 gives 1000.
        QCOMPARE(f.win->focusControl.Slider1->Value(), halfway - 1000);
        QTRY_COMPARE_WITH_TIMEOUT(Estado_Focuser.FocuserPosition, 2000L, 5000);
        QTRY_VERIFY(!Estado_Focuser.FocuserIsMoving);
        QCOMPARE(f.win->focusControl.Slider1->Value(), 1000L);
    }

    void outPressAndRelease()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 1000));
        eF = Exponente_Paso = 3;
        pollSoon();
        f.emu.clearLog();
        // Pressing OUT starts a run at once with FK 01, then asks the status; the button turns
        // colour 255 and bold while held.
        QTest::mousePress(key(f, 3), Qt::LeftButton);
        QCOMPARE(commands(f), (QStringList{":FK01#", ":GI#"}));
        QCOMPARE(key(f, 3)->backColor(), 255);
        QVERIFY(key(f, 3)->bold());
        // A run shows on the scale of step 100.
        QCOMPARE(eF, 2);
        QCOMPARE(f.win->focusControl.Slider1->Max() - f.win->focusControl.Slider1->Min(), 1000L);
        QTest::qWait(300);
        QVERIFY(f.emu.focuserMoving());
        f.emu.clearLog();
        QTest::mouseRelease(key(f, 3), Qt::LeftButton);
        // Releasing stops the run with FK 00, then reads the position and the status; the focuser
        // has moved past 1000.
        QCOMPARE(commands(f).mid(0, 3), (QStringList{":FK00#", ":GP#", ":GI#"}));
        QVERIFY(!f.emu.focuserMoving());
        QVERIFY(f.emu.focuserRegister("GP") > 1000);
        QCOMPARE(key(f, 3)->backColor(), 184);
        QCOMPARE(Exponente_Paso, 3);
    }

    // Auto-repeat comes as release and press pairs marked as repeats, also while the
    // first press still waits for the focuser.
    void heldInSendsOneRun()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 30000));
        KeyButton* in = key(f, 2);
        // A slow status answer keeps the first press waiting while the repeats come.
        f.emu.focuserFault("GI", "late", 200);
        f.emu.clearLog();
        QTimer repeat;
        // Every 33 ms a release and a press, both marked as auto-repeat, are posted to the IN key:
        // about 45 pairs in 1.5 s.
        repeat.setInterval(33);
        QObject::connect(&repeat, &QTimer::timeout, [in] {
            QCoreApplication::postEvent(in, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}, " ", true));
            QCoreApplication::postEvent(in, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}, " ", true));
        });
        // The first press and the last release are not repeats; only they may start and stop the
        // run.
        QCoreApplication::postEvent(in, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}, " "));
        repeat.start();
        QTest::qWait(1500);
        repeat.stop();
        QCoreApplication::postEvent(in, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}, " "));
        QTRY_VERIFY(commands(f).contains(":FK00#"));
        QTest::qWait(200);
        const QStringList heard = commands(f);
        // However many repeat pairs came, exactly one FK 02 and one FK 00 are heard, the start
        // before the stop, and IN has moved the focuser below 30000.
        QCOMPARE(heard.count(":FK02#"), 1);
        QCOMPARE(heard.count(":FK00#"), 1);
        QVERIFY(heard.indexOf(":FK02#") < heard.indexOf(":FK00#"));
        QVERIFY(f.emu.focuserRegister("GP") < 30000);
    }

    // OUT at MaxPosition: told, no run; the message window swallowed the release, so
    // its steps run when the window closes, once.
    void outAtMaxPosition()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 60000));
        MessageAnswerer answers;
        // The button comes up while the message window is in front: the window
        // system gives that release to the message window, never to the key.
        f.emu.clearLog();
        // The press shows the message at once; MessageAnswerer answers it, and Respuesta_Mensaje
        // holds 5 afterwards.
        QTest::mousePress(key(f, 3), Qt::LeftButton);
        QCOMPARE(answers.texts.size(), 1);
        QVERIFY(answers.texts.first().contains(QStringLiteral("   than Actual Position.")));
        QCOMPARE(Respuesta_Mensaje, 5);
        const QStringList heard = commands(f);
        // OUT never starts a run at 60000, yet a single stop with its position and status reads
        // follows, from the release steps run after the message.
        QVERIFY(!heard.contains(":FK01#"));
        QCOMPARE(heard.mid(0, 3), (QStringList{":FK00#", ":GP#", ":GI#"}));
        QCOMPARE(heard.count(":FK00#"), 1);
    }

    // A release handled inside its press's answer wait makes the press stop the motor;
    // a press that comes while a release is handled is dropped.
    void outOfOrder_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("release overtakes its press") << "overtake";
        QTest::newRow("press inside a release") << "press inside release";
        QTest::newRow("release while the run starts") << "release during start";
    }
    void outOfOrder()
    {
        QFETCH(QString, order);
        WindowFixture f;
        QVERIFY(focuserAt(f, 30000));
        KeyButton* in = key(f, 2);
        f.emu.clearLog();
        // Posts a left-button event at point (5, 5) of the IN key, with the button held only for a
        // press, so it is delivered whenever the event loop next runs.
        auto post = [in](QEvent::Type type) {
            QCoreApplication::postEvent(in, new QMouseEvent(type, QPointF(5, 5), in->mapToGlobal(QPointF(5, 5)),
                                                             Qt::LeftButton,
                                                             type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                              : Qt::NoButton,
                                                             {}));
        };
        if (order == "overtake") {
            // An answer still awaited: the press's first wait lets the release in.
            Pendiente_Focuser = true;
            post(QEvent::MouseButtonRelease);
            f.win->cmdTeclaFocus_KeyDown(2, 0);
        } else if (order == "press inside release") {
            // Here the press is posted and the release called directly, so the press is delivered
            // while the release is handled and must be dropped.
            Pendiente_Focuser = true;
            post(QEvent::MouseButtonPress);
            f.win->cmdTeclaFocus_KeyUp(2, 0);
        } else {
            // The release comes while the press waits for the status after its FK 2.
            f.emu.focuserFault("GI", "late", 200);
            QTimer::singleShot(40, in, [post] { post(QEvent::MouseButtonRelease); });
            f.win->cmdTeclaFocus_KeyDown(2, 0);
        }
        QTest::qWait(300);
        const QStringList heard = commands(f);
        QVERIFY(heard.contains(":FK00#"));
        // Only when the run had started is FK 02 heard, before the stop; in the other orders no
        // run is ever sent, though a stop always is.
        if (order == "release during start")
            QVERIFY2(heard.indexOf(":FK02#") < heard.indexOf(":FK00#"), qPrintable(heard.join(' ')));
        else
            QVERIFY2(!heard.contains(":FK02#"), qPrintable(heard.join(' ')));
        // Whatever the order, no key is left pressed and presses and releases balance, so the next
        // press starts a run again.
        QVERIFY(!f.win->TeclaFocus_Pulsada);
        QCOMPARE(f.win->Pulsaciones_Focus, f.win->Liberaciones_Focus);
        // The next press runs again.
        f.emu.clearLog();
        f.win->cmdTeclaFocus_KeyDown(2, 0);
        QCOMPARE(commands(f).mid(0, 1), QStringList{":FK02#"});
        f.win->cmdTeclaFocus_KeyUp(2, 0);
    }

    void stopSendsOnEveryPressAndOnRelease()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 30000));
        f.emu.clearLog();
        // Four calls and three stops: two presses with code 32, one of them a repeat, and the
        // release each send FK 00, while the call with 65 sends none.
        f.win->cmdTeclaFocus_KeyDown(7, 32);
        f.win->cmdTeclaFocus_KeyDown(7, 32);   // an auto-repeat
        f.win->cmdTeclaFocus_KeyUp(7, 32);
        f.win->cmdTeclaFocus_KeyDown(7, 65);   // not a press key
        QCOMPARE(commands(f).count(":FK00#"), 3);
    }

    // Key 5 raises the exponent and key 4 lowers it, within 0 to 4; while the focuser moves,
    // neither changes it.
    void stepKeys_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("+ at 4 keeps 4") << 4 << false << 5 << 4;
        QTest::newRow("- at 0 keeps 0") << 0 << false << 4 << 0;
        QTest::newRow("- from 3") << 3 << false << 4 << 2;
        QTest::newRow("+ while moving") << 1 << true << 5 << 1;
        QTest::newRow("- while moving") << 1 << true << 4 << 1;
    }
    void stepKeys()
    {
        QFETCH(int, start);
        QFETCH(bool, moving);
        QFETCH(int, key);
        WindowFixture f;
        QVERIFY(f.start(0));
        Exponente_Paso = start;
        eF = 2;
        Estado_Focuser.FocuserIsMoving = moving;
        f.win->cmdTeclaFocus_Click(key);
        QTEST(Exponente_Paso, "expected");
        // Stopped, eF follows the new exponent; moving, it keeps the 2 it was given.
        QCOMPARE(eF, moving ? 2 : Exponente_Paso);
    }

    void diagnosticKeysSwitchThePoll()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 1000));
        VbTimer& poll = frmComunicaciones::instance().TimerFocuser;
        // The stop key turns the poll off, marks the focuser as not answering and paints LED 5
        // with colour 128.
        f.win->cmdFStopCom_Click();
        QVERIFY(!poll.enabled());
        QVERIFY(!TimerFocuser_Activo);
        QVERIFY(Estado_Focuser.FocuserSinRespuesta);
        QCOMPARE(f.win->shLed[5]->fillColor(), 128);
        f.emu.clearLog();
        // The is-moving key asks the status once with GI and turns the poll back on.
        f.win->cmdFIsMoving_Click();
        QCOMPARE(commands(f), QStringList{":GI#"});
        QVERIFY(poll.enabled());
        QVERIFY(TimerFocuser_Activo);
    }

    void picturesTheWindowWithTheKeypad()
    {
        WindowFixture f;
        QVERIFY(focuserAt(f, 1234));
        eF = Exponente_Paso = 2;
        f.win->SetStepCaptions();
        f.win->ActualizaLabel();
        // The poll is turned off and 50 ms given to paint, so the picture shows a still window.
        frmComunicaciones::instance().TimerFocuser.setEnabled(false);
        QTest::qWait(50);
        // The picture goes to the folder in DUNAVELT_TEST_OUT, or the temporary folder when it is
        // unset.
        const QString dir = qEnvironmentVariable("DUNAVELT_TEST_OUT", QDir::tempPath());
        QVERIFY(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QStringLiteral("mainwindow-focuser-keypad.png"));
        const QImage img = f.win->grab().toImage();
        QVERIFY(img.save(path));
        Slider* s = f.win->focusControl.Slider1;
        // The slider's top-left corner is mapped into the window and scaled by the device pixel
        // ratio, so the pixel is read at the right spot on a high-density screen; it must be
        // colour 184.
        QCOMPARE(img.pixelColor(s->mapTo(f.win.get(), QPoint(0, 0)) * img.devicePixelRatio()), vbColor(184));
        QCOMPARE(f.win->tbFocus[0]->text(), QStringLiteral("1234"));
        qInfo("picture: %s", qPrintable(path));
    }
};

TEST_MAIN(FocuserKeypadTest)
#include "tst_focuserkeypad.moc"
