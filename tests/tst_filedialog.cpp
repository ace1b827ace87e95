// The file dialog: its start folder, lists and name box, "OK" and the ways to
// cancel, the "File does not exist" box, the double Ctrl+F11 and its placement.

#include "app/frmCargar_Guardar.h"
#include "app/frmVisor_Texto.h"
#include "kit/TestMain.h"
#include "shared/State.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QLabel>
#include <QMessageBox>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>
#include <cstring>

namespace {

QStringList entries(const QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Runs whileShown once the dialog is up; a dialog still open 10 s later is cancelled.
int runDialog(const std::function<void(frmCargar_Guardar*)>& whileShown)
{
    // The zero-delay timer only fires once Muestra's modal loop is running, so activeModalWidget
    // is the dialog by then. A failing QVERIFY or QCOMPARE inside the lambda only returns from the
    // lambda, leaving the dialog open for the rescue timer.
    QTimer::singleShot(0, [=] {
        auto* d = qobject_cast<frmCargar_Guardar*>(QApplication::activeModalWidget());
        QVERIFY(d);
        whileShown(d);
    });
    // The rescue timer lives only while runDialog runs, so done(-1) can only end the dialog of
    // this call and stops a stuck test from hanging the suite.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<frmCargar_Guardar*>(QApplication::activeModalWidget()))
            d->done(-1);
    });
    rescue.start(10000);
    return frmCargar_Guardar::Muestra();
}

// Answers the next system message box with OK, keeping its title and text.
struct BoxCatcher {
    // Each answered box overwrites title and text, so after several boxes they hold the last one;
    // seen counts every box answered.
    QString title, text;
    int seen = 0;
    QTimer timer;
    BoxCatcher()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Only a visible box is answered; accept() closes it, so the next tick does not count
            // it twice.
            if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); b && b->isVisible()) {
                title = b->windowTitle();
                text = b->text();
                ++seen;
                b->accept();
            }
        });
        // The 10 ms timer runs for the catcher's whole life but only fires while some event loop
        // spins, such as the dialog's or the box's own.
        timer.start(10);
    }
};

void pressFolder(frmCargar_Guardar* d, const QString& name)
{
    // MatchEndsWith because folder entries carry leading spaces for indentation, as firstShowing
    // shows by stripping them.
    const auto found = d->Dir1->findItems(name, Qt::MatchEndsWith);
    QVERIFY(!found.isEmpty());
    // A single click at the centre of the item's rectangle is what opens the folder.
    QTest::mouseClick(d->Dir1->viewport(), Qt::LeftButton, {}, d->Dir1->visualItemRect(found[0]).center());
}

} // namespace

class TestFileDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstShowing();
    void okChoosesAndIsRemembered();
    void everyFile();
    void folderWithoutMatches();
    void missingOrWildcardNameThenCloseBox();
    void cancelPaths_data();
    void cancelPaths();
    void nameWithoutDotGetsTheTypesExtension();
    void doubleCtrlF11_data();
    void doubleCtrlF11();
    void placementOverSetupPanel();
    void unreadableDrive();
    void accessKeys_data();
    void accessKeys();
    void namesAsTheFileSystemHoldsThem();
    void folderThatCannotBeOpenedSaysWhy_data();
    void folderThatCannotBeOpenedSaysWhy();
    void largeFolderShowsAtOnce();

private:
    // A fresh QTemporaryDir is made in each init, so every test starts from the same tree and the
    // old one is removed.
    std::unique_ptr<QTemporaryDir> root;
    QString start, sub, empty;
    void touch(const QString& path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Every file gets the same one-line CRLF body, so files are non-empty and the viewer has
        // something to show.
        f.write(":16 1 2 3 4 5\r\n");
    }
};

void TestFileDialog::init()
{
    // Qt Test calls init before each test function; the tree is start holding two matching saves,
    // notes.txt, README and a dot-file, start/sub holding save#003.txt, and start/empty holding
    // nothing.
    root = std::make_unique<QTemporaryDir>();
    start = root->filePath("start");
    sub = start + "/sub";
    empty = start + "/empty";
    QDir().mkpath(sub);
    QDir().mkpath(empty);
    // save#002 is created before save#001, so a sorted list in firstShowing proves the dialog
    // sorts rather than keeping creation order.
    for (const char* n : {"save#002.txt", "save#001.txt", "notes.txt", "README", ".save#000.txt"})
        touch(start + '/' + n);
    touch(sub + "/save#003.txt");
    // These globals outlive each dialog; Ruta_Fichero is set to "untouched" so cancel tests can
    // check the dialog did not write it.
    Ruta_Inicio = start;
    Ultima_Carpeta.clear();
    Modo_Cargar = true;
    Tipo_Fichero = "save#*.txt";
    Nombre_Fichero.clear();
    Ruta_Fichero = "untouched";
    Setup = 0;
    Orienta = -1;
}

void TestFileDialog::firstShowing()
{
    frmCargar_Guardar d;
    // The dialog is only constructed, not shown; its lists are already filled at construction.
    QCOMPARE(d.Dir1->path(), start);
    QCOMPARE(d.Combo1->count(), 2);
    QCOMPARE(d.Combo1->itemText(0), u"save#*.txt"_qs);
    QCOMPARE(d.Combo1->itemText(1), u"*.*"_qs);
    QCOMPARE(entries(d.File1), (QStringList{"save#001.txt", "save#002.txt"}));   // hidden files left out
    // The first match is selected and its name copied into the name box.
    QCOMPARE(d.File1->listIndex(), 0);
    QCOMPARE(d.tbNomFich->text(), u"save#001.txt"_qs);
    QVERIFY(d.Hay_Ficheros);
    // The drive box shows the mount root that holds the start folder.
    QCOMPARE(d.Drive1->drive(), QStorageInfo(start).rootPath());
    QCOMPARE(d.windowTitle(), u"Load File"_qs);
    QCOMPARE(d.lblBuscar->text(), u"&Search in :"_qs);
    QCOMPARE(d.lblTipo->text(), u"&Type Files :"_qs);
    QCOMPARE(d.Label2->text(), u"&Filename :"_qs);
    QCOMPARE(d.btnAbrir_Guardar->accessCaption(), u"&Open"_qs);
    QCOMPARE(d.btnAbrir_Guardar->caption(), u"Open"_qs);
    QCOMPARE(d.btnCancelar->accessCaption(), u"&Cancel"_qs);
    QCOMPARE(d.btnCancelar->caption(), u"Cancel"_qs);
    // The folder list: ancestors, the folder, then its sub-folders.
    const QStringList dirs = entries(d.Dir1);
    QCOMPARE(dirs.first(), u"/"_qs);
    // The last three folder entries are the current folder and then its sub-folders in name order,
    // "empty" before "sub"; spaces are stripped because entries are indented.
    QCOMPARE(dirs.mid(dirs.size() - 3).replaceInStrings(" ", ""), (QStringList{"start", "empty", "sub"}));
}

void TestFileDialog::okChoosesAndIsRemembered()
{
    const int rc = runDialog([](frmCargar_Guardar* d) {
        pressFolder(d, "sub");   // one press opens it
        QCOMPARE(entries(d->File1), QStringList{"save#003.txt"});
        QCOMPARE(d->tbNomFich->text(), u"save#003.txt"_qs);
        d->btnAbrir_Guardar->press();
    });
    // On OK the globals hold the bare name, the full path and the folder it came from.
    QCOMPARE(rc, int(QDialog::Accepted));
    QCOMPARE(Nombre_Fichero, u"save#003.txt"_qs);
    QCOMPARE(Ruta_Fichero, sub + "/save#003.txt");
    QCOMPARE(Ultima_Carpeta, sub);
    {
        // A new dialog opens in Ultima_Carpeta rather than Ruta_Inicio.
        frmCargar_Guardar again;
        QCOMPARE(again.Dir1->path(), sub);
    }
    // A remembered folder that has gone: the start folder.
    QVERIFY(QDir(sub).removeRecursively());
    // With Ultima_Carpeta gone, the dialog falls back to Ruta_Inicio and again selects its first
    // match.
    frmCargar_Guardar later;
    QCOMPARE(later.Dir1->path(), start);
    QCOMPARE(later.tbNomFich->text(), u"save#001.txt"_qs);
}

void TestFileDialog::everyFile()
{
    frmCargar_Guardar d;
    // Index 1 is "*.*": every non-hidden file, compared without case, so README falls between
    // notes.txt and save#001.txt.
    d.Combo1->setListIndex(1);
    QCOMPARE(entries(d.File1), (QStringList{"notes.txt", "README", "save#001.txt", "save#002.txt"}));
    QCOMPARE(d.tbNomFich->text(), u"notes.txt"_qs);
    QCOMPARE(d.File1->listIndex(), 0);
}

void TestFileDialog::folderWithoutMatches()
{
    // empty has no files at all, so nothing can be selected.
    Ruta_Inicio = empty;
    frmCargar_Guardar d;
    QCOMPARE(d.Dir1->path(), empty);
    QCOMPARE(d.File1->count(), 0);
    QCOMPARE(d.File1->listIndex(), -1);
    QCOMPARE(d.tbNomFich->text(), QString());
    QVERIFY(!d.Hay_Ficheros);
    // OK stays disabled while there is no file and the name box is empty; one typed character
    // enables it.
    QVERIFY(!d.btnAbrir_Guardar->isEnabled());
    QTest::keyClicks(d.tbNomFich, "x");
    QVERIFY(d.btnAbrir_Guardar->isEnabled());
}

void TestFileDialog::missingOrWildcardNameThenCloseBox()
{
    BoxCatcher boxes;
    bool stayed = true;
    const int rc = runDialog([&](frmCargar_Guardar* d) {
        // The first name does not exist; the second is the type pattern typed as a name, which is
        // taken literally, not as a filter; each press shows a box and the dialog stays open.
        for (const char* typed : {"save#999.txt", "save#*.txt"}) {
            d->tbNomFich->setText(typed);
            d->btnAbrir_Guardar->press();
            stayed = stayed && d->isVisible();
        }
        d->close();   // the close box
    });
    QVERIFY(stayed);
    QCOMPARE(boxes.seen, 2);
    QCOMPARE(boxes.title, u"DUNAVELT, File does not exist"_qs);
    // The box text is the current folder joined to the typed name, a newline, then the message.
    QCOMPARE(boxes.text, start + "/save#*.txt\nFile does not exist");
    // The close box is a cancel: no failed name is handed over.
    QCOMPARE(rc, kCancela_Fichero);
    QCOMPARE(Nombre_Fichero, QString());
    QCOMPARE(Ruta_Fichero, u"untouched"_qs);
}

void TestFileDialog::cancelPaths_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc in the file list") << "esc";
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("close box") << "close";
}

void TestFileDialog::cancelPaths()
{
    QFETCH(QString, how);
    const int rc = runDialog([&](frmCargar_Guardar* d) {
        // Escape goes to the file list, not the dialog, so the list must pass it on as a cancel.
        if (how == "esc")
            QTest::keyClick(d->File1, Qt::Key_Escape);
        else if (how == "cancel")
            d->btnCancelar->press();
        else
            d->close();
    });
    QCOMPARE(rc, kCancela_Fichero);
    QCOMPARE(Nombre_Fichero, QString());
    QCOMPARE(Ruta_Fichero, u"untouched"_qs);
}

void TestFileDialog::nameWithoutDotGetsTheTypesExtension()
{
    const int rc = runDialog([](frmCargar_Guardar* d) {
        // The name has no dot, so the extension from Tipo_Fichero, ".txt", is appended: save#002
        // becomes save#002.txt.
        d->tbNomFich->setText("save#002");
        QTest::keyClick(d->tbNomFich, Qt::Key_Return);   // Enter is "OK"
    });
    QCOMPARE(rc, int(QDialog::Accepted));
    QCOMPARE(Nombre_Fichero, u"save#002.txt"_qs);
    QCOMPARE(Ruta_Fichero, start + "/save#002.txt");
}

void TestFileDialog::doubleCtrlF11_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("opens");
    // A 50 ms gap counts as a double press and 400 ms does not; the threshold lies somewhere
    // between.
    QTest::newRow("quick double press") << 50 << true;
    QTest::newRow("400 ms apart") << 400 << false;
}

void TestFileDialog::doubleCtrlF11()
{
    QFETCH(int, gapMs);
    QFETCH(bool, opens);
    QString viewerShowed;
    runDialog([&](frmCargar_Guardar* d) {
        // After sorting, row 1 is save#002.txt.
        d->File1->setListIndex(1);   // save#002.txt
        // This watch timer answers the text viewer if one opens; it is local, so it stops when the
        // callback returns.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* v = qobject_cast<frmVisor_Texto*>(QApplication::activeModalWidget()); v && v->isVisible()) {
                viewerShowed = v->lblNomFich->text();
                v->accept();
            }
        });
        watch.start(10);
        QTest::keyClick(d->File1, Qt::Key_F11, Qt::ControlModifier);
        QTest::qWait(gapMs);
        // The second press also holds Shift and still counts as the second half of the double
        // press.
        QTest::keyClick(d->File1, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
        // The wait gives the viewer time to open and be accepted by the watch timer before Cancel.
        QTest::qWait(100);
        d->btnCancelar->press();
    });
    // The viewer's label shows the bare name while Fichero_Visor gets the full path.
    QCOMPARE(viewerShowed, opens ? u"save#002.txt"_qs : QString());
    if (opens)
        QCOMPARE(Fichero_Visor, start + "/save#002.txt");
}

void TestFileDialog::placementOverSetupPanel()
{
    QWidget main;
    main.setObjectName("frmMain");
    auto* fraAmpliado = new QWidget(&main);
    fraAmpliado->setObjectName("fraAmpliado");
    auto* cmdClose = new QWidget(fraAmpliado);
    cmdClose->setObjectName("cmdClose");
    // Setup is set to 1 and this widget tree is shown before the dialog is built, because
    // placement is worked out at construction.
    main.setGeometry(40, 30, 660, 450);
    fraAmpliado->setGeometry(200, 8, 433, 433);
    cmdClose->setGeometry(10, 300, 57, 25);
    main.show();
    Setup = 1;
    frmCargar_Guardar d;
    const QPoint p = d.screenPosition();
    const QRect outer = main.frameGeometry();
    // Centred on fraAmpliado: e.g. outer.x + 200 + 216 minus half the dialog's frame width; the
    // tolerance of 1 covers the halving.
    QVERIFY(qAbs(p.x() - (outer.x() + 200 + 433 / 2 - d.frameGeometry().width() / 2)) <= 1);
    // Top is the panel's top (8) plus cmdClose's y (300), i.e. outer.y + 308.
    QCOMPARE(p.y(), outer.y() + 8 + 300);   // level with "Close Setup"
}

void TestFileDialog::unreadableDrive()
{
    BoxCatcher boxes;
    frmCargar_Guardar d;
    const QString before = d.Drive1->drive();
    // "/gone" is added as if it were a mount; choosing it shows strerror(ENOENT) and the drive box
    // reverts.
    d.Drive1->addItem("/gone", "/gone");   // a volume unmounted since the list was read
    d.Drive1->setListIndex(d.Drive1->count() - 1);
    QCOMPARE(boxes.seen, 1);
    QCOMPARE(boxes.title, u"DUNAVELT"_qs);
    QCOMPARE(boxes.text, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // After the failed choice both drive and folder are as they were.
    QCOMPARE(d.Drive1->drive(), before);
    QCOMPARE(d.Dir1->path(), start);
}


// "&Open" and "&Cancel" show "Open" and "Cancel" with the letter underlined, and Alt with
// that letter, through the window system, presses the key.
void TestFileDialog::accessKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Alt+O") << int(Qt::Key_O) << int(QDialog::Accepted);
    QTest::newRow("Alt+C") << int(Qt::Key_C) << kCancela_Fichero;
}

void TestFileDialog::accessKeys()
{
    QFETCH(int, key);
    QFETCH(int, result);
    QImage drawn, plain;
    const int got = runDialog([&](frmCargar_Guardar* d) {
        QCOMPARE(d->btnAbrir_Guardar->caption(), u"Open"_qs);
        QCOMPARE(d->btnCancelar->accessKey(), QChar(u'C'));
        drawn = d->btnAbrir_Guardar->grab().toImage();
        // The same key captioned without an access key: only the underline differs.
        AccessKeyButton same(nullptr, QStringLiteral("Open"));
        same.setFont(d->btnAbrir_Guardar->font());
        same.setBackColor(d->btnAbrir_Guardar->backColor());
        same.setCaptionColor(d->btnAbrir_Guardar->captionColor());
        same.setShowFocusRect(false);
        same.resize(d->btnAbrir_Guardar->size());
        d->btnAbrir_Guardar->clearFocus();
        drawn = d->btnAbrir_Guardar->grab().toImage();
        plain = same.grab().toImage();
        d->File1->setFocus();
        // The key text is lower case, as a real Alt+letter keystroke carries.
        const QString text = QString(QChar(key)).toLower();
        // Sent through QWindowSystemInterface synchronously, so the key takes the same path as
        // platform input, shortcut handling included.
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            d->windowHandle(), QEvent::KeyPress, key, Qt::AltModifier, text);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            d->windowHandle(), QEvent::KeyRelease, key, Qt::AltModifier, text);
        QTest::qWait(50);
    });
    QCOMPARE(got, result);
    QCOMPARE(drawn.size(), plain.size());
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            differing += drawn.pixel(x, y) != plain.pixel(x, y);
    // More than zero differing pixels means an underline is drawn; fewer than 40 means nothing but
    // an underline differs.
    QVERIFY2(differing > 0 && differing < 40, qPrintable(QString::number(differing)));
    // Alt+O accepts with the file selected at start, save#001.txt; Alt+C leaves Nombre_Fichero
    // empty.
    QCOMPARE(Nombre_Fichero, result == QDialog::Accepted ? u"save#001.txt"_qs : QString());
}

// A file and a folder whose names are Windows-1252 bytes are listed, opened, chosen and viewed.
void TestFileDialog::namesAsTheFileSystemHoldsThem()
{
    // Names are built as raw bytes and created with POSIX calls, since \xE9 and \xE0 alone are not
    // valid UTF-8 and QFile would encode a QString as UTF-8.
    const QByteArray base = QFile::encodeName(start);
    const QByteArray file = base + "/save#caf\xE9.txt", folder = base + "/d\xE9j\xE0";
    const QByteArray inner = folder + "/save#\xE9t\xE9.txt";
    for (const QByteArray& f : {file, inner}) {
        if (f == inner)
            QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        const int fd = ::open(f.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, ":32 6 7 8 9 10\r\n", 16) == 16);
        ::close(fd);
    }
    // QTemporaryDir cannot remove these non-UTF-8 names, so the guard unlinks them whatever the
    // test's outcome.
    auto cleanUp = qScopeGuard([&] {
        ::unlink(file.constData());
        ::unlink(inner.constData());
        ::rmdir(folder.constData());
    });
    QString viewed, viewedName;
    QStringList listed;
    const int got = runDialog([&](frmCargar_Guardar* d) {
        listed = entries(d->File1);
        // The list shows the bytes decoded as readable text, so the name is looked up as "café".
        const int row = listed.indexOf(u"save#café.txt"_qs);
        QVERIFY(row >= 0);
        d->File1->setListIndex(row);
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* v = qobject_cast<frmVisor_Texto*>(QApplication::activeModalWidget()); v && v->isVisible()) {
                viewedName = v->lblNomFich->text();
                viewed = v->rtbFile->toPlainText();
                v->accept();
            }
        });
        watch.start(10);
        // Two Ctrl+F11 presses with no wait between make a double press that opens the viewer.
        QTest::keyClick(d->File1, Qt::Key_F11, Qt::ControlModifier);
        QTest::keyClick(d->File1, Qt::Key_F11, Qt::ControlModifier);
        QTest::qWait(100);
        pressFolder(d, u"déjà"_qs);
        // localPath gives back the folder's original bytes, not a re-encoded form.
        QCOMPARE(d->Dir1->localPath(), folder);
        QCOMPARE(entries(d->File1), QStringList{u"save#été.txt"_qs});
        QCOMPARE(d->tbNomFich->text(), u"save#été.txt"_qs);
        d->btnAbrir_Guardar->press();
    });
    QCOMPARE(got, int(QDialog::Accepted));
    QCOMPARE(viewedName, u"save#café.txt"_qs);
    QVERIFY2(viewed.startsWith(u":32 6 7 8 9 10"_qs), qPrintable(viewed));
    QCOMPARE(Nombre_Fichero, u"save#été.txt"_qs);
    // Ruta_Fichero_Local keeps the path's raw bytes, as opening the file needs.
    QCOMPARE(Ruta_Fichero_Local, inner);
}

// A press on a folder that cannot be opened says why, and the list stays where it was.
void TestFileDialog::folderThatCannotBeOpenedSaysWhy_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("removed after listing") << "removed";
    QTest::newRow("no read rights") << "unreadable";
}

void TestFileDialog::folderThatCannotBeOpenedSaysWhy()
{
    QFETCH(QString, how);
    // Running as root every folder opens, so the permission row cannot fail and is skipped.
    if (how == "unreadable" && ::geteuid() == 0)
        QSKIP("root opens every folder; the removed folder fails for root too");
    BoxCatcher box;
    const int got = runDialog([&](frmCargar_Guardar* d) {
        // Both breakages happen after the list is shown, so "sub" is still listed when pressed.
        if (how == "removed")
            QVERIFY(QDir(sub).removeRecursively());
        else
            QVERIFY(::chmod(QFile::encodeName(sub).constData(), 0) == 0);
        pressFolder(d, u"sub"_qs);
        // QTRY_COMPARE keeps the event loop running until the catcher answers the box.
        QTRY_COMPARE(box.seen, 1);
        QCOMPARE(d->Dir1->path(), start);
        d->btnCancelar->press();
    });
    ::chmod(QFile::encodeName(sub).constData(), 0700);
    QCOMPARE(got, kCancela_Fichero);
    QCOMPARE(box.title, u"DUNAVELT"_qs);
    // The box text is the folder path, a newline, then the system's reason.
    QVERIFY2(box.text.startsWith(sub + u'\n'), qPrintable(box.text));
    QVERIFY2(box.text.contains(how == "removed" ? u"No such file"_qs : u"Permission denied"_qs), qPrintable(box.text));
}

// A folder of 50 000 files shows within about a second, listing what a small one would, in
// the same order: names by their text in any letter case, names that read alike by their bytes.
void TestFileDialog::largeFolderShowsAtOnce()
{
    const QByteArray base = QFile::encodeName(start);
    QList<QByteArray> files = {"save#001.txt", "save#002.txt"}, folders = {"empty", "sub"};
    QList<QByteArray> notUtf8;   // QTemporaryDir cannot remove them
    auto cleanUp = qScopeGuard([&] {
        for (const QByteArray& n : notUtf8)
            ::unlink((base + '/' + n).constData());
    });
    auto make = [&](const QByteArray& name) {
        const int fd = ::open((base + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY2(fd >= 0, name.constData());
        ::close(fd);
    };
    // Created out of order; upper and lower case, and Windows-1252 names beside their UTF-8 twins.
    for (int i = 0; i < 50000; ++i) {
        // 7919 shares no factor with 50000, so n takes each value 0 to 49999 once, scrambled: i =
        // 1 gives 7919, i = 2 gives 15838.
        const int n = (i * 7919) % 50000;
        // Multiples of 3 get "SAVE#", e.g. n = 3 gives SAVE#3.txt, mixing letter case.
        QByteArray name = (n % 3 == 0 ? "SAVE#" : "save#") + QByteArray::number(n) + ".txt";
        // 50 names, n = 1, 1001, 2001…; n % 2000 == 1 gets the UTF-8 é and the rest the single
        // byte, and n / 2000 pairs them: n = 1 and n = 1001 both read "save#café0.txt".
        if (n % 1000 == 1)
            name = "save#caf" + QByteArray(n % 2000 == 1 ? "\xC3\xA9" : "\xE9") + QByteArray::number(n / 2000) + ".txt";
        // Ten values, n = 7, 5007…, become folders named without ".txt", e.g. save#7.
        if (n % 5000 == 7) {
            QVERIFY(::mkdir((base + '/' + name.chopped(4)).constData(), 0700) == 0);
            folders << name.chopped(4);
            continue;
        }
        make(name);
        // A name that does not survive a UTF-8 round trip is one QTemporaryDir cannot remove.
        if (QString::fromUtf8(name).toUtf8() != name)
            notUtf8 << name;
        // The expected list keeps the upper-case SAVE# names, so the pattern is expected to match
        // them.
        if (!name.endsWith("9.txt"))   // left out by the pattern below
            files << name;
    }
    // 5000 .dat files match no pattern and only add bulk the dialog must skip.
    for (int i = 0; i < 5000; ++i)
        make("note" + QByteArray::number(i) + ".dat");
    const auto inOrder = [](const QList<QByteArray>& names) {
        QList<std::pair<QString, QByteArray>> byText;
        for (const QByteArray& n : names)
            byText.append({Nombre_Visible(n), n});
        std::sort(byText.begin(), byText.end(), [](const auto& a, const auto& b) {
            const int t = a.first.compare(b.first, Qt::CaseInsensitive);
            // Ties in visible text, such as the "café" twins, are ordered by their raw bytes.
            return t != 0 ? t < 0 : a.second < b.second;
        });
        QStringList out;
        for (const auto& [text, bytes] : byText)
            out << text;
        return out;
    };
    Tipo_Fichero = "save#*[!9].txt";
    const QStringList want = inOrder(files), wantFolders = inOrder(folders);

    // The window thread's own time: what the listing costs, whatever else the machine runs.
    const auto cpuMs = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    };
    QElapsedTimer shown;
    qint64 took = -1, cpu = -1;
    QStringList listed, listedFolders;
    shown.start();
    // CPU time is counted from before Muestra, so constructing the dialog and listing the folder
    // are both included.
    const qint64 cpuBefore = cpuMs();
    const int got = runDialog([&](frmCargar_Guardar* d) {
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // repaint paints at once instead of waiting for a queued paint event.
        d->repaint();   // drawn, its lists laid out as far as they show
        took = shown.elapsed();
        cpu = cpuMs() - cpuBefore;
        listed = entries(d->File1);
        const QStringList dirs = entries(d->Dir1);
        // The folders listed after the "start" line are its sub-folders; indentation is stripped
        // before comparing.
        listedFolders = dirs.mid(dirs.indexOf(QRegularExpression(u"^ *start$"_qs)) + 1).replaceInStrings(" ", "");
        QCOMPARE(d->tbNomFich->text(), want.first());
        // The last line is there to scroll to once the list is laid out while shown.
        QListWidgetItem* last = d->File1->item(d->File1->count() - 1);
        QVERIFY(last);
        const auto lastInView = [&] {
            d->File1->scrollToItem(last);
            return d->File1->viewport()->rect().contains(d->File1->visualItemRect(last).center());
        };
        QElapsedTimer laidOut;
        laidOut.start();
        // QTRY retries the scroll each time, for up to 8 s, until the last item lands inside the
        // viewport.
        QTRY_VERIFY_WITH_TIMEOUT(lastInView(), 8000);
        qInfo("laid out whole %lld ms later", laidOut.elapsed());
        d->btnCancelar->press();
    });
    QCOMPARE(got, kCancela_Fichero);
    QCOMPARE(listed.size(), want.size());
    QVERIFY(listed == want);
    QCOMPARE(listedFolders, wantFolders);
    qInfo("50 000 files shown in %lld ms, %lld ms of the window thread's time", took, cpu);
    // The sanitizers slow every call several times over: there the listing alone is checked.
    bool sanitized = false;
#if defined(__SANITIZE_ADDRESS__)
    sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    sanitized = true;
#endif
#endif
    if (!sanitized)
        QVERIFY2(cpu < 1000, qPrintable(QString::number(cpu) + u" ms"_qs));
}

TEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
