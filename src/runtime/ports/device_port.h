// Ports on local devices and files, and the port of a name that leads nowhere.
#pragma once
#include <memory>
#include <string>

#include "runtime/ports/printer_port.h"

namespace rt {

[[nodiscard]] std::unique_ptr<PrinterPort> openDevicePort(const std::string& path);  // a device path or a FIFO
[[nodiscard]] std::unique_ptr<PrinterPort> openFilePort(const std::string& path);    // bytes appended to the file
[[nodiscard]] std::unique_ptr<PrinterPort> openNoPort();                             // never ready, takes nothing

}  // namespace rt
