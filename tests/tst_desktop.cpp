// The program as the desktop sees it: the icon its window shows the window manager.

#include "XvfbServer.h"
#include "kit/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Interns name with only_if_exists set to 0, so a name the server does not know yet is created
// rather than refused. A failed request gives a null reply, and that becomes XCB_ATOM_NONE. The
// reply is malloc'd by xcb and must be released with free.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Asks for up to 1 << 22 32-bit units of property as CARDINAL. Only a format-32 reply is read. The
// value length is in bytes, so an 8-byte value yields 2 entries. A missing property, another type
// or a failed request gives an empty vector.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1u << 22), nullptr);
    std::vector<uint32_t> out;
    if (r && r->format == 32) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return out;
}

// _NET_WM_ICON of the top-level window that process pid shows, empty while there is none.
std::vector<uint32_t> iconOf(xcb_connection_t* c, uint32_t pid)
{
    // Only the direct children of the first screen's root window are searched.
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID"), iconAtom = atom(c, "_NET_WM_ICON");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    std::vector<uint32_t> icon;
    if (!tree)
        return icon;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // The loop stops at the first matching window that has an icon. A matching window without one
    // lets the search go on.
    for (int i = 0; i < xcb_query_tree_children_length(tree) && icon.empty(); ++i) {
        const std::vector<uint32_t> p = cardinals(c, children[i], pidAtom);
        // The pid property must hold exactly one value equal to pid.
        if (p.size() == 1 && p[0] == pid)
            icon = cardinals(c, children[i], iconAtom);
    }
    std::free(tree);
    return icon;
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    // The window manager gets the icon, not a blank one: images in the theme's reds.
    void windowShowsTheProgramsIcon()
    {
        XvfbServer x;
        if (!x.ok())
            QSKIP("no Xvfb");
        // Qt expects XDG_RUNTIME_DIR to be private to its owner (mode 0700). The fresh working
        // folder keeps whatever the program writes relative to its working directory out of the
        // tree.
        QTemporaryDir runtime, folder;
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", x.display());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder.path());
        p.start(DUNAVELT_BIN, {QStringLiteral("-NOSCANPORT")});
        QVERIFY(p.waitForStarted());

        // A second client of the same display reads the window properties the program sets.
        xcb_connection_t* c = xcb_connect(x.display().toLocal8Bit().constData(), nullptr);
        QVERIFY(c && !xcb_connection_has_error(c));
        // Disconnects on every exit, including the early return of a failing QVERIFY below.
        std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> own(c, xcb_disconnect);
        std::vector<uint32_t> icon;
        // Polls for up to 10 s. The assignment keeps the last non-empty icon for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = iconOf(c, static_cast<uint32_t>(p.processId()))).empty(), 10000);

        // The property holds images one after the other: width, height, then ARGB pixels.
        int images = 0;
        // A header needs two values, so a lone trailing value is not read as an image.
        for (size_t at = 0; at + 2 <= icon.size();) {
            const uint32_t w = icon[at], h = icon[at + 1];
            // The product is taken in size_t so a huge width times height cannot wrap before the
            // bounds check.
            QVERIFY(w > 0 && h > 0 && at + 2 + size_t(w) * h <= icon.size());
            int opaque = 0, red = 0;
            for (size_t i = at + 2; i < at + 2 + size_t(w) * h; ++i) {
                const uint32_t px = icon[i];
                // Example: 0xFFC01010 gives a=255, r=0xC0, g=0x10, b=0x10. It counts as red
                // because r >= 0x70 and g and b are below r/2 = 0x60.
                const int a = px >> 24, r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
                // Mostly transparent pixels count neither as opaque nor as red.
                if (a < 200)
                    continue;
                ++opaque;
                red += r >= 0x70 && g < r / 2 && b < r / 2;
            }
            // For a 16x16 image, more than 128 pixels must be opaque, and more than half of those
            // red.
            QVERIFY2(opaque > int(w * h) / 2 && red > opaque / 2,
                     qPrintable(QStringLiteral("%1x%2: %3 opaque, %4 red").arg(w).arg(h).arg(opaque).arg(red)));
            ++images;
            at += 2 + size_t(w) * h;
        }
        QVERIFY(images > 0);

        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        // The program must end on SIGTERM by itself within 5 s and with exit code 0.
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);
    }
};

TEST_GUILESS_MAIN(DesktopTest)
#include "tst_desktop.moc"
