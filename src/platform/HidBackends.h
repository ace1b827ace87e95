#pragma once
// The system's HID backends behind hidBackend(): hidraw through hidapi, and the
// socket device a person or a test runs outside the program.

#include "platform/Hid.h"

#include <memory>

std::unique_ptr<HidBackend> makeHidrawBackend();
// The report lengths of hidraw node devPath ("/dev/hidrawN") from its report descriptor
// under sysfsClass (the system's is "/sys/class/hidraw"); false when it cannot be read.
bool hidrawCapabilities(const std::string& sysfsClass, const std::string& devPath, HidCapabilities& caps);
// Lists one interface, "unix:" + socketPath, when socketPath is not empty.
std::unique_ptr<HidBackend> makeSocketBackend(const std::string& socketPath);
