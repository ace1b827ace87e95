// The main window's start sequence and close against the device emulator: the frames the
// device hears in order, the look a silent device leaves, the settings written once.

#include "WindowFixture.h"
#include "app/frmMensaje.h"
#include "kit/TestMain.h"
#include "link/UsbLink.h"

#include <QElapsedTimer>

namespace {

// The bytes the wheel side heard (multiplexer switches included), as 4-byte frames in order.
QList<QByteArray> wheelFrames(const devemu::DeviceEmulator& emu)
{
    QByteArray in;
    for (const devemu::LogEntry& e : emu.log())
        if (e.dir == 'R' && e.channel != 4)
            in += e.bytes;
    QList<QByteArray> out;
    for (qsizetype i = 0; i + 4 <= in.size(); i += 4)
        out << in.mid(i, 4);
    return out;
}

// Every code the wheel answers, silenced for the rest of the test.
void silence(devemu::DeviceEmulator& emu)
{
    emu.setMuxAckEnabled(1, false);
    for (int code = 1; code <= 14; ++code)
        emu.silenceCode(code, 1000);
}

frmMain* windowUnderConstruction()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w))
            return m;
    return nullptr;
}

} // namespace

class MainLoadTest : public QObject {
    Q_OBJECT

private slots:
    void startSendsOptionsQueryLedThenPollsTheFocuser()
    {
        WindowFixture f;
        QVERIFY(f.launch(5));
        QVERIFY(Estado_Forms[1].Cargado);
        QCOMPARE(Puerto_COM, int16_t(5));
        QCOMPARE(f.win->ampliado.cboCOM->currentText(), QStringLiteral("COM5"));
        const QList<QByteArray> frames = wheelFrames(f.emu);
        QVERIFY2(frames.size() >= 6, qPrintable(QString::number(frames.size())));
        // Options switch: AutoMax on, High Load asked; then the query afresh, then the LED asked.
        const QList<QByteArray> expected{hex("A50721CD"), hex("A50C01B2"), hex("A50DFFB1"),
                                         hex("A50721CD"), hex("A50620CB"), hex("A508FFAC")};
        QCOMPARE(frames.mid(0, 6), expected);
        // The LED is asked once more by the load, after the query's own option sends.
        QCOMPARE(frames.count(hex("A508FFAC")), 2);
        QVERIFY(!frames.mid(6).contains(hex("A50620CB")));
        QCOMPARE(Estado_Wheel.StatusWheel, 11);
        QCOMPARE(Estado_Wheel.Estado_AutoMax, 1);
        QVERIFY(f.win->ampliado.chkAutoMax->value() == 1);
        QVERIFY(TimerFocuser_Activo);
        QVERIFY(frmComunicaciones::instance().TimerFocuser.enabled());

        // At rest the line goes to the focuser, which is read in full, then polled.
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.focuserCommands().contains(QStringLiteral(":Gp1#")), 5000);
        QVERIFY(f.emu.received().contains(hex("A50724D0")));
        QVERIFY(f.emu.received().indexOf(hex("A50724D0")) > f.emu.received().lastIndexOf(hex("A508FFAC")));
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa, 10000);
        f.emu.clearLog();
        QTest::qWait(2000);
        const QList<qint64> polls = heardAt(f.emu, ":GI#");
        QVERIFY2(polls.size() >= 4 && polls.size() <= 8, qPrintable(QString::number(polls.size())));
        const qint64 mean = (polls.last() - polls.first()) / (polls.size() - 1);
        // The 300 ms timer and each tick's own queries: about 330 ms here, up to 460 ms under
        // the sanitizers beside 15 other tests; a poll at twice its period is far above.
        QVERIFY2(mean > 250 && mean < 600, qPrintable(QString::number(mean)));
        QVERIFY(f.emu.focuserCommands().contains(QStringLiteral(":GP#")));
        // "SB" carries the box, never the request 255.
        for (const QString& c : f.emu.focuserCommands())
            QVERIFY2(!c.startsWith(QStringLiteral(":SBFF")), qPrintable(c));
    }

    void silentDeviceEndsInThePortErrorWithoutFocuserTraffic()
    {
        WindowFixture f;
        QVERIFY(f.prepare(5, {}));
        silence(f.emu);
        QElapsedTimer clock;
        clock.start();
        f.win = std::make_unique<frmMain>();
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        QCOMPARE(f.win->teclas.tbFondoError->text(), QStringLiteral("Port COM Error"));
        QVERIFY(!TimerFocuser_Activo);
        QVERIFY(!frmComunicaciones::instance().TimerFocuser.enabled());
        // Neither the query nor the load asks for the LED or AutoMax state of a silent wheel.
        QCOMPARE(wheelFrames(f.emu).count(hex("A508FFAC")), 0);
        QTest::qWait(800);
        QVERIFY(f.emu.focuserCommands().isEmpty());
        QVERIFY(!f.emu.received().contains(hex("A50724D0")));
    }

    // Closed while the start query waits for a silent wheel: the load stops there, the
    // settings are written once, the port is closed.
    void closingDuringTheStartWaitEndsPromptlyAndSavesOnce()
    {
        WindowFixture f;
        QVERIFY(f.prepare(5, QByteArrayLiteral("F1: Mine\r\n")));
        silence(f.emu);
        QElapsedTimer clock;
        qint64 closedAt = -1;
        QTimer::singleShot(700, [&] {
            if (frmMain* m = windowUnderConstruction()) {
                closedAt = clock.elapsed();
                m->close();
            }
        });
        clock.start();
        f.win = std::make_unique<frmMain>();
        QVERIFY(closedAt >= 0);
        QVERIFY2(clock.elapsed() - closedAt < 300, qPrintable(QString::number(clock.elapsed() - closedAt)));
        QVERIFY(Saliendo);
        QVERIFY(!Estado_Forms[1].Cargado);
        QVERIFY(!frmComunicaciones::instance().MSCommDevice.isOpen());
        const QByteArray written = f.settingsFile();
        QVERIFY(written.startsWith("DUNAVELT REMOTE CONTROL v"));
        QVERIFY(written.contains("\r\nCOM: 5\r\n"));
        QVERIFY(written.contains("\r\nF1: Mine\r\n"));
        // A second close request writes nothing.
        f.win->ampliado.tbNombre[0]->setText(QStringLiteral("Other"));
        f.win->close();
        QCOMPARE(f.settingsFile(), written);
    }

    // Closed in the middle of the port scan: the scan stops, the saved port stays saved.
    void closingDuringThePortScanKeepsTheSavedPort()
    {
        WindowFixture f;
        QVERIFY(f.prepare(5, {}));
        for (int n = 1; n <= 80; ++n)
            if (n != 5)
                QFile::link(QStringLiteral("/nonexistent/tty%1").arg(n), f.ports.filePath(QStringLiteral("COM%1").arg(n)));
        NoScanPort = false;
        QTimer::singleShot(0, [] {
            if (frmMain* m = windowUnderConstruction())
                m->close();
        });
        f.win = std::make_unique<frmMain>();
        QVERIFY(Saliendo);
        QVERIFY(f.win->ampliado.cboCOM->count() < 81);
        QVERIFY(f.settingsFile().contains("\r\nCOM: 5\r\n"));
        QCOMPARE(f.emu.received(), QByteArray());
        NoScanPort = false;
    }

    // A bad line keeps the whole old file aside; a file that cannot be written keeps the old one.
    void badLineKeepsTheOldFileAsBackup()
    {
        WindowFixture f;
        const QByteArray original = "COM: 0\r\nBacklash: lots\r\nF1: Mine\r\nFON1: 4321\r\n";
        QVERIFY(f.prepare(0, {}));
        {
            QFile ini(f.folder.filePath(QStringLiteral("Default.INI")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(original);
        }
        f.win = std::make_unique<frmMain>();
        QCOMPARE(f.win->ampliado.tbNombre[0]->text(), QStringLiteral("Eyepiece-1"));
        QCOMPARE(Ruta_INI, QDir::currentPath());
        f.win->close();
        QFile bak(f.folder.filePath(QStringLiteral("Default.INI.bak")));
        QVERIFY(bak.open(QIODevice::ReadOnly));
        QCOMPARE(bak.readAll(), original);
        QVERIFY(f.settingsFile().contains("\r\nF1: Eyepiece-1\r\n"));
    }

    void unwritableFileLetsTheCloseGoOn()
    {
        WindowFixture f;
        QVERIFY(f.prepare(0, {}));
        QVERIFY(QFile::remove(f.folder.filePath(QStringLiteral("Default.INI"))));
        QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("Default.INI")));
        f.win = std::make_unique<frmMain>();
        f.win->show();
        // The failed save is told in the message window: answered, the close goes on.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible())
                m->cmdMens[0]->press();
        });
        answer.start(20);
        f.win->close();
        QVERIFY(Saliendo);
        QVERIFY(!f.win->isVisible());
        QVERIFY(QFileInfo(f.folder.filePath(QStringLiteral("Default.INI"))).isDir());
        QVERIFY(f.win->traceLine(f.win->traceCount() - 1).startsWith(QStringLiteral(">>ERR.INI ")));
    }

    // The writer never stores what its reader would refuse, and window edges off every
    // screen are shown on this one but stored as they were.
    void storedValuesStayReadable()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("SVL: 300000\r\nSVT: -50\r\n")));
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(room.contains(f.win->frameGeometry().topLeft()));
        FocuserSettings.Backlash = 70000;
        f.win->ampliado.tbNombre[2]->setText(QStringLiteral("Two\nlines"));
        f.win->close();
        const QByteArray written = f.settingsFile();
        QVERIFY(written.contains("\r\nSVL: 300000\r\nSVT: -50\r\n"));
        QVERIFY(written.contains("\r\nBacklash: 32767\r\n"));
        QVERIFY(written.contains("\r\nF3: Twolines\r\n"));
        Configuracion back;
        QVERIFY(Lee_Configuracion(written, back).complete);
    }

    void namesAndEnablesShowOnTheKeys()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("F2: ABCDEFGHIJKLMNOPQRSTU\r\nE3: 0\r\n")));
        QCOMPARE(f.win->teclas.cmdTecla[1]->caption(), QStringLiteral("ABCDEFGHIJKLMNOPQR"));
        QVERIFY(!Posicion_Habilitada[2]);
        QVERIFY(!f.win->teclas.cmdTecla[2]->isEnabled());
        QCOMPARE(f.win->aux.Check1->value(), 1);
        QVERIFY(Modo_Pro_Aplicado);
    }
};

TEST_MAIN(MainLoadTest)
#include "tst_mainload.moc"
