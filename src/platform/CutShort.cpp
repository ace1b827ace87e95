/*
 * Keeps a signal-set close flag in a sig_atomic_t, and caps each wait slice at 20 ms; slice(50)
 * gives 20, slice(-5) gives 0.
 */
#include "platform/CutShort.h"

#include <algorithm>
#include <csignal>

namespace {
volatile std::sig_atomic_t g_requested = 0;
constexpr int kSliceMs = 20;
} // namespace

namespace cutshort {

void request() { g_requested = 1; }
void clear() { g_requested = 0; }
bool requested() { return g_requested != 0; }
int slice(int remainingMs) { return std::clamp(remainingMs, 0, kSliceMs); }

} // namespace cutshort
