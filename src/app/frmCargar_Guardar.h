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
#include "platform/FileLists.h"
#include "platform/Timer.h"

#include <QByteArray>
#include <QDialog>

// The chosen file's path as the file system holds it (Ruta_Fichero is its text for
// people, which cannot carry a name that is not valid UTF-8). Set with Ruta_Fichero.
inline QByteArray Ruta_Fichero_Local;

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
