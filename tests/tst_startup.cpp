// The program as a user starts it: one instance, a window, a clean end.

#include "kit/TestMain.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

class StartupTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

    QProcess* start(QObject* parent, const QStringList& args = {}, const QString& folder = {})
    {
        auto* p = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder.isEmpty() ? runtime.path() : folder);
        p->start(DUNAVELT_BIN, args);
        return p;
    }

    // utime + stime of a process, in clock ticks.
    static qint64 cpuTicks(qint64 pid)
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    void runsAloneAndEndsOnTerminate()
    {
        QObject owner;
        // The start sequence done (no port scan: the tests leave this machine's ports alone).
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")});
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
        QTest::qWait(1500);
        QCOMPARE(p->state(), QProcess::Running);
        // Idle, the program sleeps in its event loop.
        const qint64 before = cpuTicks(p->processId());
        QTest::qWait(1500);
        const qint64 spent = cpuTicks(p->processId()) - before;
        QVERIFY2(spent >= 0 && spent * 1000 / sysconf(_SC_CLK_TCK) < 150, qPrintable(QString::number(spent)));
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!SingleInstance("dunavelt").otherRunning());
    }

    // A first run in an empty folder, closed as the desktop closes it, leaves every setting's default.
    void firstRunWritesTheDefaultSettings()
    {
        QTemporaryDir folder;
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path());
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
        QTest::qWait(1000);
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitCode(), 0);
        QFile ini(QDir(folder.path()).filePath(QStringLiteral("Default.INI")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray expected = "DUNAVELT REMOTE CONTROL v1.11.43\r\n"
                              "COM: 0\r\nSetup: 0\r\nAuto: 1\r\nRvs: 1\r\nLed: 1\r\nOrienta: 1\r\n"
                              "SVL: 0\r\nSVT: 0\r\nSHL: 0\r\nSHT: 0\r\n";
        for (int n = 1; n <= 5; ++n)
            expected += "F" + QByteArray::number(n) + ": Eyepiece-" + QByteArray::number(n) + "\r\n";
        for (int n = 1; n <= 5; ++n)
            expected += "E" + QByteArray::number(n) + ": 1\r\n";
        expected += "eF: 0\r\nSpeed: 0\r\n";
        const char* offsets[3] = {"FON", "FOF", "FOVF"};
        for (int d = 0; d < 3; ++d)
            for (int n = 1; n <= 5; ++n)
                expected += offsets[d] + QByteArray::number(n) + ": " + QByteArray::number(5 * d + n) + "\r\n";
        expected += "miniControl: 0\r\nBacklash: 0\r\nInertia: 0\r\nInertiaFromSteps: 0\r\nMinSpeed: 20\r\n"
                    "MaxSpeed: 6\r\nMotorType: 0\r\nWiring: 0\r\nFocRevers: 0\r\nPowerMoving: 100\r\n"
                    "PowerStopped: 0\r\nMaxPosition: 60000\r\nResetPos: 0\r\nMirrorLock: 0\r\nScanPort: 0\r\n\r\n";
        QCOMPARE(ini.readAll(), expected);
    }

    void secondInstanceIsRefusedWhileTheFirstRuns()
    {
        SingleInstance first("dunavelt");
        QVERIFY(!first.otherRunning());
        QVERIFY(SingleInstance("dunavelt").otherRunning());
        QVERIFY(!SingleInstance("another-program").otherRunning());
    }

    void crashedRunDoesNotBlockTheNext()
    {
        QObject owner;
        QProcess* p = start(&owner);
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
        ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        QVERIFY(p->waitForFinished(5000));
        QVERIFY(QFile::exists(SingleInstance::lockPath("dunavelt")));
        QVERIFY(!SingleInstance("dunavelt").otherRunning());
    }
};

TEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
