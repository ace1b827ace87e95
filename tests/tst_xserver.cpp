// The main window driven through a real X server (Xvfb), as a user drives it: keys
// held down with the server's own auto-repeat, Tab walks, clicks and typing, and what
// the server shows of the check boxes and lists. What the device heard is the answer.

#include "FocuserFixture.h"
#include "XServerInput.h"
#include "app/frmMensaje.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <cmath>
#include <functional>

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

// What the X server shows of a widget: the screen's pixels under it.
QImage onScreen(QWidget* w)
{
    QScreen* screen = w->screen();
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// The colour most pixels of an image have, and the one farthest from it.
struct Colours {
    QColor back, ink;
};
Colours coloursOf(const QImage& img)
{
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++count[img.pixel(x, y) | 0xff000000u];
    QRgb back = 0;
    int most = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            back = it.key();
        }
    auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    };
    QRgb ink = back;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() >= 3 && distance(it.key(), back) > distance(ink, back))
            ink = it.key();
    return {QColor(back), QColor(ink)};
}

// WCAG contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Taps Tab through the server from the focused control until the focus comes back to it;
// the names of the controls it rested on, in order.
QStringList tabWalk(XServerInput& x, QWidget* win, bool& wrapped, int most = 120)
{
    wrapped = false;
    QWidget* start = QApplication::focusWidget();
    QStringList names;
    for (int i = 0; i < most; ++i) {
        QWidget* before = QApplication::focusWidget();
        x.tap(XServerInput::kTab);
        QElapsedTimer t;
        t.start();
        while (QApplication::focusWidget() == before && t.elapsed() < 300)
            QTest::qWait(5);
        QTest::qWait(20);   // a control that passes the focus on does so at once
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start) {
            wrapped = now == start;
            break;
        }
        QString what = now->objectName();
        // Where it is: in the window and in front at its centre.
        const QPoint c = now->mapTo(win, now->rect().center());
        QWidget* top = win->childAt(c);
        if (!win->rect().contains(c))
            what += "(outside)";
        else if (top != now && !now->isAncestorOf(top))
            what += "(covered)";
        names << what;
    }
    return names;
}

// Counts the message windows that open.
struct MessageOpenings : QObject {
    int shown = 0;
    MessageOpenings() { QApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<frmMensaje*>(o))
            ++shown;
        return false;
    }
};

}  // namespace

class XServerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!xServer().ok() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server");
    }

    // What the server shows: every check box on the theme's dark red under a readable
    // caption, every list on its red, and an opened list too.
    void checkBoxesAndListsShowTheTheme()
    {
        WindowFixture f;
        QVERIFY(f.start());
        f.win->cmdAmpliar_Click();
        QVERIFY(takeKeyboard(f.win.get()));
        QStringList seen;
        for (int page : {0, 1}) {
            f.win->setTabFocus(page, true);
            QTest::qWait(200);
            for (QWidget* w : f.win->findChildren<QWidget*>()) {
                auto* check = qobject_cast<VbCheckBox*>(w);
                auto* list = qobject_cast<VbComboBox*>(w);
                if (!(check || list) || !w->isVisible())
                    continue;
                // Only what is in front: a box behind the other page is not on the screen.
                QWidget* top = f.win->childAt(w->mapTo(f.win.get(), w->rect().center()));
                if (!top || (top != w && !w->isAncestorOf(top)))
                    continue;
                QImage img = onScreen(w);
                if (check && !check->text().isEmpty()) {
                    QStyleOptionButton opt;
                    opt.initFrom(check);
                    opt.text = check->text();
                    img = img.copy(check->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, check));
                }
                const Colours c = coloursOf(img);
                const QString what = w->objectName() + " " + c.back.name() + " " + c.ink.name();
                QVERIFY2(c.back == vbColor(check ? 0x000080 : 0x0000B8), qPrintable(what));
                if (w->isEnabled() && (list || !check->text().isEmpty()))
                    QVERIFY2(contrast(c.back, c.ink) >= (check ? 4.5 : 3.0), qPrintable(what));
                seen << w->objectName();
            }
        }
        for (const char* name : {"chkAutoMax", "chkHighLoad", "chkRevers", "chkLight", "chkF_0", "chkMiniControl",
                                 "chkSCTMirrorLock", "cboCOM", "cboEnfoque", "cboMotorType", "cboResetPos"})
            QVERIFY2(seen.contains(QLatin1String(name)), name);
        auto* motor = f.win->findChild<VbComboBox*>("cboMotorType");
        motor->showPopup();
        QWidget* popup = motor->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QTest::qWait(200);
        const Colours c = coloursOf(onScreen(popup));
        QCOMPARE(c.back, vbColor(0x0000B8));
        QVERIFY(contrast(c.back, c.ink) >= 3.0);
        motor->hidePopup();
    }

    // Tab walks every control in sight, in the window's order, and wraps; a walk over
    // the Control page writes no setting of the Config page's boxes hidden behind it.
    void tabWalksWhatIsInSight_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("reached");
        QTest::addColumn<QStringList>("notReached");
        const QStringList keypad{"cmdTeclaFocus_2", "cmdTeclaFocus_3", "cmdTeclaFocus_6", "tbFocus_1",
                                 "tbFocus_5"};
        const QStringList config{"chkMiniControl", "tbFocusTConfig_0", "tbFocusTConfig_7", "cboMotorType",
                                 "cboResetPos", "cmdResetPos", "chkSCTMirrorLock"};
        const QStringList setup{"cmdClose", "cboCOM", "cmdTab_1", "chkRevers", "tbNombre_4", "chkF_4", "chkAutoMax"};
        QTest::newRow("Control page") << "control" << setup + keypad << config + QStringList{"tbFocus_0"};
        QTest::newRow("Config page") << "config" << setup + config << keypad + QStringList{"tbFocus_0"};
        QTest::newRow("vertical again, panel closed")
            << "toggled" << QStringList{"cmdAmpliar", "cmdTecla_4"} << setup + keypad + config;
    }
    void tabWalksWhatIsInSight()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, reached);
        QFETCH(QStringList, notReached);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
        WindowFixture f;
        QVERIFY(f.start() && f.atRest(3));
        if (state == "toggled") {
            f.win->fraOrienta_Click();   // horizontal
            f.win->fraOrienta_Click();   // vertical, the panel closed
        } else {
            f.win->cmdAmpliar_Click();
            if (state == "config")
                f.win->cmdTab_Click(1);
        }
        QVERIFY(takeKeyboard(f.win.get()));
        f.win->teclas.cmdReset->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(f.win->teclas.cmdReset->hasFocus());
        QTest::qWait(700);   // what the poll had to send has gone
        f.emu.clearLog();
        bool wrapped = false;
        const QStringList walk = tabWalk(x, f.win.get(), wrapped);
        const QString all = walk.join(' ');
        QVERIFY2(wrapped, qPrintable(all));
        QVERIFY2(!all.contains("(covered)") && !all.contains("(outside)"), qPrintable(all));
        QCOMPARE(QSet<QString>(walk.cbegin(), walk.cend()).size(), walk.size());
        for (const QString& n : reached)
            QVERIFY2(walk.contains(n), qPrintable(n + ": " + all));
        for (const QString& n : notReached)
            QVERIFY2(!walk.contains(n), qPrintable(n + ": " + all));
        // The window's order, then the controls it leaves out.
        QStringList order{"cmdReset", "cmdAmpliar"};
        for (int i = 0; i < 5; ++i)
            order << QString("cmdTecla_%1").arg(i);
        for (int i = 0; i < 5; ++i)
            for (const char* k : {"cmdTeclaLMas", "cmdTeclaLMenos", "cmdTeclaRMas", "cmdTeclaRMenos"})
                order << QString("%1_%2").arg(k).arg(i);
        order << "cmdClose" << "cboCOM" << "chkRevers" << "chkLight" << "cmdInterroga";
        for (const char* k : {"tbNombre", "chkF"})
            for (int i = 0; i < 5; ++i)
                order << QString("%1_%2").arg(k).arg(i);
        for (int i : {0, 1, 2, 3, 4, 5, 7, 8})
            order << QString("cmdTeclaFocus_%1").arg(i);
        order << "cboSpeed" << "cmdTab_0" << "cmdTab_1" << "tbFocus_0" << "cmdTeclaFocus_6";
        for (int i = 1; i <= 5; ++i)
            order << QString("tbFocus_%1").arg(i);
        order << "chkMiniControl";
        for (int i = 0; i < 8; ++i)
            order << QString("tbFocusTConfig_%1").arg(i);
        order << "cboMotorType" << "cboWiring_0" << "cboWiring_1" << "cboFocRevers" << "cboResetPos"
              << "cmdResetPos";
        int last = 0;
        for (const QString& n : walk) {
            const int at = order.contains(n) ? static_cast<int>(order.indexOf(n)) : static_cast<int>(order.size());
            QVERIFY2(at >= last, qPrintable(n + " out of order: " + all));
            last = at;
        }
        // Leaving the boxes of the page behind raises no setting to send.
        if (state != "config") {
            QTest::qWait(700);
            const QStringList heard = f.emu.focuserCommands();
            QVERIFY2(heard.filter(QRegularExpression("^:[SF]")).isEmpty(), qPrintable(heard.join(' ')));
        }
    }

    // Entered by a click or by Tab, a number box's whole text is selected and what is
    // typed or pasted replaces it; a number too long for any reader reads as above range.
    void typingReplacesTheNumber_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("how");     // click or tab, then type or paste
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("heard");   // what the focuser is then told, when it is told
        const QString digits400 = QString(400, u'9');
        QTest::newRow("offset 3, click, type") << "tbFocus_3" << "click type" << "12345" << "12345" << ":F33039#";
        QTest::newRow("offset 3, Tab, type") << "tbFocus_3" << "tab type" << "12345" << "12345" << "";
        QTest::newRow("offset 3, click, 400 digits") << "tbFocus_3" << "click paste" << digits400 << "60000" << "";
        QTest::newRow("Backlash, click, type") << "tbFocusTConfig_0" << "click type" << "250" << "250"
                                                << ":Sb7D#";   // the focuser keeps half the steps
        QTest::newRow("Backlash, click, 400 digits") << "tbFocusTConfig_0" << "click paste" << digits400 << "0" << "";
        QTest::newRow("MaxPosition, click, 400 digits")
            << "tbFocusTConfig_5" << "click paste" << digits400 << "60000" << "";
    }
    void typingReplacesTheNumber()
    {
        QFETCH(QString, box);
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, heard);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
        WindowFixture f;
        QVERIFY(f.start() && f.atRest(3));
        FocusOffset[3] = QStringLiteral("3000");
        f.win->cmdAmpliar_Click();
        if (box.startsWith("tbFocusTConfig"))
            f.win->cmdTab_Click(1);
        QVERIFY(takeKeyboard(f.win.get()));
        auto* target = f.win->findChild<VbTextBox*>(box);
        QVERIFY(target);
        if (box.startsWith("tbFocusTConfig"))
            target->setText(QStringLiteral("50"));
        QVERIFY(target->text() != shown);
        if (how.startsWith("click")) {
            x.click(target->mapToGlobal(target->rect().center()));
        } else {
            VbTextBox* before = f.win->tbFocus[2];
            before->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(before->hasFocus());
            x.tap(XServerInput::kTab);
        }
        QTRY_VERIFY(target->hasFocus());
        QTest::qWait(100);
        if (how.endsWith("paste")) {
            QGuiApplication::clipboard()->setText(text);
            x.keyDown(XServerInput::kControl);
            x.tap('v');
            x.keyUp(XServerInput::kControl);
        } else {
            x.type(text.toLatin1().constData());
        }
        QTRY_COMPARE(target->text(), shown);
        f.emu.clearLog();
        x.tap(XServerInput::kTab);
        QTRY_VERIFY(!target->hasFocus());
        QCOMPARE(target->text(), shown);
        if (box == "tbFocus_3")
            QCOMPARE(FocusOffset[3], shown);
        if (box == "tbFocusTConfig_5")
            QCOMPARE(FocuserSettings.MaxPosition, 60000L);
        if (!heard.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(f.emu.focuserCommands().contains(heard), qPrintable(f.emu.focuserCommands().join(' ')), 3000);
    }

    // A key held through the X server on a control whose press opens the message window:
    // its repeats answer nothing, the window stays until a key pressed after it opened,
    // and the key that answers it, held on, does not open it again on the control.
    void heldKeyAnswersNothingItOpened_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<uint>("keysym");
        QTest::addColumn<int>("answer");   // Respuesta_Mensaje after the fresh press
        QTest::newRow("OUT at MaxPosition, space") << "out" << uint(XServerInput::kSpace) << 5;
        QTest::newRow("OUT at MaxPosition, Enter") << "out" << uint(XServerInput::kReturn) << 5;
        QTest::newRow("MaxPosition box, Enter") << "box" << uint(XServerInput::kReturn) << 5;
        QTest::newRow("ResetPos, Enter") << "reset" << uint(XServerInput::kReturn) << 7;
    }
    void heldKeyAnswersNothingItOpened()
    {
        QFETCH(QString, control);
        QFETCH(uint, keysym);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
        x.setAutoRepeat(true);
        WindowFixture f;
        QVERIFY(focuserAt(f, 30000));
        QWidget* target = nullptr;
        if (control == "out") {
            FocuserSettings.MaxPosition = 30000;
            target = f.win->focusControl.cmdTeclaFocus[3];
        } else if (control == "box") {
            f.win->cmdTab_Click(1);   // the configuration page
            VbTextBox* box = f.win->focusConfig.tbFocusTConfig[5];
            box->setText(QStringLiteral("100"));   // less than the position: the warning
            target = box;
        } else {
            f.win->cmdTab_Click(1);
            ResetPos = 0;
            target = f.win->focusConfig.cmdResetPos;
        }
        QVERIFY(takeKeyboard(f.win.get()));
        target->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QTest::qWait(200);
        f.emu.clearLog();
        MessageOpenings opened;
        // The message window is modal: the steps run from timers, inside its wait.
        bool openAfterHold = false, openAfterRelease = false, leftOpen = false, done = false;
        int answerBefore = -1;
        auto after = [](int ms, std::function<void()> step) { QTimer::singleShot(ms, step); };
        after(0, [&] { x.keyDown(keysym); });
        // The server repeats the key all along.
        after(1800, [&] {
            openAfterHold = frmMensaje::instance() && frmMensaje::instance()->isVisible();
            x.keyUp(keysym);
        });
        // A key pressed now answers, and held on, it opens nothing on the control.
        after(2100, [&] {
            openAfterRelease = frmMensaje::loaded();
            answerBefore = Respuesta_Mensaje;
            x.keyDown(XServerInput::kReturn);
        });
        after(3300, [&] { x.keyUp(XServerInput::kReturn); });

        after(3700, [&] {
            leftOpen = frmMensaje::loaded();
            if (leftOpen)
                frmMensaje::unload();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        QVERIFY2(openAfterHold && openAfterRelease, "the held key answered the message window");
        QCOMPARE(answerBefore, 0);
        QVERIFY2(!leftOpen, "the window opened again");
        QCOMPARE(opened.shown, 1);
        QTEST(int(Respuesta_Mensaje), "answer");
        if (control == "out") {
            const QStringList heard = f.emu.focuserCommands();
            QVERIFY2(heard.count(":FK00#") <= 1 && !heard.contains(":FK01#"), qPrintable(heard.join(' ')));
        }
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
    }
    void heldKeyActsOnce()
    {
        QFETCH(QString, control);
        QFETCH(int, index);
        QFETCH(uint, keysym);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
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
        // The release's own commands, then time for any that should not come.
        if (control == "focus")
            QTRY_VERIFY(f.emu.focuserCommands().contains(index == 1 ? ":GI#" : ":FK00#"));
        QTest::qWait(500);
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
