// The port list and the device options of the Setup panel: the port choice switches
// the link; each option box sends its wheel command or USB report and, on the serial
// link, waits briefly for the answer. The program runs these handlers too, with the
// option's state set to 255 (ask the device) or 2 beforehand.

#include "mainwindow/frmMain.h"

#include "link/PortList.h"
#include "link/UsbLink.h"
#include "link/frmComunicaciones.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/Waits.h"

#include <QCoreApplication>

namespace {

enum class Opcion { Led, AutoMax, HighLoad };

int& estado(Opcion o)
{
    EstadoWheel& w = Estado_Wheel;
    return o == Opcion::Led ? w.Estado_Led : o == Opcion::AutoMax ? w.Estado_AutoMax : w.Estado_HighLoad;
}

uint8_t codigo(Opcion o) { return o == Opcion::Led ? kWheelLed : o == Opcion::AutoMax ? kWheelAutoMax : kWheelHighLoad; }

} // namespace

void frmMain::Conecta_Opciones()
{
    ampliado.cboCOM->onClick([this] { cboCOM_Click(); });
    aux.Check1->onClick([this] { Check1_Click(); });
    ampliado.chkLight->onClick([this] { chkLight_Click(); });
    ampliado.chkAutoMax->onClick([this] { chkAutoMax_Click(); });
    ampliado.chkHighLoad->onClick([this] { chkHighLoad_Click(); });
}

// --- the port list ---

void frmMain::Busca_Puertos()
{
    VbComboBox* list = ampliado.cboCOM;
    list->clear();
    list->addItems(::Busca_Puertos(frmComunicaciones::instance()));
    list->setListIndex(std::min<int>(Puerto_COM, list->count() - 1));
}

void frmMain::Selecciona_Puerto()
{
    Busca_Puertos();
    QStringList entries;
    for (int i = 0; i < ampliado.cboCOM->count(); ++i)
        entries << ampliado.cboCOM->itemText(i);
    ampliado.cboCOM->setListIndex(Indice_Puerto(entries, Puerto_INI));
}

void frmMain::cboCOM_Click()
{
    const int i = ampliado.cboCOM->listIndex();
    Puerto_COM = i <= 0 ? 0 : Puerto_De_Entrada(ampliado.cboCOM->itemText(i));
    if (i > 0) {
        // A COM port is chosen: the next USB exchange looks for the device again.
        HidDeviceFound = false;
        HidAttributes.VendorID = 0;
        HidAttributes.ProductID = 0;
        ActualizaLabel();
    }
    ErrorCom_NO();
    frmComunicaciones::instance().Desconectar_Device();
    Estado_Wheel.Alarma_Wheel = false;
    if (Estado_Forms[1].Cargado)
        cmdInterroga_Click();
}

void frmMain::Check1_Click() { Auto = aux.Check1->value() == 1; }

// --- option boxes ---

namespace {

// The shared pattern of the three boxes. True when the handler ran to its end.
void opcion_Click(frmMain& m, Opcion o, VbCheckBox* box)
{
    EstadoWheel& w = Estado_Wheel;
    int& state = estado(o);
    const int v = box->value();
    if (v == state)
        return;
    if (o != Opcion::Led && state == 2)
        state = o == Opcion::AutoMax ? 1 : 255;
    else if (state != 255)
        state = v;

    if (Puerto_COM == 0) {
        if (o == Opcion::Led)
            ReadAndWriteToDevice2(0, 5, state, 0, 0, 0);
        else
            ReadAndWriteToDevice2(codigo(o), state, 0, 0, 0, 0);
    } else {
        Error_Comunicacion = false;
        uint8_t code = codigo(o);
        int value = state;
        frmComunicaciones::instance().Envia_Comando_Serie(code, value);
        int passes = 0;
        do {
            Pausa(100);
            ++passes;
            QCoreApplication::processEvents();
        } while (!Saliendo && passes < 3 && Pendiente_Wheel[codigo(o)] && !Error_Comunicacion && !w.Alarma_Wheel);
        if (Saliendo)
            return;
        if (Error_Comunicacion) {
            m.ErrorCom_SI();
            w.Posicion_Actual = 0;
        }
        m.setStatusWheel(2);
        m.ActualizaPantalla();
        // Shown off only when the device never confirmed it.
        if (o != Opcion::Led && passes >= 3 && Pendiente_Wheel[codigo(o)]) {
            state = 0;
            box->setValue(0);
        }
    }
    if (o == Opcion::Led) {
        // A request the device left unanswered is over: the box holds the state again,
        // so the user's next toggle is sent as it is.
        if (estado(o) == 255)
            estado(o) = box->value();
        FocuserSettings.Estado_Led_Focuser = box->value() == 1 ? 1 : 0;
        FocuserSettings.Pendent_Set_Led = true;
    }
}

} // namespace

void frmMain::chkLight_Click() { opcion_Click(*this, Opcion::Led, ampliado.chkLight); }
void frmMain::chkAutoMax_Click() { opcion_Click(*this, Opcion::AutoMax, ampliado.chkAutoMax); }
void frmMain::chkHighLoad_Click() { opcion_Click(*this, Opcion::HighLoad, ampliado.chkHighLoad); }
