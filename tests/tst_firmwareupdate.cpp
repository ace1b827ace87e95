// The firmware update against the real main window over USB: the question, the
// bootloader reports, the updater started, raised and closed under a private X
// server, and the two launch messages.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "XvfbServer.h"
#include "app/frmMensaje.h"
#include "kit/TestMain.h"
#include "link/UsbLink.h"
#include "platform/ProcessStart.h"
#include "platform/WindowsByTitle.h"
#include "setup/FirmwareUpdate.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QtTest>
#include <xcb/xcb.h>

namespace {

// Tests run the firmware-update click, cmdBootInit_Click, on the real main window with a fake HID
// device plugged in. They check the windows it shows, the reports the device receives and what
// becomes of windows titled kNew and kOld on an X display. ModalDriver polls the active modal
// widget, answers each window from a script and records it in order. TestWindow and stackIndex
// create and inspect windows on the display. init gives each test its own temporary program
// folder, device and window with DISPLAY unset; startX points DISPLAY at one Xvfb server kept
// until cleanupTestCase. kNew is the title that gets a close request when such a window exists.
const QString kNew = QStringLiteral("Dunavelt Firmware Update v1.1");
// A window with this title gets a close request only when no kNew window is found, as
// endOfUpdateClosesOldTitleWhenNoNew and noSendsNothingAndClosesOnlyNewTitle show.
const QString kOld = QStringLiteral("Dunavelt Firmware Update v1.0");

// A window of the test's own on the X display, taking WM_DELETE_WINDOW when asked to.
class TestWindow {
public:
    // Opens its own xcb connection to the display in DISPLAY and creates a 50x50 child of the
    // first screen's root with a Latin-1 WM_NAME. WM_DELETE_WINDOW is listed in WM_PROTOCOLS only
    // when takesDelete is set, and the window is then mapped. The round trip at the end means the
    // window is on the server before the constructor returns, so lookups made over other
    // connections can find it.
    TestWindow(const QString& title, bool takesDelete = true)
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, s->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          s->root_visual, 0, nullptr);
        const QByteArray t = title.toLatin1();
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(t.size()), t.constData());
        // Interned even when takesDelete is false, because closeAsked compares every client
        // message it receives against this atom.
        del_ = atom("WM_DELETE_WINDOW");
        if (takesDelete)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &del_);
        xcb_map_window(c_, id_);
        xcb_aux_sync();
    }
    // Destroys the window and waits for a round trip, so a later title lookup no longer finds it,
    // and only then closes the connection.
    ~TestWindow()
    {
        xcb_destroy_window(c_, id_);
        xcb_aux_sync();
        xcb_disconnect(c_);
    }
    uint32_t id() const { return id_; }
    // True once a close request has arrived (waits up to ms for it).
    bool closeAsked(int ms = 0)
    {
        // With ms at 0 the deadline has already expired, so the loop drains the pending events
        // once and returns.
        QDeadlineTimer until(ms);
        do {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                // Masking with 0x7f clears the bit the server sets on events delivered through
                // SendEvent, which is how another client's close request arrives.
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE
                    && reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == del_)
                    asked_ = true;
                std::free(e);
            }
            // asked_ is never reset, so after one request every later call returns true without
            // needing a new event.
            if (asked_ || until.hasExpired())
                break;
            QThread::msleep(10);
        } while (true);
        return asked_;
    }

private:
    xcb_atom_t atom(const char* n)
    {
        // only_if_exists is 0, so the server creates the atom if it does not yet exist; the
        // request waits for its reply.
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(n)), n), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    // GetInputFocus is used only as a round trip: once its reply arrives, the server has handled
    // every earlier request on this connection.
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t id_ = 0;
    xcb_atom_t del_ = 0;
    bool asked_ = false;
};

// Position of window in the root's stacking order (higher = nearer the front), -1 when absent.
int stackIndex(uint32_t window)
{
    // Uses a fresh connection, so the tree reflects the server's state and not requests still
    // queued on a TestWindow's connection.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr);
    int found = -1;
    if (r) {
        // QueryTree lists the root's children from bottom to top of the stacking order, so a
        // larger index means the window is nearer the front.
        const xcb_window_t* kids = xcb_query_tree_children(r);
        for (int i = 0; i < xcb_query_tree_children_length(r); ++i)
            if (kids[i] == window)
                found = i;
        std::free(r);
    }
    xcb_disconnect(c);
    return found;
}

// What a run showed: the program's message windows and the system message boxes, in order.
struct Shown {
    // For "mensaje" entries the title stays empty; only message boxes record one.
    QString kind;   // "mensaje" or "box"
    QString title;
    QString text;
};

// Answers every window the update shows: message windows with the next answer of the
// script (0 first button, 1 second; 0 when the script is used up), boxes with OK.
// whileShown runs before each answer, with the window's number in the run.
class ModalDriver : public QObject {
public:
    // The timer starts here and fires only while an event loop runs, so answers happen inside the
    // modal loops that cmdBootInit_Click opens. The driver must be created before the click.
    explicit ModalDriver(QList<int> answers, std::function<void(int, const Shown&)> whileShown = {})
        : answers_(std::move(answers)), whileShown_(std::move(whileShown))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(20);
    }
    QList<Shown> shown;

private:
    void poll()
    {
        // The message window is checked first, and only when it is both visible and the active
        // modal widget. An instance that stays loaded while hidden is not answered twice.
        QWidget* modal = QApplication::activeModalWidget();
        if (frmMensaje* m = frmMensaje::instance(); m && m->isVisible() && modal == m) {
            shown.append({QStringLiteral("mensaje"), QString(), m->TextoMensaje->text()});
            if (whileShown_)
                whileShown_(int(shown.size()) - 1, shown.back());
            // Answers are consumed in order; message boxes take none. So the script {0, 0} in
            // missingUpdater answers the question and the instruction, with the box in between.
            const int a = answers_.isEmpty() ? 0 : answers_.takeFirst();
            m->cmdMens[static_cast<size_t>(a)]->press();
        } else if (auto* b = qobject_cast<QMessageBox*>(modal); b && b->isVisible()) {
            shown.append({QStringLiteral("box"), b->windowTitle(), b->text()});
            if (whileShown_)
                whileShown_(int(shown.size()) - 1, shown.back());
            b->accept();
        }
    }
    QTimer timer_;
    QList<int> answers_;
    std::function<void(int, const Shown&)> whileShown_;
};

// Instruction text expected when the updater file exists (updaterThatCannotStart,
// updaterStartedRaisedAndClosed); kTextB is expected when it is missing.
const QString kTextA = QStringLiteral(
    " With the \"Firmware Update\"\r\nsoftware, proceed to update  \r\n  the DUNAVELT Firmware.\r\n"
    "  Once finished, press Reset.\r\n\r\n  If you want to abort the \r\n process, press Cancel in the \r\n"
    "   \"Firmware Update\" window\r\n\r\n\r\n    Press OK when done   \r\n ");
const QString kTextB = QStringLiteral(
    "Start the Dunavelt Firmware \r\n   Update software and  \r\nupdate to the new Firmware.\r\n"
    "  Once finished, press Reset.\r\n\r\n  If you want to abort the \r\n process, press Cancel in the \r\n"
    "   \"Firmware Update\" window\r\n\r\n\r\n    Press OK when done   \r\n ");
const QString kQuestion = QStringLiteral(
    "This procedure is \r\nintended to start\r\nthe DUNAVELT firmware\r\nupdate process\r\n\r\n"
    "   You must follow    \r\n  procedure document    \r\n  \"DUNAVELT Remote \r\nFirmware Update v2.0\" \r\n\r\n"
    "   Are You Sure    \r\nto switch DUNAVELT to\r\nBootloader Mode ?\r\n");

// The message window shows CR LF as one line break.
QString shownAs(const QString& text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Sleeps between checks without processing Qt events, so cond must depend only on state outside
// this thread's event loop, such as the X server or another process.
bool waitFor(const std::function<bool()>& cond, int ms = 5000)
{
    QDeadlineTimer until(ms);
    while (!cond()) {
        if (until.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList readLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A file that does not exist yet gives an empty list, and blank lines are dropped, so the
    // comparisons see only the updater's entries.
    return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestFirmwareUpdate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    // The Xvfb server outlives individual tests and is stopped only after the last one.
    void cleanupTestCase() { x.reset(); }
    void serialLinkDoesNothing();
    void pathTrace_data();
    void pathTrace();
    void noSendsNothingAndClosesOnlyNewTitle();
    void missingUpdater();
    void updaterThatCannotStart();
    void updaterStartedRaisedAndClosed();
    void endOfUpdateClosesOldTitleWhenNoNew();
    void windowsWithoutDisplayOrDeleteRequest();

private:
    std::unique_ptr<FakeHidBackend> hid;
    std::unique_ptr<devemu::UsbDevice> device;
    std::unique_ptr<WindowFixture> f;
    std::unique_ptr<QTemporaryDir> program;
    QByteArray savedDisplay;
    std::unique_ptr<XvfbServer> x;

    // One server for the whole program; each test's windows go with the test.
    bool startX()
    {
        // A server that failed to start is kept, so later tests skip at once instead of trying
        // again.
        if (!x)
            x = std::make_unique<XvfbServer>();
        if (!x->ok())
            return false;
        // Set per test because init unsets DISPLAY; cleanup restores the value saved at init.
        qputenv("DISPLAY", x->display().toLatin1());
        return true;
    }
    QStringList trace() const
    {
        QStringList out;
        // Returns every line of the debug list. Callers use mid(before) to keep only the lines a
        // click added.
        for (int i = 0; i < f->win->debugList.lstResults->count(); ++i)
            out << f->win->debugList.lstResults->item(i)->text();
        return out;
    }
    // Puts a copy of FAKE_UPDATER at the path Ruta_FirmUpdate gives inside the temporary program
    // folder. Without ExeOwner the file exists but cannot be started.
    void installUpdater(bool executable)
    {
        QDir(program->path()).mkpath(QStringLiteral("Firmware Update"));
        const QString target = Ruta_FirmUpdate();
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(target);
        // A failed QVERIFY here returns only from this helper; the calling test carries on.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_UPDATER), target));
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            p |= QFile::ExeOwner;
        QVERIFY(QFile::setPermissions(target, p));
    }
};

void TestFirmwareUpdate::init()
{
    // DISPLAY is saved and unset, so a test that does not call startX sees no X display at all.
    savedDisplay = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    // Cleared before the click, so a test can tell from a nonzero value that an updater process
    // was started.
    Tarea_FirmUpdate = 0;
    program = std::make_unique<QTemporaryDir>();
    setCarpetaProgramaForTests(program->path());
    hid = std::make_unique<FakeHidBackend>();
    device = std::make_unique<devemu::UsbDevice>();
    plug(*hid, *device);
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start(0));
    resetUsbState();
    // Clears the traffic from the fixture's start, so reports() and log() hold only what the test
    // itself causes.
    device->clearLog();
}

void TestFirmwareUpdate::cleanup()
{
    // The window goes first, then the USB link state is reset, then the device and backend it
    // talked to are dropped.
    f.reset();
    Reinicia_Enlace_Usb();
    device.reset();
    hid.reset();
    // Tarea_FirmUpdate holds the updater's process id as a double. A process still running is
    // killed and reaped, so no zombie or window outlives the test.
    if (Tarea_FirmUpdate != 0 && Programa_Activo(static_cast<int64_t>(Tarea_FirmUpdate))) {
        kill(static_cast<pid_t>(Tarea_FirmUpdate), SIGKILL);
        waitpid(static_cast<pid_t>(Tarea_FirmUpdate), nullptr, 0);
    }
    Tarea_FirmUpdate = 0;
    // The next test starts on a display without updater windows.
    if (x && x->ok())
        QVERIFY(waitFor([] { return !topwindows::findByTitle(kNew) && !topwindows::findByTitle(kOld); }));
    qputenv("DISPLAY", savedDisplay);
    setCarpetaProgramaForTests(QString());
    Puerto_COM = 0;
}

void TestFirmwareUpdate::serialLinkDoesNothing()
{
    // A nonzero Puerto_COM selects the serial link, for which the click adds no trace line and
    // never loads the message window.
    Puerto_COM = 5;
    const int before = f->win->debugList.lstResults->count();
    cmdBootInit_Click(*f->win);
    QCOMPARE(f->win->debugList.lstResults->count(), before);
    QVERIFY(!frmMensaje::loaded());
}

void TestFirmwareUpdate::pathTrace_data()
{
    QTest::addColumn<int>("folderLength");
    QTest::addColumn<int>("pathLines");
    // The updater's part of the path is 40 characters.
    QTest::newRow("41 characters") << 1 << 2;
    QTest::newRow("80 characters") << 40 << 2;
    QTest::newRow("95 characters") << 55 << 3;
}

void TestFirmwareUpdate::pathTrace()
{
    QFETCH(int, folderLength);
    QFETCH(int, pathLines);
    const QString folder = QStringLiteral("/") + QString(folderLength - 1, u'a');
    setCarpetaProgramaForTests(folder);
    const QString path = Ruta_FirmUpdate();
    const int before = f->win->debugList.lstResults->count();
    // Answering "No" (1) ends the run after the question, which is enough to get the path trace.
    ModalDriver driver({1});
    cmdBootInit_Click(*f->win);
    const QStringList lines = trace().mid(before);
    // Expected lines are a blank line, the path lines and the File_Exists line, so at least
    // pathLines + 2.
    QVERIFY(lines.size() >= pathLines + 2);
    QCOMPARE(lines[0], QString());
    QCOMPARE(lines[1], path.left(40) + "...");
    QCOMPARE(lines[2], " ..." + path.mid(40, 40));
    if (pathLines == 3) {
        QCOMPARE(lines[3], " ..." + path.mid(80));
        // The last piece is the 15 characters left after 80, behind the 4-character " ..." prefix.
        QCOMPARE(lines[3].size(), 4 + 15);
    }
    QCOMPARE(lines[pathLines + 1], QStringLiteral(" File_Exists = FALSE"));
}

void TestFirmwareUpdate::noSendsNothingAndClosesOnlyNewTitle()
{
    if (!startX())
        QSKIP("no Xvfb");
    // Both titles exist before the click, so the assertions below show which one is chosen.
    TestWindow newer(kNew), older(kOld);
    const int before = f->win->debugList.lstResults->count();
    ModalDriver driver({1});   // "No"
    cmdBootInit_Click(*f->win);
    QCOMPARE(driver.shown.size(), 1);
    QCOMPARE(driver.shown[0].text, shownAs(kQuestion));
    // The answer recorded for "No".
    QCOMPARE(Respuesta_Mensaje, 7);
    // No report went out; the device was forgotten and found again.
    QCOMPARE(device->reports().size(), 0);
    QVERIFY(HidDeviceFound);
    (void)before;
    // The kNew window must receive a close request within 2 s; the kOld window must then get none
    // within a further 300 ms.
    QVERIFY(newer.closeAsked(2000));
    QVERIFY(!older.closeAsked(300));
}

void TestFirmwareUpdate::missingUpdater()
{
    QElapsedTimer clock;
    clock.start();
    QList<devemu::UsbLogEntry> sent;
    // Index 2 is the instruction window, the third shown. The device log is copied while it is
    // still open, before "OK" lets further reports go out.
    ModalDriver driver({0, 0}, [&](int i, const Shown&) {   // "Yes", then "OK"
        if (i == 2)
            sent = device->log();
    });
    cmdBootInit_Click(*f->win);
    QCOMPARE(driver.shown.size(), 3);
    QCOMPARE(driver.shown[1].kind, QStringLiteral("box"));
    QCOMPARE(driver.shown[1].title, QStringLiteral("DUNAVELT REMOTE CONTROL - Launch FirmUpdate"));
    QCOMPARE(driver.shown[1].text,
             QStringLiteral("File \"Dunavelt FirmUpdate.exe\" not found. Try to find it manually."));
    QCOMPARE(driver.shown[2].text, shownAs(kTextB));
    // The switch to the bootloader went out all the same, each report followed by its pause.
    QCOMPARE(device->reports().mid(0, 3).size(), 3);
    QStringList heard;
    for (const QByteArray& r : device->reports().mid(0, 3))
        heard << QString::fromLatin1(r.toHex(' ')).toUpper();
    // The first three reports, as upper-case hex, must match the fixed sequence in this order.
    QCOMPARE(heard, (QStringList{report({0, 7, 1, 0, 0, 0}), report({0, 28, 1, 0, 0, 0}), report({0, 32, 0, 0, 0, 0})}));
    QCOMPARE(sent.size(), 3);   // nothing more before "OK"
    // Each gap between consecutive reports is at least 200 ms, and the whole click took at least
    // three such pauses.
    QVERIFY(sent[1].msecs - sent[0].msecs >= 200 && sent[2].msecs - sent[1].msecs >= 200);
    QVERIFY(clock.elapsed() >= 3 * 200);
    // After "OK": the wheel query and the version request.
    QVERIFY(device->reports().size() > 3);
    QVERIFY(trace().contains(QStringLiteral(" File_Exists = FALSE")));
    // No process was started, so the id stays at 0.
    QCOMPARE(Tarea_FirmUpdate, 0.0);
}

void TestFirmwareUpdate::updaterThatCannotStart()
{
    // The file exists (File_Exists = TRUE) but cannot be executed, which gives the second launch
    // box title and kTextA rather than kTextB.
    installUpdater(false);
    ModalDriver driver({0, 0});
    cmdBootInit_Click(*f->win);
    QCOMPARE(driver.shown.size(), 3);
    QCOMPARE(driver.shown[1].title, QStringLiteral("DUNAVELT REMOTE CONTROL - Launch FirmUpdate2"));
    QCOMPARE(driver.shown[1].text,
             QStringLiteral("Failed to find \"Dunavelt FirmUpdate.exe\". Try to find it manually."));
    QCOMPARE(driver.shown[2].text, shownAs(kTextA));
    QVERIFY(trace().contains(QStringLiteral(" File_Exists = TRUE")));
    QCOMPARE(Tarea_FirmUpdate, 0.0);
}

void TestFirmwareUpdate::updaterStartedRaisedAndClosed()
{
    if (!startX())
        QSKIP("no Xvfb");
    installUpdater(true);
    QTemporaryDir logDir;
    const QString log = logDir.filePath("updater.log");
    // Environment for the fake updater: the log file it writes to, and a flag that makes it refuse
    // its first close request.
    qputenv("DUNAVELT_FAKE_UPDATER_LOG", QFile::encodeName(log));
    qputenv("DUNAVELT_FAKE_UPDATER_IGNORE", "1");   // it stays open after the first "OK"

    // First update: started once; its window is up while the instruction window shows.
    uint32_t updaterWindow = 0;
    {
        // While the instruction window is up (index 1), waits up to 5 s for a kNew window and
        // keeps its id.
        ModalDriver driver({0, 0}, [&](int i, const Shown&) {
            if (i == 1)
                waitFor([&] { return (updaterWindow = topwindows::findByTitle(kNew)) != 0; });
        });
        cmdBootInit_Click(*f->win);
        // A successful start shows no launch box, only the question and the instruction.
        QCOMPARE(driver.shown.size(), 2);   // question, instruction: no launch box
        QCOMPARE(driver.shown[1].text, shownAs(kTextA));
    }
    QVERIFY2(updaterWindow != 0, qPrintable(readLog(log).join(u',') + QStringLiteral(" alive=") + QString::number(Programa_Activo(static_cast<int64_t>(Tarea_FirmUpdate))) + QStringLiteral(" display=") + qEnvironmentVariable("DISPLAY")));
    const double firstTask = Tarea_FirmUpdate;
    QVERIFY(firstTask > 0);
    // The log must end as exactly the start line with the same process id, followed by the refused
    // close.
    QVERIFY(waitFor([&] { return readLog(log) == QStringList{"start " + QString::number(qint64(firstTask)), "close refused"}; }));

    // Second update while it is open: brought to the front above a window that covered it, not started again.
    TestWindow cover(QStringLiteral("another program"));
    QVERIFY(stackIndex(cover.id()) > stackIndex(updaterWindow));
    bool raised = false;
    {
        ModalDriver driver({0, 0}, [&](int i, const Shown&) {
            // While the second instruction shows, the updater must rise above the cover within 2
            // s.
            if (i == 1)
                raised = waitFor([&] { return stackIndex(updaterWindow) > stackIndex(cover.id()); }, 2000);
        });
        cmdBootInit_Click(*f->win);
        QCOMPARE(driver.shown.size(), 2);
    }
    QVERIFY(raised);
    // The same process is reused rather than started again.
    QCOMPARE(Tarea_FirmUpdate, firstTask);
    // "OK" closed it this time.
    QVERIFY2(waitFor([&] { return !Programa_Activo(static_cast<int64_t>(firstTask)); }),
             qPrintable(readLog(log).join(u',')));
    // QStringList::count matches whole entries, so this counts plain "close" lines only, not
    // "close refused".
    QCOMPARE(readLog(log).count(u"close"_qs), 1);
    QCOMPARE(readLog(log).filter(u"start"_qs).size(), 1);

    // Once the user has closed it, the next update starts it anew.
    qunsetenv("DUNAVELT_FAKE_UPDATER_IGNORE");
    {
        ModalDriver driver({0, 0}, [&](int i, const Shown&) {
            if (i == 1)
                waitFor([&] { return topwindows::findByTitle(kNew) != 0; });
        });
        cmdBootInit_Click(*f->win);
    }
    QVERIFY(Tarea_FirmUpdate != firstTask && Tarea_FirmUpdate > 0);
    // Two starts and two plain closes in total: the first process closed on the second run, the
    // new one on this run.
    QVERIFY(waitFor([&] { return readLog(log).filter(u"start"_qs).size() == 2 && readLog(log).count(u"close"_qs) == 2; }));
    qunsetenv("DUNAVELT_FAKE_UPDATER_LOG");
}

void TestFirmwareUpdate::endOfUpdateClosesOldTitleWhenNoNew()
{
    if (!startX())
        QSKIP("no Xvfb");
    // Only the kOld title is present, so after "Yes" and "OK" that window must be asked to close.
    TestWindow older(kOld);
    ModalDriver driver({0, 0});
    cmdBootInit_Click(*f->win);
    QVERIFY(older.closeAsked(2000));
}

void TestFirmwareUpdate::windowsWithoutDisplayOrDeleteRequest()
{
    // A display number with no server: lookups return 0 and close requests fail instead of
    // blocking.
    qputenv("DISPLAY", ":32761");   // nothing there
    QCOMPARE(topwindows::findByTitle(kNew), 0u);
    QVERIFY(!topwindows::requestClose(1));
    if (!startX())
        QSKIP("no Xvfb");
    // A window that does not take the polite request is left alone.
    TestWindow stubborn(kNew, false);
    const uint32_t w = topwindows::findByTitle(kNew);
    QCOMPARE(w, stubborn.id());
    QVERIFY(!topwindows::requestClose(w));
    QVERIFY(topwindows::findByTitle(kNew) != 0);
}

TEST_MAIN(TestFirmwareUpdate)
#include "tst_firmwareupdate.moc"
