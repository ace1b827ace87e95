// The main window driven through a real X server (Xvfb), as a user drives it: keys
// held down with the server's own auto-repeat, Tab walks, clicks and typing, and what
// the server shows of the check boxes and lists. What the device heard is the answer.

#include "FocuserFixture.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"

#include <QScreen>

namespace {

// The server the whole topic runs on: Qt connects to it when the application starts.
XvfbServer& xServer()
{
    static XvfbServer x;
    return x;
}

// Counts the key presses a widget is given, repeats included.
struct PressCounter : QObject {
    QWidget* target;
    int presses = 0;
    explicit PressCounter(QWidget* w) : target(w) { QApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == target && e->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

// The window in front with the keyboard's focus, as a user's click on it gives.
bool takeKeyboard(QWidget* win)
{
    win->raise();
    win->activateWindow();
    QApplication::setActiveWindow(win);
    return QTest::qWaitForWindowActive(win, 3000);
}

int wheelMoves(const WindowFixture& f)
{
    const QByteArray frames = f.wheelCommands();
    int n = 0;
    for (int i = 0; i + 4 <= frames.size(); i += 4)
        n += frames[i + 1] == 1 ? 1 : 0;
    return n;
}

}  // namespace

class XServerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!xServer().ok() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server");
    }

    // A key held down past the server's repeat delay acts once, and its release once.
    void heldKeyActsOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("keysym");
        QTest::newRow("IN, space") << "focus" << 2 << uint(XServerInput::kSpace);
        QTest::newRow("OUT, Enter") << "focus" << 3 << uint(XServerInput::kReturn);
        QTest::newRow("+ step, space") << "focus" << 1 << uint(XServerInput::kSpace);
        QTest::newRow("eyepiece 2, Enter") << "eyepiece" << 1 << uint(XServerInput::kReturn);
        QTest::newRow("eyepiece 5, space") << "eyepiece" << 4 << uint(XServerInput::kSpace);
    }
    void heldKeyActsOnce()
    {
        QFETCH(QString, control);
        QFETCH(int, index);
        QFETCH(uint, keysym);
        XServerInput x;
        QVERIFY(x.ok());
        x.setAutoRepeat(true);
        WindowFixture f;
        QVERIFY(focuserAt(f, 30000));
        eF = Exponente_Paso = 2;
        f.win->SetStepCaptions();
        KeyButton* key = control == "focus" ? f.win->focusControl.cmdTeclaFocus[static_cast<size_t>(index)]
                                            : f.key(index);
        QVERIFY(takeKeyboard(f.win.get()));
        key->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(key->hasFocus());
        QTest::qWait(300);
        f.emu.clearLog();
        PressCounter seen(key);
        x.keyDown(keysym);
        QTest::qWait(2000);
        x.keyUp(keysym);
        QTest::qWait(1200);
        QVERIFY2(seen.presses > 10, qPrintable(QString::number(seen.presses)));   // the server did repeat
        const QStringList heard = f.emu.focuserCommands();
        const QString all = heard.join(' ');
        if (control == "eyepiece") {
            QCOMPARE(wheelMoves(f), 1);
        } else if (index == 1) {
            QCOMPARE(heard.count(":GN#"), 1);
            QVERIFY2(heard.filter(QStringLiteral(":SN")).size() == 1, qPrintable(all));
            QVERIFY2(!heard.filter(QStringLiteral(":FK")).size(), qPrintable(all));
        } else {
            const QString run = index == 2 ? ":FK02#" : ":FK01#";
            QVERIFY2(heard.count(run) == 1, qPrintable(all));
            QVERIFY2(heard.count(":FK00#") == 1, qPrintable(all));
            QVERIFY(heard.indexOf(run) < heard.indexOf(":FK00#"));
        }
    }
};

DUNAVELT_TOPIC_MAIN_(XServerTest,
                     if (xServer().ok()) {
                         qputenv("DISPLAY", xServer().display().toLatin1());
                         qputenv("QT_QPA_PLATFORM", "xcb");
                         qputenv("QT_FONT_DPI", "96");
                     } QApplication app(argc, argv);)
#include "tst_xserver.moc"
