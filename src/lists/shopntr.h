// The printer maintenance list with its form calls as parameters: SHOPNTR runs it with the printer
// form and Add Similar; the lists' tests run it with forms of their own.
#pragma once

#include "lists/pagelist.h"

namespace kz7 {

// The settings both printer lists share: the printer file by PRN:PNTR_KEY, 10 rows, the table as
// field 3, a 17-character locator (blanked here); the row shows 17 characters of PRN:ID at textCol.
ListSettings printerListSettings(char (&locator)[17], int textCol);

void printerList(void (*form)(), void (*addSimilar)());

}  // namespace kz7
