#include "platform/TextBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

using namespace controlkit;

// --- VbTextBox ---

VbTextBox::VbTextBox(QWidget* parent) : QLineEdit(parent)
{
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
    connect(this, &QLineEdit::textChanged, this, [this](const QString&) {
        if (change_)
            change_();
    });
}

void VbTextBox::setBackColor(int bgr)
{
    if (back_ == bgr)
        return;
    back_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbTextBox::setForeColor(int bgr)
{
    if (fore_ == bgr)
        return;
    fore_ = bgr;
    setColors(this, QPalette::Base, back_, QPalette::Text, fore_);
}

void VbTextBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (refocusing_) {
        refocusing_ = false;
        return;
    }
    if (isWindowChange(e) && focusReported_)
        return;
    focusReported_ = true;
    if (gotFocus_)
        gotFocus_();
}

void VbTextBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (focusLeftWindow(this, e))
        return;
    bool cancel = false;
    if (validate_)
        validate_(cancel);
    if (cancel) {
        // The focus stays here: take it back once the move has finished.
        refocusing_ = true;
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        return;
    }
    focusReported_ = false;
    if (lostFocus_)
        lostFocus_();
}

void VbTextBox::keyPressEvent(QKeyEvent* e)
{
    int ascii = vbKeyAscii(e);
    if (ascii >= 0 && keyPress_) {
        const int typed = ascii;
        keyPress_(ascii);
        if (ascii == 0) {
            e->accept();
            return;
        }
        if (ascii != typed && ascii >= 32 && ascii < 256) {
            insert(QString(QChar(ascii)));
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}
