#pragma once
// Input as the user gives it: a click queued through the window system, handled when the
// program next processes its events, as a real click is.

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

// A click at the centre of a control; false when something else lies under that point.
inline bool clickAsUser(QWidget* control)
{
    QWidget* top = control->window();
    const QPoint at = control->mapTo(top, control->rect().center());
    if (!top->windowHandle() || top->childAt(at) != control)
        return false;
    using WSI = QWindowSystemInterface;
    const QPointF local(at), global(top->mapToGlobal(at));
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::LeftButton,
                                                      Qt::LeftButton, QEvent::MouseButtonPress);
    WSI::handleMouseEvent<WSI::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::NoButton,
                                                      Qt::LeftButton, QEvent::MouseButtonRelease);
    return true;
}
