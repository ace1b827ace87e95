// The program as a user starts it: one instance, a window, a clean end.

#include "platform/SingleInstance.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <unistd.h>

class StartupTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

    QProcess* start(QObject* parent)
    {
        auto* p = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(runtime.path());
        p->start(DUNAVELT_BIN, {});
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
        QProcess* p = start(&owner);
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
        QTest::qWait(500);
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

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
