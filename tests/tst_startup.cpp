// The program as a user starts it: one instance, a window, a clean end.

#include "XvfbServer.h"
#include "kit/TestMain.h"
#include "platform/SingleInstance.h"
#include "platform/WindowsByTitle.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs the built program as child processes and checks its single-instance lock, settings file and
// exit codes. All children and the test process itself share one private runtime folder, so a
// SingleInstance made in the test looks at the same lock as the child.
class StartupTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;

    // Starts the program with XDG_RUNTIME_DIR pointed at the shared private folder and the
    // offscreen platform, so it needs no display. The process is parented to the caller's object,
    // so it goes away with that object when the test returns. The working folder defaults to the
    // runtime folder; tests that read Default.INI pass their own empty folder so the file there
    // comes from this run only.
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
        // Returns -1 when the process is gone or the file can't be read, so callers can tell a
        // failed read from a real count.
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        // The command name sits in parentheses and may itself hold spaces or ')', so the split
        // starts two bytes after the last ')'. Index 0 is then the state field (field 3), which
        // puts utime (field 14) at index 11 and stime (field 15) at index 12.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        // The folder is made owner-only because a runtime folder open to others is not used for
        // the lock, as lockLivesOnlyInAFolderOfTheUsersOwn shows.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Sets the same folder in this process so SingleInstance objects made by the tests resolve
        // the child's lock path.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    void runsAloneAndEndsOnTerminate()
    {
        QObject owner;
        // The start sequence done (no port scan: the tests leave this machine's ports alone).
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")});
        QVERIFY(p->waitForStarted());
        // The child holds the lock once its start is done; this polls for up to 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 15000);
        // Gives the start a further moment to settle, so the CPU sample below measures idle time
        // only.
        QTest::qWait(1500);
        QCOMPARE(p->state(), QProcess::Running);
        // Idle, the program sleeps in its event loop.
        const qint64 before = cpuTicks(p->processId());
        QTest::qWait(1500);
        const qint64 spent = cpuTicks(p->processId()) - before;
        // Converts ticks to milliseconds. At 100 ticks per second, 12 ticks give 120 ms, which
        // passes; 15 ticks give 150 ms, which fails. The limit is 150 ms of CPU over a 1.5 s wait.
        QVERIFY2(spent >= 0 && spent * 1000 / sysconf(_SC_CLK_TCK) < 150, qPrintable(QString::number(spent)));
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // A normal end gives the lock up, so a fresh check sees no other instance.
        QVERIFY(!SingleInstance("dunavelt").otherRunning());
    }

    // A first run in an empty folder, closed as the desktop closes it, leaves every setting's default.
    void firstRunWritesTheDefaultSettings()
    {
        QTemporaryDir folder;
        QObject owner;
        QProcess* p = start(&owner, {QStringLiteral("-NOSCANPORT")}, folder.path());
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 15000);
        QTest::qWait(1000);
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitCode(), 0);
        QFile ini(QDir(folder.path()).filePath(QStringLiteral("Default.INI")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray expected = "DUNAVELT REMOTE CONTROL v1.11.43\r\n"
                              "COM: 0\r\nSetup: 0\r\nAuto: 1\r\nRvs: 1\r\nLed: 1\r\nOrienta: 1\r\n"
                              "SVL: 0\r\nSVT: 0\r\nSHL: 0\r\nSHT: 0\r\n";
        // F1..F5 get the names Eyepiece-1..Eyepiece-5, and E1..E5 are all 1.
        for (int n = 1; n <= 5; ++n)
            expected += "F" + QByteArray::number(n) + ": Eyepiece-" + QByteArray::number(n) + "\r\n";
        for (int n = 1; n <= 5; ++n)
            expected += "E" + QByteArray::number(n) + ": 1\r\n";
        expected += "eF: 0\r\nSpeed: 0\r\n";
        const char* offsets[3] = {"FON", "FOF", "FOVF"};
        for (int d = 0; d < 3; ++d)
            for (int n = 1; n <= 5; ++n)
                expected += offsets[d] + QByteArray::number(n) + ": " + QByteArray::number(5 * d + n) + "\r\n";
        // The file ends with an empty CRLF line, so the whole file is compared byte for byte, line
        // ends included.
        expected += "miniControl: 0\r\nBacklash: 0\r\nInertia: 0\r\nInertiaFromSteps: 0\r\nMinSpeed: 20\r\n"
                    "MaxSpeed: 6\r\nMotorType: 0\r\nWiring: 0\r\nFocRevers: 0\r\nPowerMoving: 100\r\n"
                    "PowerStopped: 0\r\nMaxPosition: 60000\r\nResetPos: 0\r\nMirrorLock: 0\r\nScanPort: 0\r\n\r\n";
        QCOMPARE(ini.readAll(), expected);
    }

    // The command line is the program's: options meant for the toolkit are words it ignores.
    void toolkitOptionsDoNotReachTheToolkit()
    {
        QTemporaryDir folder;
        QObject owner;
        // If the toolkit read these, "-platform bogus" would stop the start, and "-display" would
        // take "-NOSCANPORT" as its value.
        QProcess* p = start(&owner, {"-platform", "bogus", "-display", "-NOSCANPORT", "-DEBUGWW", "-style", "x"},
                            folder.path());
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 15000);
        QTest::qWait(500);
        QCOMPARE(p->state(), QProcess::Running);
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        QVERIFY(p->waitForFinished(5000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // "-NOSCANPORT", after "-display", still reached the program.
        QFile ini(QDir(folder.path()).filePath(QStringLiteral("Default.INI")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\r\nScanPort: 0\r\n"));
    }

    void secondInstanceIsRefusedWhileTheFirstRuns()
    {
        // One process may hold several objects. The first takes the lock, and a second object with
        // the same name sees it held. A different name uses a lock of its own.
        SingleInstance first("dunavelt");
        QVERIFY(!first.otherRunning());
        QVERIFY(SingleInstance("dunavelt").otherRunning());
        QVERIFY(!SingleInstance("another-program").otherRunning());
    }

    // The lock lives only in a folder of the user's own: a lock or a link planted in the
    // shared temporary folder or in the lock's place changes nothing.
    void lockLivesOnlyInAFolderOfTheUsersOwn()
    {
        QTemporaryDir home, shared;
        QVERIFY(home.isValid() && shared.isValid());
        QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
        // The values are saved so the guard can put them back. isNull tells an unset
        // XDG_CACHE_HOME from an empty one, so an unset one is unset again rather than set empty.
        const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR"), homeBefore = qgetenv("HOME"),
                         cacheBefore = qgetenv("XDG_CACHE_HOME");
        // Runs on every exit from the test, including an early return from a failed QVERIFY.
        auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtimeBefore);
            qputenv("HOME", homeBefore);
            if (cacheBefore.isNull())
                qunsetenv("XDG_CACHE_HOME");
            else
                qputenv("XDG_CACHE_HOME", cacheBefore);
        });
        // A runtime folder open to others (kept through su, say) is not used.
        qputenv("XDG_RUNTIME_DIR", shared.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CACHE_HOME");
        // Another user's planted lock in the shared folders, held.
        const QByteArray planted = QFile::encodeName(shared.path()) + "/dunavelt.lock";
        const int other = ::open(planted.constData(), O_RDWR | O_CREAT, 0666);
        // This lock is held. If the program used it, otherRunning would report true and the checks
        // below would fail.
        QVERIFY(other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0);
        const QByteArray tmpLock = QFile::encodeName(QDir::tempPath()) + "/dunavelt.lock";
        // O_EXCL creates the file only when nothing is there, and O_NOFOLLOW refuses a link. The
        // guard therefore unlinks only a file this test made, and leaves any existing file alone.
        const int tmpOther = ::open(tmpLock.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (tmpOther >= 0)
            ::flock(tmpOther, LOCK_EX | LOCK_NB);
        auto closeOthers = qScopeGuard([&] {
            ::close(other);
            if (tmpOther >= 0) {
                ::close(tmpOther);
                ::unlink(tmpLock.constData());
            }
        });

        const QString cacheLock = home.filePath(QStringLiteral(".cache/dunavelt/dunavelt.lock"));
        // With the shared runtime folder passed over and XDG_CACHE_HOME unset, the path falls back
        // to HOME/.cache/dunavelt.
        QCOMPARE(SingleInstance::lockPath("dunavelt"), cacheLock);
        {
            SingleInstance first("dunavelt");
            QVERIFY(first.locked());
            QVERIFY(!first.otherRunning());
            QVERIFY(SingleInstance("dunavelt").otherRunning());
        }
        // lstat is used so that a link standing in for the folder would be seen as a link, not
        // followed.
        struct stat st{};
        QVERIFY(::lstat(QFile::encodeName(home.filePath(".cache/dunavelt")).constData(), &st) == 0);
        // The folder is created owner-only and owned by the effective user.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());

        // A link in the lock's place is not followed: nothing is made where it points.
        QVERIFY(QFile::remove(cacheLock));
        const QString target = shared.filePath(QStringLiteral("made-by-the-lock"));
        // The link points at a file that does not exist yet. If the lock followed it, that file
        // would appear in the shared folder.
        QVERIFY(QFile::link(target, cacheLock));
        {
            SingleInstance linked("dunavelt");
            QVERIFY(!linked.locked());
            QVERIFY(!linked.otherRunning());
            // A refused lock reports neither a held lock nor another instance, so callers must
            // check refused() separately.
            QVERIFY(linked.refused());
        }
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFile::remove(cacheLock));

        // A lock file someone else owns is refused (only root can make one here).
        if (::geteuid() == 0) {
            QFile made(cacheLock);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.close();
            QVERIFY(::chown(QFile::encodeName(cacheLock).constData(), 65534, 65534) == 0);
            SingleInstance foreign("dunavelt");
            QVERIFY(!foreign.locked());
            QVERIFY(QFile::remove(cacheLock));
        }

        // The user's own runtime folder takes the lock.
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // An owner-only runtime folder is preferred over the cache path once it is set.
        QCOMPARE(SingleInstance::lockPath("dunavelt"), QDir(runtime.path()).filePath("dunavelt.lock"));
        SingleInstance own("dunavelt");
        QVERIFY(own.locked());
    }

    // Something planted at the lock's path (a link, a FIFO, a folder) is no lock of the
    // program's: the start is refused at once, never waiting on it, with a message that says
    // what stands there, and ends with status 1 once the message is answered; nothing of the
    // program runs (no settings written) and the planted thing stays.
    void plantedLockPathRefusesTheStart_data()
    {
        // kind picks what is planted at the lock path; said is the text the refusal message must
        // contain for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("link to a file") << "link" << " is a symbolic link";
        QTest::newRow("dangling link") << "dangling" << " is a symbolic link";
        QTest::newRow("FIFO") << "fifo" << " is a FIFO";
        QTest::newRow("folder") << "folder" << "dunavelt.lock cannot be opened";
    }
    void plantedLockPathRefusesTheStart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        // The refusal is shown in a window, so a real X server is needed; without Xvfb the test is
        // skipped.
        XvfbServer x;
        if (!x.ok())
            QSKIP("no Xvfb");
        QTemporaryDir own, elsewhere, folder;
        QFile::setPermissions(own.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray lock = QFile::encodeName(QDir(own.path()).filePath("dunavelt.lock"));
        const QByteArray target = QFile::encodeName(QDir(elsewhere.path()).filePath("target"));
        // Only "link" creates the target, so its link resolves while the "dangling" link points at
        // nothing.
        if (kind == "link") {
            QFile t(QFile::decodeName(target));
            QVERIFY(t.open(QIODevice::WriteOnly));
        }
        if (kind == "link" || kind == "dangling")
            QVERIFY(::symlink(target.constData(), lock.constData()) == 0);
        else if (kind == "fifo")
            QVERIFY(::mkfifo(lock.constData(), 0600) == 0);
        else
            QVERIFY(::mkdir(lock.constData(), 0700) == 0);
        QObject owner;
        auto* p = new QProcess(&owner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", own.path());
        // The xcb platform with Xvfb's display lets the message window be found and closed below.
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder.path());
        p->start(DUNAVELT_BIN, {QStringLiteral("-NOSCANPORT")});
        QVERIFY(p->waitForStarted());
        QByteArray err;
        // readAllStandardError returns only bytes not read before, so the output is gathered in
        // err. QTRY re-runs the whole expression on each poll for up to 8 s.
        QTRY_VERIFY2_WITH_TIMEOUT((err += p->readAllStandardError()).contains("DUNAVELT: The program's lock "),
                                  err.constData(), 8000);
        QVERIFY2(err.contains(lock) && err.contains(said.toLocal8Bit()), err.constData());
        // The message on the screen, over no main window; its close is the user's "OK".
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        // Points this process at the Xvfb server the child draws on; the guard puts the old value
        // back.
        qputenv("DISPLAY", x.display().toLocal8Bit());
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", oldDisplay); });
        const QString title = QStringLiteral("DUNAVELT REMOTE CONTROL");
        QTRY_VERIFY_WITH_TIMEOUT(topwindows::findByTitle(title) != 0, 8000);
        // A window with the full main-window title must not be there: the message stands alone.
        QCOMPARE(topwindows::findByTitle(QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO")), topwindows::WindowId(0));
        QVERIFY(topwindows::requestClose(topwindows::findByTitle(title)));
        QVERIFY2(p->waitForFinished(5000), "did not end");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        // Status 1 after the message is answered marks the refused start.
        QCOMPARE(p->exitCode(), 1);
        // No Default.INI means the program's own start never ran.
        QVERIFY(!QFileInfo::exists(QDir(folder.path()).filePath("Default.INI")));
        struct stat st{};
        QVERIFY(::lstat(lock.constData(), &st) == 0);
        // The planted thing keeps its kind: the program neither removed nor replaced it.
        QVERIFY(kind == "fifo" ? S_ISFIFO(st.st_mode) : kind == "folder" ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode));
        // The dangling link was not followed, so nothing was created where it points.
        QVERIFY(kind != "dangling" || !QFileInfo::exists(QFile::decodeName(target)));
    }

    void crashedRunDoesNotBlockTheNext()
    {
        QObject owner;
        QProcess* p = start(&owner);
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 15000);
        ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        QVERIFY(p->waitForFinished(5000));
        // The lock file stays behind, but its hold ended with the process, so a new check finds no
        // other instance.
        QVERIFY(QFile::exists(SingleInstance::lockPath("dunavelt")));
        QVERIFY(!SingleInstance("dunavelt").otherRunning());
    }
};

TEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
