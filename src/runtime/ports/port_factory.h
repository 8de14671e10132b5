// Opening a port: the kind of port each destination needs, and the program's way to open one by name.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "runtime/ports/printer_port.h"

namespace rt {

[[nodiscard]] std::unique_ptr<PrinterPort> openTarget(const PortTarget& target);

// How the program opens a port by name: resolvePort, then openTarget. Tests put doubles in.
using PortOpener = std::function<std::unique_ptr<PrinterPort>(const std::string& name)>;
PortOpener& portOpener();

}  // namespace rt
