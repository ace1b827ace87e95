// Wheel moves as a real wheel makes them, against the whole window under Xvfb with clicks
// through the X server: a wheel that turns slot by slot and reports 0 or the slot it stands
// on while turning, a status frame that comes late, the device lost in the middle of a move,
// the serial adapter pulled out while keys are pressed. Each case ends with the key of the
// device's position lit on screen, the focuser told that position, and the next click acting.

#include "FocuserFixture.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"

#include <QElapsedTimer>
#include <QHash>
#include <QScreen>

#include <random>

namespace {

XvfbServer& wheelServer()
{
    static XvfbServer x("1280x1024x24");
    return x;
}

const QByteArray kStatusQuery = QByteArray::fromHex("A50620CB");
const QByteArray kReset = QByteArray::fromHex("A50320C8");

QByteArray goTo(int pos) { return devemu::DeviceEmulator::frame(1, pos); }

// The colour most pixels of a control show on the screen.
QRgb shownColour(QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage img = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
    QHash<QRgb, int> count;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ++count[img.pixel(x, y) | 0xff000000u];
    QRgb most = 0;
    int n = -1;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > n) {
            n = it.value();
            most = it.key();
        }
    return most;
}

struct Rig {
    WindowFixture f;
    XServerInput x;

    // The window at rest on 1, its poll talking to the focuser, the Setup panel open.
    bool start(int slotMs, bool standing)
    {
        f.emu.setAnswerLatencyMs(10);
        f.emu.setSlotTimeMs(slotMs);
        f.emu.setReportStandingWhileTurning(standing);
        if (!x.ok() || !f.start() || !f.atRest(1))
            return false;
        f.win->cmdAmpliar_Click();
        f.win->raise();
        f.win->activateWindow();
        QElapsedTimer t;
        t.start();
        while (!(Canal_MUX == 4 && f.emu.channel() == 4) && t.elapsed() < 5000)
            QTest::qWait(20);
        if (Canal_MUX == 4 && lit() == 1)
            return true;
        qInfo("start: told %d, channel %d (device %d), status %d, shown %s", told(), Canal_MUX, f.emu.channel(),
              Estado_Wheel.StatusWheel, qPrintable(QString::number(shownColour(f.key(0)), 16)));
        return false;
    }

    // A click at the control's centre through the X server; false when another control is there.
    bool click(QWidget* w)
    {
        const QPoint at = w->mapToGlobal(w->rect().center());
        if (QApplication::widgetAt(at) != w)
            return false;
        x.click(at);
        return true;
    }
    bool clickKey(int pos) { return click(f.key(pos - 1)); }

    // The keys shown lit (red) on the screen: their positions, in order.
    QList<int> litKeys() const
    {
        QList<int> on;
        for (int i = 0; i < 5; ++i)
            if (shownColour(f.key(i)) == qRgb(255, 0, 0))
                on << i + 1;
        return on;
    }
    int lit() const
    {
        const QList<int> on = litKeys();
        return on.size() == 1 ? on.front() : 0;
    }

    // The eyepiece the focuser was last told (":SWnn#").
    int told() const { return f.emu.focuserRegister(QStringLiteral("GW")); }

    QString background() const { return f.win->teclas.tbFondoError->text(); }

    // The window at rest on pos, as the device stands, and it stays so.
    void settledOn(int pos, int withinMs)
    {
        QTRY_VERIFY_WITH_TIMEOUT(lit() == pos && Estado_Wheel.StatusWheel == 10 + pos, withinMs);
        QTRY_COMPARE_WITH_TIMEOUT(told(), pos, 3000);
        QTest::qWait(700);   // nothing later takes it back
        QCOMPARE(f.emu.position(), pos);
        QVERIFY(!f.emu.isMoving());
        QCOMPARE(lit(), pos);
        QCOMPARE(told(), pos);
        QCOMPARE(Estado_Wheel.StatusWheel, 10 + pos);
        QCOMPARE(background(), QStringLiteral(" "));
    }

    // The next click on another key moves the wheel there.
    void nextClickActs(int from)
    {
        const int next = from == 2 ? 3 : 2;
        const qsizetype before = f.emu.received().count(goTo(next));
        QVERIFY(clickKey(next));
        QTRY_VERIFY_WITH_TIMEOUT(f.emu.received().count(goTo(next)) > before, 3000);
        settledOn(next, 8000);
    }
};

} // namespace

class WheelMovesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!wheelServer().ok())
            QSKIP("no Xvfb");
    }

    // Moves of 0.3 to 2.5 s with a wheel that reports 0 while it turns and with one that
    // reports the slot it stands on; a move's own frame ends it, and a short one asks nothing.
    void moveOfAnyLengthEndsOnItsPosition_data()
    {
        QTest::addColumn<int>("slotMs");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("standing");
        // A wheel that reports 0 while turning is what the window always handled; it stays so.
        QTest::addRow("0.3 s, reports 0") << 300 << 2 << false;
        QTest::addRow("2.5 s, reports 0") << 625 << 5 << false;
        QTest::addRow("0.3 s, reports its slot") << 300 << 2 << true;
        QTest::addRow("1.2 s, reports its slot") << 400 << 4 << true;
        QTest::addRow("1.6 s, reports its slot") << 400 << 5 << true;
        QTest::addRow("2.5 s, reports its slot") << 625 << 5 << true;
    }
    void moveOfAnyLengthEndsOnItsPosition()
    {
        QFETCH(int, slotMs);
        QFETCH(int, to);
        QFETCH(bool, standing);
        Rig r;
        QVERIFY(r.start(slotMs, standing));
        const int travelMs = (to - 1) * slotMs;
        r.f.emu.clearLog();
        QVERIFY(r.clickKey(to));
        r.settledOn(to, travelMs + 3000);
        if (QTest::currentTestFailed())
            return;
        const QByteArray heard = r.f.wheelCommands();
        QVERIFY2(heard.startsWith(goTo(to)), heard.toHex(' ').constData());
        if (travelMs < 500)
            QCOMPARE(heard, goTo(to));   // a clean short move: no status asked
        r.nextClickActs(to);
    }

    // A status frame that belongs to an earlier move, coming during the next move or just
    // after its end, never puts the window on the earlier position.
    void lateStatusFrameOfAnEarlierMove_data()
    {
        QTest::addColumn<bool>("afterTheEnd");
        QTest::addColumn<bool>("standing");
        QTest::addColumn<int>("second");   // 3 -> 2 turns four slots, 3 -> 5 two
        QTest::newRow("during the next move") << false << false << 2;
        QTest::newRow("during the next move, reports its slot") << false << true << 2;
        QTest::newRow("after the next move's end") << true << false << 5;
    }
    void lateStatusFrameOfAnEarlierMove()
    {
        QFETCH(bool, afterTheEnd);
        QFETCH(bool, standing);
        QFETCH(int, second);
        Rig r;
        QVERIFY(r.start(300, standing));
        if (!afterTheEnd)
            r.f.emu.delayNextMoveEndFrame(300);   // the end of 1 -> 3 comes in the next move
        QVERIFY(r.clickKey(3));
        QTRY_VERIFY_WITH_TIMEOUT(r.lit() == 3 && Estado_Wheel.StatusWheel == 13, 4000);
        QMetaObject::Connection late;
        if (afterTheEnd) {
            // Right behind the wheel's own frame at the end of the next move.
            const QByteArray end5 = devemu::DeviceEmulator::frame(134, 0x50 | second);
            late = QObject::connect(&r.f.emu, &devemu::DeviceEmulator::bytesSent, &r.f.emu, [&r, end5, &late](const QByteArray& b) {
                if (b.contains(end5)) {
                    QObject::disconnect(late);
                    QTimer::singleShot(0, &r.f.emu, [&r] { r.f.emu.sendFrame(134, 0x53); });
                }
            });
        }
        r.f.emu.clearLog();
        QVERIFY(r.clickKey(second));
        r.settledOn(second, 5000);
        if (QTest::currentTestFailed())
            return;
        QObject::disconnect(late);
        if (!afterTheEnd)
            QVERIFY2(r.f.emu.sentBytes().contains(devemu::DeviceEmulator::frame(134, 0x53)), "the late frame came");
        r.nextClickActs(second);
    }

    // Invariant: whatever the wheel's speed, what it reports while turning and the fate of the
    // status frames (lost, garbled, the move's own one held into the next move), a user going
    // from key to key at a human pace sees the window at rest only on the slot the wheel stands
    // on, with that key lit and the focuser told it. Seeds: a fixed set, each of which catches
    // a window that believed a status naming another slot, or DUNAVELT_SOAK_SEEDS="first:count".
    void anyMoveEndsWhereTheWheelStands_data()
    {
        QTest::addColumn<quint32>("seed");
        const QList<QByteArray> soak = qgetenv("DUNAVELT_SOAK_SEEDS").split(':');
        const quint32 first = soak.value(0).toUInt();
        const quint32 count = soak.size() > 1 ? soak.value(1).toUInt() : 0;
        const QList<quint32> seeds = count > 0 ? QList<quint32>() : QList<quint32>{1, 5, 6, 10};
        for (quint32 s = first; s < first + count; ++s)
            QTest::addRow("seed %u", s) << s;
        for (quint32 s : seeds)
            QTest::addRow("seed %u", s) << s;
    }
    void anyMoveEndsWhereTheWheelStands()
    {
        QFETCH(quint32, seed);
        std::mt19937 rng(seed);
        const auto draw = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int slotMs = draw(150, 650);
        const bool standing = draw(0, 1) == 1;
        QString story = QStringLiteral("seed %1: %2 ms a slot, %3").arg(seed).arg(slotMs).arg(standing ? "reports its slot" : "reports 0");
        Rig r;
        QVERIFY2(r.start(slotMs, standing), qPrintable(story));
        int at = 1;
        for (int move = 0; move < 4; ++move) {
            int to = at;
            while (to == at)
                to = draw(1, 5);
            const int fault = draw(0, 3);
            switch (fault) {
            case 1: r.f.emu.loseFrames(kWheelStatus, 1); break;
            case 2: r.f.emu.corruptNextChecksum(kWheelStatus); break;
            case 3: r.f.emu.delayNextMoveEndFrame(draw(20, 800)); break;
            default: break;
            }
            static const char* const kFault[] = {"", ", a status lost", ", a status garbled", ", its end held"};
            story += QStringLiteral("; %1 -> %2%3").arg(at).arg(to).arg(QLatin1String(kFault[fault]));
            QTest::qWait(draw(300, 800));   // the user reads the window, then clicks
            QVERIFY2(r.clickKey(to), qPrintable(story));
            const int travelMs = ((to - at + 5) % 5) * slotMs;
            QTRY_VERIFY2_WITH_TIMEOUT(Estado_Wheel.StatusWheel >= 11 && Estado_Wheel.StatusWheel <= 15,
                                      qPrintable(story), travelMs + 5000);
            QVERIFY2(Estado_Wheel.StatusWheel == 10 + r.f.emu.position(),
                     qPrintable(story + QStringLiteral(": at rest on %1, the wheel going to %2")
                                            .arg(Estado_Wheel.StatusWheel - 10).arg(r.f.emu.position())));
            r.settledOn(to, 3000);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(story));
            at = to;
        }
    }

    // The device goes off in the middle of a move: the port error within a few seconds and
    // no more asking; once the device is back a Query finds it at rest.
    void deviceLostMidMoveShowsThePortError()
    {
        Rig r;
        QVERIFY(r.start(500, true));
        QVERIFY(r.clickKey(4));   // 1.5 s of travel
        QTRY_VERIFY_WITH_TIMEOUT(r.f.emu.isMoving(), 2000);
        QTest::qWait(300);
        constexpr int kOffMs = 6000;
        r.f.emu.restart(kOffMs);
        QElapsedTimer off;
        off.start();
        QTRY_VERIFY_WITH_TIMEOUT(r.background() == QStringLiteral("Port COM Error"), 4000);
        QVERIFY2(off.elapsed() <= 3500, qPrintable(QString("after %1 ms").arg(off.elapsed())));
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        QCOMPARE(r.litKeys(), QList<int>());
        const qsizetype asked = r.f.emu.received().count(kStatusQuery);
        QTest::qWait(1500);
        QCOMPARE(r.f.emu.received().count(kStatusQuery), asked);   // the asking has ended
        QTRY_VERIFY_WITH_TIMEOUT(!r.f.emu.poweredOff(), kOffMs);
        QVERIFY(r.click(r.f.win->ampliado.cmdInterroga));
        r.settledOn(4, 4000);
        if (QTest::currentTestFailed())
            return;
        r.nextClickActs(4);
    }

    // The serial adapter pulled out while a key and Query are pressed, then put back: the
    // first wheel command (Reset) reaches the wheel, the focuser hears its commands on its own
    // channel, and the window is back at rest.
    void outageWithAKeyAndAQuery()
    {
        Rig r;
        QVERIFY(r.start(300, false));
        r.f.emu.unplug();
        QTest::qWait(400);
        QVERIFY(r.clickKey(3));
        QTRY_VERIFY_WITH_TIMEOUT(r.background() == QStringLiteral("Port COM Error"), 5000);
        QTest::qWait(300);
        QVERIFY(r.click(r.f.win->ampliado.cmdInterroga));
        QTest::qWait(2500);   // the query gives up
        QCOMPARE(Estado_Wheel.StatusWheel, 5);
        QVERIFY(r.f.emu.plugIn());
        r.f.emu.clearLog();
        QCOMPARE(r.f.emu.channel(), 4);   // the device still listens to the focuser
        QVERIFY(r.click(r.f.win->teclas.cmdReset));
        QTRY_VERIFY_WITH_TIMEOUT(r.f.emu.receivedOnChannel(1).contains(kReset), 4000);
        QVERIFY2(!r.f.emu.receivedOnChannel(4).contains(kReset), r.f.emu.received().toHex(' ').constData());
        r.settledOn(1, 8000);
        if (QTest::currentTestFailed())
            return;
        // Every focuser command since went out on the focuser's channel.
        for (const devemu::LogEntry& e : r.f.emu.log())
            QVERIFY2(!(e.dir == 'R' && e.channel != 4 && e.bytes.contains(':')), e.bytes.constData());
        r.nextClickActs(1);
    }
};

DUNAVELT_TOPIC_MAIN_(WheelMovesTest,
                     if (wheelServer().ok()) {
                         qputenv("DISPLAY", wheelServer().display().toLatin1());
                         qputenv("QT_QPA_PLATFORM", "xcb");
                         qputenv("QT_FONT_DPI", "96");
                     } QApplication app(argc, argv);)
#include "tst_wheelmoves.moc"
