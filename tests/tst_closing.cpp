// The end of a run as the desktop brings it: SIGTERM, SIGINT and SIGHUP end the
// program within a second from any state, with the settings written once; a save
// that fails is told to the user, naming the file.

#include "DeviceEmulator.h"
#include "HidSocketServer.h"
#include "WindowFixture.h"
#include "XvfbServer.h"
#include "app/SettingsFile.h"
#include "app/SignalClose.h"
#include "app/frmCargar_Guardar.h"
#include "app/frmMensaje.h"
#include "app/frmVisor_Texto.h"
#include "kit/TestMain.h"
#include "platform/SingleInstance.h"
#include "platform/WindowsByTitle.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the message window with its first button once it shows, keeping its text.
struct MessageAnswerer {
    QString text;
    int seen = 0;
    QTimer timer;
    MessageAnswerer()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible()) {
                text = m->TextoMensaje->text();
                ++seen;
                m->cmdMens[0]->press();
            }
        });
        timer.start(20);
    }
};

// A HID socket whose listener takes no more connections: its queue is full and
// nobody accepts, as a device process that hangs leaves it.
struct DeafListener {
    int listener = -1;
    QList<int> queued;
    explicit DeafListener(const QString& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()) + 1);
        listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 0) != 0)
            return;
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(c);
                break;
            }
            queued << c;
        }
    }
    bool full() const { return listener >= 0 && !queued.isEmpty(); }
    ~DeafListener()
    {
        for (int c : queued)
            ::close(c);
        if (listener >= 0)
            ::close(listener);
    }
};

} // namespace

class ClosingTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

    QProcess* start(QObject* parent, const QStringList& args, const QString& folder,
                    const QProcessEnvironment& extra = {})
    {
        auto* p = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder);
        p->start(DUNAVELT_BIN, args);
        return p;
    }

    // Sends sig and gives the time until the process ended, -1 after 3 s.
    static qint64 endsAfter(QProcess* p, int sig)
    {
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(p->processId()), sig);
        // The test's own event loop runs meanwhile: the emulator lives in it.
        while (p->state() != QProcess::NotRunning && t.elapsed() < 3000)
            QTest::qWait(5);
        return p->state() == QProcess::NotRunning ? t.elapsed() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    // A started program, idle or inside the start's wheel wait, ended by a signal.
    void signalEndsTheRunWithTheSettingsWritten_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("wheelWait");
        QTest::newRow("SIGTERM idle") << int(SIGTERM) << false;
        QTest::newRow("SIGHUP idle") << int(SIGHUP) << false;
        QTest::newRow("SIGINT idle") << int(SIGINT) << false;
        QTest::newRow("SIGTERM in a wheel wait") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP in a wheel wait") << int(SIGHUP) << true;
    }
    void signalEndsTheRunWithTheSettingsWritten()
    {
        QFETCH(int, sig);
        QFETCH(bool, wheelWait);
        QTemporaryDir folder, ports;
        devemu::DeviceEmulator emu;
        QProcessEnvironment env;
        QByteArray settings = "DUNAVELT REMOTE CONTROL v1.11.43\r\nF1: Nagler 7\r\n";
        if (wheelWait) {
            QVERIFY2(emu.start(ports.path(), 5), qPrintable(emu.errorString()));
            // Every wheel answer comes late: the start waits on the wheel.
            for (int code = 1; code <= 14; ++code)
                emu.delayCode(code, 5000);
            env.insert("DUNAVELT_PORTS", ports.path());
            settings = "COM: 5\r\n" + settings;
        }
        {
            QFile ini(QDir(folder.path()).filePath("Default.INI"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path(), env);
        QVERIFY(p->waitForStarted());
        if (wheelWait)
            QTRY_VERIFY_WITH_TIMEOUT(emu.receivedOnChannel(1).size() >= 4, 8000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 8000);
        QTest::qWait(wheelWait ? 200 : 800);
        QCOMPARE(p->state(), QProcess::Running);
        const qint64 ms = endsAfter(p, sig);
        QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        const QByteArray ini = fileBytes(QDir(folder.path()).filePath("Default.INI"));
        QVERIFY2(ini.contains("\r\nF1: Nagler 7\r\n"), ini.constData());
        QVERIFY(ini.endsWith("ScanPort: 0\r\n\r\n"));
        if (wheelWait)
            QVERIFY(ini.startsWith("DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 5\r\n"));
    }

    // A call that would hold the window thread (a connect that nobody answers, a USB read
    // the device never answers) gives way to SIGTERM: the run ends within a second with
    // the settings written. A save that cannot be made ends with status 1 and a word on
    // stderr, never as a success.
    void signalEndsHeldCallsAndTellsAFailedSave_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("HID socket that accepts nothing") << "deaf" << 0;
        QTest::newRow("USB read never answered") << "silent" << 0;
        QTest::newRow("Default.INI a folder") << "folder" << 1;
    }
    void signalEndsHeldCallsAndTellsAFailedSave()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        QTemporaryDir folder, sockets;
        const QString socketPath = QDir(sockets.path()).filePath("hid");
        const QString iniPath = QDir(folder.path()).filePath("Default.INI");
        std::unique_ptr<DeafListener> deaf;
        devemu::UsbDevice device;
        devemu::HidSocketServer server(device);
        if (how == "deaf") {
            deaf = std::make_unique<DeafListener>(socketPath);
            QVERIFY(deaf->full());
        } else if (how == "silent") {
            device.silenceNext(1000000);
            QVERIFY2(server.start(socketPath), qPrintable(server.errorString()));
        }
        if (how == "folder") {
            QVERIFY(QDir(folder.path()).mkdir("Default.INI"));
        } else {
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 0\r\nF1: Nagler 7\r\n");
        }
        QProcessEnvironment env;
        env.insert("DUNAVELT_HID_SOCKET", socketPath);
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path(), env);
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 8000);
        if (how == "silent")
            QTRY_VERIFY_WITH_TIMEOUT(!device.reports().isEmpty(), 8000);   // its read has begun
        QTest::qWait(how == "silent" ? 300 : 1200);
        QCOMPARE(p->state(), QProcess::Running);
        const qint64 ms = endsAfter(p, SIGTERM);
        QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), exitCode);
        if (how == "folder") {
            const QByteArray err = p->readAllStandardError();
            QVERIFY2(err.contains("not saved") && err.contains("Default.INI"), err.constData());
        } else {
            const QByteArray ini = fileBytes(iniPath);
            QVERIFY2(ini.contains("\r\nF1: Nagler 7\r\n") && ini.endsWith("ScanPort: 0\r\n\r\n"), ini.constData());
        }
    }

    // The X server goes away under the running program (a dropped remote desktop, a
    // crashed session): the program ends, the settings are written on the way, and its
    // status says whether they were.
    void displayLostWritesTheSettings_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("Default.INI written") << false;
        QTest::newRow("Default.INI read-only") << true;
    }
    void displayLostWritesTheSettings()
    {
        QFETCH(bool, readOnly);
        XvfbServer x;
        if (!x.ok())
            QSKIP("no Xvfb");
        QTemporaryDir folder;
        const QString iniPath = QDir(folder.path()).filePath("Default.INI");
        const QByteArray settings = "DUNAVELT REMOTE CONTROL v1.11.43\r\nF1: Nagler 7\r\n";
        {
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
        }
        if (readOnly)
            QVERIFY(::chmod(QFile::encodeName(iniPath).constData(), 0444) == 0);
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path(), env);
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 8000);
        QTest::qWait(1500);
        QCOMPARE(p->state(), QProcess::Running);
        x.vanish();
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), readOnly ? 1 : 0);
        const QByteArray ini = fileBytes(iniPath);
        if (readOnly) {
            QCOMPARE(ini, settings);
            const QByteArray err = p->readAllStandardError();
            QVERIFY2(err.contains("the settings were not saved"), err.constData());
        } else {
            QVERIFY2(ini.contains("\r\nF1: Nagler 7\r\n") && ini.endsWith("ScanPort: 0\r\n\r\n"), ini.constData());
        }
    }

    // The close asked through the window system, a save that fails, its message on the
    // screen: the message names the file, and a signal then still ends the run at once.
    void signalEndsTheRunUnderTheFailedSaveMessage()
    {
        XvfbServer x;
        if (!x.ok())
            QSKIP("no Xvfb");
        QTemporaryDir folder;
        QProcessEnvironment env;
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path(), env);
        QVERIFY(p->waitForStarted());
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", x.display().toLocal8Bit());
        const QString title = QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO");
        QTRY_VERIFY_WITH_TIMEOUT(topwindows::findByTitle(title) != 0, 8000);
        QTest::qWait(300);
        // A folder where the file should be, made once the start has found no file: no user,
        // root included, can write the file there.
        QVERIFY(QDir(folder.path()).mkdir("Default.INI"));
        QVERIFY(topwindows::requestClose(topwindows::findByTitle(title)));
        QTRY_VERIFY_WITH_TIMEOUT(topwindows::findByTitle(QStringLiteral("DUNAVELT")) != 0, 5000);
        QTest::qWait(300);
        QCOMPARE(p->state(), QProcess::Running);   // the message waits for its answer
        const qint64 ms = endsAfter(p, SIGTERM);
        qputenv("DISPLAY", oldDisplay);
        QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QString::number(ms)));
        const QByteArray err = p->readAllStandardError();
        QVERIFY2(err.contains("Default.INI"), err.constData());
        QVERIFY(QFileInfo(QDir(folder.path()).filePath("Default.INI")).isDir());
    }

    // A close that cannot write the file tells the user in the message window, naming the
    // file and the reason, and the close goes on once it is answered.
    void failedSaveIsToldNamingTheFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a folder named Default.INI") << "folder";
        QTest::newRow("the start folder removed") << "removed";
        QTest::newRow("a read-only folder") << "read-only";
    }
    void failedSaveIsToldNamingTheFile()
    {
        QFETCH(QString, how);
        if (how == "read-only" && ::geteuid() == 0)
            QSKIP("root writes into a read-only folder; the other rows fail the save for root too");
        WindowFixture f;
        QVERIFY(f.prepare(0, {}));
        Cierre_Por_Senal = false;
        const QString ini = f.folder.filePath(QStringLiteral("Default.INI"));
        f.win = std::make_unique<frmMain>();
        f.win->show();
        const QString expectedPath = QDir(f.folder.path()).filePath("Default.INI");
        if (how == "folder") {
            QVERIFY(QFile::remove(ini));
            QVERIFY(QDir(f.folder.path()).mkdir(QStringLiteral("Default.INI")));
        } else if (how == "removed") {
            QVERIFY(QDir(f.folder.path()).removeRecursively());
        } else {
            QVERIFY(QFile::setPermissions(f.folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        MessageAnswerer answer;
        f.win->close();
        if (how == "read-only")
            QFile::setPermissions(f.folder.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(Saliendo);
        QVERIFY(!f.win->isVisible());
        QCOMPARE(answer.seen, 1);
        QVERIFY2(answer.text.contains(expectedPath), qPrintable(answer.text));
        QVERIFY2(answer.text.contains(QStringLiteral("could not be saved")), qPrintable(answer.text));
        QVERIFY(f.win->traceLine(f.win->traceCount() - 1).startsWith(QStringLiteral(">>ERR.INI ")));
        if (how == "folder")
            QVERIFY(QFileInfo(ini).isDir());
        // A second close writes nothing and asks nothing again.
        f.win->close();
        QTest::qWait(100);
        QCOMPARE(answer.seen, 1);
    }

    // The file dialog, the viewer and a question each return at once when a signal comes,
    // and the settings are written once.
    void signalEndsEveryModalWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("question") << "question";
        QTest::newRow("file dialog") << "dialog";
        QTest::newRow("viewer") << "viewer";
    }
    void signalEndsEveryModalWindow()
    {
        QFETCH(QString, window);
        WindowFixture f;
        QVERIFY(f.prepare(0, "F2: Panoptic\r\n"));
        Cierre_Por_Senal = false;
        std::function<void()> saved = Fin_Por_Senal();
        int ended = 0;
        Fin_Por_Senal() = [&] { ++ended; };
        f.win = std::make_unique<frmMain>();
        f.win->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.win.get()));
        QFile(f.folder.filePath("Default.INI")).remove();
        {
            QFile t(f.folder.filePath("save#7.txt"));
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write(":16 1 2 3 4 5\r\n");
        }
        Ruta_Inicio = f.folder.path();
        Ultima_Carpeta.clear();
        Fichero_Visor = f.folder.filePath("save#7.txt");

        QTimer::singleShot(300, [] { Cierra_Por_Senal(); });
        QElapsedTimer t;
        t.start();
        if (window == "question") {
            Prepara_Mensaje("Sure ?", 184, 0, true, "Yes", false, true, "No");
            frmMensaje::showModal(true);
        } else if (window == "dialog") {
            Modo_Cargar = true;
            Tipo_Fichero = "save#*.txt";
            Nombre_Fichero.clear();
            frmCargar_Guardar::Muestra(f.win.get());
            QVERIFY(Nombre_Fichero.isEmpty());
        } else {
            frmVisor_Texto::Muestra(f.win.get());
        }
        const qint64 ms = t.elapsed();
        Fin_Por_Senal() = saved;
        Cierre_Por_Senal = false;
        QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
        QCOMPARE(ended, 1);
        QVERIFY(Saliendo);
        QVERIFY(!frmMensaje::loaded());
        QVERIFY(f.settingsFile().contains("\r\nF2: Panoptic\r\n"));
    }
};

TEST_MAIN(ClosingTest)
#include "tst_closing.moc"
