// The focuser poll against a faulty line: noise from a bad contact and late answers.

#include "LinkFixture.h"
#include "kit/TestMain.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"

#include <QtTest>
#include <random>

class FocuserFaultsTest : public QObject {
    Q_OBJECT

    // The wheel at rest on position 3 and the poll running, as after a move.
    static bool polling(LinkFixture& f)
    {
        if (!f.start())
            return false;
        f.emu.setPosition(3);
        Estado_Wheel.StatusWheel = 13;
        Estado_Focuser.FocuserWheelPosition = 3;
        for (int i = 1; i <= 15; ++i)
            f.emu.setFocuserRegister(QStringLiteral("Gp%1").arg(QString::number(i, 16).toUpper()), 1000 * i);
        f.emu.setFocuserRegister("Gb", 40);
        f.emu.setFocuserRegister("Gr", 1);
        f.emu.setFocuserRegister("Gs", 25);
        Solicita_Lectura_Completa();
        f.com().TimerFocuser.setEnabled(true);
        return true;
    }

    static QStringList offsets()
    {
        QStringList l;
        for (int i = 1; i <= 15; ++i)
            l << FocusOffset[i];
        return l;
    }
    static QStringList deviceOffsets()
    {
        QStringList l;
        for (int i = 1; i <= 15; ++i)
            l << QString::number(1000 * i);
        return l;
    }
    static bool settingsAsDevice()
    {
        const BloqueFocuser& s = FocuserSettings;
        return offsets() == deviceOffsets() && s.Backlash == 80 && s.FocRevers == 1 && s.MinSpeed == 25;
    }

    // Ends the poll, and any wait of it still on the stack, before the fixture goes.
    static void stopPolling(LinkFixture& f)
    {
        f.com().TimerFocuser.setEnabled(false);
        Saliendo = true;
        QTest::qWait(50);
        Saliendo = false;
    }

private slots:
    // A second copy of an answer arriving between two ticks, at any moment: its parser must
    // finish before the next tick, or the tick's queries would go out from inside it with
    // every answer held back until it ends (each query timed out, the poll at a crawl).
    void strayAnswerBetweenTicksRunsNoTickInsideItsParser()
    {
        LinkFixture f;
        QVERIFY2(polling(f), qPrintable(f.emu.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 15000);
        int sentInsideParser = 0;
        connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, this, [&](const QByteArray&) {
            if (f.com().focuserParseDepth > 0)
                ++sentInsideParser;
        });
        std::mt19937 rng(24);
        for (int i = 0; i < 24; ++i) {
            QTRY_VERIFY(!focuserCycleRunning() && !Pendiente_Focuser);
            // The next tick falls due a few ms after the bytes land, inside the parser's wait
            // for the rest of a broken answer.
            f.com().TimerFocuser.setInterval(std::uniform_int_distribution<int>(2, 16)(rng));
            f.emu.sendUnasked("01#");
            QTest::qWait(std::uniform_int_distribution<int>(320, 420)(rng));
        }
        QCOMPARE(sentInsideParser, 0);
        stopPolling(f);
    }

    // After a command with no answer the port raises no receive event: an answer that comes
    // then (the last query's own, late, after it took another's) waits unread. The quiet that
    // proves the answers taken must not be measured past it.
    void bytesUnreadAfterAWriteAreNoQuietLine()
    {
        LinkFixture f;
        QVERIFY2(polling(f), qPrintable(f.emu.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 15000);
        QTest::qWait(1000);
        f.com().TimerFocuser.setEnabled(false);
        QTRY_VERIFY(!focuserCycleRunning());
        QVERIFY(FocuserLine::proven('b', '\0'));
        const int backlash = FocuserSettings.Backlash;
        QCOMPARE(Enviar_Get_Backlash(), SendResult::Written);
        QVERIFY(Espera_Respuesta_Focuser());
        QCOMPARE(Enviar_Set_Speed(), SendResult::Written);
        f.emu.sendUnasked("0A#");
        QTest::qWait(400);
        FocuserLine::commitIfQuiet();
        QVERIFY(!FocuserLine::proven('b', '\0'));
        QVERIFY(FocuserSettings.Pendent_Get_Backlash);
        QCOMPARE(FocuserSettings.Backlash, backlash);
        stopPolling(f);
    }

    // A bad contact: bytes every 3 ms, the line's own rate, for 20 s.
    void noiseNeitherNestsTheParserNorStopsThePoll()
    {
        LinkFixture f;
        QVERIFY2(polling(f), qPrintable(f.emu.errorString()));
        QTRY_VERIFY(!f.emu.focuserCommands().isEmpty());
        f.emu.focuserNoise("ZZZ", 3, 20000);
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!f.emu.focuserNoiseRunning(), 30000);
        const qint64 noiseMs = clock.elapsed();
        QCOMPARE(f.com().focuserParseDepthMax, 1);
        QVERIFY(f.fake->trace.contains(">>ERR.F>> Z Z Z Z"));

        // Queries kept going out all along.
        qint64 last = -1, widest = 0;
        int queries = 0;
        for (qint64 at : heardAt(f.emu, ":G", 4)) {
            if (last >= 0)
                widest = std::max(widest, at - last);
            last = at;
            ++queries;
        }
        // On a line never quiet each query first waits for quiet (at most 600 ms) and each tick
        // for its proof, about 1.2 s between queries at most; a loaded machine adds some.
        QVERIFY2(widest <= 2500, qPrintable(QString("%1 ms without a query").arg(widest)));
        QVERIFY(queries >= noiseMs / 1000);

        // Once the line is clean, the values read are the device's.
        QTRY_VERIFY_WITH_TIMEOUT(settingsAsDevice(), 10000);
        stopPolling(f);
    }

    // The first offset query answered after its wait ran out.
    void lateAnswerIsNoOtherQuerysValue_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("lateMs");
        QTest::newRow("Gp1 130 ms") << "Gp1" << 130;
        QTest::newRow("Gp1 150 ms") << "Gp1" << 150;
        QTest::newRow("Gp1 300 ms") << "Gp1" << 300;
        QTest::newRow("Gp7 130 ms") << "Gp7" << 130;
    }
    void lateAnswerIsNoOtherQuerysValue()
    {
        QFETCH(QString, code);
        QFETCH(int, lateMs);
        LinkFixture f;
        QVERIFY(polling(f));
        f.emu.focuserFault(code, "late", lateMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 5000);
        QTest::qWait(1500);
        QCOMPARE(offsets(), deviceOffsets());
        QVERIFY(settingsAsDevice());
        // Come after another query went out, the late answer is traced as bytes that query did
        // not await; come before, it is its own query's answer.
        bool traced = false;
        for (const QString& l : f.fake->trace)
            traced |= l.startsWith(">>ERR.F>> ");
        bool queryBetween = false, asked = false;
        const QByteArray query = ":" + code.toLatin1() + "#";
        for (const devemu::LogEntry& e : f.emu.log()) {
            if (!asked) {
                asked = e.dir == 'R' && e.bytes.contains(query);
                continue;
            }
            if (e.dir == 'S' && e.channel == 4)
                break;
            queryBetween |= e.dir == 'R' && e.bytes.contains(":G");
        }
        QVERIFY2(traced || !queryBetween, "the late answer is not traced");
        stopPolling(f);
    }

    // Bytes that no query awaits are no value, also a well-formed answer. Right after an
    // answer they show it may have been another query's: it is put back and asked again.
    void answerWhenNoneIsAwaitedChangesNothing()
    {
        LinkFixture f;
        QVERIFY(f.focuserLineReady(2000));
        f.fake->trace.clear();
        f.emu.sendUnasked("0BB8#");
        QTRY_COMPARE(f.fake->trace, QStringList{">>ERR.F>> 0 B B 8"});
        QCOMPARE(FocusOffset[2], QString("2"));   // the placeholder it held before the read
        QVERIFY(FocuserSettings.Pendent_Get_FocusOffset[2]);
        int n = 2;
        QCOMPARE(Enviar_Get_FocusOffset(n), SendResult::Written);
        QVERIFY(Espera_Respuesta_Focuser());
        QCOMPARE(FocusOffset[2], QString("2000"));

        // Once a quiet line proved the answer, stray bytes change nothing.
        QTest::qWait(200);
        FocuserLine::commitIfQuiet();
        f.fake->trace.clear();
        f.emu.sendUnasked("03E8#");
        QTRY_COMPARE(f.fake->trace, QStringList{">>ERR.F>> 0 3 E 8"});
        QCOMPARE(FocusOffset[2], QString("2000"));

        // Waiting before a query: emptied and traced, not read as its answer.
        f.fake->trace.clear();
        f.com().MSCommDevice.setRThreshold(0);   // no receive event: the bytes only wait
        f.emu.sendUnasked("0BB8#");
        QTRY_COMPARE(f.com().MSCommDevice.inBufferCount(), 5);
        FocuserSettings.Backlash = 7;
        QCOMPARE(Enviar_Get_Backlash(), SendResult::Written);
        QVERIFY(Espera_Respuesta_Focuser());
        QCOMPARE(f.fake->trace.first(), QString(">>ERR.F>> 0 B B 8"));
        QCOMPARE(FocuserSettings.Backlash, 0);   // the emulator's backlash, doubled
    }
};

TEST_MAIN(FocuserFaultsTest)
#include "tst_focuserfaults.moc"
