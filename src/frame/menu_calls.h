// What the main menu's items call. Each is a procedure of another subsystem; one that is not built
// yet returns at once, so the menu is shown again.
#pragma once

namespace kz7 {
void menuSetupPrinters();
void menuSetupPorts();
void menuTestPrinter();
}  // namespace kz7
