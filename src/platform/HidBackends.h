#pragma once
// The system's HID backends behind hidBackend(): hidraw through hidapi, and the
// socket device a person or a test runs outside the program.

#include "platform/Hid.h"

#include <memory>

std::unique_ptr<HidBackend> makeHidrawBackend();
// Lists one interface, "unix:" + socketPath, when socketPath is not empty.
std::unique_ptr<HidBackend> makeSocketBackend(const std::string& socketPath);
