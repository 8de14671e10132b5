// VUPORT: "Select a Port", the pop-up port chooser of the printer assignment form. It has no locator:
// its table is field 2.
#include "lists/lists.h"
#include "lists/lookuplist.h"
#include "records/records.h"
#include "runtime/screen/colours.h"

namespace kz7 {

namespace {

rt::ScreenDef VUPORT_SCREEN() {
  using namespace rt;
  ScreenDef d;
  d.rows = 13;
  d.cols = 22;
  d.attr = rt::colour::WhiteOnRed;
  d.items = {
      area(5, 8, 6, 8, 0x70),
      doubleBox(1, 1, 13, 22, 0x1D),
      repeat(4, 8, 0xDF, 8, 0x74),
      repeat(10, 8, 0xDC, 8, 0x74),
      text(2, 5, "Select a Port"),
      text(11, 3, "F1", rt::colour::YellowOnRed),
      text(11, 6, "Help", rt::colour::WhiteOnRed),
      text(11, 13, "ESC", rt::colour::YellowOnRed),
      text(11, 17, "Quit", rt::colour::WhiteOnRed),
      text(12, 6, "ENTER", rt::colour::YellowOnRed),
      text(12, 12, "Select"),
  };
  d.fields = {
      zeroWidth(12, 18),                        // entry field
      point(5, 9, 5, 6, nullptr, LOOKUP_BAR),   // table field: POR.NAME at column 10
  };
  return d;
}

}  // namespace

void VUPORT() {
  ListSettings s;
  s.file = &KZ7PORT();
  s.key = PORT_KEY;
  s.keyOffset = 0;
  s.keyLength = sizeof POR.NAME;
  s.rows = 5;
  s.tableField = 2;
  s.textCol = 10;
  s.textWidth = sizeof POR.NAME;
  LookupList::run(VUPORT_SCREEN(), s);
}

}  // namespace kz7
