/*
 * The Setup panel's firmware update: a Yes/No question, the device sent three reports by
 * Activa_Bootloader, the updater program started or brought to the front, then an instruction
 * window whose "OK" makes the program search for the device afresh and query it. After each modal
 * window and each long step the sequence checks Saliendo and stops there. The updater's process id
 * stays in Tarea_FirmUpdate between clicks, so a later run brings that same process forward
 * instead of starting another.
 */
#include "setup/FirmwareUpdate.h"

#include "app/frmMensaje.h"
#include "link/UsbLink.h"
#include "mainwindow/frmMain.h"
#include "platform/ProcessStart.h"
#include "platform/WindowsByTitle.h"
#include "setup/Maintenance.h"
#include "shared/Display.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"
#include "shared/Waits.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

namespace {

// The updater's window titles, used only to find and close its window; the sequence's end tries
// the newer title first and the older one only when the newer is not found.
const QString kUpdaterFile = QStringLiteral("Dunavelt FirmUpdate.exe");
const QString kTitleNew = QStringLiteral("Dunavelt Firmware Update v1.1");
const QString kTitleOld = QStringLiteral("Dunavelt Firmware Update v1.0");

// Lines joined by CR LF; with finalBreak the last one ends with one too.
QString lines(const QStringList& l, bool finalBreak)
{
    // For example {"a", "b"} gives "a\r\nb", and with finalBreak "a\r\nb\r\n".
    QString s = l.join(QStringLiteral("\r\n"));
    return finalBreak ? s + QStringLiteral("\r\n") : s;
}

QString textoPregunta()
{
    return lines({QStringLiteral("This procedure is "), QStringLiteral("intended to start"),
                  QStringLiteral("the DUNAVELT firmware"), QStringLiteral("update process"), QString(),
                  QStringLiteral("   You must follow    "), QStringLiteral("  procedure document    "),
                  QStringLiteral("  \"DUNAVELT Remote "), QStringLiteral("Firmware Update v2.0\" "), QString(),
                  QStringLiteral("   Are You Sure    "), QStringLiteral("to switch DUNAVELT to"),
                  QStringLiteral("Bootloader Mode ?")},
                 true);
}

QString textoInstrucciones(bool updaterPresent)
{
    // Only the first three lines depend on whether the updater file exists; the rest are the same
    // in both cases.
    QStringList head = updaterPresent
        ? QStringList{QStringLiteral(" With the \"Firmware Update\""), QStringLiteral("software, proceed to update  "),
                      QStringLiteral("  the DUNAVELT Firmware.")}
        : QStringList{QStringLiteral("Start the Dunavelt Firmware "), QStringLiteral("   Update software and  "),
                      QStringLiteral("update to the new Firmware.")};
    head << QStringLiteral("  Once finished, press Reset.") << QString() << QStringLiteral("  If you want to abort the ")
         << QStringLiteral(" process, press Cancel in the ") << QStringLiteral("   \"Firmware Update\" window")
         << QString() << QString() << QStringLiteral("    Press OK when done   ") << QStringLiteral(" ");
    return lines(head, false);
}

void olvidaYBuscaDispositivo()
{
    // The flag is cleared and the label refreshed before the search, so the display shows no
    // device while FindTheHid runs.
    HidDeviceFound = false;
    // The discovery then compares only the ids it reads afresh.
    HidAttributes.VendorID = 0;
    HidAttributes.ProductID = 0;
    display().ActualizaLabel();
    HidDeviceFound = FindTheHid();
}

void cierraVentana(const QString& title)
{
    if (const topwindows::WindowId w = topwindows::findByTitle(title))
        topwindows::requestClose(w);
}

// The question's wait: until the message window is no longer loaded.
void esperaDescarga()
{
    // unload is retried every 100 ms with events processed, as the window may still be loaded
    // after one call.
    while (frmMensaje::loaded()) {
        frmMensaje::unload();
        Espera_ms(100);
        QCoreApplication::processEvents();
    }
}

void mensajeCritico(QWidget* parent, const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void trazaRuta(const QString& path, bool exists)
{
    StatusDisplay& d = display();
    d.traceAdd(QString());
    // A long path is split into trace lines of 40 characters: a 95-character path shows 0–39 with
    // "...", then 40–79 and 80–94; anything past 120 characters is not shown.
    if (path.size() > 40) {
        d.traceAdd(path.left(40) + QStringLiteral("..."));
        d.traceAdd(QStringLiteral(" ...") + path.mid(40, 40));
        if (path.size() > 80)
            d.traceAdd(QStringLiteral(" ...") + path.mid(80, 40));
    } else {
        d.traceAdd(path);
    }
    // The file's existence is traced here; the launch checks it again later.
    d.traceAdd(QStringLiteral(" File_Exists = ") + (exists ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
    d.traceScrollToEnd();
}

// Brings the updater this run started to the front, or starts it.
void lanzaActualizador(QWidget* parent, const QString& path)
{
    // 0 means no updater started by this run; when it cannot be activated it is taken as closed.
    if (Tarea_FirmUpdate != 0) {
        if (Activa_Programa(static_cast<int64_t>(Tarea_FirmUpdate)))
            return;
        Tarea_FirmUpdate = 0;   // closed since: start it anew
    }
    const int64_t pid = Inicia_Programa(path);
    // A pid of 0 means the start failed, which gets the critical message below.
    if (pid != 0) {
        Tarea_FirmUpdate = static_cast<double>(pid);
        return;
    }
    mensajeCritico(parent, QStringLiteral("Failed to find \"") + kUpdaterFile + QStringLiteral("\". Try to find it manually."),
                   QStringLiteral("DUNAVELT REMOTE CONTROL - Launch FirmUpdate2"));
}

} // namespace

QString Ruta_FirmUpdate()
{
    return Carpeta_Programa() + QStringLiteral("/Firmware Update/") + kUpdaterFile;
}

void Activa_Bootloader()
{
    Interroga_Activo = false;
    Reset_Activo = false;
    // With Puerto_COM set nothing is sent, but the two flags above are cleared either way.
    if (Puerto_COM != 0)
        return;
    static constexpr int kReports[3][6] = {{0, 7, 1, 0, 0, 0}, {0, 28, 1, 0, 0, 0}, {0, 32, 0, 0, 0, 0}};
    for (const auto& r : kReports) {
        ReadAndWriteToDevice2(r[0], r[1], r[2], r[3], r[4], r[5]);
        Pausa(200);
    }
}

void cmdBootInit_Click(frmMain& w)
{
    if (Puerto_COM != 0)
        return;
    // The sequence goes ahead only when SecuenciaMantenimiento allows it to start.
    const SecuenciaMantenimiento secuencia;
    if (!secuencia.puedeEmpezar())
        return;
    const QString path = Ruta_FirmUpdate();
    trazaRuta(path, Existe_Fichero(path));

    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(textoPregunta(), 184, 0, true, QStringLiteral("Yes"), false, true, QStringLiteral("No"));
    frmMensaje::showModal(true);   // opens on "No"
    esperaDescarga();
    if (Saliendo)
        return;
    // Any answer but 6 ("Yes"), including closing the window, searches for the device again and
    // closes an updater window of the newer title.
    if (Respuesta_Mensaje != 6) {
        olvidaYBuscaDispositivo();
        cierraVentana(kTitleNew);
        return;
    }

    Activa_Bootloader();
    if (Saliendo)
        return;
    olvidaYBuscaDispositivo();
    display().Error_NO();
    if (Existe_Fichero(path))
        lanzaActualizador(&w, path);
    else
        mensajeCritico(&w, QStringLiteral("File \"") + kUpdaterFile + QStringLiteral("\" not found. Try to find it manually."),
                       QStringLiteral("DUNAVELT REMOTE CONTROL - Launch FirmUpdate"));
    if (Saliendo)
        return;

    if (frmMensaje::loaded())
        frmMensaje::unload();
    // The file is checked again so the text matches what is on disk now.
    Prepara_Mensaje(textoInstrucciones(Existe_Fichero(path)), 184, 0, true, QStringLiteral("OK"), false, false,
                    QStringLiteral("Botón Aux."));
    frmMensaje::showModal(false);
    // Only "OK" (answer 6) goes on to the new search, the interrogation and the version query.
    if (Respuesta_Mensaje != 6 || Saliendo)
        return;

    olvidaYBuscaDispositivo();
    w.cmdInterroga_Click();
    if (Saliendo)
        return;
    w.InterrogaVersion();
    if (topwindows::findByTitle(kTitleNew))
        cierraVentana(kTitleNew);
    else
        cierraVentana(kTitleOld);
}

// The button's member slot only forwards to the free function with this window.
void frmMain::cmdBootInit_Click() { ::cmdBootInit_Click(*this); }
