#pragma once
// The text viewer: one file's name, size and date, and its contents as rich or
// plain text, with line wrapping on request. Created for one showing; changes nothing.
//
// Use:  Fichero_Visor = path;  frmVisor_Texto::Muestra(parent);

#include "platform/Controls.h"

#include <QDialog>
#include <QLocale>

class QLabel;
class QPushButton;
class QTextEdit;

// "1,5 KB  (1.536 Bytes)" and the like, in the given locale's separators. The bracket
// holds the exact byte count.
QString Texto_Tamano(qint64 bytes, const QLocale& locale = QLocale());

class frmVisor_Texto : public QDialog {
    Q_OBJECT
public:
    // The most the viewer reads of a file; a longer one is shown cut, with a note saying so.
    // A text box lays a line out whole: much more in one line holds the window for seconds.
    static constexpr qint64 kMaxBytes = 64 * 1024;

    explicit frmVisor_Texto(const QString& path, QWidget* parent = nullptr);

    // Shows Fichero_Visor modally; returns when the viewer is closed.
    static void Muestra(QWidget* parent = nullptr);

    QLabel* lblNomFich = nullptr;
    QLabel* lblTam = nullptr;
    QLabel* lblFecha = nullptr;
    QTextEdit* rtbFile = nullptr;
    VbCheckBox* chkAjuste = nullptr;
    QPushButton* btnAceptar = nullptr;

    void chkAjuste_Click();

private:
    void Form_Load(const QString& path);
};
