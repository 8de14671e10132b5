#include "frame/menu_calls.h"

#include "frame/globals.h"
#include "lists/lists.h"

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

// The printer test comes with its own procedures; until then the menu is shown again at once.
void menuTestPrinter() {}

}  // namespace kz7
