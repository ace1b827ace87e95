// Wheel frames, the "E:" trace of each command, the answer decoder and the simulator.

#include "LinkFixture.h"
#include "kit/TestMain.h"

#include <QtTest>

class WheelProtocolTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDisplay> fake;

    // Builds a frame as the device would send it. Answer codes start at 129, so answer 134 is the
    // answer to command 6.
    static QByteArray answer(int code, int value)
    {
        return Trama_Wheel(static_cast<uint8_t>(code), static_cast<uint8_t>(value));
    }
    // Every answer goes through the one frmComunicaciones instance, which writes traces and
    // display calls to the FakeDisplay.
    void decode(const QByteArray& bytes) { frmComunicaciones::instance().Procesar_Respuesta_Wheel(bytes); }

private slots:
    // Each test starts from reset program globals and a new FakeDisplay, so traces and calls hold
    // only what that test caused.
    void init()
    {
        resetProgramState();
        fake = std::make_unique<FakeDisplay>();
    }
    void cleanup()
    {
        // The fake is destroyed before frmComunicaciones is unloaded, and the next init builds
        // both again.
        fake.reset();
        frmComunicaciones::unload();
    }

    // Each row gives a command code, the value asked, the exact bytes expected on the line and the
    // "E:" trace. Traces print the value in upper-case hex after ".x", so 131 shows as x83 and
    // 0xAB as xAB.
    void frames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("traced");
        QTest::newRow("go to 3") << 1 << 3 << hex("A50103A9") << "E:1.x3";
        QTest::newRow("go to 3 reversed") << 1 << 131 << hex("A5018329") << "E:1.x83";
        // This command ignores its value: the trace is "E:2" with no value, even though 7 is
        // asked.
        QTest::newRow("read position ignores value") << 2 << 7 << hex("A50220C7") << "E:2";
        QTest::newRow("reset") << 3 << 0 << hex("A50320C8") << "E:3";
        QTest::newRow("positions") << 4 << 0 << hex("A50420C9") << "E:4";
        QTest::newRow("test byte") << 5 << 0xAB << hex("A505AB55") << "E:5.xAB";
        QTest::newRow("status") << 6 << 0 << hex("A50620CB") << "E:6";
        QTest::newRow("led on") << 8 << 1 << hex("A50801AE") << "E:8.x1";
        QTest::newRow("led ask") << 8 << 255 << hex("A508FFAC") << "E:8.xFF";
        QTest::newRow("version") << 9 << 0 << hex("A50920CE") << "E:9";
        QTest::newRow("left +") << 10 << 16 << hex("A50A10BF") << "E:10.+";
        QTest::newRow("right -") << 11 << 32 << hex("A50B20D0") << "E:11.-";
        QTest::newRow("automax") << 12 << 1 << hex("A50C01B2") << "E:12";
        QTest::newRow("high load ask") << 13 << 255 << hex("A50DFFB1") << "E:13";
        QTest::newRow("sub-version") << 14 << 9 << hex("A50E20D3") << "E:14";
    }
    void frames()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QFETCH(QByteArray, frame);
        QFETCH(QString, traced);
        // The frame is built from the value Valor_Trama_Wheel returns, not from the raw value,
        // because that is the path the program's sends take.
        const int sent = Valor_Trama_Wheel(static_cast<uint8_t>(code), value);
        QCOMPARE(Trama_Wheel(static_cast<uint8_t>(code), static_cast<uint8_t>(sent)), frame);
        QCOMPARE(Traza_Comando_Wheel(static_cast<uint8_t>(code), sent), traced);
    }

    // Each row gives an answer frame, its trace, the resulting Posicion_Actual (A) and
    // Num_Posiciones (T), and the display calls expected in order. An empty list means the answer
    // must touch nothing on screen.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("traced");
        QTest::addColumn<int>("A");
        QTest::addColumn<int>("T");
        QTest::addColumn<QStringList>("calls");
        const QStringList none;
        // Answer 129 keeps a digit character's raw value. 0x33 yields position 3, while '0' yields
        // 0.
        QTest::newRow("129 digit") << hex("A5813359") << "> > > > R:1.51" << 3 << 0 << none;
        QTest::newRow("129 raw") << hex("A5810329") << "> > > > R:1.3" << 3 << 0 << none;
        QTest::newRow("129 zero char") << hex("A5813056") << "> > > > R:1.48" << 0 << 0 << none;
        QTest::newRow("130 position") << answer(130, '2') << "> > > > R:2.2" << 2 << 0 << QStringList{"Error_NO"};
        QTest::newRow("130 start error") << answer(130, 0x81) << "> > > > R:2.0" << 0 << 0 << QStringList{"ErrorStart"};
        QTest::newRow("130 position error") << answer(130, 0x93) << "> > > > R:2.0" << 0 << 0 << QStringList{"ErrorPosicion"};
        QTest::newRow("131 start sequence") << answer(131, '0') << "> > > > R:3.0" << 0 << 0
                                            << QStringList{"MensajeFondo", "Error_NO"};
        QTest::newRow("131 count") << answer(131, '5') << "> > > > R:3.5" << 0 << 5 << none;
        QTest::newRow("132") << answer(132, '7') << "> > > > R:4.7" << 0 << 7 << none;
        QTest::newRow("133") << answer(133, 0xAB) << "> > > > R:5.171" << 0 << 0 << none;
        QTest::newRow("134 at rest") << hex("A586537E") << "> > > > R:6.3_5" << 3 << 5
                                     << QStringList{"Error_NO", "setStatusWheel(1)", "ActualizaPantalla"};
        QTest::newRow("134 position alarm") << answer(134, 0x8B) << "> > > > R:6.3_0_E1" << 3 << 0
                                            << QStringList{"ErrorPosicion", "ActualizaPantalla"};
        QTest::newRow("134 start alarm") << answer(134, 0x81) << "> > > > R:6.1_0_E1" << 1 << 0
                                         << QStringList{"ErrorStart", "ActualizaPantalla"};
        QTest::newRow("135") << answer(135, '1') << "> > > > R:7.1" << 0 << 0 << none;
        QTest::newRow("136 on") << answer(136, '1') << "> > > > R:8.1" << 0 << 0 << QStringList{"setCheck(0,1)"};
        // Any digit other than '0' counts as on: '7' sets the check the same way '1' does.
        QTest::newRow("136 seven is on") << answer(136, '7') << "> > > > R:8.7" << 0 << 0 << QStringList{"setCheck(0,1)"};
        QTest::newRow("136 off") << answer(136, '0') << "> > > > R:8.0" << 0 << 0 << QStringList{"setCheck(0,0)"};
        QTest::newRow("137") << answer(137, 12) << "> > > > R:9.12" << 0 << 0 << QStringList{"setCaption(0,1,1.2)"};
        // A fine-adjust answer on position 0 only traces. It updates no label.
        QTest::newRow("138 at rest on 0") << answer(138, 0xFE) << "> > > > R:10" << 0 << 0 << none;
        QTest::newRow("140 below zero") << answer(140, 10) << "> > > > R:12.-38" << 0 << 0 << QStringList{"setCheck(1,0)"};
        QTest::newRow("141") << answer(141, '2') << "> > > > R:13.2" << 0 << 0 << QStringList{"setCheck(2,2)"};
        QTest::newRow("142") << answer(142, 5) << "> > > > R:14.5" << 0 << 0 << none;
        // Codes outside 1 to 14 trace as their code minus 128 (150 gives 22) and change nothing.
        QTest::newRow("unknown code") << answer(150, 1) << "> > > > R:22" << 0 << 0 << none;
    }
    void answers()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, traced);
        QFETCH(int, A);
        QFETCH(int, T);
        QFETCH(QStringList, calls);
        // The answer byte minus 128 gives the command it answers, which indexes Pendiente_Wheel.
        const int code = static_cast<uint8_t>(frame[1]) - 128;
        // Only codes 1 to 14 have a pending flag, so only those are marked as awaiting an answer.
        if (code >= 1 && code <= 14)
            Pendiente_Wheel[code] = true;
        // Setting the link error first shows whether the answer clears it.
        Error_Comunicacion = true;
        Estado_Wheel.Codigo_MensajeFondo = 1;   // no ErrorCom_NO in the calls
        decode(frame);
        // Every well-formed frame counts as a good command, even one with an unknown code.
        QVERIFY(frmComunicaciones::instance().CmdOk);
        QCOMPARE(fake->trace, QStringList{traced});
        QCOMPARE(Estado_Wheel.Posicion_Actual, A);
        QCOMPARE(Estado_Wheel.Num_Posiciones, T);
        QCOMPARE(fake->calls, calls);
        if (code >= 1 && code <= 14) {
            QVERIFY(!Pendiente_Wheel[code]);
            // A position answer with its error bit leaves the link error as it was.
            const bool errorBit = code == 2 && static_cast<uint8_t>(frame[2]) >= 128;
            // Only the rows "130 start error" and "130 position error" expect the link error to
            // stay set.
            QCOMPARE(Error_Comunicacion, errorBit);
        }
    }

    // With Codigo_MensajeFondo at 0, an at-rest status first calls ErrorCom_NO. It clears the
    // three low bits of Bits_MensajeFondo (0x3F to 0x38), takes 3 as the destination and drops the
    // alarm.
    void statusAtRestLeavesBackgroundAndPortError()
    {
        Estado_Wheel.Codigo_MensajeFondo = 0;
        Estado_Wheel.Bits_MensajeFondo = 0x3F;
        decode(hex("A586537E"));
        QCOMPARE(fake->calls.first(), QString("ErrorCom_NO"));
        QCOMPARE(Estado_Wheel.Bits_MensajeFondo, 0x38);
        QCOMPARE(Estado_Wheel.Posicion_Destino, 3);
        QVERIFY(!Estado_Wheel.Alarma_Wheel);
    }

    // While a Query is active, the position answer sets the destination, and its trace carries
    // other digits than a plain answer. Setting Alarma_Inicio changes them again. The start-alarm
    // status then traces E0, where outside a Query it traces E1.
    void positionAnswerDuringAQuery()
    {
        Interroga_Activo = true;
        Estado_Wheel.Alarma_Wheel = true;
        decode(answer(130, '4'));
        QCOMPARE(Estado_Wheel.Posicion_Destino, 4);
        QCOMPARE(fake->trace.last(), QString("> > > > R:2.94"));
        Estado_Wheel.Alarma_Inicio = true;
        decode(answer(130, '2'));
        QCOMPARE(fake->trace.last(), QString("> > > > R:2.82"));
        decode(answer(134, 0x81));
        QCOMPARE(fake->trace.last(), QString("> > > > R:6.1_0_E0"));
    }

    // The sub-version answer arrives first and is kept. Version 12 then gives "1.2", to which it
    // is appended as ".5".
    void versionCarriesSubVersion()
    {
        decode(answer(142, 5));
        decode(answer(137, 12));
        QCOMPARE(Estado_Wheel.Version_Wheel, QString("1.2.5"));
    }

    // The fine-adjust values are stored raw for the current position. The left label shows 0xFE as
    // signed (-2), and the right shows 4.
    void fineAdjustShowsSignedValueOnItsLabel()
    {
        Estado_Wheel.Posicion_Actual = 3;
        decode(answer(138, 0xFE));
        decode(answer(139, 4));
        QCOMPARE(Estado_Wheel.MicroPas_L[3], 0xFE);
        QCOMPARE(Estado_Wheel.MicroPas_R[3], 4);
        QVERIFY(fake->calls.contains("setCaption(1,4,-2)"));
        QVERIFY(fake->calls.contains("setCaption(1,5,4)"));
    }

    // Device bytes that would index past the arrays are refused, not applied.
    void outOfRangeAnswersAreRefused_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("fine adjust on position 6") << 6 << answer(138, 1);
        QTest::newRow("fine adjust on position 200") << 200 << answer(139, 1);
        QTest::newRow("position beyond the wheel") << 2 << answer(129, 'z');
        QTest::newRow("read position below zero") << 2 << answer(130, 10);
        QTest::newRow("AutoMax beyond a check box") << 1 << answer(140, '3');
        QTest::newRow("High Load beyond a check box") << 1 << answer(141, '9');
        QTest::newRow("AutoMax 255") << 1 << answer(140, 255);
        QTest::newRow("High Load 255") << 1 << answer(141, 255);
    }
    // Presetting the position and both options to 1 makes any applied value visible. A refused
    // answer traces only the error line, keeps its pending flag and still counts as a good
    // command.
    void outOfRangeAnswersAreRefused()
    {
        QFETCH(int, position);
        QFETCH(QByteArray, frame);
        Estado_Wheel.Posicion_Actual = position;
        Estado_Wheel.Estado_AutoMax = Estado_Wheel.Estado_HighLoad = 1;
        const int code = static_cast<uint8_t>(frame[1]) - 128;
        Pendiente_Wheel[code] = true;
        decode(frame);
        QCOMPARE(fake->trace, QStringList{">>ERR.W>> OnError "});
        QCOMPARE(Estado_Wheel.Posicion_Actual, position);
        // A later option send would pass a refused value on to the device.
        QCOMPARE(Estado_Wheel.Estado_AutoMax, 1);
        QCOMPARE(Estado_Wheel.Estado_HighLoad, 1);
        QVERIFY(Pendiente_Wheel[code]);
        QVERIFY(frmComunicaciones::instance().CmdOk);
    }

    // A frame with a wrong last byte, a wrong first byte or missing bytes is traced byte by byte
    // as characters, separated by spaces. The "checksum" row differs from the valid "129 digit"
    // frame only in its last byte.
    void invalidFramesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("traced");
        QTest::newRow("checksum") << QByteArray("\xA5\x81\x33\x58", 4) << QString(">>ERR.W>> \u00A5 \u0081 3 X");
        QTest::newRow("header") << QByteArray("\xA4\x81\x33\x58", 4) << QString(">>ERR.W>> \u00A4 \u0081 3 X");
        QTest::newRow("short") << QByteArray("\xA5\x81", 2) << QString(">>ERR.W>> \u00A5 \u0081");
        // Windows-1252, as the program's other texts: 0x80 to 0x9F are printed characters.
        QTest::newRow("Windows-1252") << QByteArray("\xA5\x80\x9F\x8A", 4)
                                      << QString(">>ERR.W>> \u00A5 \u20AC \u0178 \u0160");
    }
    void invalidFramesChangeNothing()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, traced);
        // The pending flag and link error are set beforehand, so the test can prove that a bad
        // frame leaves both alone.
        Pendiente_Wheel[1] = true;
        Error_Comunicacion = true;
        decode(frame);
        // Unlike a refused but well-formed answer, a bad frame does not count as a good command.
        QVERIFY(!frmComunicaciones::instance().CmdOk);
        QCOMPARE(fake->trace, QStringList{traced});
        QVERIFY(Pendiente_Wheel[1]);
        QVERIFY(Error_Comunicacion);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 0);
        QVERIFY(fake->calls.isEmpty());
    }

    // With DebugWW set, a move sent with value 131 is answered by the program itself. It takes at
    // least 200 ms, rewrites the caller's value to 3, sets both positions and clears the link
    // error. It keeps the pending flag, leaves TimerWheel off and traces the rewritten value.
    void simulatorAnswersAReversedMove()
    {
        LinkFixture f;   // the simulator still opens the port and switches the line
        QVERIFY(f.start());
        DebugWW = true;
        Error_Comunicacion = true;
        uint8_t code = kWheelGoTo;
        int value = 131;
        QElapsedTimer clock;
        clock.start();
        f.com().Envia_Comando_Serie(code, value);
        QVERIFY(clock.elapsed() >= 200);
        QCOMPARE(value, 3);
        QCOMPARE(Estado_Wheel.Posicion_Actual, 3);
        QCOMPARE(Estado_Wheel.Posicion_Destino, 3);
        QVERIFY(!Error_Comunicacion);
        QVERIFY(Pendiente_Wheel[kWheelGoTo]);
        // No answer is awaited from the line, so the wheel timer must not run.
        QVERIFY(!f.com().TimerWheel.enabled());
        QVERIFY(f.fake->calls.contains("showDemoFilter"));
        QCOMPARE(f.fake->trace.filter(QStringLiteral("E:")), QStringList{QStringLiteral("E:1.x3")});
        QTest::qWait(100);
        QCOMPARE(f.emu.received(), hex("A50721CD"));   // no wheel frame written
    }
};

TEST_MAIN(WheelProtocolTest)
#include "tst_wheelprotocol.moc"
