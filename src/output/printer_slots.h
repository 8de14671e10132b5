// The printer slots A to D as the copies form and the file-name form show and choose them.
#pragma once

namespace rt {
class Screen;
}

namespace kz7 {

// Loads the slots: reads configuration record 1 and looks up each slot's printer by name (the printer
// record buffer is cleared for a name not on file, and holds slot D's printer afterwards).
void loadPrinterSlots();

// The slot letter CFG:LASTPNTR as the slot menu's item (A 1 ... D 4; 0 for any other value, which the
// menu shows on its first item) and back: an item the user chose becomes the letter.
int slotItem();
void setSlotItem(int item);

// Takes the slot of CFG:LASTPNTR (A, B or C; any other value is D): false when it has no printer,
// else CTL_PRINTER and PRINT_PORT become its printer and port.
bool takeSlot();

// Rewrites configuration record 1, so that the slot letter is offered next time.
void storeSlot();

// F4: the printer assignment form, then the slots again.
void changePrinters(rt::Screen& form);

}  // namespace kz7
