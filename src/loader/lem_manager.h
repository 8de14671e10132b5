// The extension-module loader, called once at start-up with the loader parameter: byte 0 receives
// the module store chosen, byte 1 is the store preference.
#pragma once

namespace kz7 {
void LEM_MANAGER(unsigned char (&param)[2]);
}
