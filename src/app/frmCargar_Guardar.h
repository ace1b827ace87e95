#pragma once
// The program's own file dialog for picking an existing file: mounted volumes,
// folders, the files of one type, a name box, "&Open" and "&Cancel". Created for
// one showing. The caller sets Modo_Cargar, Tipo_Fichero and Nombre_Fichero := ""
// (shared/State.h), calls Muestra and reads the result:
//
//     if (frmCargar_Guardar::Muestra() == kCancela_Fichero || Nombre_Fichero.isEmpty()) ... nothing chosen
//     else ... open Ruta_Fichero
//
// Ruta_Fichero and Nombre_Fichero are written only for a file that exists; Esc,
// "&Cancel" and the close box all give kCancela_Fichero. A double Ctrl+F11 opens
// the text viewer on the selected file.

#include "platform/Controls.h"
#include "platform/Timer.h"

#include <QByteArray>
#include <QDialog>

// The chosen file's path as the file system holds it (Ruta_Fichero is its text for
// people, which cannot carry a name that is not valid UTF-8). Set with Ruta_Fichero.
inline QByteArray Ruta_Fichero_Local;

// A name as the file system holds it, as text: UTF-8, else its bytes read as Windows-1252
// (such names mostly come from Windows machines).
QString Nombre_Visible(const QByteArray& name);

// A key of the dialog whose caption marks its access key with "&": the letter is drawn
// underlined, and Alt with that letter presses the key.
class AccessKeyButton : public KeyButton {
    Q_OBJECT
public:
    explicit AccessKeyButton(QWidget* parent, const QString& caption);
    void setAccessCaption(const QString& caption);
    QString accessCaption() const { return accessCaption_; }
    QChar accessKey() const;   // upper case; null when the caption marks none

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString accessCaption_;
    int keyAt_ = -1;   // index of the access key in the text shown
};

// The folder list: the open folder's ancestors, the folder itself, then its sub-folders.
// A press on an entry opens that folder.
class DirListBox : public VbListBox {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);
    QString path() const { return Nombre_Visible(local_); }
    QByteArray localPath() const { return local_; }
    // Opens folder (runs Change when it differs); false when it is not a readable folder,
    // with the system's reason in *why.
    bool setPath(const QString& folder, QString* why = nullptr);
    bool setLocalPath(const QByteArray& folder, QString* why = nullptr);
    QString entryPath(int row) const;
    QByteArray entryLocalPath(int row) const;
    void onChange(std::function<void()> h) { change_ = std::move(h); }
    // A pressed folder that cannot be opened: its path and the system's reason.
    void onRefused(std::function<void(const QString&, const QString&)> h) { refused_ = std::move(h); }

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QByteArray local_;
    std::function<void()> change_;
    std::function<void(const QString&, const QString&)> refused_;
};

// The file list: the regular, not hidden files of one folder matching one pattern.
class FileListBox : public VbListBox {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);
    void setFolder(const QString& folder);    // runs the folder-change handler
    void setLocalFolder(const QByteArray& folder);
    void setPattern(const QString& pattern);  // runs the pattern-change handler
    QString folder() const { return Nombre_Visible(folder_); }
    QByteArray localFolder() const { return folder_; }
    QString pattern() const { return pattern_; }
    QString fileName(int row) const;
    QByteArray localFileName(int row) const;
    void onPathChange(std::function<void()> h) { pathChange_ = std::move(h); }
    void onPatternChange(std::function<void()> h) { patternChange_ = std::move(h); }

private:
    void refresh();
    QByteArray folder_;
    QString pattern_;
    std::function<void()> pathChange_, patternChange_;
};

// The drive list: the mounted volumes, by their mount point.
class DriveListBox : public VbComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);
    QString drive() const;                    // the chosen mount point
    void showDriveOf(const QString& folder);  // selects the volume holding folder, without Change
};

class frmCargar_Guardar : public QDialog {
    Q_OBJECT
public:
    explicit frmCargar_Guardar(QWidget* parent = nullptr);
    ~frmCargar_Guardar() override;

    // Shows the dialog modally; QDialog::Accepted when a file was chosen, else kCancela_Fichero.
    static int Muestra(QWidget* parent = nullptr);

    // Where the dialog stands on the screen, in pixels, from the main window's layout.
    QPoint screenPosition() const;

    VbLabel* lblBuscar = nullptr;
    DriveListBox* Drive1 = nullptr;
    VbLabel* lblTipo = nullptr;
    VbComboBox* Combo1 = nullptr;
    DirListBox* Dir1 = nullptr;
    FileListBox* File1 = nullptr;
    VbLabel* Label2 = nullptr;
    VbTextBox* tbNomFich = nullptr;
    AccessKeyButton* btnAbrir_Guardar = nullptr;
    AccessKeyButton* btnCancelar = nullptr;
    VbTimer Timer1;

    bool Hay_Ficheros = false;
    bool F11_Armada = false;
    int Ticks_F11 = 0;

    void btnAbrir_Guardar_Click();
    void btnCancelar_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void reject() override;   // Esc and the close box: Cancel

private:
    void Form_Load();
    void Textos_Modo();
    void Aplica_Tema();
    void Combo1_Click();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void File1_ListChange();
    void tbNomFich_Change();
    void Timer1_Timer();
    void ctrlF11();
    void selectFirstFile();

    QString refusedAtLoad_;   // the start folder that could not be opened, and why
};
