// UPDPORT: adds, changes or deletes one port record. The same protocol as page 1 of the printer
// form, without control strings, F10 or a second page: a write ends the form.
#include "forms/forms.h"
#include "forms/recordform.h"
#include "frame/globals.h"
#include "records/records.h"

namespace kz7 {

namespace {

constexpr int WINDOW = 0x5F;  // white on magenta
constexpr int FRAME = 0x1D;   // light magenta on blue
constexpr int SHADOW = 0x08;  // dark grey on black, the characters beneath kept
constexpr int PROMPT = 0x5C;  // light red on magenta

// A window of 7 rows by 37 columns at the default place: the framed box takes rows 1 to 6 and
// columns 1 to 36, the shadow the last column and the last row.
rt::ScreenDef portScreen() {
  rt::ScreenDef d;
  d.rows = 7;
  d.cols = 37;
  d.items = {
      rt::area(1, 1, 6, 36, WINDOW),
      rt::box(1, 1, 6, 36, FRAME),
      rt::shadow(2, 37, 6, 1, SHADOW),
      rt::shadow(7, 2, 1, 36, SHADOW),
      rt::text(4, 10, "Name of Port:", PROMPT),
  };
  d.slots = {rt::slot(2, 4, "@s30", rt::var(FORM_MESSAGE))};
  d.fields = {
      rt::hidden(2, 34),
      rt::entry(4, 24, "@s4", rt::var(POR.NAME)),
      rt::pause(5, 9, "Press ENTER to accept"),
      rt::hidden(5, 30),
      rt::pause(5, 30, ""),
  };
  return d;
}

}  // namespace

void UPDPORT() {
  rt::Screen s(portScreen());
  rt::hideCursor();
  RecordForm f(s, KZ7PORT(), PORT_KEY, reinterpret_cast<unsigned char*>(&POR), sizeof POR,
               {.entry = 1, .name = 2, .dupTest = 2, .pause = 3, .save = 4, .confirm = 5});
  s.display();
  f.afterWrite = [] {
    ACTION = 0;
    return true;
  };
  f.run();
}

}  // namespace kz7
