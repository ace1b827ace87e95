#pragma once
// Where the Tab key takes the focus in a window: along the window's tab order, to the
// next control a user can see and reach.

class QWidget;

// A control the Tab key may rest on: it takes Tab, is enabled and shown, its centre lies
// inside the window and no other control covers it there (a frame in front of it).
bool isTabStop(const QWidget* window, const QWidget* w);

// The next (or previous) such control after from in the window's tab order, going round;
// nullptr when there is none.
QWidget* nextTabStop(QWidget* window, QWidget* from, bool next);
