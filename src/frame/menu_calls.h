// What the main menu's items call: the printer list, the port list and the printer test.
#pragma once

namespace kz7 {
void menuSetupPrinters();
void menuSetupPorts();
void menuTestPrinter();
}  // namespace kz7
