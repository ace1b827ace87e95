/*
 * Walks Qt's focus chain from a widget, either way, to the first widget that passes isTabStop.
 */
#include "platform/TabWalk.h"

#include <QWidget>

bool isTabStop(const QWidget* window, const QWidget* w)
{
    if (!w || w->window() != window || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() ||
        !w->isVisible() || w->focusProxy())
        return false;
    const QPoint centre = w->mapTo(window, w->rect().center());
    if (!window->rect().contains(centre))
        return false;
    // childAt gives the deepest widget at that point, so a child of w lying there still counts as
    // w showing.
    const QWidget* top = window->childAt(centre);
    return top == w || w->isAncestorOf(top);
}

QWidget* nextTabStop(QWidget* window, QWidget* from, bool next)
{
    if (!window || !from)
        return nullptr;
    QWidget* w = from;
    // The chain is a ring through every widget of the window.
    for (int guard = 0; guard < 100000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        // Back at from: the ring held no other stop.
        if (!w || w == from)
            return nullptr;
        if (isTabStop(window, w))
            return w;
    }
    return nullptr;
}
