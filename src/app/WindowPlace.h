#pragma once
// Where the main window and its frames stand, for the windows that open beside it.

#include <QRect>

class QWidget;

// The main window, when it is loaded.
QWidget* mainWindow();

// A control's place in twips: the outer frames against the main window, inner controls
// against their own container, as the main window's layout gives them.
QRect inWindowTwips(QWidget* main, const char* name);
QRect inContainerTwips(QWidget* main, const char* name);
