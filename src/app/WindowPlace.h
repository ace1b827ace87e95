#pragma once
// Where the main window and its frames stand, for the windows that open beside it.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The main window, when it is loaded.
QWidget* mainWindow();

// A control's place in twips: the outer frames against the main window, inner controls
// against their own container, as the main window's layout gives them.
QRect inWindowTwips(QWidget* main, const char* name);
QRect inContainerTwips(QWidget* main, const char* name);

// Where a window of the given size goes for a stored top-left corner, given the screens'
// usable areas with the primary first: on the screen that holds the corner (else the one
// the window overlaps most, else the primary), pulled in to fit it. A place on a second
// monitor is kept; a place on a monitor that is gone comes back into sight.
QPoint placeOnScreens(QPoint topLeft, QSize size, const QList<QRect>& screens);

// Puts a top-level window's frame, the window manager's title bar included, at topLeft.
// Called before the window is first shown too, so that the manager is asked from the start
// to place the frame rather than the inside.
void placeFrameAt(QWidget* window, QPoint topLeft);

// The usable areas of the screens now, the primary first.
QList<QRect> screenAreas();
