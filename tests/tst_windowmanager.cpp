// The file dialog under a real window manager (openbox on a private Xvfb): it stands
// where its frame belongs, as the X server places the frame the manager drew.

#include "WindowFixture.h"
#include "WindowManager.h"
#include "XvfbServer.h"
#include "app/WindowPlace.h"
#include "app/frmCargar_Guardar.h"
#include "kit/TestMain.h"
#include "platform/Controls.h"

#include <QTemporaryDir>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

XvfbServer& wmServer()
{
    static XvfbServer x("1024x768x24");
    return x;
}

WindowManager& manager()
{
    static WindowManager wm(wmServer().display());
    return wm;
}

// Where the X server has a top-level window's frame: the manager's window that holds
// it, a child of the root, in root coordinates; empty while it is not on the screen.
QRect frameOnServer(QWidget* w)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    QRect out;
    xcb_window_t win = static_cast<xcb_window_t>(w->winId());
    for (int depth = 0; depth < 8 && !xcb_connection_has_error(c); ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, win), nullptr);
        if (!tree)
            break;
        const bool top = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (top) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, win), nullptr);
            auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, win), nullptr);
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
                out = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
            std::free(a);
            std::free(g);
            break;
        }
        win = parent;
    }
    xcb_disconnect(c);
    return out;
}

// A control's top-left in its window's client area, in pixels.
QPoint inClient(QWidget* main, const char* name)
{
    auto* w = main->findChild<QWidget*>(QLatin1String(name));
    return w ? w->mapTo(main, QPoint(0, 0)) : QPoint();
}

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!wmServer().ok() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server");
        if (!manager().ok())
            QSKIP("openbox is not installed (scripts/setup.sh installs it)");
    }

    // The dialog's frame, as the manager drew it, stands where the layout puts its top-left
    // corner, over the Setup panel level with "Close Setup" or under the status box, from the
    // moment it is on the screen: it neither shows a title bar higher nor waits for its
    // activation to move there.
    void fileDialogStandsByItsFrame_data()
    {
        QTest::addColumn<bool>("setupOpen");
        QTest::newRow("Setup panel open") << true;
        QTest::newRow("Setup panel closed, vertical") << false;
    }
    void fileDialogStandsByItsFrame()
    {
        QFETCH(bool, setupOpen);
        WindowFixture f;
        QVERIFY(f.launch(0, {}, false));
        if (setupOpen)
            f.win->cmdAmpliar_Click();
        QTest::qWait(300);   // the manager has framed and placed the main window
        QTemporaryDir files;
        QFile(files.filePath("save#001.txt")).open(QIODevice::WriteOnly);
        Ruta_Inicio = files.path();
        Ultima_Carpeta.clear();
        Tipo_Fichero = QStringLiteral("save#*.txt");
        Nombre_Fichero.clear();
        QRect dialogFrame, mainFrame;
        QList<QPoint> seen;   // where the frame stood, every 10 ms from its showing
        int dialogOuterWidth = 0;
        QPoint fra, close, status;
        QTimer::singleShot(0, [&] {
            QWidget* d = nullptr;
            QTRY_VERIFY((d = qobject_cast<frmCargar_Guardar*>(QApplication::activeModalWidget())) && d->isVisible());
            for (int i = 0; i < 50; ++i) {
                if (const QRect fr = frameOnServer(d); !fr.isEmpty())
                    seen << fr.topLeft();
                QTest::qWait(10);
            }
            dialogFrame = frameOnServer(d);
            dialogOuterWidth = d->frameGeometry().width();
            mainFrame = frameOnServer(f.win.get());
            fra = inClient(f.win.get(), "fraAmpliado");
            close = f.win->findChild<QWidget*>("cmdClose")->pos();
            status = f.win->findChild<QWidget*>("tbFondoError")->pos();
            static_cast<QDialog*>(d)->done(kCancela_Fichero);
        });
        frmCargar_Guardar::Muestra(f.win.get());
        QVERIFY(!dialogFrame.isEmpty() && !mainFrame.isEmpty());
        // The manager does frame the windows: the frame is taller than the client.
        QVERIFY2(mainFrame.height() > f.win->height(), qPrintable(QString::number(mainFrame.height())));
        QCOMPARE(dialogFrame.width(), dialogOuterWidth);
        QPoint expected;
        if (setupOpen) {
            const int fraWidth = f.win->findChild<QWidget*>("fraAmpliado")->width();
            expected = QPoint(mainFrame.x() + fra.x() + fraWidth / 2 - dialogFrame.width() / 2,
                              mainFrame.y() + fra.y() + close.y());
        } else {
            const int boxHeight = f.win->findChild<QWidget*>("tbFondoError")->height();
            expected = QPoint(mainFrame.x(), mainFrame.y() + status.y() + boxHeight * 5 / 2);
        }
        QVERIFY(!seen.isEmpty());
        for (const QPoint& at : seen) {
            const QPoint off = at - expected;
            QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
                     qPrintable(QStringLiteral("frame at %1,%2, expected %3,%4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(expected.x())
                                    .arg(expected.y())));
        }
    }
};

DUNAVELT_TOPIC_MAIN_(WindowManagerTest,
                     if (wmServer().ok()) {
                         qputenv("DISPLAY", wmServer().display().toLatin1());
                         qputenv("QT_QPA_PLATFORM", "xcb");
                         qputenv("QT_FONT_DPI", "96");
                         manager();
                     } QApplication app(argc, argv);)
#include "tst_windowmanager.moc"
