// The window's layouts: sizes and places in twips, the toggle, Setup, mini control and
// the page tabs; every layout state walked through the window system under Xvfb, each
// control clicked at its centre and its caption measured; each layout rendered to a picture.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "WindowSystemClicks.h"
#include "XvfbServer.h"
#include "kit/TestMain.h"
#include "app/frmVisor_Texto.h"
#include "setup/UsbTestPanel.h"

#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QFontInfo>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

namespace {

QSize windowPixels(int widthTwips, int heightTwips)
{
    // The stored sizes count the border (120) and the title bar with the border (510).
    return QSize(twipsToPixels(widthTwips - 120), twipsToPixels(heightTwips - 510));
}

QRect at(const frmMain& w, const QString& name)
{
    const QWidget* c = w.findChild<QWidget*>(name);
    return c ? c->geometry() : QRect();
}

// The window as the screen shows it (as the widgets paint it without a display).
void picture(frmMain& w, const char* name)
{
    const QString dir = qEnvironmentVariable("DUNAVELT_TEST_OUT", QDir::tempPath());
    QVERIFY(QDir().mkpath(dir));
    const QString path = QDir(dir).filePath(QStringLiteral("layout-%1.png").arg(QLatin1String(name)));
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && w.screen()) {
        QCoreApplication::processEvents();
        shot = w.screen()->grabWindow(w.winId());
    }
    if (shot.isNull())
        shot = w.grab();
    QVERIFY(shot.save(path));
    qInfo("picture: %s", qPrintable(path));
}

bool onX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Clicks on the named controls, at their centres; false when one is not on the screen.
bool clickThrough(frmMain& w, const QStringList& clicks)
{
    for (QString name : clicks) {
        const bool twice = name.startsWith(QLatin1String("2x"));
        if (twice)
            name = name.mid(2);
        QWidget* c = w.findChild<QWidget*>(name);
        if (!c || !c->isVisible())
            return false;
        QWidget* hit = wsys::reached(&w, wsys::centreIn(c));
        if (hit != c && !c->isAncestorOf(hit))
            return false;
        wsys::click(c, twice);
    }
    QTest::qWait(20);
    return true;
}

// The window of a layout state: loaded from the settings lines, with the option flags
// of the command line, then driven by clicks on the named controls ("2x" before a name:
// a double click).
bool openState(WindowFixture& f, const QByteArray& settings, bool debugList, bool debugAux, const QStringList& clicks)
{
    if (!f.prepare(0, settings))
        return false;
    DebugList = debugList;
    DebugAux = debugAux;
    f.win = std::make_unique<frmMain>();
    f.win->show();
    QApplication::setActiveWindow(f.win.get());
    if (!QTest::qWaitForWindowExposed(f.win.get()))
        return false;
    return clickThrough(*f.win, clicks);
}

} // namespace

class LayoutsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Liberation's metrics stand for Arial's, which the window was drawn for.
        QCOMPARE(QFontInfo(vbFont(8.25)).family(), QStringLiteral("Liberation Sans"));
    }

    void cleanup()
    {
        DebugList = DebugAux = false;
        Modo_DebugList = false;
    }

    // Every layout state: each visible control whole, reached by a click at its centre and
    // near its corners, its caption inside it. One window per row, driven from state to state
    // by clicks; each stop ("name: control, control, ...") is checked and pictured ("2x": a
    // double click).
    void everyControlIsReachedAndReadable_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("debugList");
        QTest::addColumn<bool>("debugAux");
        QTest::addColumn<QStringList>("stops");
        const QByteArray names("F1: Long eyepiece name\r\nF2: Eyepiece-2 with more letters\r\n");
        QTest::newRow("vertical") << names << false << false
                                  << QStringList{"vertical:", "vertical-setup-control: cmdAmpliar",
                                                 "vertical-setup-config: cmdTab_1", "vertical-setup-config-info: 2xlbl9",
                                                 "vertical-setup-config-again: 2xlbl9",
                                                 "vertical-setup-control-again: cmdTab_1",
                                                 "vertical-setup-control-info: 2xlbl9"};
        QTest::newRow("horizontal") << names + "Orienta: 0\r\n" << false << false
                                    << QStringList{"horizontal:", "horizontal-to-vertical: fraOrienta",
                                                   "vertical-to-horizontal: fraOrienta"};
        QTest::newRow("minicontrol") << names + "miniControl: 1\r\n" << false << false
                                     << QStringList{"minicontrol:", "minicontrol-setup-control: cmdAmpliar",
                                                    "minicontrol-setup-config: cmdTab_1",
                                                    "minicontrol-setup-closed-again: cmdClose"};
        // Mini control ticked on the Config page and the panel closed: the keypad docks under the
        // keys, where the diagnostic column stood.
        QTest::newRow("debuglist") << names << true << false
                                   << QStringList{"debuglist-narrow:",
                                                  "debuglist-minicontrol: cmdAmpliar, cmdTab_1, chkMiniControl, cmdClose",
                                                  "debuglist-minicontrol-setup: cmdAmpliar"};
        QTest::newRow("debuglist-aux") << names << true << true
                                       << QStringList{"debuglist-aux:", "debuglist-aux-setup: cmdAmpliar",
                                                      "debuglist-aux-setup-config: cmdTab_1",
                                                      "debuglist-aux-minicontrol: chkMiniControl, cmdClose",
                                                      "debuglist-aux-minicontrol-setup: cmdAmpliar",
                                                      "debuglist-aux-minicontrol-again: cmdClose"};
    }
    void everyControlIsReachedAndReadable()
    {
        if (!onX())
            QSKIP("no Xvfb");
        QFETCH(QByteArray, settings);
        QFETCH(bool, debugList);
        QFETCH(bool, debugAux);
        QFETCH(QStringList, stops);
        WindowFixture f;
        QVERIFY(openState(f, settings, debugList, debugAux, {}));
        int faults = 0;
        for (const QString& stop : stops) {
            const QString name = stop.section(u':', 0, 0);
            QStringList clicks = stop.section(u':', 1).split(u',', Qt::SkipEmptyParts);
            for (QString& c : clicks)
                c = c.trimmed();
            QVERIFY2(clickThrough(*f.win, clicks), qPrintable(name));
            const QStringList found = wsys::layoutFaults(f.win.get());
            picture(*f.win, name.toLatin1().constData());
            for (const QString& fault : found)
                qWarning("%s: %s", qPrintable(name), qPrintable(fault));
            faults += int(found.size());
        }
        QVERIFY2(faults == 0, qPrintable(QStringLiteral("%1 controls cut, covered or unreadable").arg(faults)));
    }

    // The keypad docked under the keys of the debug-list layout: the window keeps its design
    // height (786 px: on a 1280x800 screen under a window manager it must not grow off the
    // bottom), "Bytes Received" and the trace list's newest lines stay inside it, and the list
    // takes the height that is left.
    void debugListWithDockedKeypadKeepsItsHeight_data()
    {
        QTest::addColumn<bool>("debugAux");
        QTest::newRow("-DEBUGLIST") << false;
        QTest::newRow("-DEBUGLIST -DEBUGAUX") << true;
    }
    void debugListWithDockedKeypadKeepsItsHeight()
    {
        if (!onX())
            QSKIP("no Xvfb");
        QFETCH(bool, debugAux);
        WindowFixture f;
        QVERIFY(openState(f, QByteArray(), true, debugAux, {"cmdAmpliar", "cmdTab_1", "chkMiniControl", "cmdClose"}));
        frmMain& w = *f.win;
        QTest::qWait(100);
        QVERIFY(w.focusControl.fraFocusControl->isVisible());
        QCOMPARE(w.height(), 786);
        VbListBox* list = w.debugList.lstResults;
        for (QWidget* c : {static_cast<QWidget*>(w.usbTest->fraBytesReceived), static_cast<QWidget*>(list),
                           static_cast<QWidget*>(w.focusControl.lblSlider)})
            QVERIFY2(w.rect().contains(c->geometry()), qPrintable(c->objectName()));
        QVERIFY2(!list->geometry().intersects(w.usbTest->fraBytesReceived->geometry()), "the list covers the answer box");
        QVERIFY2(list->height() >= 300, qPrintable(QString::number(list->height())));
        const QStringList found = wsys::layoutFaults(&w);
        QVERIFY2(found.isEmpty(), qPrintable(found.join("; ")));
    }

    // The spot at the configuration frame's corner opens the info panel and closes it again,
    // from either page.
    void infoSpotOpensAndClosesThePanel_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::newRow("control") << QStringList();
        QTest::newRow("config") << QStringList{"cmdTab_1"};
    }
    void infoSpotOpensAndClosesThePanel()
    {
        if (!onX())
            QSKIP("no Xvfb");
        QFETCH(QStringList, before);
        WindowFixture f;
        QVERIFY(openState(f, "Setup: 1\r\n", false, false, before));
        QWidget* panel = f.win->info.fraFocusInfo;
        wsys::click(f.win->info.lbl9, true);
        QVERIFY(panel->isVisible());
        wsys::click(f.win->info.lbl9, true);
        QVERIFY(!panel->isVisible());
    }

    // The viewer's size and date inside their labels, in the regional formats a user may
    // have: the viewer opened on a file, then the details of a file of 3,500,000 bytes (the
    // widest size text below 1 GB but one) and the widest date of the year in each format.
    void viewerDetailsFitTheirLabels()
    {
        if (!onX())
            QSKIP("no Xvfb");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a-rather-long-file-name-for-a-log.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(1536));
        file.close();
        frmVisor_Texto v(file.fileName());
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        auto* size = v.findChild<QLabel*>(QStringLiteral("lblTam"));
        auto* date = v.findChild<QLabel*>(QStringLiteral("lblFecha"));
        QVERIFY(size && date);
        QStringList faults = wsys::layoutFaults(&v);
        for (const char* name : {"en_US", "en_GB", "de_DE", "es_ES", "fr_FR", "C"}) {
            const QLocale l{QString::fromLatin1(name)};
            size->setText(Texto_Tamano(3500000, l));
            date->setText(l.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat));
            for (const QString& fault : wsys::layoutFaults(&v))
                faults << QString::fromLatin1(name) + QStringLiteral(": ") + fault;
        }
        for (const QString& fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 details cut").arg(faults.size())));
    }

    // The trace list of the USB test panel: its newest line in sight after 50 exchanges,
    // "C" empties it, Ctrl+C takes the selected lines out of the program.
    void traceListShowsItsNewestLineAndLetsLinesOut()
    {
        if (!onX())
            QSKIP("no Xvfb");
        FakeHidBackend hid;
        devemu::UsbDevice device;
        plug(hid, device);
        WindowFixture f;
        QVERIFY(openState(f, QByteArray(), true, true, {}));
        frmMain& w = *f.win;
        VbListBox* list = w.debugList.lstResults;
        device.clearLog();   // the start sequence talked to the device
        QVERIFY(QFontInfo(list->font()).fixedPitch());
        QCOMPARE(list->font().pointSizeF(), 9.0);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        for (int i = 0; i < 50; ++i)
            wsys::click(w.usbTest->cmdOnce);
        QCOMPARE(device.reports().size(), 50);
        QTest::qWait(100);
        QVERIFY(list->count() > 50);
        const int last = list->count() - 1;
        QVERIFY(!list->item(last)->text().isEmpty() || last > 0);
        // The newest non-empty line lies inside the list's view and the window, where a click reaches the list.
        int newest = last;
        while (newest > 0 && list->item(newest)->text().trimmed().isEmpty())
            --newest;
        // Rows are as wide as the widest line: the start of the newest one is what must be in sight.
        const QRect row = list->visualItemRect(list->item(newest));
        const QRect line(row.topLeft(), QSize(std::min(row.width(), list->viewport()->width()), row.height()));
        QVERIFY2(list->viewport()->rect().contains(line), "the newest line is scrolled out of the list");
        const QRect inWindow(list->viewport()->mapTo(&w, line.topLeft()), line.size());
        QVERIFY2(w.rect().contains(inWindow), "the newest line lies below the window's edge");
        QCOMPARE(wsys::reached(&w, inWindow.center()), list->viewport());

        // Two lines chosen with the mouse (the second with Ctrl), copied with Ctrl+C.
        const QString a = list->item(newest)->text(), b = list->item(newest - 1)->text();
        const QRect above(list->viewport()->mapTo(&w, list->visualItemRect(list->item(newest - 1)).topLeft()),
                          line.size());
        wsys::clickAt(&w, inWindow.center());
        QCOMPARE(list->selectedItems().size(), 1);
        using WSI = QWindowSystemInterface;
        WSI::handleMouseEvent<WSI::SynchronousDelivery>(w.windowHandle(), wsys::clock() += 1000, QPointF(above.center()),
                                                         QPointF(w.mapToGlobal(above.center())), Qt::LeftButton,
                                                         Qt::LeftButton, QEvent::MouseButtonPress, Qt::ControlModifier);
        WSI::handleMouseEvent<WSI::SynchronousDelivery>(w.windowHandle(), wsys::clock() += 20, QPointF(above.center()),
                                                         QPointF(w.mapToGlobal(above.center())), Qt::NoButton,
                                                         Qt::LeftButton, QEvent::MouseButtonRelease, Qt::ControlModifier);
        QCOMPARE(list->selectedItems().size(), 2);
        QGuiApplication::clipboard()->clear();
        wsys::key(&w, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
        QCOMPARE(QGuiApplication::clipboard()->text(), b + QStringLiteral("\n") + a);

        // A drag from a chosen line carries the chosen lines as text.
        QString dragged;
        QTimer::singleShot(50, list, [list, &dragged] {
            if (auto* drag = list->findChild<QDrag*>()) {
                dragged = drag->mimeData()->text();
                QDrag::cancel();
            }
        });
        wsys::mouse(&w, inWindow.center(), Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 1000);
        QCOMPARE(list->selectedItems().size(), 2);
        WSI::handleMouseEvent<WSI::SynchronousDelivery>(w.windowHandle(), wsys::clock() += 20,
                                                         QPointF(inWindow.center() + QPoint(30, 0)),
                                                         QPointF(w.mapToGlobal(inWindow.center() + QPoint(30, 0))),
                                                         Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
        QCOMPARE(dragged, b + QStringLiteral("\n") + a);
        wsys::mouse(&w, inWindow.center(), Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 20);

        // "C", at its centre, clears the list.
        QCOMPARE(wsys::reached(&w, wsys::centreIn(w.usbTest->cmdCLS)), w.usbTest->cmdCLS);
        wsys::click(w.usbTest->cmdCLS);
        QCOMPARE(list->count(), 0);
        QCOMPARE(Estado_Wheel.Contador_Comandos, 0);
    }

    // Trace lines longer than the list is wide are read whole: in one column the list scrolls
    // sideways to a line's end, painted there; in several columns a cut line shows whole where
    // the pointer rests on it.
    void longTraceLinesAreReadWhole()
    {
        if (!onX())
            QSKIP("no Xvfb");
        FakeHidBackend hid;
        devemu::UsbDevice device;
        plug(hid, device);
        WindowFixture f;
        QVERIFY(openState(f, QByteArray(), true, true, {}));
        frmMain& w = *f.win;
        VbListBox* list = w.debugList.lstResults;
        wsys::click(w.usbTest->cmdCLS);
        device.sendUnaskedAfterNext(1, QByteArray::fromHex("0C0100000000AB"));
        wsys::click(w.usbTest->cmdOnce);
        wsys::click(w.usbTest->cmdOnce);   // drops the report that came unasked
        const QString dropped = QStringLiteral(">>ERR.USB>> late report dropped: 00 0C 01 00 00 00 00 AB 00 ");
        const QList<QListWidgetItem*> found = list->findItems(dropped, Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        QListWidgetItem* item = found.first();
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        const int advance = QFontMetrics(list->font()).horizontalAdvance(dropped);
        QVERIFY2(advance + 2 * margin > list->viewport()->width(), "the line must be longer than the list is wide");
        list->scrollToItem(item);
        QTest::qWait(100);

        // The bar at the list's foot, clicked right of its handle until the line's end is in sight.
        QScrollBar* bar = list->horizontalScrollBar();
        QVERIFY2(bar->isVisible(), "no way to scroll sideways");
        for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i)
            wsys::clickAt(&w, bar->mapTo(&w, QPoint(bar->width() - bar->height() - 2, bar->height() / 2)));
        QTest::qWait(100);
        const QRect row = list->visualItemRect(item);
        const int end = row.left() + margin + advance;
        QVERIFY2(end <= list->viewport()->width(), qPrintable(QStringLiteral("the line ends at %1 of %2")
                                                                   .arg(end).arg(list->viewport()->width())));
        // What is painted there: the ink of the row ends where the whole text ends.
        const QImage shot = list->viewport()->grab().toImage();
        const int y0 = std::max(row.top(), 0), y1 = std::min(row.bottom(), shot.height() - 1);
        const QRgb paper = shot.pixel(shot.width() - 1, (y0 + y1) / 2);
        int inkRight = -1;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != paper)
                    inkRight = std::max(inkRight, x);
        const int lastGlyph = row.left() + margin + QFontMetrics(list->font()).horizontalAdvance(dropped.trimmed());
        QVERIFY2(std::abs(inkRight - lastGlyph) <= 3,
                 qPrintable(QStringLiteral("ink ends at %1, the text's last glyph at %2").arg(inkRight).arg(lastGlyph)));

        // Two columns: the line is cut by its column and shows whole under the pointer.
        wsys::clickAt(&w, w.usbTest->fraSendAndReceive->mapTo(&w, QPoint(5, 5)), true);   // the frame, by its corner
        QCOMPARE(w.usbTest->traceColumns(), 2);
        list->scrollToItem(item);
        QTest::qWait(100);
        const QRect cell = list->visualItemRect(item);
        QVERIFY(cell.width() < advance);
        const QPoint at = list->viewport()->mapTo(&w, cell.center());
        QCOMPARE(wsys::reached(&w, at), list->viewport());
        wsys::mouse(&w, at - QPoint(3, 0), Qt::NoButton, Qt::NoButton, QEvent::MouseMove, 1000);
        wsys::mouse(&w, at, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, 20);
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 3000);
        QCOMPARE(QToolTip::text(), dropped);
        QToolTip::hideText();
    }

    void layoutsHaveTheirSizes_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("keyFrame");
        QTest::newRow("vertical") << QByteArray() << 3225 << 7245 << twipsRect(100, 120, 2895, 6495);
        QTest::newRow("vertical-setup") << QByteArray("Setup: 1\r\n") << 10070 << 7245 << twipsRect(100, 120, 2895, 6495);
        QTest::newRow("horizontal") << QByteArray("Orienta: 0\r\n") << 11905 << 2495 << twipsRect(100, 120, 11575, 1775);
        QTest::newRow("horizontal-setup") << QByteArray("Orienta: 0\r\nSetup: 1\r\n") << 6495 + 11575 + 400 << 2495
                                          << twipsRect(100, 120, 11575, 1775);
        QTest::newRow("minicontrol") << QByteArray("miniControl: 1\r\n") << 3225 << 10080
                                     << twipsRect(100, 120, 2895, 9330);
    }
    void layoutsHaveTheirSizes()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRect, keyFrame);
        WindowFixture f;
        QVERIFY(f.launch(0, settings));
        frmMain& w = *f.win;
        QCOMPARE(w.size(), windowPixels(width, height));
        QCOMPARE(at(w, "fraTeclas"), keyFrame);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == "vertical-setup") {
            QCOMPARE(at(w, "fraAmpliado"), twipsRect(3225, 120, 6495, 6495));
            QCOMPARE(at(w, "fraFocusControl"), twipsRect(6225, 240, 3415, 2895));
            QCOMPARE(at(w, "fraFocusMenu"), twipsRect(8640, 350, 900, 800));
            QVERIFY(w.focusControl.fraFocusControl->isVisible());
            QVERIFY(w.focusMenu.fraFocusMenu->isVisible());
        }
        if (tag.startsWith("horizontal")) {
            QCOMPARE(at(w, "fraTecla_0"), twipsRect(3080, 360, 2540, 480));
            QCOMPARE(at(w, "fraTecla_3"), twipsRect(3080 + 2540 + 150, 1040, 2540, 480));
            QCOMPARE(at(w, "fraTecla_4"), twipsRect(3080 + 2 * 2540 + 300, 360, 2540, 480));
            QCOMPARE(at(w, "tbFondoError"), twipsRect(8680, 980, 2100, 555));
            QCOMPARE(at(w, "cmdReset"), twipsRect(350, 1040, 855, 372));
            QVERIFY(!w.focusControl.fraFocusControl->isVisible());
            QCOMPARE(w.ampliado.fraAmpliado->isVisible(), tag == "horizontal-setup");
            QVERIFY(!w.focusMenu.fraFocusMenu->isVisible());
        }
        if (tag == "minicontrol") {
            QCOMPARE(at(w, "fraFocusControl"), twipsRect(320, 6415, 2540, 2895));
            QVERIFY(w.focusControl.fraFocusControl->isVisible());
        }
        if (tag == "vertical")
            QVERIFY(!w.focusControl.fraFocusControl->isVisible());
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" PRO")));
        picture(w, QTest::currentDataTag());
    }

    // Each layout keeps its own window place; Setup exists in the vertical layout only.
    void toggleAndSetupKeepEachLayoutsPlace()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("SHL: 150\r\nSHT: 750\r\n")));
        frmMain& w = *f.win;
        w.move(20, 30);
        w.fraOrienta_Click();
        QVERIFY(!Orienta);
        QCOMPARE(Posicion_Ventana[0], 300);
        QCOMPARE(Posicion_Ventana[1], 450);
        QCOMPARE(w.pos(), QPoint(10, 50));
        QCOMPARE(w.size(), windowPixels(11905, 2495));

        // Setup from the horizontal layout: vertical, panel open.
        w.move(40, 10);
        w.cmdAmpliar_Click();
        QVERIFY(Orienta);
        QVERIFY(Setup);
        QCOMPARE(Posicion_Ventana[2], 600);
        QCOMPARE(Posicion_Ventana[3], 150);
        QCOMPARE(w.size(), windowPixels(10070, 7245));
        QVERIFY(w.ampliado.fraAmpliado->isVisible());

        // The toggle closes the panel first.
        w.fraOrienta_Click();
        QVERIFY(!Setup);
        QVERIFY(!Orienta);
        QVERIFY(!w.ampliado.fraAmpliado->isVisible());
        w.fraOrienta_Click();
        QVERIFY(Orienta);
        QCOMPARE(w.size(), windowPixels(3225, 7245));
    }

    // "-DEBUGLIST": shown from the start, the design places, the trace list; the toggle lays nothing out.
    void debugListKeepsTheDesignLayout()
    {
        WindowFixture f;
        QVERIFY(f.prepare(0, QByteArrayLiteral("Orienta: 0\r\n")));
        DebugList = true;
        bool shownWhileLoading = false;
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<frmMain*>(w))
                    shownWhileLoading = w->isVisible();
        });
        f.win = std::make_unique<frmMain>();
        DebugList = false;
        QVERIFY(shownWhileLoading);
        frmMain& w = *f.win;
        QVERIFY(Orienta);
        QCOMPARE(w.width(), twipsToPixels(7800 - 120));
        QVERIFY(w.debugList.lstResults->isVisible());
        QVERIFY(w.debugList.lstResults->item(0)->text().startsWith(QStringLiteral("Ruta:")));
        QVERIFY(w.windowTitle().endsWith(QStringLiteral(" PRO")));
        QCOMPARE(w.teclas.fraTeclas->geometry(), twipsRect(100, 120, 2895, 6495));
        picture(w, "debuglist");
        const QRect keys = w.teclas.fraTeclas->geometry();
        w.cmdAmpliar_Click();
        QVERIFY(Setup);
        QCOMPARE(w.width(), twipsToPixels(14820 - 120));
        w.fraOrienta_Click();
        QVERIFY(!Setup);
        QVERIFY(Orienta);
        QCOMPARE(w.width(), twipsToPixels(14820 - 120));
        QCOMPARE(w.teclas.fraTeclas->geometry(), keys);
        Modo_DebugList = false;
    }

    void oneTabNamesThePageItLeadsTo()
    {
        WindowFixture f;
        QVERIFY(f.launch(0, QByteArrayLiteral("Setup: 1\r\n")));
        std::array<KeyButton*, 2>& tab = f.win->focusMenu.cmdTab;
        QVERIFY(!tab[0]->isVisible());
        QCOMPARE(tab[1]->geometry(), twipsRect(0, 0, 900, 305));
        QCOMPARE(tab[1]->caption(), QStringLiteral("Config"));
        QCOMPARE(tab[1]->backColor(), 184);
        QCOMPARE(tab[1]->captionColor(), 0xF4F4F9);
        QCOMPARE(Pagina_Focus, 0);
        QTest::mouseClick(tab[1], Qt::LeftButton);
        QCOMPARE(Pagina_Focus, 1);
        QCOMPARE(tab[1]->caption(), QStringLiteral("Control"));
        QCOMPARE(tab[1]->backColor(), 184);
        tab[1]->press();
        QCOMPARE(Pagina_Focus, 0);
        QCOMPARE(tab[1]->caption(), QStringLiteral("Config"));
    }
};

// The topic runs on its own X server when Xvfb is there, on a screen wide and tall enough
// for the widest layout; without it the tests through the window system skip.
DUNAVELT_TOPIC_MAIN_(LayoutsTest,
    static XvfbServer x("1600x1200x24");
    if (x.ok()) {
        qputenv("DISPLAY", x.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);)
#include "tst_layouts.moc"
