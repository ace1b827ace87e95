/*
 * Implements the shared fuzz helpers. A failed check prints its condition and place, then aborts.
 * startFuzzApplication builds one QCoreApplication and a zero-interval timer, then resets the
 * link. resetLinkState switches off both communication timers and returns every link global to its
 * start value before each input. LinkState::now copies those globals so a target can compare the
 * state before and after a call. CheckingDisplay's setters abort on any request outside the
 * window's counts, and Pieces hands out input bytes, clamped at the end.
 */
#include "FuzzSupport.h"

#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

void fuzzFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

void startFuzzApplication()
{
    // Static, because QCoreApplication keeps argc by reference and uses argv after construction,
    // so both must outlive the application.
    static int argc = 1;
    static char name[] = "dunavelt-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTimer endPause;
    // Interval zero fires on every pass of the event loop, so each pause sees Pausa_Pendiente
    // cleared at once.
    endPause.setInterval(0);
    QObject::connect(&endPause, &QTimer::timeout, [] { Pausa_Pendiente = false; });
    endPause.start();
    resetLinkState();
}

void resetLinkState()
{
    frmComunicaciones& f = frmComunicaciones::instance();
    f.TimerWheel.setEnabled(false);
    f.TimerFocuser.setEnabled(false);
    f.CmdOk = f.Error_Checksum = f.Cerrar_Comunicaciones = false;
    Estado_Wheel = EstadoWheel{};
    Estado_Focuser = EstadoFocuser{};
    FocuserSettings = BloqueFocuser{};
    Pendiente_Wheel.fill(false);
    Pendiente_MUX = Pendiente_Focuser = Error_Comunicacion = false;
    Modo_Comunicacion = 0;
    Canal_MUX = 0;
    Ultimo_Comando.clear();
    Longitud_Respuesta = 0;
    Saliendo = Pausa_Pendiente = false;
    Interroga_Activo = Reset_Activo = Secuencia_Inicio = false;
    TimerFocuser_Activo = TimerFocuser_Guardado = false;
    Lectura_Completa = false;
    Contador_Reposo = 0;
    Version_Focuser_Major.clear();
    Version_Focuser_Minor.clear();
    Slider_Origen_Pendiente = false;
    Texto_E2P.clear();
    Error_E2P = false;
    FocuserLine::forgetAll();
    // Runs last, so whatever it initialises is not overwritten by the clearing above.
    Inicializa_Estado();
}

LinkState LinkState::now()
{
    LinkState s;
    s.wheel = Estado_Wheel;
    s.pendienteWheel = Pendiente_Wheel;
    s.pendienteMux = Pendiente_MUX;
    s.pendienteFocuser = Pendiente_Focuser;
    s.errorComunicacion = Error_Comunicacion;
    s.focuser = Estado_Focuser;
    s.settings = FocuserSettings;
    s.focusOffset = FocusOffset;
    s.contadorReposo = Contador_Reposo;
    s.versionMajor = Version_Focuser_Major;
    s.versionMinor = Version_Focuser_Minor;
    s.lecturaCompleta = Lectura_Completa;
    s.sliderOrigenPendiente = Slider_Origen_Pendiente;
    s.ultimoComando = Ultimo_Comando;
    return s;
}

// The window's own counts: wheels of up to seven positions, five keys with two fine keys
// each, the wheel's and the focuser's version labels, two entries in each configuration
// list, three distance classes.
void CheckingDisplay::setStatusWheel(int code) { FUZZ_CHECK(code >= 0 && code <= 2); }
void CheckingDisplay::HighlightTargetButton(int position) { FUZZ_CHECK(position >= 0 && position <= 7); }
void CheckingDisplay::setComboEnfoque(int flag) { FUZZ_CHECK(flag >= 0 && flag <= 2); }

void CheckingDisplay::setCheck(Check box, int value)
{
    (void)box;
    FUZZ_CHECK(value >= 0 && value <= 2);
}

void CheckingDisplay::setListIndex(List list, int element, int index)
{
    // Only cboWiring has a second element (0 or 1); every other list accepts element 0 alone.
    FUZZ_CHECK(element >= 0 && element <= (list == List::cboWiring ? 1 : 0));
    FUZZ_CHECK(index >= 0 && index <= 1);
}

void CheckingDisplay::setCaption(Caption control, int index, const QString& text)
{
    (void)text;
    switch (control) {
    // Only 1 and 2 are valid here; index 0 is rejected.
    case Caption::lblFocusTVer: FUZZ_CHECK(index == 1 || index == 2); break;
    case Caption::lblMicroPas: FUZZ_CHECK(index >= 0 && index <= 9); break;
    case Caption::tbFocus: FUZZ_CHECK(index >= 0 && index <= 15); break;
    case Caption::tbFocusTConfig: FUZZ_CHECK(index >= 0); break;
    }
}

QString CheckingDisplay::traceLine(int index) const
{
    FUZZ_CHECK(index >= 0 && index < trace.size());
    return trace.at(index);
}

void CheckingDisplay::traceSetLine(int index, const QString& line)
{
    FUZZ_CHECK(index >= 0 && index < trace.size());
    trace[index] = line;
}

void CheckingDisplay::traceRemove(int index)
{
    FUZZ_CHECK(index >= 0 && index < trace.size());
    trace.removeAt(index);
}

QByteArray Pieces::bytes(size_t n)
{
    // The inner min keeps a position past the end from underflowing, e.g. size 10, pos 8, n 5:
    // take = min(5, 10 − 8) = 2, and pos becomes 10, so later calls return empty arrays.
    const size_t take = std::min(n, size_ - std::min(pos_, size_));
    QByteArray b(reinterpret_cast<const char*>(data_ + pos_), static_cast<qsizetype>(take));
    pos_ += take;
    return b;
}
