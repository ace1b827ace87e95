#pragma once
// The program's start: single instance, options, the main window, the event loop.
int Main(int argc, char** argv);
