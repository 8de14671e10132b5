// The printer maintenance list with its form calls as parameters: SHOPNTR runs it with the printer
// form and Add Similar; the lists' tests run it with forms of their own.
#pragma once

namespace kz7 {

void printerList(void (*form)(), void (*addSimilar)());

}  // namespace kz7
