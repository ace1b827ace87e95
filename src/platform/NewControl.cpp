/*
 * Builds the windows' controls: each function creates one control under the given parent, names it
 * and gives it the 8.25 pt font, so callers only place and wire it. newKey alone also styles the
 * control by its kind.
 */
#include "platform/NewControl.h"

KeyButton* newKey(QWidget* parent, const QString& name, const QString& caption, bool pushButton)
{
    auto* k = new KeyButton(parent, caption);
    k->setObjectName(name);
    // The second argument of vbFont follows the kind, so the two kinds of key can differ in font
    // as well as in colour.
    k->setFont(vbFont(8.25, pushButton));
    // Push buttons get a black caption; keys on check boxes get the light colour the lists also
    // use for their text.
    k->setCaptionColor(pushButton ? 0x000000 : 0xCCCCCF);
    // The colour theme tells keys drawn on check boxes from push buttons by this property.
    k->setProperty("vbKind", pushButton ? QStringLiteral("CommandButton") : QStringLiteral("CheckBox"));
    if (pushButton)
        k->setClickOnEnter(true);
    return k;
}

CaptionFrame* newFrame(QWidget* parent, const QString& name, const QString& caption)
{
    auto* f = new CaptionFrame(parent, caption);
    f->setObjectName(name);
    f->setFont(vbFont(8.25));
    return f;
}

VbLabel* newLabel(QWidget* parent, const QString& name, const QString& caption)
{
    auto* l = new VbLabel(parent, caption);
    l->setObjectName(name);
    l->setFont(vbFont(8.25));
    return l;
}

VbCheckBox* newCheck(QWidget* parent, const QString& name, const QString& caption)
{
    auto* c = new VbCheckBox(parent, caption);
    c->setObjectName(name);
    c->setFont(vbFont(8.25));
    return c;
}

VbComboBox* newList(QWidget* parent, const QString& name)
{
    auto* c = new VbComboBox(parent);
    c->setObjectName(name);
    c->setFont(vbFont(8.25));
    return c;
}
