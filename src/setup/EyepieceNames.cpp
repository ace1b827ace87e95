// The Setup panel's eyepiece names, which caption the position keys, and the enable
// boxes fraEnable/chkF beside them, which decide the keys that can be pressed.

#include "mainwindow/frmMain.h"

#include "app/SettingsFile.h"
#include "platform/Beep.h"
#include "shared/FocuserState.h"
#include "shared/State.h"

#include <QValidator>

namespace {

constexpr int kCaptionLength = 18;

// The settings file keeps names in Windows-1252: a character it has no byte for (Cyrillic,
// Polish, ...) or a control character is refused as it is typed or pasted, with a beep,
// rather than turned into "?" at the next start.
class EyepieceNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (QChar ch : input)
            if (!storableChar(ch)) {
                // A name the program itself sets is not the user's typing.
                if (auto* box = qobject_cast<QWidget*>(parent()); box && box->hasFocus())
                    systemBeep();
                return Invalid;
            }
        return Acceptable;
    }
};

} // namespace

void frmMain::Crea_Controles_Nombres()
{
    EnableControls& en = enable;
    en.fraEnable = new CaptionFrame(ampliado.fraAmpliado);
    en.fraEnable->setObjectName(controlName("fraEnable"));
    en.fraEnable->setBorder(false);
    placeTwips(en.fraEnable, 2700, 1400, 330, 5 * 420);
    for (int i = 0; i < 5; ++i) {
        auto* box = new VbCheckBox(en.fraEnable);
        box->setObjectName(controlName("chkF", i));
        box->setFont(vbFont(8.25));
        placeTwips(box, 30, 420 * i, 300, 330);
        box->onClick([this, i] { chkF_Click(i); });
        en.chkF[static_cast<size_t>(i)] = box;
        VbTextBox* name = ampliado.tbNombre[static_cast<size_t>(i)];
        name->setValidator(new EyepieceNameValidator(name));
        name->onValidate([this, i](bool&) { tbNombre_Validate(i); });
    }
}

void frmMain::Aplica_Habilitaciones()
{
    // A box whose value changes runs its Click.
    for (size_t i = 0; i < enable.chkF.size(); ++i)
        enable.chkF[i]->setValue(Posicion_Habilitada[i] ? 1 : 0);
}

void frmMain::chkF_Click(int Index)
{
    if (Index < 0 || Index > 4)
        return;
    Posicion_Habilitada[static_cast<size_t>(Index)] = enable.chkF[static_cast<size_t>(Index)]->value() == 1;
    if (!Auto) {
        constexpr int kOn = 0x0000B8, kOff = 0x000080;
        TeclasFrame& t = teclas;
        for (size_t p = 0; p < 5; ++p) {
            const bool on = Posicion_Habilitada[p];
            for (KeyButton* k : {t.cmdTecla[p], t.cmdTeclaLMas[p], t.cmdTeclaLMenos[p], t.cmdTeclaRMas[p],
                                 t.cmdTeclaRMenos[p]}) {
                k->setEnabled(on);
                k->setBackColor(on ? kOn : kOff);
            }
        }
        tbFocus[5]->setEnabled(Posicion_Habilitada[4]);
    }
    if (Index == 4) {
        if (Posicion_Habilitada[4] && Enfoque >= 0 && Enfoque <= 2)
            tbFocus[5]->setText(FocusOffset[static_cast<size_t>(5 + 5 * Enfoque)]);
        else
            tbFocus[5]->setText(QStringLiteral(" "));
    }
    ActualizaPantalla();
}

void frmMain::tbNombre_Validate(int Index)
{
    if (Index < 0 || Index > 4)
        return;
    // The box keeps the whole name; the key shows its beginning.
    const size_t i = static_cast<size_t>(Index);
    teclas.cmdTecla[i]->setCaption(ampliado.tbNombre[i]->text().left(kCaptionLength));
}
