// What the user keeps on disk, as the program meets it at a start and leaves it at a close:
// a "Default.INI" it cannot use is told and kept aside, never over an older backup; a file
// made read-only stays; a name is stored as it reads back; a killed close leaves nothing
// behind for good, and nothing but what it made; the lock makes no folder in another user's
// home.

#include "WindowManager.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "app/SettingsFile.h"
#include "kit/TestMain.h"
#include "platform/FileReplace.h"
#include "platform/SingleInstance.h"
#include "platform/WindowsByTitle.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of a regular file; a FIFO or a device is not waited on.
QByteArray bytesAt(const QString& path)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return "<not a regular file>";
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

mode_t lmodeOf(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QByteArray utf16Of(const QByteArray& text)
{
    QByteArray out("\xFF\xFE");
    for (char c : text)
        out += QByteArray(1, c) + QByteArray(1, '\0');
    return out;
}

const QByteArray kOwnFile = "DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 0\r\nF1: Nagler 7\r\n";
const QByteArray kOlderBackup = "DUNAVELT REMOTE CONTROL v1.11.43\r\nF1: the older backup\r\n";

} // namespace

class SettingsKeptTest : public QObject {
    Q_OBJECT

    QTemporaryDir runtime;
    std::unique_ptr<XvfbServer> x;

    QProcess* start(QObject* parent, const QString& folder, const QProcessEnvironment& extra = {}, bool window = false)
    {
        auto* p = new QProcess(parent);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", window ? "xcb" : "offscreen");
        if (window)
            env.insert("DISPLAY", x->display());
        for (const QString& k : extra.keys())
            env.insert(k, extra.value(k));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(folder);
        p->start(DUNAVELT_BIN, {QStringLiteral("-NOSCANPORT")});
        return p;
    }

    // SIGTERM, the desktop's close; the run's stderr.
    static QByteArray terminate(QProcess* p)
    {
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        if (!p->waitForFinished(5000))
            return "did not end";
        return p->readAllStandardError();
    }

    // The window titled title shows on the test's display within ms.
    bool windowShows(const QString& title, int ms)
    {
        const QByteArray old = qgetenv("DISPLAY");
        qputenv("DISPLAY", x->display().toLocal8Bit());
        QElapsedTimer t;
        t.start();
        bool seen = topwindows::findByTitle(title) != 0;
        while (!seen && t.elapsed() < ms) {
            QTest::qWait(50);
            seen = topwindows::findByTitle(title) != 0;
        }
        qputenv("DISPLAY", old);
        return seen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        x = std::make_unique<XvfbServer>();
    }

    // A start with an older backup in place: what was not used is told in the message window
    // and on stderr, naming where its bytes are; the older backup keeps its bytes; the close
    // writes the settings or, where it must not, says so.
    void fileNotUsedIsToldAndKeptBesideTheOlderBackup_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("keptIn");   // where the start file's bytes end, "" for none
        QTest::addColumn<bool>("saved");       // the close writes Default.INI

        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage += static_cast<char>((i * 7919 + 13) % 256);
        QTest::newRow("UTF-16") << "file" << utf16Of(kOwnFile) << "Default.INI.2.bak" << true;
        QTest::newRow("garbage") << "file" << garbage << "Default.INI.2.bak" << true;
        QTest::newRow("a line it cannot read") << "file" << kOwnFile + "COM: five\r\n" << "Default.INI.2.bak" << true;
        QTest::newRow("a name with a control byte") << "file" << kOwnFile + "F2: Pan\x01optic\r\n"
                                                    << "Default.INI.2.bak" << true;
        QTest::newRow("the older backup's own bytes") << "file" << utf16Of(kOlderBackup) << "Default.INI.bak" << true;
        QTest::newRow("FIFO") << "fifo" << QByteArray() << "" << true;
        QTest::newRow("dangling link") << "dangling" << QByteArray() << "" << true;
        QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << "" << false;
        QTest::newRow("read-only UTF-16") << "read-only" << utf16Of(kOwnFile) << "Default.INI" << false;
    }
    void fileNotUsedIsToldAndKeptBesideTheOlderBackup()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, keptIn);
        QFETCH(bool, saved);
        if (!x->ok())
            QSKIP("no Xvfb");
        QTemporaryDir folder;
        const QDir dir(folder.path());
        const QByteArray ini = QFile::encodeName(dir.filePath("Default.INI"));
        const bool sameAsOlder = content == utf16Of(kOlderBackup);
        QVERIFY(putBytes(dir.filePath("Default.INI.bak"), sameAsOlder ? content : kOlderBackup));
        if (kind == "fifo")
            QVERIFY(::mkfifo(ini.constData(), 0600) == 0);
        else if (kind == "dangling")
            QVERIFY(::symlink("gone.ini", ini.constData()) == 0);
        else if (kind == "zero")
            QVERIFY(::symlink("/dev/zero", ini.constData()) == 0);
        else
            QVERIFY(putBytes(dir.filePath("Default.INI"), content));
        if (kind == "read-only")
            QVERIFY(::chmod(ini.constData(), 0444) == 0);
        struct stat zeroBefore{};
        QVERIFY(::stat("/dev/zero", &zeroBefore) == 0);

        QObject owner;
        QProcess* p = start(&owner, folder.path(), {}, true);
        QVERIFY(p->waitForStarted());
        QVERIFY2(windowShows(QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO"), 8000), "no main window");
        // The message window stands over the main window: the user reads it there.
        QVERIFY2(windowShows(QStringLiteral("DUNAVELT"), 3000), "nothing told in the window");
        QCOMPARE(p->state(), QProcess::Running);
        const QByteArray err = terminate(p);
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        // The older backup is whole, and the start file's bytes are where the message said.
        QCOMPARE(bytesAt(dir.filePath("Default.INI.bak")), sameAsOlder ? content : kOlderBackup);
        if (!keptIn.isEmpty())
            QCOMPARE(bytesAt(dir.filePath(keptIn)), content);
        if (keptIn != "Default.INI.2.bak")
            QVERIFY(!QFileInfo::exists(dir.filePath("Default.INI.2.bak")));
        QVERIFY(!QFileInfo::exists(dir.filePath("Default.INI.bak.bak")));

        const QString written = dir.filePath(kind == "dangling" ? "gone.ini" : "Default.INI");
        if (saved) {
            QVERIFY(S_ISREG(lmodeOf(written)));
            QVERIFY(bytesAt(written).startsWith("DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 0\r\n"));
        } else {
            QVERIFY2(err.contains("the settings were not saved"), err.constData());
        }
        if (kind == "read-only") {
            QCOMPARE(lmodeOf(dir.filePath("Default.INI")) & 07777, mode_t(0444));
            QCOMPARE(bytesAt(dir.filePath("Default.INI")), content);
        }
        if (kind == "zero") {
            QVERIFY(S_ISLNK(lmodeOf(dir.filePath("Default.INI"))));
            struct stat zeroAfter{};
            QVERIFY(::stat("/dev/zero", &zeroAfter) == 0);
            QVERIFY(S_ISCHR(zeroAfter.st_mode) && zeroAfter.st_rdev == zeroBefore.st_rdev);
            QVERIFY(QDir("/dev").entryList({"zero.*"}, QDir::AllEntries | QDir::System | QDir::Hidden).isEmpty());
        }
        if (kind == "dangling")
            QVERIFY(S_ISLNK(lmodeOf(dir.filePath("Default.INI"))));

        // Told on stderr as in the window: the file, and where its bytes are.
        QVERIFY2(err.contains("DUNAVELT: The settings file was not "), err.constData());
        QVERIFY2(err.contains(ini), err.constData());
        if (!keptIn.isEmpty() && keptIn != "Default.INI")
            QVERIFY2(err.contains("kept in " + QFile::encodeName(dir.filePath(keptIn))), err.constData());
    }

    // The program's own file after a bad one was kept aside: the next start uses it, tells
    // nothing and makes no further backup.
    void ownFileIsUsedAtTheNextStart()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        QVERIFY(putBytes(dir.filePath("Default.INI"), kOwnFile + "F2: Pan\x01optic\x7F\r\n"));
        QObject owner;
        for (int run = 0; run < 2; ++run) {
            QProcess* p = start(&owner, folder.path());
            QVERIFY(p->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
            QTest::qWait(300);
            const QByteArray err = terminate(p);
            QCOMPARE(err.contains("The settings file was not"), run == 0);
            QVERIFY(bytesAt(dir.filePath("Default.INI")).contains("\r\nF1: Nagler 7\r\nF2: Panoptic\r\n"));
        }
        QVERIFY(QFileInfo::exists(dir.filePath("Default.INI.bak")));
        QVERIFY(!QFileInfo::exists(dir.filePath("Default.INI.2.bak")));
    }

    // A read-only file the program could read: used, not replaced; the close asked through
    // the window system says so in the message window, naming the file.
    void readOnlyFileIsNotReplaced()
    {
        if (!x->ok())
            QSKIP("no Xvfb");
        QTemporaryDir folder;
        const QString ini = QDir(folder.path()).filePath("Default.INI");
        QVERIFY(putBytes(ini, kOwnFile));
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QObject owner;
        QProcess* p = start(&owner, folder.path(), {}, true);
        QVERIFY(p->waitForStarted());
        const QString title = QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO");
        QVERIFY(windowShows(title, 8000));
        QTest::qWait(300);
        QVERIFY(!windowShows(QStringLiteral("DUNAVELT"), 0));   // a file it used: nothing to tell
        const QByteArray old = qgetenv("DISPLAY");
        qputenv("DISPLAY", x->display().toLocal8Bit());
        QVERIFY(topwindows::requestClose(topwindows::findByTitle(title)));
        qputenv("DISPLAY", old);
        QVERIFY2(windowShows(QStringLiteral("DUNAVELT"), 5000), "the failed save was not told");
        const QByteArray err = terminate(p);
        QVERIFY2(err.contains("the settings were not saved: " + QFile::encodeName(ini) + ": read-only"),
                 err.constData());
        QCOMPARE(bytesAt(ini), kOwnFile);
        QCOMPARE(lmodeOf(ini) & 07777, mode_t(0444));
    }

    // What the writer stores, the reader takes back whole and as the program held it, for
    // any value it can hold: names with blanks, colons, tabs, controls and every byte of
    // Windows-1252. The reader's limits and the file's documented losses (blanks around a
    // name, control characters) are the only differences.
    void writerWritesWhatTheReaderReadsBack()
    {
        // What a name can hold: what the file gives (every byte but NUL), blanks and colons more often.
        QByteArray bytes;
        for (int b = 1; b < 256; ++b)
            bytes += static_cast<char>(b);
        const QString pool = decodeCp1252(bytes) + QStringLiteral("    ::\t");
        for (int seed = 1; seed <= 300; ++seed) {
            QRandomGenerator g(static_cast<quint32>(seed));
            auto pick = [&g](long long lo, long long hi) {
                return lo + static_cast<long long>(g.bounded(static_cast<quint64>(hi - lo + 1)));
            };
            Configuracion c;
            c.COM = static_cast<int16_t>(pick(0, 80));
            c.Setup = g.bounded(2);
            c.Rvs = static_cast<int>(g.bounded(2));
            c.Led = static_cast<int>(g.bounded(2));
            c.Orienta = g.bounded(2);
            for (auto& e : c.Posicion_Ventana)
                e = static_cast<int32_t>(pick(INT32_MIN, INT32_MAX));
            for (auto& name : c.Nombres) {
                name.clear();
                for (int n = static_cast<int>(g.bounded(30)); n > 0; --n)
                    name += pool[static_cast<qsizetype>(g.bounded(static_cast<quint32>(pool.size())))];
            }
            for (auto& h : c.Habilitada)
                h = g.bounded(2);
            c.eF = static_cast<int32_t>(pick(0, 4));
            c.Speed = static_cast<int16_t>(pick(0, 3));
            for (size_t i = 1; i < c.FocusOffset.size(); ++i)
                c.FocusOffset[i] = QString::number(pick(-32768, 32767));
            c.miniControl = static_cast<int>(g.bounded(2));
            for (int16_t* v : {&c.Backlash, &c.Inertia, &c.InertiaFromSteps, &c.MinSpeed, &c.MaxSpeed, &c.PowerMoving,
                               &c.PowerStopped})
                *v = static_cast<int16_t>(pick(-32768, 32767));
            c.MotorType = static_cast<int32_t>(pick(0, 1));
            c.Wiring = static_cast<int32_t>(pick(0, 1));
            c.FocRevers = static_cast<int16_t>(pick(0, 1));
            c.MaxPosition = static_cast<int32_t>(pick(INT32_MIN, INT32_MAX));
            c.ResetPos = static_cast<int16_t>(pick(0, 4));
            c.MirrorLock = static_cast<int>(g.bounded(2));
            c.NoScanPort = g.bounded(2);

            const QByteArray file = Escribe_Configuracion(c, QStringLiteral("1.11.43"));
            Configuracion back;
            const ResultadoLectura r = Lee_Configuracion(file, back);
            QVERIFY2(r.complete && r.clean, qPrintable(QStringLiteral("seed %1, line %2").arg(seed).arg(r.failedLine)));
            Configuracion expected = c;
            for (auto& name : expected.Nombres) {
                QString kept;
                for (QChar ch : name)
                    if (ch.unicode() >= 0x20 && ch.unicode() != 0x7F)
                        kept += ch;
                    else if (ch == u'\t')
                        kept += ch;
                while (!kept.isEmpty() && (kept.front() == u' ' || kept.front() == u'\t'))
                    kept.remove(0, 1);
                while (!kept.isEmpty() && (kept.back() == u' ' || kept.back() == u'\t'))
                    kept.chop(1);
                name = kept;
            }
            expected.windowLeft = back.windowLeft;
            expected.windowTop = back.windowTop;
            QVERIFY2(back == expected, qPrintable(QStringLiteral("seed %1").arg(seed)));
        }
    }

    // The aside files that a SIGKILL left (of the close's settings file, of a backup, of the
    // note of a cut) are removed at the next start, each told on stderr; only names holding
    // the program's own marker are its own. Files that only look alike (a user's copies by
    // any name, the marker on a link, a folder, another user's file, a second link, other
    // bytes) stay, here and next to the file a linked "Default.INI" names.
    void asidesOfAKilledRunAreRemovedAtTheNextStart()
    {
        QTemporaryDir folder, linked;
        const QDir dir(folder.path()), other(linked.path());
        auto at = [&dir](const QString& name) { return dir.filePath(name); };
        const QByteArray backup = ";#001\r\n;Remote Control   v1.11.43\r\n;EPWheel Firmware v2.3.7\r\n";
        // Left by a killed run: nothing written yet, a part, the whole file before its rename.
        const QMap<QString, QByteArray> ours{
            {"Default.INI.dunavelt-tmp.Ab3xYz", QByteArray()},
            {"Default.INI.dunavelt-tmp.Q9wErT", "DUNAVELT REMOTE"},
            {"Default.INI.dunavelt-tmp.monkey", kOwnFile + "F2: x\r\n"},
            {"save#001.txt.dunavelt-tmp.Q1w2E3", backup + ":16 1 2 3 4 5\r\n"},
            {"save#A-7_b.txt.dunavelt-tmp.000000", ";#A-7_b\r\n;Remote"},
            {".dunavelt-note.dunavelt-tmp.Zq0Zq0", "DUNAVELT REMOTE CONTROL note\r\nThe E2Prom"},
        };
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            QVERIFY(putBytes(at(it.key()), it.value()));
        // Alike, not provably ours: a user's copies, whatever their name's shape.
        QStringList alike;
        for (const char* copy : {"Copy01", "Old123", "Dec17a", "Save01", "Jan26b", "OLD123", "backup", "Ab3xYz",
                                 "dunavelt-tmp.Ab3xY", "dunavelt-tmp.Ab3xYzz", "dunavelt-tmpAb3xYz"})
            alike << QStringLiteral("Default.INI.") + QLatin1String(copy);
        alike << ".save#001.txt.4242" << "save#001.txt.Jan26b" << "save#002.txt.dunavelt-tmp.Hh8Ii9";
        for (const QString& n : alike)
            QVERIFY(putBytes(at(n), n.startsWith("Default") ? kOwnFile : backup));
        // The marker, but other bytes (a backup's aside with another serial's header), a link,
        // a folder, a second link.
        QVERIFY(putBytes(at("Default.INI.dunavelt-tmp.Hh8Ii9"), "my own notes\r\n"));
        QVERIFY(putBytes(at("elsewhere.ini"), kOwnFile));
        QVERIFY(QFile::link(at("elsewhere.ini"), at("Default.INI.dunavelt-tmp.Zz9Yy8")));
        QVERIFY(dir.mkdir("Default.INI.dunavelt-tmp.Dd4Ee5"));
        QVERIFY(putBytes(at("Default.INI.dunavelt-tmp.Jj0Kk1"), kOwnFile));
        QVERIFY(::link(QFile::encodeName(at("Default.INI.dunavelt-tmp.Jj0Kk1")).constData(),
                       QFile::encodeName(at("second-link.ini")).constData()) == 0);
        alike << "Default.INI.dunavelt-tmp.Hh8Ii9" << "Default.INI.dunavelt-tmp.Zz9Yy8"
              << "Default.INI.dunavelt-tmp.Dd4Ee5" << "Default.INI.dunavelt-tmp.Jj0Kk1";
        if (::geteuid() == 0) {
            QVERIFY(putBytes(at("Default.INI.dunavelt-tmp.Ff6Gg7"), kOwnFile));
            QVERIFY(::chown(QFile::encodeName(at("Default.INI.dunavelt-tmp.Ff6Gg7")).constData(), 65534, 65534) == 0);
            alike << "Default.INI.dunavelt-tmp.Ff6Gg7";
        }
        // The settings file a link names, in another folder: its asides go, its copies stay.
        QVERIFY(putBytes(other.filePath("real.ini"), kOwnFile));
        QVERIFY(QFile::link(other.filePath("real.ini"), at("Default.INI")));
        QVERIFY(putBytes(other.filePath("real.ini.dunavelt-tmp.Xy1Xy1"), kOwnFile));
        const QStringList otherAlike{"real.ini.Jan26b", "real.ini.Copy01", "Default.INI.Save01"};
        for (const QString& n : otherAlike)
            QVERIFY(putBytes(other.filePath(n), kOwnFile));

        QObject owner;
        QProcess* p = start(&owner, folder.path());
        QVERIFY(p->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(SingleInstance("dunavelt").otherRunning(), 5000);
        // The start may still be on its way under a loaded machine (seen under the sanitizers).
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(at(it.key())), qPrintable(it.key()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(other.filePath("real.ini.dunavelt-tmp.Xy1Xy1")), 5000);
        QTest::qWait(300);
        for (const QString& n : alike)
            QVERIFY2(lmodeOf(at(n)) != 0, qPrintable(n));
        for (const QString& n : otherAlike)
            QVERIFY2(lmodeOf(other.filePath(n)) != 0, qPrintable(n));
        QCOMPARE(bytesAt(at("elsewhere.ini")), kOwnFile);
        const QByteArray err = terminate(p);
        QCOMPARE(p->exitCode(), 0);
        // Each removal told, naming the file; nothing else is said to be removed.
        for (auto it = ours.cbegin(); it != ours.cend(); ++it)
            QVERIFY2(err.contains("DUNAVELT: Removed " + QFile::encodeName(at(it.key())) + ": "), err.constData());
        QVERIFY2(err.contains("DUNAVELT: Removed " + QFile::encodeName(other.filePath("real.ini.dunavelt-tmp.Xy1Xy1"))),
                 err.constData());
        QCOMPARE(err.count("DUNAVELT: Removed "), ours.size() + 1);
        // The close itself leaves no aside behind, and what it names aside is what the start removes.
        for (const QString& n : dir.entryList({"Default.INI.*"}, QDir::AllEntries | QDir::System | QDir::Hidden))
            QVERIFY2(alike.contains(n), qPrintable(n));
        for (const QString& n : other.entryList({"real.ini.*"}, QDir::AllEntries | QDir::System | QDir::Hidden))
            QVERIFY2(otherAlike.contains(n), qPrintable(n));
        for (int i = 0; i < 200; ++i) {
            QByteArray aside;
            const int fd = openAside(QFile::encodeName(at("probe.ini")), aside, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
            QVERIFY2(isAsideName(aside.mid(aside.lastIndexOf('/') + 1), "probe.ini"), aside.constData());
            QVERIFY(QFile::remove(QFile::decodeName(aside)));
        }
    }

    // The close asked through a window manager (WM_DELETE_WINDOW) ends with the status of
    // what it kept: 1 when the settings could not be written, once its message is answered.
    void windowManagersCloseEndsWithTheSaveStatus_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("Default.INI written") << false;
        QTest::newRow("Default.INI read-only") << true;
    }
    void windowManagersCloseEndsWithTheSaveStatus()
    {
        QFETCH(bool, readOnly);
        if (!x->ok())
            QSKIP("no Xvfb");
        WindowManager wm(x->display());
        if (!wm.ok())
            QSKIP("openbox is not installed (scripts/setup.sh installs it)");
        QTemporaryDir folder;
        const QString ini = QDir(folder.path()).filePath("Default.INI");
        QVERIFY(putBytes(ini, kOwnFile));
        if (readOnly)
            QVERIFY(::chmod(QFile::encodeName(ini).constData(), 0444) == 0);
        QObject owner;
        QProcess* p = start(&owner, folder.path(), {}, true);
        QVERIFY(p->waitForStarted());
        const QString title = QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO");
        QVERIFY(windowShows(title, 15000));
        QTest::qWait(500);
        const QByteArray old = qgetenv("DISPLAY");
        qputenv("DISPLAY", x->display().toLocal8Bit());
        auto restore = qScopeGuard([&] { qputenv("DISPLAY", old); });
        QVERIFY(topwindows::requestClose(topwindows::findByTitle(title)));
        if (readOnly) {
            QVERIFY2(windowShows(QStringLiteral("DUNAVELT"), 5000), "the failed save was not told");
            QTest::qWait(300);
            qputenv("DISPLAY", x->display().toLocal8Bit());
            XServerInput keys;
            QVERIFY(keys.ok());
            keys.tap(XServerInput::kReturn);   // the user's "OK"
        }
        QVERIFY2(p->waitForFinished(5000), "did not end");
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), readOnly ? 1 : 0);
        QVERIFY(bytesAt(ini).startsWith("DUNAVELT REMOTE CONTROL v1.11.43\r\nCOM: 0\r\n"));
        if (readOnly)
            QCOMPARE(bytesAt(ini), kOwnFile);
    }

    // Under sudo -E the home and the runtime folder are the user's, the process root's: the
    // lock makes no folder in that home (the user's cache would become root's).
    void lockMakesNoFolderInAnotherUsersHome_data()
    {
        QTest::addColumn<bool>("cacheNamed");   // XDG_CACHE_HOME kept too
        QTest::newRow("HOME only") << false;
        QTest::newRow("XDG_CACHE_HOME kept") << true;
    }
    void lockMakesNoFolderInAnotherUsersHome()
    {
        QFETCH(bool, cacheNamed);
        if (::geteuid() != 0)
            QSKIP("only root runs with another user's home");
        QTemporaryDir home, userRuntime, folder;
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(userRuntime.path()).constData(), 65534, 65534) == 0);
        QProcessEnvironment env;
        env.insert("HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", userRuntime.path());
        if (cacheNamed)
            env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        QObject owner;
        QProcess* p = new QProcess(&owner);
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        all.remove("XDG_CACHE_HOME");
        for (const QString& k : env.keys())
            all.insert(k, env.value(k));
        all.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(all);
        p->setWorkingDirectory(folder.path());
        p->start(DUNAVELT_BIN, {QStringLiteral("-NOSCANPORT")});
        QVERIFY(p->waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(p->state(), QProcess::Running);
        terminate(p);
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(!QFileInfo::exists(home.filePath(".cache")));
        QVERIFY(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
};

TEST_MAIN(SettingsKeptTest)
#include "tst_settingskept.moc"
