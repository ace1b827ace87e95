/*
 * Keeps the display in use, falling back to a do-nothing default.
 */
#include "shared/Display.h"

namespace {
StatusDisplay g_null;
StatusDisplay* g_current = &g_null;
}

StatusDisplay& display() { return *g_current; }
void setDisplay(StatusDisplay* d) { g_current = d ? d : &g_null; }
