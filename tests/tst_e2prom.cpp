// E2Prom backup and restore against the emulator's USB device behind the fake HID
// backend: the reports heard, their spacing, the backup file, and what the
// windows were asked to show.

#include "HidSocketServer.h"
#include "UsbFixture.h"
#include "WindowFixture.h"
#include "WindowManager.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"
#include "app/SignalClose.h"
#include "app/frmCargar_Guardar.h"
#include "app/frmMensaje.h"
#include "platform/HidBackends.h"
#include "platform/WindowsByTitle.h"
#include "setup/E2Prom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Each list records what one hook of the E2Prom windows was asked to show, in call order; prompts,
// defaults and titles grow together, one entry per input box, so the same index always refers to
// the same box. The reply fields (yes, answers, files) are what the hooks hand back.
struct Shown {
    QStringList questions, prompts, defaults, criticals, informations, notices;
    QStringList answers;          // the input box answers, in order ("" = Cancel)
    // The reply given to every question; true by default, so a test goes past the confirmation
    // unless it sets this to false.
    bool yes = true;
    QStringList files;            // the file dialog's choices: full paths, in order
    // Counts every call of the file dialog, the ones answered with a cancel included.
    int dialogs = 0;
    QStringList titles;           // of the input boxes
    QStringList dialogTypes;      // the file type and open mode each dialog was shown with
};

// Replaces each hook of e2promWindows() with a lambda that captures s by reference, so s must
// outlive every Save_E2P or Restore_E2P call made after this; cleanup() puts the saved hooks back
// after each test.
void script(Shown& s)
{
    E2PromWindows& w = e2promWindows();
    w.question = [&s](const QString& t) {
        s.questions << t;
        return s.yes;
    };
    w.inputBox = [&s](const QString& prompt, const QString& title, const QString& def, QPoint) {
        s.prompts << prompt;
        s.defaults << def;
        s.titles << title;
        // Once the scripted answers run out, an empty string is returned, which the code under
        // test takes as Cancel; a test with no answers therefore cancels at its first input box.
        return s.answers.isEmpty() ? QString() : s.answers.takeFirst();
    };
    // Stored as title, a bar, then text, so a single string comparison checks both; for example a
    // file rejection reads "<title>|El archivo ...".
    w.critical = [&s](const QString& t, const QString& title) { s.criticals << title + u'|' + t; };
    w.information = [&s](const QString& t) { s.informations << t; };
    w.notice = [&s](const QString& t) { s.notices << t; };
    // Nothing to record: only the opening of a notice is kept.
    w.endNotice = [] {};
    w.fileDialog = [&s](const QString& tipo) {
        ++s.dialogs;
        // The mode is read from the global Modo_Cargar at the moment of the call, so one list
        // shows both the file pattern and whether the dialog was for opening or saving.
        s.dialogTypes << tipo + (Modo_Cargar ? QStringLiteral(" open") : QStringLiteral(" save"));
        if (s.files.isEmpty())
            return kCancela_Fichero;
        // The chosen path and its bare name go back through these globals, the same ones
        // restoreReadsANameThatIsNotUtf8 sets by hand; 0 means a file was chosen.
        Ruta_Fichero = s.files.takeFirst();
        Nombre_Fichero = QFileInfo(Ruta_Fichero).fileName();
        return 0;
    };
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing note and an empty note
    // compare the same in the checks below.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // Only the open is verified; the file is created or truncated, and the write's result is not
    // checked.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// A backup as the program writes one: five header lines starting with ';', then four data lines,
// each with ':', a block address (16, 32, 48, 64) and five values, ending in a blank line. The
// values 1 to 20 let the restore tests trace each value to its own address, e.g. 1 to 5 land at
// addresses 16 to 20.
const QByteArray kGoodFile = ";#007\r\n;Remote Control   v1.11.43\r\n;EPWheel Firmware v2.3.7\r\n;1/2/26   10:00:00\r\n;\r\n"
                             ":16 1 2 3 4 5\r\n:32 6 7 8 9 10\r\n:48 11 12 13 14 15\r\n:64 16 17 18 19 20\r\n\r\n";

} // namespace

class E2PromTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The working directory before initTestCase moved into the temporary folder; it is put back in
    // cleanupTestCase.
    QString oldCwd;
    // Copied once, before any test scripts the hooks, and restored after every test, so no hook is
    // left capturing a Shown that no longer exists.
    E2PromWindows saved;

    // The temporary folder is also the working directory, so bare names the code under test
    // writes, such as save#001.txt, end up at this path.
    QString here(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // The program started in folder twice, on a desktop: the first start tells cut in its
    // message window and on stderr, and once the user has answered, the second tells nothing.
    void nextStartTellsTheCutOnce(const QString& folder, const QString& cut)
    {
        // A virtual X server at 1024x768 with 24-bit colour; the test is skipped, not failed, when
        // one cannot be started.
        XvfbServer x("1024x768x24");
        if (!x.ok())
            QSKIP("no Xvfb");
        WindowManager wm(x.display());
        if (!wm.ok())
            QSKIP("openbox is not installed (scripts/setup.sh installs it)");
        QTemporaryDir runtime;
        // Qt expects XDG_RUNTIME_DIR to be readable, writable and searchable by its owner only, so
        // the folder is set to 0700.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray oldDisplay = qgetenv("DISPLAY");
        qputenv("DISPLAY", x.display().toLocal8Bit());
        // The scope guard restores this process's DISPLAY on every return, including a QSKIP or a
        // failed check that ends the function early.
        auto restoreDisplay = qScopeGuard([&] { qputenv("DISPLAY", oldDisplay); });
        const QString main = QStringLiteral("DUNAVELT REMOTE CONTROL v1.11.43 PRO");
        // The first run must show the message about the cut; the second, started after it was
        // answered, must not.
        for (int run = 0; run < 2; ++run) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_RUNTIME_DIR", runtime.path());
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", x.display());
            // Names an entry in the runtime folder that is never created, so the child has no
            // device to reach.
            env.insert("DUNAVELT_HID_SOCKET", QDir(runtime.path()).filePath("no-device"));
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(folder);
            p.start(DUNAVELT_BIN, {QStringLiteral("-NOSCANPORT")});
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(topwindows::findByTitle(main) != 0, 15000);
            const bool told = [&] {
                QElapsedTimer t;
                t.start();
                // Polls every 50 ms for a top-level window with the short title. The first run
                // waits up to 5 s, since the window is expected; the second only needs 1.5 s to
                // show that the window stays away.
                while (t.elapsed() < (run == 0 ? 5000 : 1500)) {
                    if (topwindows::findByTitle(QStringLiteral("DUNAVELT")) != 0)
                        return true;
                    QTest::qWait(50);
                }
                return false;
            }();
            QCOMPARE(told, run == 0);
            if (told) {
                QTest::qWait(300);
                XServerInput keys;
                QVERIFY(keys.ok());
                // Return answers the message. The window must then go, and the note beside the
                // settings must be removed within 3 s; that removal is what keeps the second run
                // silent.
                keys.tap(XServerInput::kReturn);
                QTRY_VERIFY_WITH_TIMEOUT(topwindows::findByTitle(QStringLiteral("DUNAVELT")) == 0, 5000);
                QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QDir(folder).filePath(".dunavelt-note")), 3000);
            }
            // Neither the message nor its answer may end the program. It is stopped with SIGTERM
            // and must then exit with code 0 within 5 s.
            QCOMPARE(p.state(), QProcess::Running);
            ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
            QVERIFY(p.waitForFinished(5000));
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            // On stderr, the cut is likewise reported on the first run only; the whole stderr text
            // is printed if the check fails.
            QVERIFY2(err.contains(cut) == (run == 0), qPrintable(err));
            QCOMPARE(p.exitCode(), 0);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        oldCwd = QDir::currentPath();
        // Working inside the temporary folder keeps every file the program writes by a relative
        // name out of the source tree.
        QVERIFY(QDir::setCurrent(dir.path()));
        saved = e2promWindows();
    }
    void cleanupTestCase() { QDir::setCurrent(oldCwd); }
    void init()
    {
        // Removes every plain, hidden and system entry between tests: backups, notes, pipes,
        // sockets and links. Folders are not removed, so failedWriteIsReported removes its own.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(here(f));
        ReadE2P = true;
        // This version appears in the second header line of each backup, e.g. ";Remote Control
        // v1.11.43".
        Version_Programa = QStringLiteral("1.11.43");
    }
    void cleanup() { e2promWindows() = saved; }

    void backupSendsSixReportsAndWritesTheFile()
    {
        UsbFixture f;
        f.start();
        // Becomes the third header line of the backup, ";EPWheel Firmware v2.3.7".
        Estado_Wheel.Version_Wheel = QStringLiteral("2.3.7");
        Shown s;
        // One answer: serial number 001, so the file is save#001.txt.
        s.answers = {QStringLiteral("001")};
        script(s);
        Save_E2P();
        // One report with 7 and 1 opens the sequence; one report with 82 reads each of the four
        // blocks, at 16, 32, 48 and 64; a report with 7 and 0 closes it.
        QCOMPARE(f.heard(), (QStringList{report({0, 7, 1}), report({0, 82, 16}), report({0, 82, 32}),
                                         report({0, 82, 48}), report({0, 82, 64}), report({0, 7, 0})}));
        const QList<devemu::UsbLogEntry> log = f.device.log();
        // Every report the device logged must come at least 195 ms after the previous one; the
        // failing gap is printed.
        for (int i = 1; i < log.size(); ++i)
            QVERIFY2(log[i].msecs - log[i - 1].msecs >= 195, qPrintable(QString::number(log[i].msecs - log[i - 1].msecs)));
        QCOMPARE(s.questions.value(0), QStringLiteral("This procedure is \r\nintended to Save\r\nthe DUNAVELT internal\r\n"
                                                      "E2Prom memory\r\n\r\n   Are You Sure    \r\nto start the process ?\r\n"));
        // The prompt ends with 40 blanks followed by the name pattern save#.txt.
        QCOMPARE(s.prompts.value(0), QStringLiteral(" Internal E2Prom memory was successfully read.\r\n\r\n Enter serial number.\r\n"
                                                    " It will be appended to the filename\r\n\r\n") +
                                         QString(40, u' ') + QStringLiteral("save#.txt"));
        QCOMPARE(s.defaults.value(0), QStringLiteral("001"));
        QCOMPARE(s.titles, QStringList{QStringLiteral("Serial Number")});

        const QByteArray file = readFile(here(QStringLiteral("save#001.txt")));
        QVERIFY(file.endsWith("\r\n\r\n"));
        // Splitting on '\n' leaves each line's '\r' in place; the 10 lines plus the empty piece
        // after the final break give 11.
        const QList<QByteArray> lines = file.split('\n');
        QCOMPARE(lines.size(), 11);   // 10 lines, the last empty, and what follows its break
        QCOMPARE(lines[0], QByteArray(";#001\r"));
        QCOMPARE(lines[1], QByteArray(";Remote Control   v1.11.43\r"));
        QCOMPARE(lines[2], QByteArray(";EPWheel Firmware v2.3.7\r"));
        // The date line is only checked for its ';' and its triple blank, since its value depends
        // on the clock.
        QVERIFY(lines[3].startsWith(';') && lines[3].contains("   "));
        QCOMPARE(lines[4], QByteArray(";\r"));
        const int blocks[4] = {16, 32, 48, 64};
        for (int b = 0; b < 4; ++b) {
            // Each data line must carry the bytes the emulated device holds at the block address
            // and the four addresses after it, e.g. ":16" followed by e2prom(16) through
            // e2prom(20).
            QByteArray expected = ':' + QByteArray::number(blocks[b]);
            for (int k = 0; k < 5; ++k)
                expected += ' ' + QByteArray::number(f.device.e2prom(blocks[b] + k));
            QCOMPARE(lines[5 + b], expected + '\r');
        }
        QCOMPARE(lines[9], QByteArray("\r"));
        QVERIFY(!Error_E2P);
        // The closing report must have brought the device out of E2Prom mode.
        QVERIFY(!f.device.inE2promMode());
    }

    void failedBlockWritesNoFile()
    {
        UsbFixture f;
        f.start();
        // With wrongEchoAt(16), the sequence still sends all six reports, the closing one
        // included; only the result changes.
        f.device.wrongEchoAt(16);
        Shown s;
        s.answers = {QStringLiteral("001")};
        script(s);
        Save_E2P();
        QCOMPARE(f.heard().size(), 6);
        QCOMPARE(s.prompts, QStringList{QStringLiteral(" Internal E2Prom memory was NOT successfully read.\r\n"
                                                       " This feature may not be available.\r\n\r\n")});
        // The failure prompt offers no default, and no file may appear in the folder.
        QCOMPARE(s.defaults, QStringList{QString()});
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(Error_E2P);
    }

    void noReportWithoutYesOrOnTheSerialLink()
    {
        UsbFixture f;
        f.start();
        Shown s;
        s.yes = false;
        script(s);
        // Answering no to the question sends nothing; each call still asks once, so two questions
        // are recorded.
        Save_E2P();
        Restore_E2P();
        QCOMPARE(s.questions.size(), 2);
        // With Puerto_COM set, neither call asks again, opens a dialog or sends a report, even
        // with yes as the answer.
        Puerto_COM = 5;
        s.yes = true;
        Save_E2P();
        Restore_E2P();
        QCOMPARE(s.questions.size(), 2);
        QVERIFY(f.heard().isEmpty());
        QCOMPARE(s.dialogs, 0);
    }

    void noDeviceEndsWithoutAMessage()
    {
        UsbFixture f;
        f.start();
        // With no HID interface listed, the backup ends before any prompt and leaves Texto_E2P
        // empty.
        f.hid.interfaces.clear();
        Shown s;
        script(s);
        Save_E2P();
        QVERIFY(s.prompts.isEmpty());
        QVERIFY(Texto_E2P.isEmpty());
    }

    // Every answer is tested exactly; the name just warned about is overwritten.
    void existingFileAndBadSerialNumbers()
    {
        UsbFixture f;
        f.start();
        writeFile(here(QStringLiteral("save#001.txt")), "old");
        writeFile(here(QStringLiteral("save#002.txt")), "kept");
        Shown s;
        // The five answers are traced in order. "a/b" and "00*" are each rejected with a critical.
        // "001" names an existing file, so the fourth prompt warns about save#001.txt with 001 as
        // its default. "002" exists too, so the fifth prompt warns with 002 as its default. The
        // second "002" repeats the name just warned about, so save#002.txt is overwritten.
        s.answers = {QStringLiteral("a/b"), QStringLiteral("00*"), QStringLiteral("001"), QStringLiteral("002"),
                     QStringLiteral("002")};
        script(s);
        Save_E2P();
        QCOMPARE(s.criticals.size(), 2);   // "a/b" and "00*" name no file of their own
        QCOMPARE(s.prompts.size(), 5);
        QCOMPARE(s.prompts[3], QStringLiteral(" Filename Exist. Choose another value or\r\n press enter to overwrite the file\r\n\r\n") +
                                   QString(40, u' ') + QStringLiteral("save#001.txt"));
        QCOMPARE(s.defaults[3], QStringLiteral("001"));
        QCOMPARE(s.defaults[4], QStringLiteral("002"));
        // save#001.txt was warned about and then left for another name, so it keeps its old text.
        QCOMPARE(readFile(here(QStringLiteral("save#001.txt"))), QByteArray("old"));
        QVERIFY(readFile(here(QStringLiteral("save#002.txt"))).startsWith(";#002\r\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // Anything of the backup's name but a folder is an existing file: a link, dangling or
    // not, a pipe, a socket. The user is asked, and an overwrite replaces the entry in this
    // folder without opening it: never writing where a link points, never waiting on a pipe.
    void somethingOfTheNameGetsTheExistsPrompt_data()
    {
        QTest::addColumn<QString>("kind");
        // One row per kind of entry that can stand at the backup's name without being a folder.
        for (const char* k : {"link", "dangling link", "fifo", "socket"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }
    void somethingOfTheNameGetsTheExistsPrompt()
    {
        QFETCH(QString, kind);
        UsbFixture f;
        f.start();
        QTemporaryDir elsewhere;
        const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("planted.txt"));
        const QString name = here(QStringLiteral("save#001.txt"));
        // The path as local 8-bit bytes, for the POSIX calls below.
        const QByteArray local = QFile::encodeName(name);
        if (kind == u"link") {
            writeFile(target, "theirs");
            QVERIFY(QFile::link(target, name));
        } else if (kind == u"dangling link") {
            QVERIFY(QFile::link(target, name));
        } else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        } else {
            // Binding a UNIX socket creates a socket entry at the path; closing the descriptor
            // leaves that entry in the folder.
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // sun_path must hold the name and a terminating NUL; addr was zero-initialised, so the
            // NUL is already there.
            QVERIFY(size_t(local.size()) < sizeof addr.sun_path);
            std::memcpy(addr.sun_path, local.constData(), size_t(local.size()));
            QCOMPARE(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(s);
        }
        Shown s;
        // The first "001" meets the existing entry; the second, equal to the name just warned
        // about, confirms the overwrite.
        s.answers = {QStringLiteral("001"), QStringLiteral("001")};
        script(s);
        Save_E2P();
        QCOMPARE(s.prompts.size(), 2);
        QVERIFY(s.prompts[1].startsWith(QStringLiteral(" Filename Exist.")));
        QCOMPARE(s.defaults[1], QStringLiteral("001"));
        // The link's target is untouched: it still holds "theirs", or for the dangling link it was
        // never created, so it reads as empty.
        QCOMPARE(readFile(target), QByteArray(kind == u"link" ? "theirs" : ""));
        const QFileInfo written(name);
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QVERIFY(readFile(written.filePath()).startsWith(";#001\r\n"));
        // Exactly one entry is left in the folder, the new regular file, which took the place of
        // the link, pipe or socket.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    // Cancel at the question keeps what stands there.
    void cancelAtTheExistsPromptKeepsAPipe()
    {
        UsbFixture f;
        f.start();
        const QByteArray local = QFile::encodeName(here(QStringLiteral("save#001.txt")));
        QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        Shown s;
        // The empty second answer cancels at the warning about the existing name.
        s.answers = {QStringLiteral("001"), QString()};
        script(s);
        Save_E2P();
        QCOMPARE(s.prompts.size(), 2);
        struct stat st{};
        // lstat confirms the pipe is still there and was not replaced; it is unlinked at the end.
        QCOMPARE(::lstat(local.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        ::unlink(local.constData());
    }

    // A failed write says so and leaves what stood there.
    void failedWriteIsReported()
    {
        UsbFixture f;
        f.start();
        // A folder takes the backup's name, so the write must fail.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("save#003.txt")));
        Shown s;
        s.answers = {QStringLiteral("003")};
        script(s);
        Save_E2P();
        QCOMPARE(s.prompts.size(), 1);   // a folder is no existing file
        QCOMPARE(s.criticals.size(), 1);
        // The critical names the file that could not be written, and the folder must still stand
        // afterwards.
        QVERIFY(s.criticals[0].contains(QStringLiteral("\"save#003.txt\" could not be written")));
        QVERIFY(QFileInfo(here(QStringLiteral("save#003.txt"))).isDir());
        QDir(dir.path()).rmdir(QStringLiteral("save#003.txt"));
    }

    // A file whose name is not valid UTF-8, chosen in the dialog, is read by its exact path.
    void restoreReadsANameThatIsNotUtf8()
    {
        UsbFixture f;
        f.start();
        // A lone 0xE9 byte is not valid UTF-8. The name is created through fopen on these raw
        // bytes, so no conversion touches it.
        const QByteArray local = QFile::encodeName(dir.path()) + "/save#caf\xE9.txt";
        FILE* out = std::fopen(local.constData(), "wb");
        QVERIFY(out);
        std::fwrite(kGoodFile.constData(), 1, static_cast<size_t>(kGoodFile.size()), out);
        std::fclose(out);
        Shown s;
        script(s);
        // Replaces the scripted dialog. Ruta_Fichero holds the decoded text, which matches no
        // file; the raw bytes go in Ruta_Fichero_Local, so a restore that sends its ten reports
        // shows the file was opened by those bytes.
        e2promWindows().fileDialog = [&](const QString&) {
            Ruta_Fichero = QFile::decodeName(local);   // its text, which names no file
            Ruta_Fichero_Local = local;
            Nombre_Fichero = QStringLiteral("save#café.txt");
            return 0;
        };
        Restore_E2P();
        ::unlink(local.constData());
        QCOMPARE(f.heard().size(), 10);
        // The second report carries the first row's first three values, taken from that file.
        QCOMPARE(f.heard().value(1), report({0, 85, 16, 1, 2, 3}));
        QVERIFY(s.criticals.isEmpty());
    }

    void restoreSendsTheTenReports()
    {
        UsbFixture f;
        f.start();
        writeFile(here(QStringLiteral("save#007.txt")), kGoodFile);
        Shown s;
        s.files = {here(QStringLiteral("save#007.txt"))};
        script(s);
        Restore_E2P();
        // Each row goes out in two halves: an 85 report with the row's address and its first three
        // values, then an 84 report with the address plus 3 and the last two. For example, ":16 1
        // 2 3 4 5" becomes (85, 16, 1, 2, 3) then (84, 19, 4, 5); the opening and closing reports
        // frame the eight.
        QCOMPARE(f.heard(), (QStringList{report({0, 7, 1}), report({0, 85, 16, 1, 2, 3}), report({0, 84, 19, 4, 5}),
                                         report({0, 85, 32, 6, 7, 8}), report({0, 84, 35, 9, 10}),
                                         report({0, 85, 48, 11, 12, 13}), report({0, 84, 51, 14, 15}),
                                         report({0, 85, 64, 16, 17, 18}), report({0, 84, 67, 19, 20}),
                                         report({0, 7, 0})}));
        const QList<devemu::UsbLogEntry> log = f.device.log();
        for (int i = 1; i < log.size(); ++i)
            QVERIFY(log[i].msecs - log[i - 1].msecs >= 195);
        // After the restore, addresses 16 to 20 hold 1 to 5, as in the file's first row.
        for (int a = 16; a < 21; ++a)
            QCOMPARE(int(f.device.e2prom(a)), a - 15);
        QCOMPARE(s.notices, QStringList{QStringLiteral("\r\nRestoring the factory settings ...\r\n")});
        QCOMPARE(s.informations, QStringList{QStringLiteral("DUNAVELT internal\r\nE2Prom memory\r\nwas successfully\r\nrestored.\r\n\r\n")});
        QCOMPARE(s.questions.value(0), QStringLiteral("This procedure is \r\nintended to Restore\r\nFactory Settings of\r\n"
                                                      "the DUNAVELT internal\r\nE2Prom memory\r\n\r\n   Are You Sure    \r\n"
                                                      "to start the process ?\r\n"));
        // Texto_E2P holds the file's data lines, from its first row on.
        QVERIFY(Texto_E2P.startsWith(QStringLiteral(":16 1 2 3 4 5\r\n:32")));
        // The dialog was asked for the save#*.txt pattern in open mode.
        QCOMPARE(s.dialogTypes, QStringList{QStringLiteral("save#*.txt open")});
    }

    // A restore leaves its note beside the settings from before its first report, up to date
    // with the rows sent, so that a kill at any moment leaves it for the next start; one that
    // completes clears it, an older note of a cut included.
    void restoreKeepsItsNoteUntilItCompletes()
    {
        UsbFixture f;
        f.start();
        // The note is written beside the settings in Ruta_Inicio, here the temporary folder.
        Ruta_Inicio = dir.path();
        const QString notePath = here(QStringLiteral(".dunavelt-note"));
        // An older note left by a cut, which a restore that completes must also clear.
        writeFile(notePath, "DUNAVELT REMOTE CONTROL note\r\nThe E2Prom restore was cut short by the close: 1 of its 4 "
                            "rows were sent.");
        writeFile(here(QStringLiteral("save#007.txt")), kGoodFile);
        Shown s;
        s.files = {here(QStringLiteral("save#007.txt"))};
        script(s);
        // Maps a count of heard reports to the note's content when that count was first seen.
        QMap<int, QByteArray> noteAt;   // the note as the device hears its n-th report
        QTimer watch;
        // Restore_E2P is called synchronously below, so this 1 ms timer can only fire while that
        // call processes events; each new report count is sampled once.
        watch.callOnTimeout([&] {
            const int n = static_cast<int>(f.device.reports().size());
            if (n > 0 && !noteAt.contains(n))
                noteAt[n] = readFile(notePath);
        });
        watch.start(1);
        Restore_E2P();
        watch.stop();
        QCOMPARE(f.heard().size(), 10);
        // Counts 1, 2, 4, 6, 8 and 10 must each have been sampled: after the opening report, after
        // the first half of the first row, and after each completed row.
        for (int n : {1, 2, 4, 6, 8, 10})
            QVERIFY2(noteAt.contains(n), qPrintable(QString::number(n)));
        auto rowsSent = [&noteAt](int n) { return QString::fromUtf8(noteAt.value(n)); };
        // After the opening report, the note already says 0 of 4 rows, worded for a program that
        // ended.
        QVERIFY2(rowsSent(1).contains(QStringLiteral("when the program ended: 0 of its 4 rows were sent.")),
                 qPrintable(rowsSent(1)));
        // Four reports are the opening report, both halves of the first row, and the first half of
        // the second: 1 whole row.
        QVERIFY2(rowsSent(4).contains(QStringLiteral(": 1 of its 4 rows were sent.")), qPrintable(rowsSent(4)));
        QVERIFY2(rowsSent(8).contains(QStringLiteral(": 3 of its 4 rows were sent.")), qPrintable(rowsSent(8)));
        QVERIFY2(rowsSent(10).contains(QStringLiteral(": 4 of its 4 rows were sent.")), qPrintable(rowsSent(10)));
        // Once the closing report is out, the note, including the older one, is gone.
        QVERIFY(!QFileInfo::exists(notePath));
        QCOMPARE(s.informations.size(), 1);
    }

    // The close in the middle of a restore, by SIGTERM from another process or by the
    // window's close, at any moment of the sequence: the device has whole rows only
    // (each first half followed by its second), the closing report last, within a few
    // seconds, and the cut is told.
    void closeDuringRestoreEndsTheRowAndTheSequence_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::addColumn<int>("afterMs");   // after the opening report reached the device
        QTest::addColumn<int>("atReport");  // or as soon as the device heard this many reports
        QTest::addColumn<bool>("nextStart"); // the program is then started twice in that folder
        // SIGTERM at five moments after the opening report; only the 520 ms row also checks the
        // next two starts.
        for (int ms : {90, 300, 520, 730, 1150})
            QTest::newRow(qPrintable(QStringLiteral("SIGTERM after %1 ms").arg(ms))) << true << ms << 0 << (ms == 520);
        for (int ms : {310, 940})
            QTest::newRow(qPrintable(QStringLiteral("close box after %1 ms").arg(ms))) << false << ms << 0 << false;
        // In the pause between a report and the read of its answer.
        QTest::newRow("SIGTERM as the second row's first half is heard") << true << 0 << 4 << false;
        QTest::newRow("close box as the second row's first half is heard") << false << 0 << 4 << false;
        // The last pause: the closing report is already out.
        QTest::newRow("SIGTERM as the closing report is heard") << true << 0 << 10 << false;
        QTest::newRow("close box as the closing report is heard") << false << 0 << 10 << false;
    }
    void closeDuringRestoreEndsTheRowAndTheSequence()
    {
        QFETCH(bool, bySignal);
        QFETCH(int, afterMs);
        QFETCH(int, atReport);
        QFETCH(bool, nextStart);
        // The emulated device is served on a socket in the temporary folder and reached through a
        // socket backend, with the program's windows built by WindowFixture.
        devemu::UsbDevice device;
        devemu::HidSocketServer server(device);
        const QString socketPath = here(QStringLiteral("hid.sock"));
        QVERIFY2(server.start(socketPath), qPrintable(server.errorString()));
        const std::unique_ptr<HidBackend> backend = makeSocketBackend(QFile::encodeName(socketPath).toStdString());
        setHidBackend(backend.get());
        // Its destructor runs on every return, failed checks included. It puts back the saved end
        // hook, clears Cierre_Por_Senal, resets the USB link and detaches the backend. Declared
        // after backend, it is destroyed first, so the backend is detached before it is freed.
        struct Restore {
            std::function<void()> end = Fin_Por_Senal();
            ~Restore()
            {
                Fin_Por_Senal() = end;
                Cierre_Por_Senal = false;
                Reinicia_Enlace_Usb();
                setHidBackend(nullptr);
            }
        } restore;
        WindowFixture f;
        QVERIFY(f.start(0));
        // The program's signal setup is installed before any SIGTERM is sent below.
        Instala_Senales();
        Cierre_Por_Senal = false;
        int ended = 0;
        // The run's end is the test's: no event loop is left and the time limit is lifted.
        Fin_Por_Senal() = [&ended] {
            ++ended;
            itimerval off{};
            setitimer(ITIMER_REAL, &off, nullptr);
        };
        writeFile(here(QStringLiteral("save#007.txt")), kGoodFile);
        Shown s;
        s.files = {here(QStringLiteral("save#007.txt"))};
        script(s);
        QString told;
        QTimer answer;   // the close box's message about the cut, answered when it shows
        // Every 20 ms, once the message window shows its first button, keeps the text it shows and
        // presses that button.
        answer.callOnTimeout([&told] {
            if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible() && m->cmdMens[0]->isVisible()) {
                told = m->TextoMensaje->text();
                m->cmdMens[0]->press();
            }
        });
        answer.start(20);
        // The opening report as the device logs it; the watch does nothing until it is heard.
        const QByteArray opening = QByteArray::fromHex("000007010000000000");
        device.clearLog();
        QElapsedTimer sinceClose;
        QTimer watch;
        watch.callOnTimeout([&] {
            const QList<QByteArray> heard = device.reports();
            if (!heard.contains(opening))
                return;
            // In report mode, the close comes as soon as the device has heard at least atReport
            // reports. SIGTERM is raised directly at this process, so the close can land in the
            // pause before the answer to that report is read.
            if (atReport > 0) {
                if (heard.size() < atReport)
                    return;
                watch.stop();
                sinceClose.start();
                if (bySignal)
                    ::kill(::getpid(), SIGTERM);
                else
                    f.win->close();
                return;
            }
            watch.stop();
            // In time mode, the close comes afterMs after the opening report; the signal is sent
            // by a separate kill process, from outside.
            QTimer::singleShot(afterMs, [&] {
                sinceClose.start();
                if (bySignal)
                    QProcess::startDetached(QStringLiteral("kill"), {QStringLiteral("-TERM"), QString::number(::getpid())});
                else
                    f.win->close();
            });
        });
        // 1 ms polling so a given report count is caught at once; 2 ms is enough for the timed
        // rows.
        watch.start(atReport > 0 ? 1 : 2);
        Restore_E2P();
        // Waits until the program is leaving and the close was actually triggered; from the close
        // to the end, less than 3 s may pass.
        QTRY_VERIFY_WITH_TIMEOUT(Saliendo && sinceClose.isValid(), 5000);
        const qint64 ms = sinceClose.elapsed();
        QVERIFY2(ms < 3000, qPrintable(QString::number(ms)));
        QTest::qWait(300);   // nothing more may come

        QList<QByteArray> heard = device.reports();
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.first(), opening);
        QCOMPARE(heard.last(), QByteArray::fromHex("000007000000000000"));
        QVERIFY(!device.inE2promMode());
        // With the opening and closing reports removed, only whole rows may remain. Each 85 report
        // is followed by an 84 report at its address plus 3, e.g. 85 at 32 then 84 at 35; bytes 2
        // and 3 of each report hold these values.
        heard.removeFirst();
        heard.removeLast();
        QVERIFY2(heard.size() % 2 == 0, qPrintable(QString::number(heard.size())));
        for (int i = 0; i + 1 < heard.size(); i += 2) {
            QCOMPARE(int(uint8_t(heard[i][2])), 85);
            QCOMPARE(int(uint8_t(heard[i + 1][2])), 84);
            QCOMPARE(int(uint8_t(heard[i + 1][3])), int(uint8_t(heard[i][3])) + 3);
        }
        const int rows = static_cast<int>(heard.size() / 2);
        QCOMPARE(ended, bySignal ? 1 : 0);
        // The note beside the settings, for the next start: there exactly when the restore did not complete.
        const QByteArray note = readFile(f.folder.filePath(QStringLiteral(".dunavelt-note")));
        const QString cut = QStringLiteral("cut short by the close: %1 of its 4 rows were sent.").arg(rows);
        // With fewer than 4 rows, the cut and its row count must be in the last trace line, in the
        // close box's message (for a close by the box), in exit status 1 and in the note, which
        // also asks for another run; after 4 rows, no note may be left.
        if (rows < 4) {
            const QString last = f.win->traceLine(f.win->traceCount() - 1);
            QVERIFY2(last.contains(cut), qPrintable(f.win->traceLine(f.win->traceCount() - 2) + u'\n' + last));
            if (!bySignal)
                QVERIFY2(told.contains(cut), qPrintable(told));
            QCOMPARE(Estado_Salida(), 1);
            QVERIFY2(QString::fromUtf8(note).contains(cut), note.constData());
            QVERIFY2(note.contains("Run the restore again"), note.constData());
        } else {
            QVERIFY2(note.isEmpty(), note.constData());
        }
        QVERIFY(s.informations.isEmpty());   // no result is claimed for it
        // Only the 520 ms row, which the data guarantees ends short of 4 rows, goes on to start
        // the program twice in the fixture's folder.
        if (nextStart) {
            QVERIFY(rows < 4);
            nextStartTellsTheCutOnce(f.folder.path(), cut);
        }
    }

    // A backup cut short by the window's close leaves its note for the next start, unless a
    // restore's note, which says more, is already there; the closing report goes out once.
    void closeDuringBackupLeavesItsNote_data()
    {
        QTest::addColumn<bool>("restoreNoteBefore");
        QTest::newRow("no note before") << false;
        QTest::newRow("a restore's note before") << true;
    }
    void closeDuringBackupLeavesItsNote()
    {
        QFETCH(bool, restoreNoteBefore);
        devemu::UsbDevice device;
        devemu::HidSocketServer server(device);
        const QString socketPath = here(QStringLiteral("hid.sock"));
        QVERIFY2(server.start(socketPath), qPrintable(server.errorString()));
        const std::unique_ptr<HidBackend> backend = makeSocketBackend(QFile::encodeName(socketPath).toStdString());
        setHidBackend(backend.get());
        struct Restore {
            ~Restore()
            {
                Reinicia_Enlace_Usb();
                setHidBackend(nullptr);
            }
        } restore;
        WindowFixture f;
        QVERIFY(f.start(0));
        Cierre_Por_Senal = false;
        // The note is expected in the fixture's folder, beside the settings.
        const QString notePath = f.folder.filePath(QStringLiteral(".dunavelt-note"));
        const QByteArray restoreNote = "DUNAVELT REMOTE CONTROL note\r\nThe E2Prom restore was cut short by the close: "
                                       "2 of its 4 rows were sent.";
        if (restoreNoteBefore)
            writeFile(notePath, restoreNote);
        Shown s;
        s.answers = {QStringLiteral("001")};
        script(s);
        QTimer answer;   // the close's message about the cut
        answer.callOnTimeout([] {
            if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible() && m->cmdMens[0]->isVisible())
                m->cmdMens[0]->press();
        });
        answer.start(20);
        device.clearLog();
        // The close comes 500 ms in. Reports are at least 195 ms apart, so between 2 and 5 have
        // been heard: fewer than the 6 of a whole backup.
        QTimer::singleShot(500, [&] { f.win->close(); });
        Save_E2P();
        QTRY_VERIFY_WITH_TIMEOUT(Saliendo, 5000);
        QTest::qWait(300);
        const QList<QByteArray> heard = device.reports();
        QVERIFY(heard.size() >= 2 && heard.size() < 6);
        QCOMPARE(heard.last(), QByteArray::fromHex("000007000000000000"));
        // The closing report goes out exactly once and last, even though the backup was cut.
        QCOMPARE(heard.count(QByteArray::fromHex("000007000000000000")), 1);
        QVERIFY(!QFileInfo::exists(f.folder.filePath(QStringLiteral("save#001.txt"))));
        const QByteArray note = readFile(notePath);
        if (restoreNoteBefore) {
            // An earlier restore note is kept byte for byte, not replaced by the backup's.
            QCOMPARE(note, restoreNote);
        } else {
            QVERIFY2(note.contains("The E2Prom backup was cut short by the close: no file was written."), note.constData());
            QVERIFY2(note.contains("run the backup again"), note.constData());
        }
    }

    // A backup written by the program restores what it read.
    void backupThenRestoreRoundTrip()
    {
        UsbFixture f;
        f.start();
        Shown s;
        // The serial number names the backup save#RT-1.txt, which is then read back.
        s.answers = {QStringLiteral("RT-1")};
        script(s);
        Save_E2P();
        const uint8_t before = f.device.e2prom(33);
        // Address 33 lies in the block read at 32; it is changed after the backup so that only the
        // restore can put the old value back.
        f.device.setE2prom(33, static_cast<uint8_t>(before + 1));
        f.device.clearLog();
        s.files = {here(QStringLiteral("save#RT-1.txt"))};
        Restore_E2P();
        QCOMPARE(f.heard().size(), 10);
        QCOMPARE(f.device.e2prom(33), before);
        QVERIFY(!Error_E2P);
    }

    void wrongEchoReportsFailureAndStillCloses()
    {
        UsbFixture f;
        f.start();
        writeFile(here(QStringLiteral("save#007.txt")), kGoodFile);
        // After wrongEchoNext(1), the restore still sends all ten reports with the closing one
        // last, but reports failure and sets Error_E2P.
        f.device.wrongEchoNext(1);
        Shown s;
        s.files = {here(QStringLiteral("save#007.txt"))};
        script(s);
        Restore_E2P();
        QCOMPARE(f.heard().size(), 10);
        QCOMPARE(f.heard().last(), report({0, 7, 0}));
        QCOMPARE(s.informations.value(0), QStringLiteral("DUNAVELT internal\r\nE2Prom memory\r\nwas not successfully.\r\n"
                                                         "restored.\r\n\r\nThis feature may\r\nnot be available.\r\n\r\n"));
        QVERIFY(Error_E2P);
    }

    void malformedFileSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        // Each row breaks a single rule: three rows, a value above 255, a non-number, four fields,
        // a double blank, address 253, blocks out of order, an empty file. dataLines shows that
        // some of these still parse into rows with zeros, so they are refused by a check on the
        // rows, before anything is sent.
        QTest::newRow("three rows") << QByteArray(":16 1 2 3 4 5\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n");
        QTest::newRow("value 300") << QByteArray(":16 1 2 300 4 5\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("not a number") << QByteArray(":16 1 2 x 4 5\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("four fields") << QByteArray(":16 1 2 3 4\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("two blanks") << QByteArray(":16 1  2 3 4 5\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("address 253") << QByteArray(":253 1 2 3 4 5\r\n:32 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("blocks out of order") << QByteArray(":32 1 2 3 4 5\r\n:16 1 2 3 4 5\r\n:48 1 2 3 4 5\r\n:64 1 2 3 4 5\r\n");
        QTest::newRow("empty") << QByteArray();
    }
    void malformedFileSendsNothing()
    {
        QFETCH(QByteArray, file);
        UsbFixture f;
        f.start();
        writeFile(here(QStringLiteral("save#bad.txt")), file);
        Shown s;
        s.files = {here(QStringLiteral("save#bad.txt"))};
        script(s);
        Restore_E2P();
        QVERIFY(f.heard().isEmpty());
        QCOMPARE(s.criticals.size(), 1);
        // Exactly one critical, with the rejection title, and a text that names the file; no
        // notice or result follows.
        QVERIFY(s.criticals[0].startsWith(QStringLiteral("DUNAVELT, Not a valid File|El archivo \"save#bad.txt\"")));
        QVERIFY(s.notices.isEmpty() && s.informations.isEmpty());
    }

    void missingFileSendsNothing()
    {
        UsbFixture f;
        f.start();
        Shown s;
        s.files = {here(QStringLiteral("save#gone.txt"))};
        script(s);
        Restore_E2P();
        QVERIFY(f.heard().isEmpty());
        // A chosen file that does not exist is refused with one critical and sends nothing.
        QCOMPARE(s.criticals.size(), 1);
    }

    void extensionIsCheckedAfterTheFirstDot()
    {
        UsbFixture f;
        f.start();
        // Only the text after the first dot is taken as the extension, so save#1.2.txt has "2.txt"
        // and is refused. .dat is refused too, and .TXT is accepted: a single Restore_E2P opens
        // the dialog again after each refusal, for three dialogs in all.
        writeFile(here(QStringLiteral("save#1.2.txt")), kGoodFile);
        writeFile(here(QStringLiteral("save#007.dat")), kGoodFile);
        writeFile(here(QStringLiteral("save#007.TXT")), kGoodFile);
        Shown s;
        s.files = {here(QStringLiteral("save#1.2.txt")), here(QStringLiteral("save#007.dat")),
                   here(QStringLiteral("save#007.TXT"))};
        script(s);
        Restore_E2P();
        QCOMPARE(s.dialogs, 3);
        QCOMPARE(s.criticals, (QStringList{QStringLiteral("DUNAVELT, Not a valid File|El archivo \"save#1.2.txt\" no es un archivo válido."),
                                           QStringLiteral("DUNAVELT, Not a valid File|El archivo \"save#007.dat\" no es un archivo válido.")}));
        QCOMPARE(f.heard().size(), 10);
        // Cancel in the dialog: nothing more.
        f.device.clearLog();
        // The scripted files are used up, so the fourth dialog cancels and nothing is sent.
        Restore_E2P();
        QCOMPARE(s.dialogs, 4);
        QVERIFY(f.heard().isEmpty());
    }

    // How the data lines are read: the first six fields, bad ones as 0, only ":" lines.
    void dataLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("rows");
        QTest::newRow("full row") << QByteArray(";#1\r\n:16 1 2 3 4 5\r\n") << "16 1 2 3 4 5";
        QTest::newRow("one data byte") << QByteArray(":32 7\r\n") << "32 7 0 0 0 0";
        // 300 does not fit in a byte and is read as 0.
        QTest::newRow("300 is 0") << QByteArray(":16 1 2 300 4 5") << "16 1 2 0 4 5";
        // The empty field between the two blanks is read as 0, shifting the values after it one
        // place to the right.
        QTest::newRow("two blanks shift") << QByteArray(":16 1  2 3 4 5") << "16 1 0 2 3 4";
        // Halves round to even (2.5 to 2, 3.5 to 4), "x" is read as 0, and the fields after the
        // sixth are dropped.
        QTest::newRow("half to even") << QByteArray(":16 2.5 3.5 x 4 5 6 7") << "16 2 4 0 4 5";
        // A lone CR or LF each ends a line, and a last line with no break is still read.
        QTest::newRow("CR alone ends a line") << QByteArray(":16 1\r:32 2\n:48 3") << "16 1 0 0 0 0|32 2 0 0 0 0|48 3 0 0 0 0";
    }
    void dataLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, rows);
        QStringList got;
        // Each FilaE2P row of bytes is joined with blanks, and the rows with bars, to compare
        // against the expected text.
        for (const FilaE2P& r : Lee_Filas_E2P(file)) {
            QStringList v;
            for (uint8_t b : r)
                v << QString::number(b);
            got << v.join(u' ');
        }
        QCOMPARE(got.join(u'|'), rows);
    }
};

TEST_MAIN(E2PromTest)
#include "tst_e2prom.moc"
