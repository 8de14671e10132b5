// SHOPNTR2: the printer chooser of the printer test. No form, no count, no Add Similar: it browses
// and, in select mode, hands back the printer picked with Enter.
#include "lists/lists.h"
#include "lists/pagelist.h"
#include "lists/shopntr.h"

namespace kz7 {

namespace {

char LOCATOR[17];

rt::ScreenDef SHOPNTR2_SCREEN() {
  using namespace rt;
  ScreenDef d;
  d.rows = 17;
  d.cols = 31;
  d.items = {
      shadow(3, 31, 14, 1, 0x08),
      shadow(17, 2, 1, 30, 0x08),
      area(2, 1, 15, 1, 0x3F),
      area(1, 2, 16, 29, 0x1F),
      area(5, 4, 10, 24, 0x5F),
      box(1, 1, 16, 30, 0x1F),
      repeat(4, 4, 0xDC, 24, 0x37),
      repeat(15, 4, 0xDF, 24, 0x37),
      text(2, 12, "PRINTERS ", 0x1F),
      text(3, 4, "Locate"),
  };
  d.slots = {
      slot(3, 11, "@s17", var(LOCATOR), 0x1F),
  };
  d.fields = {
      zeroWidth(3, 28),                    // entry field
      zeroWidth(3, 28),                    // locator field
      point(5, 4, 10, 24, nullptr, 0x71),  // table field: PRN.ID at column 7
  };
  return d;
}

}  // namespace

void SHOPNTR2() {
  PageList::run(SHOPNTR2_SCREEN(), printerListSettings(LOCATOR, 7));
}

}  // namespace kz7
