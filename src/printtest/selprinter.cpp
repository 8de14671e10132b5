// SELPRINTER: the "Printer to Test:" window. A name that is not on file opens the printer chooser.

#include "frame/globals.h"
#include "lists/lists.h"
#include "printtest/printtest.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

char TEST_PRINTER[20] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

namespace {

enum Step { ENTRY = 1, NAME = 2, ACCEPT = 3, START = 4 };

// A window of 6 rows by 44 columns at the default place: the framed box takes rows 1 to 5 and
// columns 1 to 43, the shadow the last column and the last row.
rt::ScreenDef selprinterWindow() {
  rt::ScreenDef d;
  d.rows = 6;
  d.cols = 44;
  d.items = {
      rt::area(1, 1, 5, 43, rt::colour::WhiteOnMagenta),
      rt::box(1, 1, 5, 43, rt::colour::WhiteOnMagenta),
      rt::shadow(2, 44, 5, 1, rt::colour::DarkGreyOnBlack),
      rt::shadow(6, 2, 1, 43, rt::colour::DarkGreyOnBlack),
      rt::text(3, 4, "Printer to Test:", rt::colour::LightRedOnMagenta),
  };
  d.fields = {
      rt::hidden(3, 20),
      rt::entry(3, 21, "@s20", rt::var(TEST_PRINTER)),
      rt::pause(4, 13, "Press ENTER to accept"),
      rt::hidden(4, 34),
  };
  return d;
}

// The printer named in TEST_PRINTER, read by its key; else the chooser. True when a printer is in
// the record buffer.
bool findPrinter() {
  rt::copyField(PRN.ID, TEST_PRINTER);
  KZ7PNTR().getByKey(PNTR_KEY);
  if (rt::errorCode() == 0) return true;
  const std::int16_t saved = ACTION;
  ACTION = 4;
  SHOPNTR2();
  const bool chosen = ACTION == 0;
  ACTION = saved;
  if (chosen) rt::copyField(TEST_PRINTER, PRN.ID);
  return chosen;
}

}  // namespace

void SELPRINTER() {
  rt::Screen s(selprinterWindow());
  rt::hideCursor();
  s.display();
  for (;;) {
    s.clearAlerts();
    s.alert(rt::key::CtrlEnter);
    s.alert(rt::key::CtrlEsc);
    const int f = s.accept();
    const int k = rt::keycode();
    if (k == rt::key::CtrlEsc) return;
    if (k == rt::key::CtrlEnter) {
      s.completeAll();
      continue;
    }
    switch (f) {
      case ENTRY:
        if (k == rt::key::Esc) return;
        break;
      case NAME:
        if (!findPrinter()) {
          s.select(NAME);
        } else {
          s.display(NAME, NAME);
        }
        break;
      case ACCEPT:
        if (k != rt::key::Enter && k != rt::key::CtrlEnter && k != 0) {
          rt::beep();
          s.select(ACCEPT);
        }
        break;
      case START:
        ACTION = 2;
        PRTTEST();
        if (ACTION == 0) return;
        s.select(ACCEPT);  // the test was cancelled
        break;
      default:
        break;
    }
  }
}

}  // namespace kz7
