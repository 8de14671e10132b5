// SHOPORT: the port maintenance list of the main menu. Ins, Enter and Del call the port form. It has
// no locator; its locator field only routes the cursor between the entry field and the table.
#include "forms/forms.h"
#include "lists/lists.h"
#include "lists/pagelist.h"
#include "records/records.h"

namespace kz7 {

namespace {

rt::ScreenDef SHOPORT_SCREEN() {
  using namespace rt;
  ScreenDef d;
  d.rows = 12;
  d.cols = 15;
  d.items = {
      shadow(12, 2, 1, 14, 0x08),
      area(1, 1, 11, 14, 0x1F),
      area(10, 4, 1, 8, 0x70),
      area(4, 4, 6, 8, 0x5F),
      box(1, 1, 11, 14, 0x1F),
      repeat(3, 4, 0xDC, 8, 0x17),
      repeat(10, 4, 0xDF, 8, 0x17),
      text(2, 6, "PORT", 0x1F),
      text(10, 3, " ", 0x1F),
  };
  d.fields = {
      zeroWidth(10, 4),                   // entry field
      zeroWidth(10, 4),                   // locator field
      point(4, 4, 6, 8, nullptr, 0x71),   // table field: POR.NAME at column 6
  };
  return d;
}

}  // namespace

void SHOPORT() {
  ListSettings s;
  s.file = &KZ7PORT();
  s.key = PORT_KEY;
  s.keyOffset = 0;
  s.keyLength = sizeof POR.NAME;
  s.rows = 6;
  s.tableField = 3;
  s.textCol = 6;
  s.textWidth = 4;
  s.form = UPDPORT;
  PageList::run(SHOPORT_SCREEN(), s);
}

}  // namespace kz7
