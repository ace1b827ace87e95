// Choosing a backup file as a user does, through a private X server: clicks and keys by
// XTEST on the real file dialog and viewer, files prepared on disk, and for the restore
// the E2Prom of the emulator's USB device as the answer.

#include "UsbFixture.h"
#include "WindowFixture.h"
#include "XServerInput.h"
#include "XvfbServer.h"
#include "app/frmCargar_Guardar.h"
#include "app/frmVisor_Texto.h"
#include "kit/TestMain.h"
#include "setup/E2Prom.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QWindow>
#include <cmath>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kF11 = 0xffc8, kEscape = 0xff1b;

XvfbServer& choiceServer()
{
    static XvfbServer x;
    return x;
}

void writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

// A backup whose four rows hold first, first + 1, ... first + 19.
QByteArray backupFrom(int first)
{
    QByteArray t = ";#x\r\n;Remote Control   v1\r\n;EPWheel Firmware v2\r\n;1/1/26   00:00:00\r\n;\r\n";
    for (int b = 0; b < 4; ++b) {
        t += ':' + QByteArray::number(16 * (b + 1));
        for (int k = 0; k < 5; ++k)
            t += ' ' + QByteArray::number(first + 5 * b + k);
        t += "\r\n";
    }
    return t + "\r\n";
}

template <class W> W* shownModal()
{
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    return w && w->isVisible() ? w : nullptr;
}

// The window in front with the keyboard's focus, as a user's click on it gives.
bool focusOn(QWidget* win)
{
    win->raise();
    win->activateWindow();
    QApplication::setActiveWindow(win);
    return QTest::qWaitForWindowActive(win, 3000);
}

QPoint globalCentre(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

QPoint rowCentre(QListWidget* list, int row)
{
    return list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center());
}

// Answers every system message box with OK, keeping the last title and text.
struct ChoiceBoxes {
    QString title, text;
    int seen = 0;
    QTimer timer;
    ChoiceBoxes()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* b = shownModal<QMessageBox>()) {
                title = b->windowTitle();
                text = b->text();
                ++seen;
                b->accept();
            }
        });
        timer.start(10);
    }
};

// Whatever is still open 20 s on is closed, so that a failed step fails and never hangs.
struct ChoiceRescue {
    QTimer timer;
    ChoiceRescue()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            while (QWidget* w = QApplication::activeModalWidget())
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->done(kCancela_Fichero);
                else
                    break;
        });
        timer.start(20000);
    }
};

// Acts once on the viewer when it is up. The viewer's own loop runs it: a test that opens
// the viewer waits beneath that loop until the viewer is closed.
struct ViewerWatch {
    QTimer timer;
    bool done = false;
    explicit ViewerWatch(std::function<bool(frmVisor_Texto*)> act)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            auto* v = shownModal<frmVisor_Texto>();
            if (done || !v || !v->windowHandle() || !v->windowHandle()->isExposed())
                return;
            done = act(v);
        });
        timer.start(10);
    }
};

// The dark text pixels the server shows inside a widget.
int inkOnScreen(QWidget* w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    const QImage img = w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += qGray(img.pixel(x, y)) < 96 ? 1 : 0;
    return ink;
}

// The restore's questions answered "Yes", its closing result kept.
struct RestoreWindows {
    E2PromWindows saved = e2promWindows();
    QStringList results, refusals;
    RestoreWindows()
    {
        E2PromWindows& w = e2promWindows();
        w.question = [](const QString&) { return true; };
        w.information = [this](const QString& t) { results << t; };
        w.critical = [this](const QString& t, const QString& title) { refusals << title + u'|' + t; };
        w.notice = [](const QString&) {};
        w.endNotice = [] {};
    }
    ~RestoreWindows() { e2promWindows() = saved; }
};

}  // namespace

class FileChoiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    QString folderPath;
    QByteArray base;

private slots:
    // QTemporaryDir cannot remove a name that is not valid UTF-8.
    void cleanup()
    {
        if (!base.isEmpty())
            nftw(base.constData(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
        temp.reset();
    }

    void init()
    {
        if (!choiceServer().ok() || QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X server");
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        folderPath = temp->path();
        base = QFile::encodeName(folderPath);
        Ruta_Inicio = folderPath;
        Ultima_Carpeta.clear();
        ReadE2P = true;
    }

    // A UTF-8 "save#café.txt" and a Windows-1252 one show alike. The row the user clicks is
    // the file viewed and the file restored: the device ends up holding that file's rows.
    void lookAlikeNamesUseTheChosenRow_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("first");
        QTest::newRow("the UTF-8 name") << QByteArray("save#caf\xC3\xA9.txt") << 1;
        QTest::newRow("the Windows-1252 name") << QByteArray("save#caf\xE9.txt") << 101;
    }
    void lookAlikeNamesUseTheChosenRow()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, first);
        XServerInput x;
        QVERIFY(x.ok());
        writeBytes(base + "/save#caf\xC3\xA9.txt", backupFrom(1));
        writeBytes(base + "/save#caf\xE9.txt", backupFrom(101));
        UsbFixture f;
        f.start();
        RestoreWindows shown;
        ChoiceRescue rescue;
        QString viewed;
        QStringList rows;
        QTimer::singleShot(0, [&] {
            frmCargar_Guardar* d = nullptr;
            QTRY_VERIFY((d = shownModal<frmCargar_Guardar>()));
            QVERIFY(QTest::qWaitForWindowExposed(d) && focusOn(d));
            for (int i = 0; i < d->File1->count(); ++i)
                rows << d->File1->fileName(i);
            int row = -1;
            for (int i = 0; i < d->File1->count(); ++i)
                if (d->File1->localFileName(i) == name)
                    row = i;
            QVERIFY(row >= 0);
            x.click(rowCentre(d->File1, row));
            QTRY_COMPARE(d->File1->listIndex(), row);
            // The viewer on the chosen row, by a double Ctrl+F11, closed by Esc.
            ViewerWatch watch([&](frmVisor_Texto* v) {
                viewed = v->rtbFile->toPlainText();
                if (focusOn(v))
                    x.tap(kEscape);
                return true;
            });
            x.keyDown(XServerInput::kControl);
            x.tap(kF11);
            x.tap(kF11);
            x.keyUp(XServerInput::kControl);
            QTRY_VERIFY(watch.done && shownModal<frmCargar_Guardar>() == d);
            x.click(globalCentre(d->btnAbrir_Guardar));   // "Open"
        });
        Restore_E2P();
        QCOMPARE(rows, (QStringList{u"save#café.txt"_qs, u"save#café.txt"_qs}));
        QVERIFY2(viewed.contains(QStringLiteral(":16 %1 %2").arg(first).arg(first + 1)), qPrintable(viewed));
        QCOMPARE(f.heard().size(), 10);
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 5; ++k)
                QCOMPARE(int(f.device.e2prom(16 * (b + 1) + k)), first + 5 * b + k);
        QCOMPARE(shown.results.size(), 1);
        QVERIFY(shown.results[0].contains(u"was successfully"_qs));
        QCOMPARE(Ruta_Fichero_Local, base + '/' + name);
    }

    // A name typed in the box that is there but is no file: the box says what it is, the
    // dialog stays, nothing reaches the device.
    void typedNameThatIsNoFileSaysWhatItIs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("named pipe") << "fifo" << "This is a named pipe (FIFO), not a file";
        QTest::newRow("folder") << "folder" << "This is a folder, not a file";
    }
    void typedNameThatIsNoFileSaysWhatItIs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, says);
        XServerInput x;
        QVERIFY(x.ok());
        writeBytes(base + "/save#001.txt", backupFrom(1));
        const QByteArray odd = base + "/saves.txt";
        QVERIFY(kind == "fifo" ? ::mkfifo(odd.constData(), 0644) == 0 : ::mkdir(odd.constData(), 0755) == 0);
        UsbFixture f;
        f.start();
        RestoreWindows shown;
        ChoiceRescue rescue;
        ChoiceBoxes boxes;
        bool stayed = false;
        QElapsedTimer took;
        took.start();
        QTimer::singleShot(0, [&] {
            frmCargar_Guardar* d = nullptr;
            QTRY_VERIFY((d = shownModal<frmCargar_Guardar>()));
            QVERIFY(QTest::qWaitForWindowExposed(d) && focusOn(d));
            x.moveTo(QPoint(0, 0));   // the pointer comes in from outside, as a hand moves it
            QTest::qWait(50);
            x.click(rowCentre(d->File1, 0));
            QTest::qWait(300);   // the dialog has taken the press
            QTRY_VERIFY(d->File1->hasFocus());
            x.tap(XServerInput::kTab);   // to the name box, its whole text selected
            QTRY_VERIFY(d->tbNomFich->hasFocus());
            x.type("saves.txt");
            QTRY_COMPARE(d->tbNomFich->text(), u"saves.txt"_qs);
            x.tap(XServerInput::kReturn);
            QTRY_COMPARE(boxes.seen, 1);
            QTest::qWait(100);
            stayed = shownModal<frmCargar_Guardar>() == d;
            QVERIFY(focusOn(d));
            x.tap(kEscape);
        });
        Restore_E2P();
        QVERIFY(took.elapsed() < 15000);
        QVERIFY(stayed);
        QCOMPARE(boxes.title, u"DUNAVELT, Not a file"_qs);
        QCOMPARE(boxes.text, folderPath + u"/saves.txt\n"_qs + says);
        QVERIFY(f.heard().isEmpty());
        QVERIFY(shown.results.isEmpty());
    }

    // A folder that can be listed but not entered shows no files as if it had none: it is
    // refused with the system's reason, pressed in the folder list or as the start folder.
    // Run as a user without root's rights, since root enters every folder.
    void folderThatCannotBeEnteredIsRefused_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("pressed in the folder list") << false;
        QTest::newRow("the start folder") << true;
    }
    void folderThatCannotBeEnteredIsRefused()
    {
        QFETCH(bool, atStart);
        XServerInput x;
        QVERIFY(x.ok());
        const QByteArray locked = base + "/locked";
        QVERIFY(::mkdir(locked.constData(), 0755) == 0);
        writeBytes(base + "/save#001.txt", backupFrom(1));
        writeBytes(locked + "/save#002.txt", backupFrom(2));
        const uid_t nobody = 65534;
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            for (const QByteArray& p : {base, locked, base + "/save#001.txt", locked + "/save#002.txt"})
                QVERIFY(::chown(p.constData(), nobody, nobody) == 0);
        QVERIFY(::chmod(locked.constData(), 0644) == 0);   // listed, not entered
        auto back = qScopeGuard([&] {
            if (asRoot) {
                QVERIFY(::seteuid(0) == 0);
                QVERIFY(::setegid(0) == 0);
            }
            ::chmod(locked.constData(), 0755);
        });
        if (asRoot) {
            QVERIFY(::setegid(nobody) == 0);
            QVERIFY(::seteuid(nobody) == 0);
        }
        if (atStart)
            Ruta_Inicio = QFile::decodeName(locked);
        ChoiceRescue rescue;
        ChoiceBoxes boxes;
        QStringList files;
        QString folder;
        QTimer::singleShot(0, [&] {
            frmCargar_Guardar* d = nullptr;
            QTRY_VERIFY((d = shownModal<frmCargar_Guardar>()) || boxes.seen > 0);
            if (!atStart) {
                QVERIFY(QTest::qWaitForWindowExposed(d) && focusOn(d));
                const auto found = d->Dir1->findItems(u"locked"_qs, Qt::MatchEndsWith);
                QVERIFY(!found.isEmpty());
                x.click(rowCentre(d->Dir1, d->Dir1->row(found[0])));
            }
            QTRY_COMPARE(boxes.seen, 1);
            QTRY_VERIFY((d = shownModal<frmCargar_Guardar>()));
            folder = d->Dir1->path();
            for (int i = 0; i < d->File1->count(); ++i)
                files << d->File1->fileName(i);
            d->done(kCancela_Fichero);
        });
        frmCargar_Guardar::Muestra();
        QCOMPARE(boxes.title, u"DUNAVELT"_qs);
        QCOMPARE(boxes.text, QFile::decodeName(locked) + u'\n' + QString::fromLocal8Bit(std::strerror(EACCES)));
        if (!atStart) {
            QCOMPARE(folder, folderPath);   // the list stays where it was
            QCOMPARE(files, QStringList{u"save#001.txt"_qs});
        }
    }

    // The viewer on a large file shows its start at once and answers Esc at once, whatever
    // the file holds.
    void viewerOnALargeFileAnswers_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("short lines") << QByteArray(":16 1 2 3 4 5 some text of a line\r\n");
        QTest::newRow("one long line") << QByteArray("0123456789 abcdefghijklmnopqrstuvwxyz ");
        QTest::newRow("rich text") << QByteArray("{\\rtf1\\ansi {\\b bold} plain \\par ");
    }
    void viewerOnALargeFileAnswers()
    {
        QFETCH(QByteArray, unit);
        XServerInput x;
        QVERIFY(x.ok());
        QByteArray big;
        big.reserve(11 * 1024 * 1024 + unit.size());
        while (big.size() < 11 * 1024 * 1024)
            big += unit;
        writeBytes(base + "/save#big.txt", big);
        ChoiceRescue rescue;
        qint64 shownAfter = -1, closedAfter = -1;
        QTimer::singleShot(0, [&] {
            frmCargar_Guardar* d = nullptr;
            QTRY_VERIFY((d = shownModal<frmCargar_Guardar>()));
            QVERIFY(QTest::qWaitForWindowExposed(d) && focusOn(d));
            QTRY_COMPARE(d->File1->count(), 1);
            QElapsedTimer t;
            ViewerWatch watch([&](frmVisor_Texto* v) {
                if (inkOnScreen(v->rtbFile->viewport()) <= 50)
                    return false;
                shownAfter = t.elapsed();
                if (focusOn(v)) {
                    t.restart();
                    x.tap(kEscape);
                }
                return true;
            });
            x.keyDown(XServerInput::kControl);
            x.tap(kF11);
            t.start();
            x.tap(kF11);
            x.keyUp(XServerInput::kControl);
            QTRY_VERIFY_WITH_TIMEOUT(watch.done && shownModal<frmCargar_Guardar>() == d, 15000);
            closedAfter = t.elapsed();
            d->done(kCancela_Fichero);
        });
        frmCargar_Guardar::Muestra();
        qInfo("viewer drawn %lld ms after the key, closed %lld ms after Esc", shownAfter, closedAfter);
        QVERIFY2(shownAfter >= 0 && shownAfter < 2000, qPrintable(QString::number(shownAfter)));
        QVERIFY2(closedAfter >= 0 && closedAfter < 1000, qPrintable(QString::number(closedAfter)));
    }

    // A check box with the focus shows a mark as plain as the keys' one: reached by Tab
    // through the server, its mark's pixels stand out from what the box shows unfocused.
    void checkBoxFocusMarkIsPlain()
    {
        XServerInput x;
        QVERIFY(x.ok());
        WindowFixture f;
        QVERIFY(f.launch(0, {}, false));
        f.win->cmdAmpliar_Click();
        QVERIFY(focusOn(f.win.get()));
        x.moveTo(QPoint(799, 599));   // no box under the pointer
        f.win->findChild<QWidget*>("cmdClose")->setFocus(Qt::OtherFocusReason);
        QHash<QString, QImage> focused, unfocused;
        auto onScreen = [](QWidget* w) {
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
        };
        const QStringList names{"chkRevers", "chkLight"};
        for (int i = 0; i < 6 && focused.size() < names.size(); ++i) {
            QWidget* before = QApplication::focusWidget();
            x.tap(XServerInput::kTab);
            QTRY_VERIFY(QApplication::focusWidget() != before);
            QTest::qWait(100);
            for (const QString& n : names) {
                auto* box = f.win->findChild<VbCheckBox*>(n);
                QVERIFY(box);
                (box->hasFocus() ? focused : unfocused)[n] = onScreen(box);
            }
        }
        for (const QString& n : names) {
            QVERIFY2(focused.contains(n) && unfocused.contains(n), qPrintable(n));
            const QImage on = focused[n], off = unfocused[n];
            QList<double> ratios;
            for (int py = 0; py < on.height(); ++py)
                for (int px = 0; px < on.width(); ++px)
                    if (on.pixel(px, py) != off.pixel(px, py)) {
                        auto lum = [](QRgb c) {
                            auto ch = [](double v) {
                                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
                            };
                            return 0.2126 * ch(qRed(c) / 255.0) + 0.7152 * ch(qGreen(c) / 255.0) +
                                   0.0722 * ch(qBlue(c) / 255.0);
                        };
                        const double a = lum(on.pixel(px, py)), b = lum(off.pixel(px, py));
                        ratios << (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
                    }
            std::sort(ratios.begin(), ratios.end());
            const double median = ratios.isEmpty() ? 1.0 : ratios[ratios.size() / 2];
            QVERIFY2(ratios.size() >= 20 && median >= 3.0,
                     qPrintable(QStringLiteral("%1: %2 pixels, median contrast %3").arg(n).arg(ratios.size()).arg(median)));
        }
    }
};

DUNAVELT_TOPIC_MAIN_(FileChoiceTest,
                     if (choiceServer().ok()) {
                         qputenv("DISPLAY", choiceServer().display().toLatin1());
                         qputenv("QT_QPA_PLATFORM", "xcb");
                         qputenv("QT_FONT_DPI", "96");
                     } QApplication app(argc, argv);)
#include "tst_filechoice.moc"
