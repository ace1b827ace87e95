// The colour theme: every control coloured by its kind, then the window.

#include "mainwindow/frmMain.h"

#include <QPalette>

void frmMain::Aplica_Tema()
{
    constexpr int kDark = 0x000080, kRed = 0x0000B8, kCaption = 0xCCCCCF;
    // Each descendant takes only the first branch that matches, so the order of the casts decides
    // the look of a class that matches more than one.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (auto* m = qobject_cast<MessageText*>(w)) {
            // Text boxes, with the two message boxes as exceptions.
            m->setForeColor(0xFFFFFF);
            // The two message boxes have their own background shades; every other message text
            // gets the red background.
            m->setBackColor(m == teclas.tbFondoError ? 0x000060 : m == teclas.tbError ? 0x0000FF : kRed);
        } else if (auto* k = qobject_cast<KeyButton*>(w)) {
            // KeyButtons are told apart by their vbKind property: command buttons get the red face
            // and a "?" caption becomes "i", and the rest get the dark face with the caption
            // colour.
            if (k->property("vbKind").toString() == QLatin1String("CommandButton")) {
                k->setBackColor(kRed);
                if (k->caption() == QLatin1String("?"))
                    k->setCaption(QStringLiteral("i"));
            } else {
                k->setBackColor(kDark);
                k->setCaptionColor(kCaption);
            }
        } else if (auto* f = qobject_cast<CaptionFrame*>(w)) {
            f->setBackColor(kDark);
            f->setCaptionColor(kCaption);
        } else if (auto* l = qobject_cast<VbLabel*>(w)) {
            // Labels marked as Image keep their colours.
            if (l->property("vbKind").toString() == QLatin1String("Image"))
                continue;
            l->setBackColor(kDark);
            l->setForeColor(kCaption);
        } else if (auto* c = qobject_cast<VbCheckBox*>(w)) {
            c->setBackColor(kDark);
            c->setForeColor(kCaption);
        } else if (auto* b = qobject_cast<VbListBox*>(w)) {
            b->setBackColor(kDark);
            b->setForeColor(kCaption);
        } else if (auto* cb = qobject_cast<VbComboBox*>(w)) {
            cb->setBackColor(kRed);
            cb->setForeColor(kCaption);
        } else if (auto* tb = qobject_cast<VbTextBox*>(w)) {
            tb->setBackColor(kRed);
            tb->setForeColor(0xFFFFFF);
        } else if (auto* s = qobject_cast<Led*>(w)) {
            // LEDs start dark, with a border in the caption colour.
            s->setFillColor(kDark);
            s->setBackColor(kDark);
            s->setBorderColor(kCaption);
        }
    }
    QPalette pal = palette();
    // The window paints its own background from the palette only with autofill on.
    pal.setColor(QPalette::Window, vbColor(kDark));
    setPalette(pal);
    setAutoFillBackground(true);
    teclas.fraTeclas->setCaptionColor(kCaption);
}
