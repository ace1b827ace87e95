// The Training Offset frame: the five offsets of one object distance, the guided
// training of all fifteen with the keys "T" and "OK", and the position reset.
// The keys only raise flags; the focuser poll cycle sends the training commands.

#include "mainwindow/frmMain.h"

#include "app/frmMensaje.h"
#include "link/Focuser.h"
#include "link/FocuserLine.h"
#include "link/frmComunicaciones.h"
#include "platform/VbNumber.h"
#include "shared/FocuserState.h"
#include "shared/State.h"
#include "shared/TextRoutines.h"
#include "shared/Waits.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <cmath>
#include <limits>

namespace {

constexpr int kMaxOffset = 60000;

// A question of the message window; "+{tab}" first makes it open on "No".
int Pregunta(const QString& text, bool focusOnNo)
{
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(text, 0x0000B8, 0, true, QStringLiteral("Yes"), false, true, QStringLiteral("No"));
    if (focusOnNo)
        Envia_Teclas(QStringLiteral("+{tab}"), false);
    frmMensaje::showModal(false);
    return Respuesta_Mensaje;
}

// An information window; afterwards no answer reads as "Yes" or "No".
void Informa(const QString& text)
{
    if (frmMensaje::loaded())
        frmMensaje::unload();
    Prepara_Mensaje(text, 0x0000B8, 0, true, QStringLiteral("OK"), false, false, QString());
    frmMensaje::showModal(false);
    Respuesta_Mensaje = 5;
}

// The training command goes out now, while the wheel still stands on the position
// just confirmed. A cycle already running sends it itself when it is still to reach its
// training step, else leaves it to the next tick; either holds back the next position's
// "SW" until it has gone: the device stores under the position it was told last.
void Envia_Training_Ahora()
{
    if (Puerto_COM == 0 || Focuser_No_Disponible() || focuserCycleRunning() || Saliendo)
        return;
    Focuser_Timer();
}

} // namespace

void DblClickLabel::mouseDoubleClickEvent(QMouseEvent* e)
{
    VbLabel::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton && dblClick_)
        dblClick_();
}

QString Texto_Distancia(long distance)
{
    switch (distance) {
    case 0: return QStringLiteral("NEAR");
    case 1: return QStringLiteral("FAR");
    case 2: return QStringLiteral("VERY FAR");
    default: return QString();
    }
}

int Siguiente_Paso_Training(int step, int statusWheel, long trainingEnfoque, const std::array<bool, 5>& keyEnabled)
{
    if (step == 0) {
        // Only a wheel at rest and a distance the device can report place a run found running.
        if (!atRest(statusWheel) || trainingEnfoque < 0 || trainingEnfoque > 2)
            return 0;
        step = (statusWheel - 10) + 5 * static_cast<int>(trainingEnfoque);
    }
    if (step < 1 || step > 15)
        return step;
    const int position = (step - 1) % 5 + 1;
    if (statusWheel != 10 + position)
        return step;
    const int distance = (step - 1) / 5;
    for (int next = position + 1; next <= 5; ++next)
        if (keyEnabled[static_cast<size_t>(next - 1)])
            return 5 * distance + next;
    // The first position of the next distance is never skipped; 16 after "VERY FAR".
    return 5 * (distance + 1) + 1;
}

// --- creating the controls ---

void frmMain::Crea_Controles_Setup()
{
    CaptionFrame* frame = ampliado.fraFocusOffset;
    // The heading is the label, which takes the double click.
    frame->setCaption(QString());
    training.lblFocusOffset = new DblClickLabel(frame, QStringLiteral("Training Offset"));
    training.lblFocusOffset->setObjectName(controlName("lblFocusOffset"));
    training.lblFocusOffset->setFont(vbFont(8.25, true));
    placeTwips(training.lblFocusOffset, 200, 60, 2400, 250);
    training.cboEnfoque = new VbComboBox(frame);
    training.cboEnfoque->setObjectName(controlName("cboEnfoque"));
    training.cboEnfoque->setFont(vbFont(8.25));
    training.cboEnfoque->addItems({QStringLiteral("NEAR"), QStringLiteral("FAR"), QStringLiteral("VERY FAR")});
    placeTwips(training.cboEnfoque, 1850, 400, 1400, 330);

    training.lblFocusOffset->onDblClick([this] { lblFocusOffset_DblClick(); });
    training.cboEnfoque->onClick([this] { cboEnfoque_Click(); });
    for (int k = 0; k <= 5; ++k) {
        VbTextBox* box = tbFocus[static_cast<size_t>(k)];
        box->onGotFocus([this, k] { tbFocus_GotFocus(k); });
        if (k == 0)
            continue;   // the keypad's position display
        box->onChange([this, k] { tbFocus_Change(k); });
        box->onKeyPress([this, k](int& ascii) { tbFocus_KeyPress(k, ascii); });
        box->onLostFocus([this, k] { tbFocus_LostFocus(k); });
        QObject::connect(box, &QLineEdit::textEdited, box, [box] { box->setProperty("userEdited", true); });
    }
    focusControl.cmdTeclaFocus[6]->onClick([this] { cmdTeclaFocusT_Click(); });
    focusControl.cmdTeclaFocus[8]->onClick([this] { cmdTeclaFocusOK_Click(); });
    // The reset key and its list stand in the focuser configuration frame.
    if (auto* key = findChild<KeyButton*>(controlName("cmdResetPos")))
        key->onClick([this] { cmdResetPos_Click(); });

    Crea_Controles_Nombres();
    Crea_Controles_Info();
}

// --- the offsets of one distance ---

void frmMain::cboEnfoque_Click()
{
    const int i = training.cboEnfoque->listIndex();
    if (i < 0 || i > 2)
        return;
    Enfoque = i;
    for (int k = 1; k <= 5; ++k)
        tbFocus[static_cast<size_t>(k)]->setText(FocusOffset[static_cast<size_t>(k + 5 * i)]);
    static const char* const tips[3] = {"NEAR = MOON", "FAR = PLANET", "VERY FAR = STAR"};
    training.cboEnfoque->setToolTip(QString::fromLatin1(tips[i]));
}

void frmMain::tbFocus_Change(int Index)
{
    if (Index < 1 || Index > 5)
        return;
    VbTextBox* box = tbFocus[static_cast<size_t>(Index)];
    QString text;
    if (Index == 5 && !Posicion_Habilitada[4]) {
        text = QStringLiteral(" ");
    } else {
        QString digits = box->text();
        Solo_Numeros(digits);
        const double v = std::min(roundHalfEven(vbVal(digits)), static_cast<double>(kMaxOffset));
        text = QString::number(static_cast<long>(v));
    }
    // Setting the text runs Change again, which then finds nothing to change.
    if (box->text() != text)
        box->setText(text);
}

void frmMain::tbFocus_GotFocus(int Index)
{
    if (Index == 0) {
        Envia_Teclas(QStringLiteral("+{tab}"), false);
        return;
    }
    if (Index <= 5)
        tbFocus[static_cast<size_t>(Index)]->selectAll();
}

void frmMain::tbFocus_KeyPress(int Index, int& KeyAscii)
{
    if (KeyAscii != 13 || Index < 1 || Index > 5)
        return;
    auto back = [] {
        for (int n = 0; n < 4; ++n)
            Envia_Teclas(QStringLiteral("+{tab}"), false);
    };
    if (Index == 5) {
        back();
        return;
    }
    Envia_Teclas(QStringLiteral("{tab}"), false);
    // The box of a disabled position 5 is no place to rest: back to box 1.
    if (Index == 4 && !Posicion_Habilitada[4])
        back();
}

void frmMain::tbFocus_LostFocus(int Index)
{
    if (Index < 1 || Index > 5 || Enfoque < 0 || Enfoque > 2)
        return;
    VbTextBox* box = tbFocus[static_cast<size_t>(Index)];
    const size_t i = static_cast<size_t>(Index + 5 * Enfoque);
    // Not typed into: the offset the device answered while the user was in the box is shown
    // now, and is no change of the user's.
    const bool typed = box->property("userEdited").toBool();
    box->setProperty("userEdited", false);
    if (takeHeldShow(box) && !typed)
        box->setText(FocusOffset[i]);
    QString text = box->text();
    box->setText(Normaliza_Decimal(Solo_Numeros_Signo(text)));
    if (FocusOffset[i] != box->text()) {
        FocusOffset[i] = box->text();
        FocuserSettings.Pendent_Set_FocusOffset[i] = true;
        FocuserLine::userChanged('p', QString::number(static_cast<int>(i), 16).toUpper().at(0).toLatin1());
    }
}

void frmMain::lblFocusOffset_DblClick()
{
    Solicita_Lectura_Completa();
}

// --- the training ---

void frmMain::cmdTeclaFocusT_Click()
{
    EstadoFocuser& e = Estado_Focuser;
    QString text;
    const bool stop = e.TrainingActive;   // as the question asks
    if (stop) {
        text = QStringLiteral("TRAINING IS NOT ") + kCrLf + QStringLiteral("COMPLETED!!!") + kCrLf + kCrLf +
               QStringLiteral("   Are You Sure    ") + kCrLf + QStringLiteral("To ") + QStringLiteral("STOP") +
               QStringLiteral(" TRAINING ?");
    } else if (Estado_Wheel.StatusWheel == 11) {
        text = QStringLiteral("   Are You Sure    ") + kCrLf + QStringLiteral("To ") + QStringLiteral("START") +
               QStringLiteral(" TRAINING ?");
    } else {
        Informa(QStringLiteral(" You Need To Go  ") + kCrLf + QStringLiteral("  To Position 1  ") + kCrLf +
                QStringLiteral("To START TRAINING"));
        return;
    }
    if (Pregunta(text, true) != 6 || Saliendo)
        return;
    // The command is the one the question asked, whatever the device reports meanwhile.
    FocuserLine::confirmTraining(stop ? 0 : 1);
    e.TrainingStep = 1;
    setComboEnfoque(0);
}

void frmMain::cmdTeclaFocusOK_Click()
{
    EstadoFocuser& e = Estado_Focuser;
    const int status = Estado_Wheel.StatusWheel;
    if (!atRest(status))
        return;
    const QString question = QStringLiteral("   Eyepiece POS-") + QString::number(status - 10) + QStringLiteral(", ") +
                             kCrLf + Texto_Distancia(e.TrainingEnfoque) + QStringLiteral(" Object Focus OK ?");
    if (Pregunta(question, false) != 6 || Saliendo)
        return;
    FocuserLine::confirmTraining(5);   // raises TrainingStore
    setComboEnfoque(0);
    setStatusTraining(1);
    // What the windows below show is decided before the store's cycle moves the run on.
    const int step = e.TrainingStep;
    const long distance = e.TrainingEnfoque;
    Envia_Training_Ahora();
    if (Saliendo)
        return;
    ActualizaLabel();   // the keys wait while the store is not heard

    if (distance == 2 && step == 16) {
        Informa(QStringLiteral(" TRAINING COMPLETED ") + kCrLf + kCrLf + QStringLiteral(" DUNAVELT Autofocus READY") +
                kCrLf + kCrLf + QStringLiteral(" Go to Main Screen"));
        if (!Saliendo)
            ampliado.cmdClose->press();
        return;
    }
    const bool firstOfDistance = step == 1 || step == 6 || step == 11 || step == 16;
    const int position = firstOfDistance || step < 1 || step > 16 ? 1 : (step - 1) % 5 + 1;
    QString text = QStringLiteral(" You Need To Go  ") + kCrLf + QStringLiteral("  To Position  ") +
                   QString::number(position) + QStringLiteral(" ") + kCrLf + QStringLiteral("To Continue Training");
    if (step == 1 || step == 6 || step == 11)
        text += kCrLf + kCrLf + QStringLiteral("Now Over a ") + Texto_Distancia((step - 1) / 5) +
                QStringLiteral(" Object");
    Informa(text);
}

void frmMain::setStatusTraining(int n)
{
    (void)n;
    EstadoFocuser& e = Estado_Focuser;
    const int status = Estado_Wheel.StatusWheel;
    if (e.TrainingStep == 16) {
        if (status != 11) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("DUNAVELT REMOTE CONTROL"),
                            QStringLiteral("Training is Done\nYou Must Go To Position 1"), QMessageBox::Ok, this);
            box.exec();
        }
        return;
    }
    std::array<bool, 5> enabled{};
    for (size_t i = 0; i < enabled.size(); ++i) {
        const KeyButton* key = teclas.cmdTecla[i];
        enabled[i] = key->isEnabledTo(key->parentWidget());
    }
    e.TrainingStep = Siguiente_Paso_Training(e.TrainingStep, status, e.TrainingEnfoque, enabled);
}

void frmMain::setComboEnfoque(int flag)
{
    const EstadoFocuser& e = Estado_Focuser;
    if (!e.TrainingActive && flag != 0)
        return;
    const int step = e.TrainingStep;
    if (step >= 1 && step <= 15)
        training.cboEnfoque->setListIndex((step - 1) / 5);
}

// --- the position reset ---

void frmMain::cmdResetPos_Click()
{
    if (putOffWhileFocuserWaits([this] { cmdResetPos_Click(); }))
        return;
    static const char* const choices[5] = {"NEAR", "FAR", "VERY FAR", "30000", "0"};
    if (ResetPos < 0 || ResetPos > 4)
        return;
    QString choice = QString::fromLatin1(choices[ResetPos]);
    if (ResetPos <= 2)
        choice.prepend(QStringLiteral("Eyepiece POS-1, "));

    VbTimer& poll = frmComunicaciones::instance().TimerFocuser;
    poll.setEnabled(true);
    TimerFocuser_Activo = true;
    if (Pregunta(QStringLiteral("Reset Position To ") + kCrLf + choice + kCrLf + kCrLf +
                     QStringLiteral("   Are You Sure ?"),
                 true) != 6
        || Saliendo)
        return;

    double v = 0;
    if (ResetPos <= 2) {
        // An offset edited by hand in the settings file may be no number: then nothing moves.
        const size_t entry = static_cast<size_t>(1 + 5 * ResetPos);
        const std::optional<double> offset = focusOffsetNumber(FocusOffset[entry]);
        const double r = offset ? roundHalfEven(*offset) : 0.0;
        if (!offset || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max()) {
            traceAdd(QStringLiteral("F:SP not sent: FocusOffset(%1) \"%2\"").arg(entry).arg(FocusOffset[entry]));
            traceScrollToEnd();
            return;
        }
        v = r;
    } else if (ResetPos == 3) {
        v = 30000;
    }
    const long position = static_cast<long>(v);
    Estado_Focuser.FocuserPosition = position;
    Estado_Focuser.FocuserNewPosition = position;
    if (position == 30000) {
        setCaption(Caption::tbFocusTConfig, 5, QStringLiteral("60000"));
        FocuserSettings.MaxPosition = 60000;
        FocuserSettings.Pendent_Set_MaxPosition = true;
        FocuserLine::userChanged('p', '0');   // tied to the user's reset
    }
    const bool was = poll.enabled();
    poll.setEnabled(false);
    Pausa(50);
    if (Saliendo)
        return;
    Enviar_Set_Position();
    poll.setEnabled(was);
    RecentreSlider();
    setTabFocus(0, true);
}
