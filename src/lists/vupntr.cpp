// VUPNTR: "Select a Printer", the pop-up printer chooser of the printer assignment form, with a
// 20-character locator.
#include <algorithm>
#include <iterator>

#include "lists/lists.h"
#include "lists/lookuplist.h"
#include "records/records.h"
#include "runtime/screen/colours.h"

namespace kz7 {

namespace {

char LOCATOR[20];

rt::ScreenDef VUPNTR_SCREEN() {
  using namespace rt;
  ScreenDef d;
  d.rows = 20;
  d.cols = 34;
  d.attr = rt::colour::LightGreyOnRed;
  d.items = {
      area(6, 6, 11, 24, rt::colour::BlackOnLightGrey),
      shadow(20, 7, 1, 22, 0x4F),
      area(1, 2, 5, 28, rt::colour::WhiteOnBlue),
      area(5, 1, 16, 5, rt::colour::WhiteOnBlue),
      area(17, 5, 3, 30, rt::colour::WhiteOnBlue),
      area(1, 30, 17, 5, rt::colour::WhiteOnBlue),
      doubleBox(1, 1, 20, 34, rt::colour::LightMagentaOnBlue),
      repeat(5, 6, 0xDC, 24, rt::colour::LightGreyOnRed),
      repeat(17, 6, 0xDC, 24, 0x74),
      text(2, 10, "Select a Printer"),
      text(4, 4, "Locate:"),
      text(18, 2, " ", rt::colour::LightMagentaOnBlue),
      text(18, 3, "F1", rt::colour::WhiteOnBlue),
      text(18, 7, "Help", rt::colour::LightMagentaOnBlue),
      text(18, 25, "ESC"),
      text(18, 29, "Quit", rt::colour::LightMagentaOnBlue),
      text(19, 12, "ENTER"),
      text(19, 18, "Select", rt::colour::LightMagentaOnBlue),
  };
  d.slots = {
      slot(4, 12, "@s20", var(LOCATOR)),
  };
  d.fields = {
      zeroWidth(4, 32),                              // entry field
      zeroWidth(4, 32),                              // locator field
      point(6, 7, 11, 22, nullptr, LOOKUP_BAR),      // table field: PRN.ID at column 8
  };
  return d;
}

}  // namespace

void VUPNTR() {
  std::fill(std::begin(LOCATOR), std::end(LOCATOR), ' ');
  ListSettings s;
  s.file = &KZ7PNTR();
  s.key = PNTR_KEY;
  s.keyOffset = 0;
  s.keyLength = sizeof PRN.ID;
  s.rows = 11;
  s.tableField = 3;
  s.locator = LOCATOR;
  s.locatorLength = sizeof LOCATOR;
  s.textCol = 8;
  s.textWidth = sizeof PRN.ID;
  LookupList::run(VUPNTR_SCREEN(), s);
}

}  // namespace kz7
