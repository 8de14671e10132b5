// The printer slots A to D as the copies form and the file-name form show and choose them.
#pragma once
#include <string>

#include "runtime/screen/screen.h"

namespace kz7 {

// Loads the slots: reads configuration record 1 and looks up each slot's printer by name (the printer
// record buffer is cleared for a name not on file, and holds slot D's printer afterwards).
void loadPrinterSlots();

// The slot letter CFG:LASTPNTR as the slot menu's item (A 1 ... D 4; 0 for any other value, which the
// menu shows on its first item) and back: an item the user chose becomes the letter.
int slotItem();
void setSlotItem(int item);

// Takes the slot of CFG:LASTPNTR (A, B or C; any other value is D): CTL_PRINTER and PRINT_PORT
// become its printer and port. A slot without a printer (or, with needPort, without a port) is
// refused: a beep, the slot field selected again, and false.
bool takeSlot(rt::Screen& form, int slotField, bool needPort);

// Stores the slot letter CFG:LASTPNTR in configuration record 1, so that it is offered next time.
// Only the letter changes: the record is read afresh and held from the read to the write, so that
// slots another station saved since the form read them stay as that station left them. The record
// buffer then holds the record as written. No record on file: nothing is stored.
void storeSlot();

// Shows every field of the form, the slot menu on CFG:LASTPNTR's item.
void showSlotForm(rt::Screen& form);

// F4: the printer assignment form, then the slots again (the form shown anew).
void changePrinters(rt::Screen& form);

// The window both forms share: a double frame of `boxRows` by 50 columns, white on blue, with a dark
// grey shadow on its right and below, and the divider above the key legend on row `divider`.
rt::ScreenDef slotFormWindow(int boxRows, int divider, const std::string& help);

// The slot menu: its field at row, col, the items A to D down from itemRow at itemCol.
rt::Field slotMenu(int row, int col, int itemRow, int itemCol, int attr, int hiAttr);

// Runs the form until a field completes or Ctrl-Enter (which takes every field), Ctrl-Esc or F4 ends
// it; the slot chosen in the menu is then the letter CFG:LASTPNTR.
int acceptSlotForm(rt::Screen& form);

}  // namespace kz7
