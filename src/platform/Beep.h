#pragma once
#include <functional>

// One system beep. Tests install a counter in its place.
void systemBeep();
void setBeepHandler(std::function<void()> handler);   // empty restores the real beep
