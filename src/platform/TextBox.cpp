/*
 * Extends QLineEdit with event callbacks: focus events decide when GotFocus, Validate and
 * LostFocus run, key presses pass through KeyPress first, and the mouse handlers keep alive a
 * selection made when the focus came.
 */
#include "platform/TextBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <utility>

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
    heldAtFocus_.snapshot();
    // The focus taken back after a cancelled Validate raises no second GotFocus.
    if (refocusing_) {
        refocusing_ = false;
        return;
    }
    // Focus coming back from another window finds focusReported_ still set, because focusOutEvent
    // returned before clearing it when the focus left the window, so nothing is reported again.
    if (isWindowChange(e) && focusReported_)
        return;
    focusReported_ = true;
    if (gotFocus_)
        gotFocus_();
    // The click that gives the focus would put the caret where it landed and drop the
    // selection just made: typing then would not replace the text, as it does after Tab.
    keepSelection_ = e->reason() == Qt::MouseFocusReason && hasSelectedText();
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
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // An Enter that heldAtFocus_ does not count as a fresh press is swallowed before any KeyPress
    // runs.
    if (!heldAtFocus_.freshPress(e) && enter) {
        e->accept();
        return;
    }
    int ascii = vbKeyAscii(e);
    if (ascii >= 0 && keyPress_) {
        const int typed = ascii;
        keyPress_(ascii);
        if (ascii == 0) {
            e->accept();
            return;
        }
        // A handler that changes the code to a value from 32 to 255 gets that character inserted
        // instead: typing a (97) turned into 65 inserts A. Any other changed code falls back to
        // the key's own handling.
        if (ascii != typed && ascii >= 32 && ascii < 256) {
            insert(QString(QChar(ascii)));
            e->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void VbTextBox::mousePressEvent(QMouseEvent* e)
{
    const bool keep = std::exchange(keepSelection_, false) && e->button() == Qt::LeftButton;
    if (!keep) {
        QLineEdit::mousePressEvent(e);
        return;
    }
    // The base press moves the caret and drops the selection; it is put back from the values taken
    // here, and the press point is kept for mouseMoveEvent.
    const int start = selectionStart();
    const int length = static_cast<int>(selectedText().size());
    QLineEdit::mousePressEvent(e);
    setSelection(start, length);
    clickHeld_ = true;
    clickAt_ = e->position().toPoint();
}

void VbTextBox::mouseMoveEvent(QMouseEvent* e)
{
    // A hand's tremble is no drag: the selection stays until the pointer really moves.
    if (clickHeld_ && (e->position().toPoint() - clickAt_).manhattanLength() < QApplication::startDragDistance()) {
        // Moves shorter than the drag distance, counted as Manhattan length from clickAt_, are
        // eaten so the base class cannot start a new selection.
        e->accept();
        return;
    }
    clickHeld_ = false;
    QLineEdit::mouseMoveEvent(e);
}

void VbTextBox::mouseReleaseEvent(QMouseEvent* e)
{
    clickHeld_ = false;
    QLineEdit::mouseReleaseEvent(e);
}
