#include "frame/menu_calls.h"

namespace kz7 {
void menuSetupPrinters() {}
void menuSetupPorts() {}
void menuTestPrinter() {}
}  // namespace kz7
