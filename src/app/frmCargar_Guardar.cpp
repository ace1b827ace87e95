/*
 * A modal file-picking dialog with a fixed size: it lays out its controls in twips, opens the last
 * folder or a start folder, and keeps the name box in step with the file list. Every path is held
 * twice: as text for display and as the file system's bytes (localPath, localFileName). This is
 * because a name that is not valid UTF-8 cannot round-trip through QString. g_ultimaLocal carries
 * the bytes of the last folder from one showing to the next. Every control's keys reach the
 * dialog's eventFilter first, which handles Ctrl+F11, Esc, Alt access keys and Enter. Timer1
 * limits how long a first Ctrl+F11 stays armed. "&Open" accepts only an existing regular file and
 * then writes Nombre_Fichero, Ruta_Fichero and Ruta_Fichero_Local.
 */
#include "app/frmCargar_Guardar.h"
#include "app/WindowPlace.h"

#include "app/frmVisor_Texto.h"
#include "shared/Colours.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The dialog's size in twips, converted once by setFixedSize.
constexpr int kDialogWidth = 6405, kDialogHeight = 4335;

// Folder + "/" + name, without doubling a "/" the folder ends with.
QString joinPath(const QString& folder, const QString& name)
{
    // For example, "/" and "a.txt" give "/a.txt", while "/home" and "a.txt" give "/home/a.txt".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The folder of the last "OK" as the file system holds it, while Ultima_Carpeta is its text.
QByteArray g_ultimaLocal;

// Ruta_Inicio's bytes when they name an existing folder. Otherwise getcwd, and as a last resort
// Qt's current path encoded. An empty Ruta_Inicio skips the stat.
QByteArray startFolder()
{
    const QByteArray start = QFile::encodeName(Ruta_Inicio);
    struct stat st{};
    if (!start.isEmpty() && ::stat(start.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return start;
    // A start folder whose name is not valid UTF-8 is still the current folder.
    char buf[PATH_MAX];
    // getcwd fails when, for example, the current folder has been removed or its path does not fit
    // in PATH_MAX.
    if (::getcwd(buf, sizeof buf))
        return QByteArray(buf);
    return QFile::encodeName(QDir::currentPath());
}

// What a name that is there but is no file is, for the user; empty for a file or nothing.
QString notAFile(const QByteArray& path)
{
    struct stat st{};
    // Both "nothing there" and a regular file give an empty result, so the caller reports "File
    // does not exist". stat follows links, so a link to a folder is reported as a folder.
    if (::stat(path.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("This is a folder, not a file");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("This is a named pipe (FIFO), not a file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("This is a socket, not a file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("This is a device, not a file");
    return QStringLiteral("This is not a file");
}

} // namespace

// --- the dialog ---

frmCargar_Guardar::frmCargar_Guardar(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Timer1(this, 150)
{
    setObjectName(QStringLiteral("frmCargar_Guardar"));
    // ApplicationModal blocks input to every other window of the program while the dialog is open.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(twipsToPixels(kDialogWidth), twipsToPixels(kDialogHeight));

    lblBuscar = new VbLabel(this, QStringLiteral("&Buscar en :"));
    Drive1 = new DriveListBox(this);
    lblTipo = new VbLabel(this, QStringLiteral("Archivos &Tipo :"));
    Combo1 = new VbComboBox(this);
    Dir1 = new DirListBox(this);
    File1 = new FileListBox(this);
    Label2 = new VbLabel(this, QStringLiteral("&Nombre de archivo :"));
    tbNomFich = new VbTextBox(this);
    btnAbrir_Guardar = new AccessKeyButton(this, QStringLiteral("&Abrir"));
    btnCancelar = new AccessKeyButton(this, QStringLiteral("&Cancelar"));
    const struct {
        QWidget* w;
        const char* name;
        int l, t, wd, h;
    } place[] = {
        {lblBuscar, "lblBuscar", 120, 240, 930, 195},     {Drive1, "Drive1", 1080, 180, 2565, 315},
        {lblTipo, "lblTipo", 3840, 240, 1350, 195},       {Combo1, "Combo1", 5040, 180, 1215, 315},
        {Dir1, "Dir1", 150, 630, 3585, 2565},             {File1, "File1", 3840, 630, 2415, 2625},
        {Label2, "Label2", 180, 3360, 2580, 195},         {tbNomFich, "tbNomFich", 210, 3645, 3555, 285},
        {btnAbrir_Guardar, "btnAbrir_Guardar", 5130, 3420, 1095, 345},
        {btnCancelar, "btnCancelar", 5130, 3840, 1095, 345},
    };
    // Each control gets its name, its place in twips, and the dialog as its event filter, so
    // eventFilter sees its keys before the control does.
    for (const auto& p : place) {
        p.w->setObjectName(QLatin1String(p.name));
        placeTwips(p.w, p.l, p.t, p.wd, p.h);
        p.w->installEventFilter(this);
    }
    setTabOrder(Drive1, Combo1);
    setTabOrder(Combo1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, tbNomFich);
    setTabOrder(tbNomFich, btnAbrir_Guardar);
    setTabOrder(btnAbrir_Guardar, btnCancelar);
    // eventFilter lets Enter through only when the focus is on btnCancelar, so this setting makes
    // Cancel answer Enter itself.
    btnCancelar->setClickOnEnter(true);
    // The labels' access keys move to the list or box beside them.
    lblBuscar->setBuddy(Drive1);
    lblTipo->setBuddy(Combo1);
    Label2->setBuddy(tbNomFich);

    btnAbrir_Guardar->onClick([this] { btnAbrir_Guardar_Click(); });
    btnCancelar->onClick([this] { btnCancelar_Click(); });
    Combo1->onClick([this] { Combo1_Click(); });
    Drive1->onClick([this] { Drive1_Change(); });
    Dir1->onChange([this] { Dir1_Change(); });
    // Shown when Dir1 cannot open a folder: the folder's name and the reason, or a general reason
    // when none was given.
    Dir1->onRefused([this](const QString& folder, const QString& why) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("DUNAVELT"),
                        folder + QStringLiteral("\n") + (why.isEmpty() ? QStringLiteral("The folder cannot be opened") : why),
                        QMessageBox::Ok, this);
        box.exec();
    });
    File1->onClick([this] { File1_Click(); });
    File1->onDblClick([this] { btnAbrir_Guardar_Click(); });
    File1->onPathChange([this] { File1_ListChange(); });
    File1->onPatternChange([this] { File1_ListChange(); });
    tbNomFich->onChange([this] { tbNomFich_Change(); });
    tbNomFich->onGotFocus([this] { tbNomFich->selectAll(); });
    Timer1.onTimer([this] { Timer1_Timer(); });

    // Form_Load runs first so the placement below uses the final fixed size.
    Form_Load();
    placeFrameAt(this, screenPosition());
}

frmCargar_Guardar::~frmCargar_Guardar() = default;

int frmCargar_Guardar::Muestra(QWidget* parent)
{
    // The dialog lives on the stack for one showing. exec returns what done was given: Accepted or
    // kCancela_Fichero.
    frmCargar_Guardar dlg(parent);
    return dlg.exec();
}

void frmCargar_Guardar::Form_Load()
{
    // The caller's Tipo_Fichero comes first and filters File1 from the start. "*.*" is the second
    // choice.
    Combo1->addItem(Tipo_Fichero);
    Combo1->addItem(QStringLiteral("*.*"));
    Combo1->setCurrentIndex(0);
    File1->setPattern(Tipo_Fichero);

    // Any failure from here on falls back to the start folder and goes on.
    const QByteArray fallback = startFolder();
    // When the remembered bytes still display as Ultima_Carpeta, those bytes are used, which keeps
    // a name that is not valid UTF-8. When they do not, Ultima_Carpeta was set as text and is
    // encoded. With no last folder, the start folder is used.
    const QByteArray last = Ultima_Carpeta.isEmpty()                              ? fallback
                            : Nombre_Visible(g_ultimaLocal) == Ultima_Carpeta ? g_ultimaLocal
                                                                                : QFile::encodeName(Ultima_Carpeta);
    QString why;
    // A failure on the last folder is silent. Only the start folder's own failure is kept, to be
    // shown once the dialog is on screen.
    if (!Dir1->setLocalPath(last) && !Dir1->setLocalPath(fallback, &why))
        refusedAtLoad_ = Nombre_Visible(fallback) + u'\n' + why;
    // The folder list's change has listed its files already.
    if (File1->localFolder() != Dir1->localPath())
        File1->setLocalFolder(Dir1->localPath());
    // A last folder with no matching files also gives way to the start folder. The first error
    // kept is not overwritten.
    if (File1->count() == 0) {
        if (!Dir1->setLocalPath(fallback, &why) && refusedAtLoad_.isEmpty())
            refusedAtLoad_ = Nombre_Visible(fallback) + u'\n' + why;
        if (File1->localFolder() != Dir1->localPath())
            File1->setLocalFolder(Dir1->localPath());
    }
    selectFirstFile();
    Drive1->showDriveOf(Dir1->path());
    Textos_Modo();
    Aplica_Tema();
    // Timer1 runs from load on, but Timer1_Timer does nothing until Ctrl+F11 arms it.
    Timer1.setEnabled(true);
}

void frmCargar_Guardar::Textos_Modo()
{
    // These English captions replace the constructor's Spanish ones. They are set again on every
    // activation, in event().
    setWindowTitle(QStringLiteral("Load File"));
    lblBuscar->setText(QStringLiteral("&Search in :"));
    lblTipo->setText(QStringLiteral("&Type Files :"));
    btnAbrir_Guardar->setAccessCaption(QStringLiteral("&Open"));
    Label2->setText(QStringLiteral("&Filename :"));
    btnCancelar->setAccessCaption(QStringLiteral("&Cancel"));
}

void frmCargar_Guardar::Aplica_Tema()
{
    for (VbLabel* l : {lblBuscar, lblTipo, Label2}) {
        l->setBackColor(kDark);
        l->setForeColor(kCaption);
    }
    for (VbListBox* b : {static_cast<VbListBox*>(Dir1), static_cast<VbListBox*>(File1)}) {
        b->setBackColor(kDark);
        b->setForeColor(kCaption);
    }
    Drive1->setBackColor(kDark);
    Drive1->setForeColor(kCaption);
    Combo1->setBackColor(kRed);
    Combo1->setForeColor(kCaption);
    tbNomFich->setBackColor(kRed);
    tbNomFich->setForeColor(0xFFFFFF);
    btnAbrir_Guardar->setBackColor(kRed);
    btnCancelar->setBackColor(kRed);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vbColor(kDark));
    setPalette(pal);
    // Without this, the palette's Window colour would not be painted behind the controls.
    setAutoFillBackground(true);
}

void frmCargar_Guardar::selectFirstFile()
{
    if (File1->count() > 0) {
        File1->setListIndex(0);
        tbNomFich->setText(File1->fileName(0));
    } else {
        // An empty list leaves no row selected and the name box empty.
        File1->setListIndex(-1);
        tbNomFich->setText(QString());
    }
}

// --- "OK" and Cancel ---

void frmCargar_Guardar::btnAbrir_Guardar_Click()
{
    QString name = tbNomFich->text();
    // A name without "." gets the extension of the chosen type, when that type names one.
    if (!name.isEmpty() && !name.contains(u'.')) {
        const QString type = Combo1->currentText();
        const QString ext = type.section(u'.', -1);
        if (type.contains(u'.') && !ext.isEmpty() && !ext.contains(u'*') && !ext.contains(u'?'))
            name += u'.' + ext;
    }
    const QString path = joinPath(Dir1->path(), name);
    // The name as the file system holds it. Two names can read alike: the chosen row's own
    // bytes, else the typed text's, else the first listed entry that reads as the text.
    QByteArray local = QFile::encodeName(name);
    const int row = File1->listIndex();
    // The selected row counts only when it reads exactly as the name. Otherwise, if the typed
    // bytes are not a listed file, the first row that reads as the name supplies its bytes.
    if (row >= 0 && File1->fileName(row) == name) {
        local = File1->localFileName(row);
    } else if (!isListedFile(Dir1->localPath(), local)) {
        for (int i = 0; i < File1->count(); ++i)
            if (File1->fileName(i) == name) {
                local = File1->localFileName(i);
                break;
            }
    }
    // The folder is remembered on every press, whether a file is found or not, so the next showing
    // opens here.
    Ultima_Carpeta = Dir1->path();
    g_ultimaLocal = Dir1->localPath();
    // The exact name: a typed pattern is not a file.
    if (!name.isEmpty() && isListedFile(Dir1->localPath(), local)) {
        Nombre_Fichero = name;
        Ruta_Fichero = path;
        Ruta_Fichero_Local = joinLocal(Dir1->localPath(), local);
        done(QDialog::Accepted);
        return;
    }
    // A folder, a pipe or a device of that name is there: say what it is.
    const QString what = name.isEmpty() ? QString() : notAFile(joinLocal(Dir1->localPath(), local));
    QMessageBox box(QMessageBox::Warning,
                    what.isEmpty() ? QStringLiteral("DUNAVELT, File does not exist") : QStringLiteral("DUNAVELT, Not a file"),
                    path + u'\n' + (what.isEmpty() ? QStringLiteral("File does not exist") : what), QMessageBox::Ok, this);
    box.exec();
}

void frmCargar_Guardar::btnCancelar_Click()
{
    done(kCancela_Fichero);
}

// Overridden so Esc and the close box return kCancela_Fichero rather than QDialog::Rejected.
void frmCargar_Guardar::reject()
{
    btnCancelar_Click();
}

// --- lists ---

void frmCargar_Guardar::Combo1_Click()
{
    // A new type refilters the list and selects its first file.
    File1->setPattern(Combo1->currentText());
    selectFirstFile();
}

void frmCargar_Guardar::Drive1_Change()
{
    // The volume's root is checked for reading first, and only then opened. On either failure a
    // warning shows the error, or the root itself when there is none. The drive list is then set
    // back to Dir1's folder, so that the two agree.
    const QString root = Drive1->drive();
    QString error = folderReadError(QFile::encodeName(root));
    if (error.isEmpty() && Dir1->setPath(root, &error))
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("DUNAVELT"), error.isEmpty() ? root : error, QMessageBox::Ok,
                    this);
    box.exec();
    Drive1->showDriveOf(Dir1->path());
}

void frmCargar_Guardar::Dir1_Change()
{
    // The file list follows the folder list, and its first file goes into the name box.
    File1->setLocalFolder(Dir1->localPath());
    selectFirstFile();
}

void frmCargar_Guardar::File1_Click()
{
    // Hay_Ficheros records whether the list has rows. ctrlF11 needs it.
    const int row = File1->listIndex();
    if (row >= 0)
        tbNomFich->setText(File1->fileName(row));
    Hay_Ficheros = File1->count() > 0;
}

void frmCargar_Guardar::File1_ListChange()
{
    // After a new folder or pattern: the first row is selected. With no rows, "&Open" stays
    // enabled only while a name is typed.
    if (File1->count() > 0) {
        File1->setListIndex(0);
        tbNomFich->setText(File1->fileName(0));
        Hay_Ficheros = true;
        btnAbrir_Guardar->setEnabled(true);
    } else {
        Hay_Ficheros = false;
        btnAbrir_Guardar->setEnabled(!tbNomFich->text().isEmpty());
    }
}

void frmCargar_Guardar::tbNomFich_Change()
{
    btnAbrir_Guardar->setEnabled(!tbNomFich->text().isEmpty());
}

// --- double Ctrl+F11 ---

void frmCargar_Guardar::Timer1_Timer()
{
    // The first tick after arming raises Ticks_F11 to 1. The next tick disarms and stops the
    // timer. So the second Ctrl+F11 must come before that second tick.
    if (!F11_Armada)
        return;
    if (Ticks_F11 == 1) {
        Ticks_F11 = 0;
        F11_Armada = false;
        Timer1.setEnabled(false);
    } else {
        ++Ticks_F11;
    }
}

void frmCargar_Guardar::ctrlF11()
{
    // The first press only arms the timer.
    if (!F11_Armada) {
        F11_Armada = true;
        Timer1.setEnabled(true);
        return;
    }
    // The second press needs files listed and a row selected.
    const int row = File1->listIndex();
    if (!Hay_Ficheros || row < 0)
        return;
    const QByteArray local = joinLocal(Dir1->localPath(), File1->localFileName(row));
    Fichero_Visor = joinPath(Dir1->path(), File1->fileName(row));
    // When the text path encodes back to the same bytes, the viewer gets the text path as it is.
    if (QFile::encodeName(Fichero_Visor) == local) {
        frmVisor_Texto::Muestra(this);
        return;
    }
    // A path that is not valid UTF-8 cannot be named in text: the viewer opens it through
    // a link in a folder of the user's own, named as the list shows the file.
    QTemporaryDir aside;
    const QString link = aside.filePath(File1->fileName(row));
    // When the folder or the link cannot be made, nothing opens and nothing is said.
    if (!aside.isValid() || ::symlink(local.constData(), QFile::encodeName(link).constData()) != 0)
        return;
    Fichero_Visor = link;
    frmVisor_Texto::Muestra(this);
}

bool frmCargar_Guardar::eventFilter(QObject* watched, QEvent* e)
{
    // The window sees every key before its controls.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Ctrl+F11 counts with or without other modifiers.
        if (k->key() == Qt::Key_F11 && (k->modifiers() & Qt::ControlModifier)) {
            ctrlF11();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            btnCancelar_Click();
            return true;
        }
        // Alt and a key's underlined letter press that key.
        if ((k->modifiers() & Qt::AltModifier) && !(k->modifiers() & Qt::ControlModifier) && !k->isAutoRepeat()) {
            // A matching button swallows the key even while disabled. It is only pressed when
            // enabled.
            for (AccessKeyButton* b : {btnAbrir_Guardar, btnCancelar})
                if (!b->accessKey().isNull() && k->key() == b->accessKey().unicode()) {
                    if (b->isEnabled())
                        b->press();
                    return true;
                }
        }
        // Enter is "OK" unless the focus is on "&Cancel", which takes it itself.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && watched != btnCancelar) {
            // Enter is swallowed even while "&Open" is disabled.
            if (btnAbrir_Guardar->isEnabled())
                btnAbrir_Guardar_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool frmCargar_Guardar::event(QEvent* e)
{
    // Key presses sent to the dialog itself go through the same filter with watched set to this,
    // so Enter there counts as "&Open".
    if (e->type() == QEvent::KeyPress) {
        if (eventFilter(this, e))
            return true;
    } else if (e->type() == QEvent::WindowActivate) {
        // On each activation, the dialog is placed again beside the main window's current layout.
        Textos_Modo();
        placeFrameAt(this, screenPosition());
    }
    return QDialog::event(e);
}

void frmCargar_Guardar::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    placeFrameAt(this, screenPosition());
    // A start folder that cannot be opened is not shown as an empty one.
    if (!refusedAtLoad_.isEmpty())
        QTimer::singleShot(0, this, [this] {
            const QString text = std::exchange(refusedAtLoad_, QString());
            QMessageBox box(QMessageBox::Warning, QStringLiteral("DUNAVELT"), text, QMessageBox::Ok, this);
            box.exec();
        });
}

// Worked in twips from the main window's frame, in one of three layouts chosen by Setup and
// Orienta. With no main window, the dialog is centred on the primary screen.
QPoint frmCargar_Guardar::screenPosition() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    QWidget* main = mainWindow();
    if (!main)
        return screen->geometry().center() - QPoint(width() / 2, height() / 2);
    const QRect outer = main->frameGeometry();
    const double mainLeft = pixelsToTwips(outer.x());
    const double mainTop = pixelsToTwips(outer.y());
    const double ownWidth = pixelsToTwips(frameGeometry().width());
    double left = mainLeft, top = mainTop;
    // With Setup open, the dialog is centred on fraAmpliado's width, with its top level with
    // cmdClose inside it. It moves back 200 twips when its left edge would fall past the right
    // edge of the main window's screen.
    if (Setup != 0) {
        const QRect fra = inWindowTwips(main, "fraAmpliado");
        const QRect close = inContainerTwips(main, "cmdClose");
        left = mainLeft + fra.x() + fra.width() / 2.0 - ownWidth / 2.0;
        top = mainTop + fra.y() + close.y();
        if (main->screen())
            screen = main->screen();
        if (left > pixelsToTwips(screen->geometry().x() + screen->geometry().width()))
            left -= 200;
    } else if (Orienta != 0) {
        const QRect box = inContainerTwips(main, "tbFondoError");
        top = mainTop + box.y() + 2.5 * box.height();
    } else {
        // Otherwise the dialog's top is the main window's top, and its left is fraTeclas's left
        // plus a third of the main window's width.
        const QRect keys = inWindowTwips(main, "fraTeclas");
        left = mainLeft + keys.x() + pixelsToTwips(outer.width()) / 3.0;
    }
    // Back to pixels, rounded to the nearest one.
    return QPoint(static_cast<int>(std::lround(left / kTwipsPerPixel)), static_cast<int>(std::lround(top / kTwipsPerPixel)));
}
