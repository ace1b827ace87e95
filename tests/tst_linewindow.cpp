// The main window driven through a real X server (Xvfb) while the focuser link works on a
// real line: a click or key that lands while a poll waits for an answer, and an answer
// shown into a box the user has just clicked into. What the device heard is the answer.

#include "LineDevice.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"

using namespace linedevice;

namespace {

XvfbServer& xServer()
{
    static XvfbServer x;
    return x;
}

bool takeKeyboard(QWidget* win)
{
    win->raise();
    win->activateWindow();
    QApplication::setActiveWindow(win);
    return QTest::qWaitForWindowActive(win, 3000);
}

QPoint centre(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// The program started on the device, its start read over, the Setup panel on the page.
bool settledOn(WindowFixture& f, int page)
{
    fillDevice(f.emu);
    if (!f.launch(5, kSettings))
        return false;
    f.win->cmdAmpliar_Click();
    f.win->cmdTab_Click(page);
    QElapsedTimer t;
    t.start();
    while ((readsPending() || FocuserLine::inEpisode() || !wrongValues().isEmpty() || Estado_Wheel.StatusWheel != 11)
           && t.elapsed() < 10000)
        QTest::qWait(50);
    QTest::qWait(700);
    if (readsPending() || !wrongValues().isEmpty())
        qWarning("not settled: %s / %s", qPrintable(readsPendingList().join(',')), qPrintable(wrongValues().join(',')));
    if (!takeKeyboard(f.win.get()))
        qWarning("no keyboard");
    return !readsPending() && wrongValues().isEmpty() && takeKeyboard(f.win.get());
}

}  // namespace

class LineWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!xServer().ok() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server");
    }

    // The user clicks into a box, the device's value is shown into it (a full read) before the
    // first key, then the user types and leaves by Tab: the typing replaces the text, and what
    // the user typed is what the device hears.
    void answerShownAfterTheClickLeavesTheTyping_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("write");   // what the device must hear
        QTest::addColumn<QString>("reg");     // and then hold
        QTest::addColumn<int>("value");
        QTest::newRow("MinSpeed") << "tbFocusTConfig_1" << 1 << "22" << ":Ss16#" << "Gs" << 22;
        QTest::newRow("offset 3") << "tbFocus_3" << 0 << "1234" << ":F304D2#" << "Gp3" << 1234;
    }
    void answerShownAfterTheClickLeavesTheTyping()
    {
        QFETCH(QString, box);
        QFETCH(int, page);
        QFETCH(QString, typed);
        QFETCH(QString, write);
        QFETCH(QString, reg);
        QFETCH(int, value);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
        WindowFixture f;
        QVERIFY(settledOn(f, page));
        auto* target = f.win->findChild<VbTextBox*>(box);
        QVERIFY(target && target->isVisible());
        x.click(centre(target));
        QTRY_VERIFY(target->hasFocus());
        QTest::qWait(100);
        f.emu.clearLog();
        f.win->lblFocusOffset_DblClick();   // every setting and offset read again and shown
        QTRY_VERIFY_WITH_TIMEOUT(!Lectura_Completa && f.emu.focuserCommands().contains(":Gk#"), 5000);
        QTest::qWait(100);
        x.type(typed.toLatin1().constData());
        QTRY_COMPARE(target->text(), typed);
        x.tap(XServerInput::kTab);
        QTRY_VERIFY(!target->hasFocus());
        QTRY_VERIFY2_WITH_TIMEOUT(f.emu.focuserCommands().contains(write), qPrintable(f.emu.focuserCommands().join(' ')), 3000);
        QCOMPARE(f.emu.focuserRegister(reg), value);
        QCOMPARE(target->text(), typed);
        QVERIFY2(unaskedWrites(f.emu).count(write) == unaskedWrites(f.emu).size(), qPrintable(unaskedWrites(f.emu).join(' ')));
    }

    // A click or a key handled while a poll waits for its answer opens a message window: the
    // link goes on while it stands open (polls answered, writes sent), and the device hears
    // nothing the user did not make.
    void messageOpenedInsideAWaitKeepsTheLinkGoing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reset key, question") << "reset";
        QTest::newRow("MaxPosition box left, notice") << "box";
    }
    void messageOpenedInsideAWaitKeepsTheLinkGoing()
    {
        QFETCH(QString, how);
        XServerInput x;
        if (!x.ok())
            QSKIP("the X server has no XTEST");
        WindowFixture f;
        f.emu.setFocuserRegister("GP", 55000);   // past the maximum typed below
        QVERIFY(settledOn(f, 1));
        f.emu.focuserFault(QStringLiteral("*"), QStringLiteral("late"), 150, -1);   // long waits
        QTest::qWait(1500);
        VbTextBox* maxBox = f.win->focusConfig.tbFocusTConfig[5];
        if (how == "box") {
            x.click(centre(maxBox));
            QTRY_VERIFY(maxBox->hasFocus());
            x.type("54000");
            QTRY_COMPARE(maxBox->text(), QStringLiteral("54000"));
        }
        // The click or the Tab reaches the program while it waits for a poll's answer.
        bool armed = true;
        QByteArray heard;
        QMetaObject::Connection c = connect(&f.emu, &devemu::DeviceEmulator::bytesReceived, this, [&](const QByteArray& b) {
            heard = (heard + b).right(8);
            if (!armed || !heard.endsWith(":GP#"))
                return;
            armed = false;
            if (how == "reset")
                x.click(centre(f.win->focusConfig.cmdResetPos));
            else
                x.tap(XServerInput::kTab);
        });
        // The window is modal: what stands open is watched, and closed, from a timer.
        qint64 openAt = -1;
        int polls = -1;
        QString text;
        bool maxSent = false;
        QStringList during;
        QTimer watch;
        watch.setInterval(30);
        connect(&watch, &QTimer::timeout, this, [&] {
            frmMensaje* m = frmMensaje::instance();
            if (!m || !m->isVisible() || polls >= 0)
                return;
            if (openAt < 0) {
                openAt = f.emu.clockMs() + 300;
                text = m->TextoMensaje->text();
                return;
            }
            if (f.emu.clockMs() - openAt < 2500)
                return;
            polls = 0;
            for (qint64 at : heardAt(f.emu, ":G", 4))
                polls += at >= openAt ? 1 : 0;
            for (const devemu::LogEntry& e : f.emu.log())
                if (e.msecs >= openAt - 1000)
                    during << QStringLiteral("%1 %2 %3").arg(e.msecs).arg(QLatin1Char(e.dir)).arg(QString::fromLatin1(e.bytes));
            maxSent = f.emu.focuserCommands().contains(QStringLiteral(":F0D2F0#"));
            // "No", or "OK": the window closes, nothing confirmed.
            QTest::mouseClick(m->cmdMens[how == "reset" ? 1 : 0], Qt::LeftButton);
        });
        watch.start();
        QTRY_VERIFY_WITH_TIMEOUT(polls >= 0, 15000);
        disconnect(c);
        QVERIFY(!armed);
        QVERIFY2(text.contains(how == "reset" ? "Reset Position To" : "MaxPosition is less"), qPrintable(text));
        QVERIFY2(polls >= 3, qPrintable(QString("%1 queries while the window stood open from %2: %3").arg(polls).arg(openAt).arg(during.join(" | "))));
        // The typed maximum went out, at the latest while the notice stood open.
        if (how == "box")
            QVERIFY2(maxSent, qPrintable(f.emu.focuserCommands().join(' ')));
        QTRY_VERIFY(!frmMensaje::instance() || !frmMensaje::instance()->isVisible());
        QTest::qWait(500);
        QVERIFY(!f.emu.focuserCommands().join(' ').contains(":SP"));
    }
};

DUNAVELT_TOPIC_MAIN_(LineWindowTest,
                     if (xServer().ok()) {
                         qputenv("DISPLAY", xServer().display().toLatin1());
                         qputenv("QT_QPA_PLATFORM", "xcb");
                         qputenv("QT_FONT_DPI", "96");
                     } QApplication app(argc, argv);)
#include "tst_linewindow.moc"
