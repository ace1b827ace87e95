#pragma once
// Top-level windows of other programs on the X display, found by their exact
// title or by the process that owns them. Every call opens its own connection
// to the display named by DISPLAY; without a display there is no window.

#include <QString>
#include <cstdint>
#include <vector>

namespace topwindows {

using WindowId = uint32_t;   // 0 = no window

// The first top-level window (bottom of the stacking order first) whose title is exactly title.
WindowId findByTitle(const QString& title);

// The top-level windows of process pid on this host.
std::vector<WindowId> findByProcess(int64_t pid);

// Maps the window, puts it above its siblings and asks the window manager to activate it;
// does not wait for it to become active. False when there is no display or no such window.
bool raise(WindowId window);

// The polite close request (WM_DELETE_WINDOW); a window that does not take it is left alone.
// Nothing is waited for. False when the request was not sent.
bool requestClose(WindowId window);

} // namespace topwindows
