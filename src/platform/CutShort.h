#pragma once
// A close asked by a signal must find the window thread free. The calls that wait
// without processing events (a USB read, a connect to the test device) wait in short
// slices and give up as soon as a close is asked, so the close runs at once.

namespace cutshort {

// From a signal handler: async-signal-safe.
void request();
// The window thread has taken the close up: later waits run their full time again.
void clear();
bool requested();

// The next slice of a wait with remainingMs left: never longer than a few timer
// periods, never negative.
int slice(int remainingMs);

} // namespace cutshort
