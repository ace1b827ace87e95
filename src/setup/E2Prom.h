#pragma once
// E2Prom backup and restore over USB: the device's four memory blocks read into a
// text file "save#" + serial + ".txt", and such a file written back.
//
// The keys "Save_E2P" and "Restore_E2P" of the info panel run Save_E2P and
// Restore_E2P. The windows they show go through E2PromWindows, so the file
// dialog can be put in and tests can answer them.

#include "shared/State.h"

#include <QPoint>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The rows parsed from a backup file: address, then data bytes d1..d5.
using FilaE2P = std::array<uint8_t, 6>;
inline std::vector<FilaE2P> Filas_E2P;


struct E2PromWindows {
    // The message window with "Yes" and "No"; true on "Yes".
    std::function<bool(const QString& text)> question;
    // A modal prompt with one text field; Cancel gives "". `at` is its top-left corner in twips.
    std::function<QString(const QString& prompt, const QString& title, const QString& defaultText, QPoint at)> inputBox;
    // The system message box with the critical icon and "OK".
    std::function<void(const QString& text, const QString& title)> critical;
    // The information window with "OK".
    std::function<void(const QString& text)> information;
    // The restore's modeless progress notice, and its end.
    std::function<void(const QString& text)> notice;
    std::function<void()> endNotice;
    // The file dialog, shown modally for the file type given (Tipo_Fichero) with
    // Modo_Cargar and Nombre_Fichero set; leaves Ruta_Fichero and Nombre_Fichero;
    // returns kCancela_Fichero on cancel.
    std::function<int(const QString& tipoFichero)> fileDialog;
};
// The windows in use: the message window, an input box and the system message box;
// without a file dialog put in, the restore's choice is a cancel.
E2PromWindows& e2promWindows();

void Save_E2P();      // Click of cmdReadE2P
void Restore_E2P();   // Click of cmdWriteE2P

// The sequences; Error_E2P tells afterwards whether any block or row failed.
void Lee_E2P();
void Escribe_E2P();

// The close, with a sequence running below it on the stack: the row in progress and
// the closing report go out now (a few seconds at most, without processing events),
// and nothing more of the sequence does. Returns what the user must be told of the
// sequence cut short, "" when none was running.
// A sequence cut short also leaves its note for the next start (below).
QString Termina_E2P_Al_Cerrar();

// --- the note of a sequence cut short ---
// A note beside "Default.INI" in the start folder ("Default.INI" keeps its format): written
// before a sequence's first report and kept up to date with the rows sent, so that any end
// of the program leaves it; removed when the sequence ends as it should (a later restore
// that completes clears it). The next start tells it once in the message window.
bool Nota_E2P_Existe();
bool Escribe_Nota_E2P(const QString& text);
void Borra_Nota_E2P();
// At the start, once the main window shows: the note told on stderr, in the trace and in
// the message window; removed once the user has answered.
void Avisa_Nota_E2P();
// The first bytes of every file of the program's own named name in the start folder (a
// backup, the note), none for any other name: what tells an unfinished one of them.
std::optional<QByteArray> Cabecera_Fichero_Propio(const QByteArray& name);

// --- the backup file ---
// The file's text: five header lines, the dump, a final line break.
QByteArray Texto_Fichero_E2P(const QString& serial, const QString& dump);
// The data lines of a file (first character ":"), each read as the restore reads it.
std::vector<FilaE2P> Lee_Filas_E2P(const QByteArray& file, QString* dump = nullptr);
// True when the first four data lines are the blocks 16, 32, 48 and 64, each with
// five whole numbers 0 to 255: the only image the restore writes into the device.
bool Filas_E2P_Completas(const QByteArray& file);
// A serial number that can be part of a file name: letters, digits, "-", "_", 1 to 32.
bool Serie_Valida(const QString& serial);
