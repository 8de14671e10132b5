// UPDPORT: adds, changes or deletes one port record. The same protocol as page 1 of the printer
// form, without control strings, F10 or a second page: a write ends the form.
#include "forms/forms.h"
#include "forms/recordform.h"
#include "frame/globals.h"
#include "records/records.h"
#include "runtime/screen/colours.h"

namespace kz7 {

namespace {

// A window of 7 rows by 37 columns at the default place: the framed box takes rows 1 to 6 and
// columns 1 to 36, the shadow the last column and the last row.
rt::ScreenDef portScreen() {
  rt::ScreenDef d;
  d.rows = 7;
  d.cols = 37;
  d.items = {
      rt::area(1, 1, 6, 36, rt::colour::WhiteOnMagenta),
      rt::box(1, 1, 6, 36, rt::colour::LightMagentaOnBlue),
      rt::shadow(2, 37, 6, 1, rt::colour::DarkGreyOnBlack),
      rt::shadow(7, 2, 1, 36, rt::colour::DarkGreyOnBlack),
      rt::text(4, 10, "Name of Port:", rt::colour::LightRedOnMagenta),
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
