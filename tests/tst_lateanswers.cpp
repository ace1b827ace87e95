// The whole program against a device on a real line (1.04 ms a byte, 10 ms answer latency):
// answers late, every one or a single one, while the start reads the focuser in full.

#include "LineDevice.h"
#include "kit/TestMain.h"

using namespace linedevice;

class LateAnswersTest : public QObject {
    Q_OBJECT

private slots:
    // Every value stored, shown and kept ends as the device holds it; it hears no write unasked.
    void startReadEndsAsTheDeviceHoldsIt_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("count");   // answers the fault takes
        for (int late : {105, 130, 200, 300, 400})
            QTest::addRow("every answer %d ms late", late) << "*" << "late" << late << 8;
        QTest::newRow("Gp1 105 ms late") << "Gp1" << "late" << 105 << 1;
        QTest::newRow("Gh 110 ms late") << "Gh" << "late" << 110 << 1;
        QTest::newRow("Gp1 200 ms late") << "Gp1" << "late" << 200 << 1;
        QTest::newRow("Gb 300 ms late") << "Gb" << "late" << 300 << 1;
        QTest::newRow("Gr 400 ms late") << "Gr" << "late" << 400 << 1;
        // The wiring, the direction and the motor type not answered at first: the settings
        // file's values, flagged at load, must not go out.
        QTest::newRow("Gh unanswered 3 times") << "Gh" << "silent" << 0 << 3;
        QTest::newRow("Gr and GH unanswered twice") << "G[rH]" << "silent" << 0 << 2;
        // Late past the reads that follow: the settings file's wiring must not go out.
        QTest::newRow("Gh 700 ms late") << "Gh" << "late" << 700 << 1;
        QTest::newRow("Gb 1900 ms late") << "Gb" << "late" << 1900 << 1;
        for (int late : {600, 1200})
            QTest::addRow("every answer %d ms late", late) << "*" << "late" << late << 8;
        // Later than a query's wait and the quiet after it together, for good: each answer
        // lands in the next query's window, and only its own answer after it tells.
        QTest::newRow("every answer 300 ms late, all along") << "*" << "late" << 300 << 100000;
    }
    void startReadEndsAsTheDeviceHoldsIt()
    {
        QFETCH(QString, code);
        QFETCH(QString, kind);
        QFETCH(int, ms);
        QFETCH(int, count);
        if (code == "G[rH]") {
            checkStartReadWith([&](devemu::DeviceEmulator& emu) {
                emu.focuserFault("Gr", kind, ms, count);
                emu.focuserFault("GH", kind, ms, count);
            });
            return;
        }
        checkStartRead(code, kind, ms, count);
    }

    // Lateness that varies from answer to answer: one answer taken by the next query, whose
    // own is taken by the one after, and so on. None of the chain is kept.
    void varyingLatenessKeepsNoneOfTheChain_data()
    {
        QTest::addColumn<QString>("lateness");   // code=ms, ...
        QTest::newRow("settings 250..500") << "Gs=250,GS=400,GU=150,Gu=320,Gi=500";
        QTest::newRow("offsets 130..350") << "Gp2=130,Gp3=260,Gp4=180,Gp5=350,Gp6=140";
        QTest::newRow("growing") << "Gb=120,Gs=160,GS=200,GU=240,Gu=280,Gi=320,Gj=360,GH=400,Gh=440";
    }
    void varyingLatenessKeepsNoneOfTheChain()
    {
        QFETCH(QString, lateness);
        checkStartReadWith([&](devemu::DeviceEmulator& emu) {
            for (const QString& one : lateness.split(u',')) {
                const QStringList p = one.split(u'=');
                emu.focuserFault(p.value(0), QStringLiteral("late"), p.value(1).toInt(), 1);
            }
        });
    }

    // PowerMoving's second answer (80) taken by the Inertia query, whose box holds 0..50 and
    // shows its default: found out and taken back like any other misread answer.
    void answerOutOfItsBoxRangeIsTakenBack()
    {
        checkStartReadWith([](devemu::DeviceEmulator& emu) {
            emu.focuserFault(QStringLiteral("GU"), QStringLiteral("double"), 351, 1);
            emu.focuserFault(QStringLiteral("Gu"), QStringLiteral("late"), 891, 1);
        });
    }
    // A second copy of Gj's answer taken by the next query starts a chain, each query taking
    // the answer of the one before; the last one's own answer has the bytes it took. None of
    // the chain is kept (the motor type and the wiring were kept as misread).
    void chainEndingInACopyOfItsLastAnswerIsTakenBack()
    {
        checkStartReadWith([](devemu::DeviceEmulator& emu) {
            emu.focuserFault(QStringLiteral("*"), QStringLiteral("late"), 90, 40);
            emu.focuserFault(QStringLiteral("Gj"), QStringLiteral("double"), 5, 1);
        });
    }

    // An adapter that adds latency to every answer, the multiplexer's acknowledge too: the
    // start reads the focuser in full with the port open all along (a port notifier woken
    // for bytes already read is no lost device) and switches the multiplexer to it once.
    void adapterLatencyKeepsThePortOpen_data()
    {
        QTest::addColumn<int>("latency");
        for (int ms : {25, 40, 80})
            QTest::addRow("%d ms", ms) << ms;
    }
    void adapterLatencyKeepsThePortOpen()
    {
        QFETCH(int, latency);
        WindowFixture f;
        fillDevice(f.emu);
        f.emu.setAnswerLatencyMs(latency);
        QVERIFY(f.launch(5, kSettings));
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa && !readsPending() && wrongValues().isEmpty(), 10000);
        QStringList errors;
        for (int i = 0; i < f.win->traceCount(); ++i)
            if (f.win->traceLine(i).startsWith(QLatin1String(">>ERR.MSComm")))
                errors << f.win->traceLine(i);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join("; ")));
        QCOMPARE(f.emu.received().count(QByteArray("\xA5\x07\x24", 3)), 1);
    }

    // Every answer 300 ms late and one of them doubled: from there each query takes the one
    // before's answer, soon after it went out. Those answers must not shorten the wait the
    // line was seen to need, nor the quiet that proves what was taken.
    void chainOnALateLineKeepsTheLongerWait_data()
    {
        QTest::addColumn<QString>("doubled");
        QTest::addColumn<int>("gap");
        for (int gap : {150, 214}) {
            QTest::addRow("an offset doubled %d ms later", gap) << "Gp3" << gap;
            QTest::addRow("a setting doubled %d ms later", gap) << "Gs" << gap;
        }
    }
    void chainOnALateLineKeepsTheLongerWait()
    {
        QFETCH(QString, doubled);
        QFETCH(int, gap);
        checkStartReadWith([&](devemu::DeviceEmulator& emu) {
            emu.focuserFault(QStringLiteral("*"), QStringLiteral("late"), 300, 40);
            emu.focuserFault(doubled, QStringLiteral("double"), gap, 1);
        });
    }
};

TEST_MAIN(LateAnswersTest)
#include "tst_lateanswers.moc"
