// Focuser answers, read by the letter of the command sent last.

#include "LinkFixture.h"
#include "kit/TestMain.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"

#include <QtTest>

namespace {

// The value a row looks at, as text.
QString field(const QString& name)
{
    // Numeric fields are looked up by name; a name not in the map gives -999, which no row
    // expects, so a misspelt name fails the row.
    const BloqueFocuser& s = FocuserSettings;
    const EstadoFocuser& e = Estado_Focuser;
    const QMap<QString, long> numbers = {
        {"FocuserPosition", e.FocuserPosition}, {"FocuserNewPosition", e.FocuserNewPosition},
        {"MaxPosition", s.MaxPosition}, {"Backlash", s.Backlash}, {"Inertia", s.Inertia},
        {"InertiaFromSteps", s.InertiaFromSteps}, {"MinSpeed", s.MinSpeed}, {"MaxSpeed", s.MaxSpeed},
        {"PowerMoving", s.PowerMoving}, {"PowerStopped", s.PowerStopped}, {"MotorType", s.MotorType},
        {"Wiring", s.Wiring}, {"FocRevers", s.FocRevers}, {"MirrorLock", s.MirrorLock},
        {"FocuserWheelPosition", e.FocuserWheelPosition},
    };
    // "FocusOffset" is 11 characters, so "FocusOffset12" reads FocusOffset[12].
    if (name.startsWith("FocusOffset"))
        return FocusOffset[name.mid(11).toInt()];
    return QString::number(numbers.value(name, -999));
}

// Values a row starts from, none of them what an answer gives.
void startValues()
{
    // Every field a row reads starts at 11 or 1: 11 is the value of no answer in the rows, and the
    // fields some answers set to 0 start at 1, so a change always shows.
    BloqueFocuser& s = FocuserSettings;
    s = BloqueFocuser{};
    s.MaxPosition = 11;
    s.Backlash = s.Inertia = s.InertiaFromSteps = s.MinSpeed = s.MaxSpeed = 11;
    s.PowerMoving = s.PowerStopped = 11;
    s.MotorType = 1;
    s.Wiring = 1;
    s.FocRevers = 1;
    s.MirrorLock = 1;
    Estado_Focuser = EstadoFocuser{};
    Estado_Focuser.FocuserPosition = Estado_Focuser.FocuserNewPosition = 11;
    Estado_Focuser.FocuserWheelPosition = 1;
    // Offset 12 is the only offset a row reads.
    FocusOffset[12] = "11";
}

}  // namespace

// Feeds each answer to Procesar_Respuesta_Focuser directly, with Ultimo_Comando set as a sender
// would, and no port or emulator; a FakeDisplay records the trace lines and display calls.
class FocuserRepliesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeDisplay> fake;

    // The command's trace line as its sender left it, its answer awaited, then the answer.
    void answer(const QByteArray& command, const QByteArray& reply)
    {
        // The parser picks its field by the letter of Ultimo_Comando. "first" comes before the
        // command's own trace line, so the checks can tell a good answer, which rewrites that
        // line, from a bad one, which adds another.
        Ultimo_Comando = command;
        Pendiente_Focuser = true;
        fake->trace << "first" << QString::fromLatin1(command) + " ";
        frmComunicaciones::instance().Procesar_Respuesta_Focuser(reply);
    }

private slots:
    void init()
    {
        // Both flags start set so a row can see whether the answer cleared them.
        resetProgramState();
        fake = std::make_unique<FakeDisplay>();
        startValues();
        Pendiente_Focuser = true;
        Estado_Focuser.FocuserSinRespuesta = true;
    }
    void cleanup()
    {
        // The communications form goes before the display it writes to.
        frmComunicaciones::unload();
        fake.reset();
    }

    void everyLetter_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");      // after the answer
        QTest::addColumn<bool>("cleared");       // Pendiente_Focuser and FocuserSinRespuesta
        QTest::addColumn<QString>("lastLine");
        // Builds a good row's expected trace line: the command, the answer without its '#', and
        // its value in decimal, so ":GP#" with "1A2B#" gives ":GP# 1A2B 6699".
        const auto good = [](const char* tag, const char* cmd, const char* reply, const char* name,
                             const char* value, bool cleared = true) {
            const QByteArray r(reply);
            const QString text = QString::fromLatin1(r.left(r.size() - 1));
            QTest::newRow(tag) << QByteArray(cmd) << r << QString(name) << QString(value) << cleared
                               << QString::fromLatin1(cmd) + " " + text + " "
                                      + QString::number(text.toLong(nullptr, 16));
        };
        // A bad row leaves its field at 11 and both flags set, and traces ">>ERR.F>> " with the
        // received bytes spaced out.
        const auto bad = [](const char* tag, const char* cmd, const QByteArray& reply, const char* name,
                            const char* trace) {
            QTest::newRow(tag) << QByteArray(cmd) << reply << QString(name) << QString("11") << false
                               << QString::fromUtf8(trace);
        };
        good("GP", ":GP#", "1A2B#", "FocuserPosition", "6699");
        // Four hex digits are read unsigned: FFFF is 65535, not -1.
        good("GP FFFF unsigned", ":GP#", "FFFF#", "FocuserPosition", "65535");
        good("GP lower case", ":GP#", "1a2b#", "FocuserPosition", "6699");
        good("GN", ":GN#", "0100#", "FocuserNewPosition", "256");
        good("Gp0 MaxPosition", ":Gp0#", "7530#", "MaxPosition", "30000");
        good("GpC offset 12", ":GpC#", "7530#", "FocusOffset12", "30000");
        // The backlash answer is doubled: hex 0A is 10, stored as 20.
        good("Gb doubled", ":Gb#", "0A#", "Backlash", "20");
        good("Gi", ":Gi#", "07#", "Inertia", "7");
        good("Gj", ":Gj#", "1F#", "InertiaFromSteps", "31");
        good("Gs", ":Gs#", "14#", "MinSpeed", "20");
        good("GS", ":GS#", "06#", "MaxSpeed", "6");
        good("GU", ":GU#", "64#", "PowerMoving", "100");
        good("Gu", ":Gu#", "1E#", "PowerStopped", "30");
        // The motor type answer maps 03 to 1, 00 and FF to 0, and leaves any other value as it
        // was, here 1.
        good("GH 03 DC", ":GH#", "03#", "MotorType", "1");
        good("GH 00 stepper", ":GH#", "00#", "MotorType", "0");
        good("GH FF stepper", ":GH#", "FF#", "MotorType", "0");
        good("GH 05 unchanged", ":GH#", "05#", "MotorType", "1");
        good("Gh 01", ":Gh#", "01#", "Wiring", "1");
        good("Gh 02 beyond", ":Gh#", "02#", "Wiring", "0");
        good("Gr 01", ":Gr#", "01#", "FocRevers", "1");
        good("Gr FF", ":Gr#", "FF#", "FocRevers", "0");
        // The direction answer maps 01 to 1 and FF to 0, and keeps any other value as sent: 05
        // gives 5.
        good("Gr 05", ":Gr#", "05#", "FocRevers", "5");
        good("Gk 01", ":Gk#", "01#", "MirrorLock", "1");
        good("Gk 02", ":Gk#", "02#", "MirrorLock", "0");
        good("GW", ":GW#", "03#", "FocuserWheelPosition", "3");
        good("GW beyond 5", ":GW#", "FF#", "FocuserWheelPosition", "255");
        // GB and Gt are traced as good but change no field; GT and GO are traced as good yet clear
        // neither flag.
        good("GB no effect", ":GB#", "01#", "Backlash", "11");
        good("Gt no effect", ":Gt#", "01#", "Backlash", "11");
        good("GT not cleared", ":GT#", "0001#", "FocuserPosition", "11", false);
        good("GO not cleared", ":GO#", "01#", "FocuserPosition", "11", false);

        // The answer must end in '#' at the length its letter asks, and every digit must be hex; a
        // command without an answer, no command at all, or a command not starting with ':' makes
        // any answer bad.
        bad("no # in place", ":GP#", "1A2BX", "FocuserPosition", ">>ERR.F>> 1 A 2 B");
        bad("short", ":GP#", "1A2#", "FocuserPosition", ">>ERR.F>> 1 A 2 #");
        bad("shorter than asked", ":Gb#", "0", "Backlash", ">>ERR.F>> 0");
        bad("nothing", ":Gb#", "", "Backlash", ">>ERR.F>> ");
        bad("not hex", ":GP#", "1G2B#", "FocuserPosition", ">>ERR.F>> 1 G 2 B");
        bad("not hex offset", ":Gp3#", "12 4#", "MaxPosition", ">>ERR.F>> 1 2   4");
        bad("command without answer", ":SD20#", "#", "FocuserPosition", ">>ERR.F>> #");
        bad("no command yet", "", "1A2B#", "FocuserPosition", ">>ERR.F>> 1 A 2 B");
        bad("multiplexer acknowledge", "\xA5\x07\x24\xD0", "\xA5\x87\x24\x50", "FocuserPosition",
            ">>ERR.F>> \u00A5 \u0087 $ P");
        bad("wheel frame with a letter", "\xA5\x01P\xF6", "1A2B#", "FocuserPosition",
            ">>ERR.F>> 1 A 2 B");
    }
    void everyLetter()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(bool, cleared);
        QFETCH(QString, lastLine);
        answer(command, reply);
        QCOMPARE(field(name), value);
        // CmdOk is set exactly for good answers, whose trace line starts with the command's ':'.
        QCOMPARE(frmComunicaciones::instance().CmdOk, lastLine.startsWith(':'));
        QCOMPARE(Pendiente_Focuser, !cleared);
        QCOMPARE(Estado_Focuser.FocuserSinRespuesta, !cleared);
        QCOMPARE(fake->trace.first(), QString("first"));
        QCOMPARE(fake->trace.last(), lastLine);
        // A good answer rewrites its command's line; a bad one adds its own.
        QCOMPARE(fake->trace.size(), lastLine.startsWith(':') ? 2 : 3);
        // A bad answer that left the flags set must also have touched no other field.
        if (!cleared && lastLine.startsWith(">>"))
            for (const char* other : {"MaxPosition", "Backlash", "MotorType", "FocusOffset12"})
                QCOMPARE(field(other), QString(other == QByteArray("MotorType") ? "1" : "11"));
    }

    void positionAnswerGivesTheSliderItsOrigin()
    {
        // While the slider waits for its origin, a position answer gives it one before the label
        // is updated; otherwise only the label is.
        Slider_Origen_Pendiente = true;
        answer(":GP#", "0064#");
        QCOMPARE(fake->calls, (QStringList{"SliderIniciaValor", "ActualizaLabel"}));
        Slider_Origen_Pendiente = false;
        fake->calls.clear();
        answer(":GP#", "0064#");
        QCOMPARE(fake->calls, QStringList{"ActualizaLabel"});
    }

    void motorAndWiringAnswersSelectTheirLists()
    {
        // Each answer sets its list's index and reloads the wiring list; with MotorType 2 the
        // wiring call gets 0 as its last argument, and motor type answer 05 leaves 2 in place and
        // sets no index.
        answer(":GH#", "03#");   // DC
        QCOMPARE(fake->calls, (QStringList{"setListIndex(0,0,1)", "Carga_cboWiring"}));
        fake->calls.clear();
        answer(":Gh#", "01#");   // DC list
        QCOMPARE(fake->calls, (QStringList{"setListIndex(1,1,1)", "Carga_cboWiring"}));
        FocuserSettings.MotorType = 2;   // sent as 255, wired as a stepper
        fake->calls.clear();
        answer(":Gh#", "00#");
        QCOMPARE(fake->calls, (QStringList{"setListIndex(1,0,0)", "Carga_cboWiring"}));
        fake->calls.clear();
        answer(":GH#", "05#");   // the list cannot show 2: it is left alone, the wiring list reloads
        QCOMPARE(FocuserSettings.MotorType, 2L);
        QCOMPARE(fake->calls, QStringList{"Carga_cboWiring"});
    }

    void statusAnswersDriveTraining()
    {
        // Bits 3 and 4 of Bits_MensajeFondo show a training run in progress and a run done.
        const int running = 1 << 3, done = 1 << 4;
        int& bits = Estado_Wheel.Bits_MensajeFondo;
        // Status 11 is 17 in decimal: training on, focuser moving, step 0. In 30 and 21 the high
        // digit less one gives the step, 2 and 1, and a low digit of 0 means not moving.
        answer(":GI#", "11#");
        QVERIFY(Estado_Focuser.TrainingActive);
        QVERIFY(Estado_Focuser.FocuserIsMoving);
        QCOMPARE(Estado_Focuser.TrainingEnfoque, 0L);
        QCOMPARE(bits & (running | done), running);
        QVERIFY(!Pendiente_Focuser);
        QCOMPARE(fake->trace.last(), QString(":GI# 11 17"));

        answer(":GI#", "30#");
        QCOMPARE(Estado_Focuser.TrainingEnfoque, 2L);
        QVERIFY(!Estado_Focuser.FocuserIsMoving);

        // The first idle answer ends the run: the done bit replaces the running bit and the idle
        // count starts at 1.
        answer(":GI#", "00#");   // the run is over
        QVERIFY(!Estado_Focuser.TrainingActive);
        QCOMPARE(bits & (running | done), done);
        QCOMPARE(Contador_Reposo, 1);
        for (int i = 2; i <= 7; ++i)
            answer(":GI#", "00#");
        QCOMPARE(bits & done, done);
        // At the eighth idle answer the done bit clears; a high digit 9 asks for a full read,
        // which marks the offsets and mirror lock pending but not the version.
        answer(":GI#", "90#");   // eighth idle answer; 9 asks for a full read
        QCOMPARE(bits & (running | done), 0);
        QCOMPARE(Contador_Reposo, 8);
        QVERIFY(Lectura_Completa);
        QVERIFY(FocuserSettings.Pendent_Get_FocusOffset[15]);
        QVERIFY(FocuserSettings.Pendent_Get_MirrorLock);
        QVERIFY(!FocuserSettings.Pendent_Get_VersionMajor);
        // The idle count stops at 8, yet each answer still clears Pendiente_Focuser.
        for (int i = 0; i < 20; ++i) {   // idle for hours: the count stays at 8, the flags still clear
            Pendiente_Focuser = true;
            answer(":GI#", "00#");
        }
        QCOMPARE(Contador_Reposo, 8);
        QVERIFY(!Pendiente_Focuser);

        answer(":GI#", "2 #");   // not hex: nothing changes
        QVERIFY(!Estado_Focuser.TrainingActive);
        QCOMPARE(fake->trace.last(), QString(">>ERR.F>> 2   #"));
        // A training answer resets the idle count to 0.
        answer(":GI#", "21#");
        QCOMPARE(Estado_Focuser.TrainingEnfoque, 1L);
        QCOMPARE(Contador_Reposo, 0);
    }

    void versionPartsAreJoined()
    {
        // Without a major part the version reads "0." plus the minor; once the major is known the
        // minor keeps both digits, so 1 and 03 give "1.03".
        answer(":Gv#", "03#");
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("0.3"));
        answer(":GV#", "01#");
        QCOMPARE(Version_Focuser_Major, QString("1"));
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("1.03"));
        answer(":GV#", "12#");
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("12.03"));
        // The minor is joined digit by digit in decimal, so A5 gives "105" and "12.105", also sent
        // to the caption.
        answer(":Gv#", "A5#");   // each digit on its own: A is 10
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("12.105"));
        QCOMPARE(fake->calls.last(), QString("setCaption(0,2,12.105)"));

        Version_Focuser_Major.clear();
        Version_Focuser_Minor.clear();
        answer(":GV#", "02#");   // the major part alone
        QCOMPARE(Estado_Focuser.Version_Focuser, QString("0.2"));
        QCOMPARE(Version_Focuser_Major, QString("2"));
    }

    void traceKeepsItsFirstLineWhenTrimmed()
    {
        for (int i = 0; i < 499; ++i)
            fake->trace << QString("line %1").arg(i);
        answer(":Gb#", "0A#");   // 501 lines: the 200 after the first go
        QCOMPARE(fake->trace.size(), 301);
        QCOMPARE(fake->trace.first(), QString("line 0"));
        QCOMPARE(fake->trace.at(1), QString("line 201"));
        QCOMPARE(fake->trace.last(), QString(":Gb# 0A 10"));
        // Without its '#' the same answer is bad and adds a line: 302.
        frmComunicaciones::instance().Procesar_Respuesta_Focuser("0A");
        QCOMPARE(fake->trace.size(), 302);
        QCOMPARE(fake->trace.last(), QString(">>ERR.F>> 0 A"));
    }

    // Each query of a chain took the answer before its own, and the quiet after the chain
    // proved it before the last query's own answer came. That answer, a copy of the last one
    // or not, makes the chain suspect: asked again once the line is clean, not kept. A copy of
    // an answer taken alone stays harmless after its proof.
    void answerAfterAChainsProofMakesItSuspect_data()
    {
        QTest::addColumn<bool>("chain");
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("a copy of the chain's last answer") << true << QByteArray("01#");
        QTest::newRow("another answer after the chain") << true << QByteArray("05#");
        QTest::newRow("a copy of an answer taken alone") << false << QByteArray("01#");
    }
    void answerAfterAChainsProofMakesItSuspect()
    {
        QFETCH(bool, chain);
        QFETCH(QByteArray, tail);
        // MotorType and Wiring at 0 differ from the device's values before settingsLoaded.
        FocuserSettings.MotorType = 0;
        FocuserSettings.Wiring = 0;
        FocuserLine::settingsLoaded();
        // The device holds motor type 3 (DC), wiring 1, direction 1 and mirror lock 1.
        using Taken = QList<std::pair<QByteArray, QByteArray>>;
        // In the chain each query takes the answer of the one before: GH takes 04, Gh takes GH's
        // 03, Gr takes Gh's 01 and Gk takes Gr's 01, so Gk's own 01 is still to come.
        const Taken taken = chain ? Taken{{":GH#", "04#"}, {":Gh#", "03#"}, {":Gr#", "01#"}, {":Gk#", "01#"}}
                                  : Taken{{":Gk#", "01#"}};
        for (const auto& [query, reply] : taken) {
            // Each query is reported sent before its answer, as the poll does.
            FocuserLine::querySent();
            answer(query, reply);
        }
        // 250 ms of quiet and commitIfQuiet prove every answer taken: the journal is empty and k
        // is proven.
        QTest::qWait(250);
        FocuserLine::commitIfQuiet();
        QCOMPARE(FocuserLine::journalSize(), 0);
        QVERIFY(FocuserLine::proven('k', '\0'));
        const int anomalies = FocuserLine::anomalies();
        // The tail comes with no answer awaited, as bytes no query asked for.
        Pendiente_Focuser = false;
        frmComunicaciones::instance().Procesar_Respuesta_Focuser(tail);
        if (!chain) {
            QCOMPARE(FocuserLine::anomalies(), anomalies);
            QVERIFY(FocuserLine::proven('k', '\0'));
            return;
        }
        // After a chain, all four letters lose their proof whatever the tail holds; after a single
        // answer the tail counts as no anomaly and k stays proven.
        for (char letter : {'H', 'h', 'r', 'k'})
            QVERIFY2(!FocuserLine::proven(letter, '\0'), QByteArray(1, letter).constData());
        QCOMPARE(FocuserLine::suspects(), 4);
        // After the wait, tickEnded marks all four values pending, so the poll asks them again.
        QTest::qWait(1600);
        FocuserLine::tickEnded();
        const BloqueFocuser& s = FocuserSettings;
        QVERIFY(s.Pendent_Get_MotorType && s.Pendent_Get_Wiring && s.Pendent_Get_FocRevers && s.Pendent_Get_MirrorLock);
    }

    void answerWithAnEmptyTraceStillApplies()
    {
        // With no trace line to rewrite, the answer is still applied, 0A doubled to 20, and the
        // trace stays empty.
        Ultimo_Comando = ":Gb#";
        frmComunicaciones::instance().Procesar_Respuesta_Focuser("0A#");
        QCOMPARE(FocuserSettings.Backlash, 20);
        QVERIFY(fake->trace.isEmpty());
    }
};

TEST_MAIN(FocuserRepliesTest)
#include "tst_focuserreplies.moc"
