// The eyepiece keys and wheel commands of the main window against the device emulator:
// the frames the device heard, in order, and what the window shows afterwards.

#include "UserInput.h"
#include "WindowFixture.h"
#include "kit/TestMain.h"
#include "link/UsbLink.h"

class EyepieceKeysTest : public QObject {
    Q_OBJECT

    static int back(KeyButton* k) { return k->backColor(); }

private slots:
    void thirdKeyMovesAndLightsOnlyOnTheStatusFrame_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("revers");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("mouse") << false << false << hex("A50103A9");
        QTest::newRow("tab and enter") << true << false << hex("A50103A9");
        QTest::newRow("mouse, revers") << false << true << hex("A5018329");
    }
    void thirdKeyMovesAndLightsOnlyOnTheStatusFrame()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, revers);
        QFETCH(QByteArray, frame);
        WindowFixture f;
        QVERIFY2(f.start(), qPrintable(f.emu.errorString()));
        QVERIFY(f.atRest(1));
        QCOMPARE(back(f.key(0)), 255);
        f.win->ampliado.chkRevers->setValue(revers ? 1 : 0);
        f.emu.setTravelTimeMs(600);
        f.emu.clearLog();

        if (keyboard) {
            QVERIFY(QTest::qWaitForWindowActive(f.win.get()));
            QTRY_COMPARE(QApplication::focusWidget(), f.key(0));
            QTest::keyClick(f.key(0), Qt::Key_Tab);
            QTest::keyClick(f.key(1), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), f.key(2));
            QTest::keyClick(f.key(2), Qt::Key_Return);
        } else {
            QTest::mouseClick(f.key(2), Qt::LeftButton);
        }
        // The handler has had its answer; the wheel is still turning.
        QCOMPARE(f.wheelCommands(), frame);
        QVERIFY(!f.emu.sentBytes().contains(hex("A586537E")));
        QCOMPARE(Estado_Wheel.StatusWheel, 2);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(back(f.key(i)) != 255, qPrintable(QString::number(i)));
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Waiting..."));

        QTRY_COMPARE(Estado_Wheel.StatusWheel, 13);
        QVERIFY(f.emu.sentBytes().contains(hex("A586537E")));
        for (int i = 0; i < 5; ++i) {
            const int expected = i == 2 ? 255 : 184;
            QCOMPARE(back(f.key(i)), expected);
            QCOMPARE(back(f.win->teclas.cmdTeclaLMas[i]), i == 2 ? 255 : 128);
            QCOMPARE(back(f.win->teclas.cmdTeclaRMenos[i]), i == 2 ? 255 : 128);
            QCOMPARE(f.win->teclas.cmdTeclaLMenos[i]->isEnabled(), i == 2);
        }
        QCOMPARE(f.key(2)->captionColor(), 0xF4F4F9);
        QVERIFY(f.key(2)->bold());
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral(" "));
        // The focuser keypad is available and told the eyepiece.
        for (KeyButton* k : f.win->focusControl.cmdTeclaFocus) {
            QVERIFY(k->isEnabled());
            QCOMPARE(back(k), 184);
        }
        QCOMPARE(Estado_Focuser.FocuserWheelPosition, 3);
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());
        // One move frame only: no re-send, no status query.
        QCOMPARE(f.wheelCommands(), frame);
    }

    // The status frame of a short move can come in the same wait step as the move's answer.
    void anyTravelTimeEndsWithTheKeyLit_data()
    {
        QTest::addColumn<int>("travelMs");
        for (int ms : {0, 50, 90, 150, 300})
            QTest::newRow(qPrintable(QString("%1 ms").arg(ms))) << ms;
    }
    void anyTravelTimeEndsWithTheKeyLit()
    {
        QFETCH(int, travelMs);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.setTravelTimeMs(travelMs);
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(2); }, 3000));
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 13);
        QTest::qWait(200);   // nothing later takes it back
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(back(f.key(i)), i == 2 ? 255 : 184);
            QVERIFY2(f.key(i)->isEnabled(), qPrintable(QString::number(i)));
        }
        QVERIFY(f.win->teclas.cmdTeclaLMas[2]->isEnabled());
    }

    // The move's status frame lost or garbled: the window asks for the status and is back at
    // rest on the device's position about a second after the move ended. On a clean line
    // the frame comes and nothing more is asked.
    void moveEndsAtRestWithoutItsStatusFrame_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("travelMs");
        QTest::addColumn<int>("withinMs");   // after the move's end
        QTest::newRow("frame lost") << "lost" << 300 << 1100;
        QTest::newRow("frame garbled") << "garbled" << 300 << 1100;
        QTest::newRow("frame and the first answer lost") << "lost twice" << 300 << 1500;
        QTest::newRow("frame of a long move lost") << "lost" << 1500 << 1100;
        QTest::newRow("clean line") << "none" << 600 << 300;
    }
    void moveEndsAtRestWithoutItsStatusFrame()
    {
        QFETCH(QString, fault);
        QFETCH(int, travelMs);
        QFETCH(int, withinMs);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.setTravelTimeMs(travelMs);
        if (fault == "lost")
            f.emu.loseFrames(6, 1);
        else if (fault == "lost twice")
            f.emu.loseFrames(6, 2);
        else if (fault == "garbled")
            f.emu.corruptNextChecksum(6);
        f.emu.clearLog();
        QElapsedTimer t;
        t.start();
        QVERIFY(clickAsUser(f.key(3)));
        QTRY_VERIFY_WITH_TIMEOUT(Estado_Wheel.StatusWheel == 14, travelMs + 4000);
        QVERIFY2(t.elapsed() <= travelMs + withinMs, qPrintable(QString("at rest %1 ms after the click").arg(t.elapsed())));
        QCOMPARE(back(f.key(3)), 255);
        QVERIFY(f.key(0)->isEnabled());
        QVERIFY(f.win->focusControl.cmdTeclaFocus[2]->isEnabled());
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());
        QTest::qWait(900);
        const QByteArray status = hex("A50620CB");
        const QByteArray heard = f.wheelCommands();
        QCOMPARE(heard.left(4), hex("A50104AA"));
        QVERIFY2(fault == "none" ? heard.size() == 4 : heard.mid(4).startsWith(status), heard.toHex(' ').constData());
        QCOMPARE(Estado_Wheel.StatusWheel, 14);
    }

    void keyOfThePresentPositionSendsNothing()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        f.emu.clearLog();
        QTest::mouseClick(f.key(2), Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(f.wheelCommands(), QByteArray());
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
    }

    // Keys turned dark and disabled keep Enter and Space away from Reset.
    void disabledKeysHandNoKeysToReset()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        QVERIFY(f.key(2)->hasFocus());
        f.emu.clearLog();
        f.win->ErrorPosicion();
        f.win->ActualizaPantalla();
        QVERIFY(!f.key(2)->isEnabled());
        QVERIFY(QApplication::focusWidget() != f.win->teclas.cmdReset);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::qWait(200);
        QCOMPARE(f.wheelCommands(), QByteArray());

        // During a move the keys are disabled too: Space then sends nothing more.
        f.win->Error_NO();
        QVERIFY(f.atRest(1));
        f.emu.setTravelTimeMs(600);
        f.emu.clearLog();
        QTimer::singleShot(300, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
        QTest::mouseClick(f.key(2), Qt::LeftButton);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 13);
        QCOMPARE(f.wheelCommands(), hex("A50103A9"));
    }

    // The move's answer is lost and the wheel reports a jam instead: the key gives up.
    void jammedWheelEndsTheMoveWait()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.silenceCode(kWheelGoTo, 10);
        QTimer::singleShot(150, [&f] { f.emu.sendFrame(134, 0x8B); });   // alarm on position 3
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(3); }, 3000));
        QVERIFY(Estado_Wheel.Alarma_Wheel);
        QVERIFY(Pendiente_Wheel[kWheelGoTo]);
    }

    void silentDeviceShowsThePortErrorUntilAValidAnswer()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.clearLog();
        f.emu.silenceCode(kWheelGoTo, 10);
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(1); }, 3000));
        QCOMPARE(f.wheelCommands(), hex("A50102A8").repeated(4));
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Port COM Error"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(back(f.key(i)), 128);
            QCOMPARE(back(f.win->teclas.cmdTeclaLMas[i]), 128);
            QVERIFY(!f.key(i)->isEnabled());
        }
        QVERIFY(!f.win->focusControl.cmdTeclaFocus[0]->isEnabled());

        // The next valid status answer leaves the port-error state.
        f.emu.clearFaults();
        f.win->cmdInterroga_Click();
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral(" "));
        QCOMPARE(back(f.key(0)), 255);
        QVERIFY(f.key(1)->isEnabled());
    }

    void silentDeviceOnQueryIsAPortError()
    {
        WindowFixture f;
        QVERIFY(f.start());
        f.emu.silenceCode(kWheelStatus, 10);
        QElapsedTimer clock;
        clock.start();
        f.win->cmdInterroga_Click();
        // Ended by the re-send timer giving up, well before the 51 iterations.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 0);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Port COM Error"));
    }

    // The simulator takes 128 off the value and lowers no flag: the position asked ends the wait.
    void simulatedReversedMoveEnds()
    {
        WindowFixture f;
        QVERIFY(f.start());
        DebugWW = true;
        f.win->cmdInterroga_Click();
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        f.win->ampliado.chkRevers->setValue(1);
        f.emu.clearLog();
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(2); }, 3000));
        QCOMPARE(f.wheelCommands(), QByteArray());   // the simulator answers, nothing goes out
        QCOMPARE(Estado_Wheel.Posicion_Actual, 3);
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
        QCOMPARE(back(f.key(2)), 255);
        QCOMPARE(f.win->teclas.lblFilter->text(), QStringLiteral("*DEMO*"));
        QVERIFY(Pendiente_Wheel[kWheelGoTo]);
        DebugWW = false;
    }

    void resetRunsTheStartSequenceThenQueries()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(4));
        f.emu.setTravelTimeMs(1500);
        f.emu.clearLog();
        QString during;
        QTimer::singleShot(800, f.win.get(), [&] { during = f.win->teclas.tbFondoError->text(); });
        f.win->cmdReset_Click();
        QCOMPARE(during, QStringLiteral("Starting Dunavelt"));
        // The query ends by asking for the LED state.
        QCOMPARE(f.wheelCommands(), hex("A50320C8") + hex("A50620CB") + hex("A508FFAC"));
        // The query switches the multiplexer afresh before its status frame.
        QVERIFY(f.emu.received().contains(hex("A50721CD") + hex("A50620CB")));
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        QCOMPARE(Estado_Wheel.Num_Posiciones, 5);
        QCOMPARE(back(f.key(0)), 255);
        QVERIFY(!Reset_Activo);
        QVERIFY(!Interroga_Activo);
    }

    void numberOfPositionsThenQuery()
    {
        WindowFixture f;
        QVERIFY(f.start());
        f.emu.setPosition(2);
        f.emu.setNumPositions(4);
        f.win->cmdInterrogaNumF_Click();
        QCOMPARE(f.wheelCommands(), hex("A50420C9") + hex("A50620CB") + hex("A508FFAC"));
        QCOMPARE(Estado_Wheel.Num_Posiciones, 4);
        QCOMPARE(Estado_Wheel.StatusWheel, 12);
        QVERIFY(!f.key(4)->isEnabled());
        QCOMPARE(back(f.key(4)), 128);
    }

    void fineKeyAdjustsThePresentPosition()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        f.emu.clearLog();
        QTest::mouseClick(f.win->teclas.cmdTeclaRMenos[2], Qt::LeftButton);
        QTRY_COMPARE(Estado_Wheel.MicroPas_R[3], 0xFF);
        QTest::mouseClick(f.win->teclas.cmdTeclaLMas[2], Qt::LeftButton);
        QTRY_COMPARE(Estado_Wheel.MicroPas_L[3], 1);
        QCOMPARE(f.wheelCommands(), hex("A50B20D0") + hex("A50A10BF"));
        QCOMPARE(f.emu.fineAdjust(11, 3), -1);
        QCOMPARE(f.win->debugList.lblMicroPas[5]->text(), QStringLiteral("-1"));
        QCOMPARE(Estado_Wheel.StatusWheel, 13);
        QCOMPARE(back(f.key(2)), 255);
    }

    // A fine-adjust key clicked while a focuser query waits for its answer: the answer came,
    // or is on its way, in focuser mode and is decoded as the focuser's before the key's
    // command takes the line; the key's frame then reaches the wheel.
    void fineKeyDuringAFocuserAnswer_data()
    {
        QTest::addColumn<int>("lateMs");        // the answer's delay after the query
        QTest::addColumn<bool>("onAnswer");     // clicked as the answer goes out, else as the query comes
        // Held by the answer wait to the end of its period, unread when the click comes.
        QTest::newRow("answer held") << 5 << true;
        QTest::newRow("answer on its way") << 15 << false;
    }
    void fineKeyDuringAFocuserAnswer()
    {
        QFETCH(int, lateMs);
        QFETCH(bool, onAnswer);
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(3));
        QTRY_VERIFY(frmComunicaciones::instance().TimerFocuser.enabled() && !FocuserSettings.Pendent_Set_WheelPosition
                    && !focuserCycleRunning());
        f.emu.setFocuserRegister("Gp5", 0x10E1);
        f.emu.focuserFault("Gp5", "late", lateMs);
        FocusOffset[5] = QStringLiteral("0");
        bool clicked = false;
        QString offsetAtKeyFrame;
        const QByteArray keyFrame = hex("A50A10BF");
        auto click = [&] {
            if (!clicked && f.emu.focuserCommands().contains(":Gp5#") && (!onAnswer || f.emu.sentBytes().endsWith("10E1#")))
                clicked = clickAsUser(f.win->teclas.cmdTeclaLMas[2]);
        };
        QMetaObject::Connection answered = connect(&f.emu, &devemu::DeviceEmulator::bytesSent, &f.emu, click);
        QMetaObject::Connection heard =
            connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, &f.emu, [&](const QByteArray&) {
                click();
                if (offsetAtKeyFrame.isNull() && f.wheelCommands().contains(keyFrame))
                    offsetAtKeyFrame = FocusOffset[5];
            });
        f.emu.clearLog();
        f.win->debugList.lstResults->clear();
        FocuserSettings.Pendent_Get_FocusOffset[5] = true;   // the next tick asks ":Gp5#"
        QTRY_VERIFY(clicked);
        QTRY_COMPARE(Estado_Wheel.MicroPas_L[3], 1);
        disconnect(answered);
        disconnect(heard);
        QCOMPARE(f.wheelCommands(), keyFrame);
        QCOMPARE(offsetAtKeyFrame, QStringLiteral("4321"));
        QVERIFY(!FocuserSettings.Pendent_Get_FocusOffset[5]);
        for (int i = 0; i < f.win->traceCount(); ++i)
            QVERIFY2(!f.win->traceLine(i).startsWith(">>ERR.W>> "), qPrintable(f.win->traceLine(i)));
    }

    void versionAsksSubVersionFirstEachWithItsOwnWait()
    {
        WindowFixture f;
        QVERIFY(f.start());
        f.win->InterrogaVersion();
        QCOMPARE(f.wheelCommands(), hex("A50E20D3") + hex("A50920CE"));
        QCOMPARE(Estado_Wheel.Version_Wheel, QStringLiteral("1.2.5"));
        QCOMPARE(f.win->lblFocusTVer[1]->text(), QStringLiteral("1.2.5"));

        // No answer to the sub-version: its wait runs its 6 iterations, then the version goes.
        f.emu.clearLog();
        f.emu.silenceCode(kWheelSubVersion, 10);
        QElapsedTimer clock;
        clock.start();
        f.win->InterrogaVersion();
        QVERIFY(!Pendiente_Wheel[kWheelVersion]);
        QVERIFY2(clock.elapsed() >= 600 && clock.elapsed() < 1200, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(f.wheelCommands().endsWith(hex("A50920CE")));
        QVERIFY(Estado_Wheel.StatusWheel != 5);   // no port error shown
    }

    void trainingLetsOnlyTheStepsKeyAct()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(5));
        Estado_Focuser.TrainingActive = true;
        Estado_Focuser.TrainingStep = 7;   // FAR, position 2
        f.emu.clearLog();
        f.win->cmdTecla_Click(0);
        QCOMPARE(f.wheelCommands(), QByteArray());
        f.win->cmdTecla_Click(1);
        QCOMPARE(f.wheelCommands(), hex("A50102A8"));
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 12);
        Estado_Focuser.TrainingStep = 16;
        f.win->cmdTecla_Click(0);
        QCOMPARE(f.wheelCommands(), hex("A50102A8") + hex("A50101A7"));
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 11);
    }

    // A second key pressed while the first waits runs to its end inside it.
    void keyPressedDuringAMoveRunsInsideIt()
    {
        WindowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.atRest(1));
        f.emu.setTravelTimeMs(300);
        f.emu.delayCode(kWheelGoTo, 200);
        f.emu.clearLog();
        QTimer::singleShot(80, f.win.get(), [&] { f.win->cmdTecla_Click(4); });
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(2); }, 3000));
        QCOMPARE(f.wheelCommands(), hex("A50103A9") + hex("A50105AB"));
        f.emu.delayCode(kWheelGoTo, 0);
        QTRY_COMPARE(Estado_Wheel.StatusWheel, 15);
        QCOMPARE(back(f.key(4)), 255);
    }

    void usbWithoutDeviceShowsDeviceNotFound()
    {
        WindowFixture f;
        QVERIFY(f.start(0));
        f.win->ampliado.chkRevers->setValue(1);
        QVERIFY(f.returnsWithin([&] { f.win->cmdTecla_Click(2); }, 2000));
        QCOMPARE(int(ReportBytes[0]), 131);
        QCOMPARE(Estado_Wheel.StatusWheel, 2);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Device Not Found"));
        QVERIFY(f.win->traceLine(f.win->traceCount() - 1) == QStringLiteral(" Device not found."));
        QCOMPARE(f.win->aux.tbConectado->text(), QStringLiteral("No Con"));

        // Reset and query give up at once without a device.
        QVERIFY(f.returnsWithin([&] { f.win->cmdReset_Click(); }, 3000));
        // The last exchange was the query's LED request.
        QCOMPARE(int(ReportBytes[0]), 0);
        QCOMPARE(int(ReportBytes[1]), 5);
        QCOMPARE(int(ReportBytes[2]), 255);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 0);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(back(f.key(i)), 128);
        f.win->Envia_MicroPas(1, true);
        QCOMPARE(int(ReportBytes[0]), 11);
        QCOMPARE(int(ReportBytes[1]), 32);
    }
};

TEST_MAIN(EyepieceKeysTest)
#include "tst_eyepiecekeys.moc"
