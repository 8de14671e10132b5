#include "frame/menu_calls.h"

#include "frame/globals.h"
#include "lists/lists.h"
#include "printtest/printtest.h"

namespace kz7 {

// The maintenance lists browse: a request code left over from an earlier select (4) would open them
// in select mode, so the menu clears it first.
void menuSetupPrinters() {
  ACTION = 0;
  SHOPNTR();
}

void menuSetupPorts() {
  ACTION = 0;
  SHOPORT();
}

void menuTestPrinter() { SELPRINTER(); }

}  // namespace kz7
