// GET_CPY: the copies form. How many copies, which pages and which printer slot a print goes to.
#include <string>

#include "frame/globals.h"
#include "output/output.h"
#include "output/printer_slots.h"
#include "records/records.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"

namespace kz7 {

using namespace rt::colour;  // the window colours by name

namespace {

unsigned char COPIES = 1;  // the copies as the form edits them

enum Field { START = 1, COPY_COUNT, FROM_PAGE, TO_PAGE, PRINTER_SLOT, CONTINUE, DONE };

// A window of 16 rows by 51 columns at the default place, the divider on row 12.
rt::ScreenDef copiesForm() {
  rt::ScreenDef d = slotFormWindow(15, 12, "GET_CPY2");
  d.items.insert(d.items.end(), {
      rt::text(2, 4, "How Many Copies?", WhiteOnBlue),
      rt::text(2, 26, "(1 to 9)"),
      rt::text(3, 4, "Print From Page", WhiteOnBlue),
      rt::text(4, 12, "To Page ", WhiteOnBlue),
      rt::text(5, 7, "Last Page is", WhiteOnBlue),
      rt::text(6, 8, "Use Printer", WhiteOnBlue),
      rt::text(6, 26, "(A to D)"),
      rt::text(7, 21, "Printer" + std::string(14, ' ') + "Port"),
      rt::text(14, 4, "F1", WhiteOnBlue),
      rt::text(14, 7, "Help", LightMagentaOnBlue),
      rt::text(14, 17, "F4", WhiteOnBlue),
      rt::text(14, 20, "Change Printers", LightMagentaOnBlue),
      rt::text(14, 40, "ESC", WhiteOnBlue),
      rt::text(14, 44, "Quit", LightMagentaOnBlue),
  });
  d.slots = {
      rt::slot(5, 21, "@n5", rt::num(REPORT_PAGES), WhiteOnBlue),
      rt::slot(8, 21, "@s20", rt::var(CFG.PNTRA), WhiteOnBlue),
      rt::slot(8, 42, "@s4", rt::var(CFG.PORTA), WhiteOnBlue),
      rt::slot(9, 21, "@s20", rt::var(CFG.PNTRB), WhiteOnBlue),
      rt::slot(9, 42, "@s4", rt::var(CFG.PORTB), WhiteOnBlue),
      rt::slot(10, 21, "@s20", rt::var(CFG.PNTRC), WhiteOnBlue),
      rt::slot(10, 42, "@s4", rt::var(CFG.PORTC), WhiteOnBlue),
      rt::slot(11, 21, "@s20", rt::var(CFG.PNTRD), WhiteOnBlue),
      rt::slot(11, 42, "@s4", rt::var(CFG.PORTD), WhiteOnBlue),
  };
  // The page numbers show blank while they are 0: the form writes "First" and "Last" over them.
  d.fields = {
      rt::zeroWidth(4, 38),
      rt::entry(2, 21, "@n1", rt::num(COPIES)),
      rt::entry(3, 21, "@n5b", rt::num(FIRST_PAGE)),
      rt::entry(4, 20, "@n5b", rt::num(LAST_PAGE)),
      slotMenu(6, 21, 8, 18, WhiteOnBlue, 0x71),
      rt::pause(13, 15, "Press ENTER to Continue"),
      rt::zeroWidth(4, 28),
  };
  return d;
}

void showForm(rt::Screen& s) {
  showSlotForm(s);
  s.blank(3, 20, 1, 5);
  s.blank(4, 21, 1, 5);
  s.display();
  if (FIRST_PAGE == 0) s.show(3, 20, "First");
  if (LAST_PAGE == 0) s.show(4, 21, "Last ");
}

}  // namespace

int GET_CPY() {
  rt::Screen s(copiesForm());
  rt::hideCursor();
  COPIES = 1;
  if (CFG.LASTPNTR[0] == ' ' || CFG.LASTPNTR[0] == '\0') CFG.LASTPNTR[0] = 'A';
  loadPrinterSlots();
  for (;;) {
    showForm(s);
    const int stopped = acceptSlotForm(s);
    const int k = rt::keycode();
    if (k == rt::key::CtrlEsc) {
      FIRST_PAGE = 0;
      LAST_PAGE = 0;
      return 0;
    }
    int last = stopped;
    if (k == rt::key::CtrlEnter) last = DONE;
    if (k == rt::key::F4) changePrinters(s);
    bool again = false;  // a failed check ends the pass: the form stays, on the field that failed
    for (int f = stopped; f <= last && !again; ++f) {
      switch (f) {
        case START:
          if (k == rt::key::Esc) {
            FIRST_PAGE = 0;
            LAST_PAGE = 0;
            return 0;
          }
          break;
        case COPY_COUNT:
          if (COPIES < 1 || COPIES > 9) {
            rt::beep();
            s.select(COPY_COUNT);
            again = true;
          } else if (REPORT_PAGES == 0) {
            s.select(PRINTER_SLOT);  // no pages to choose before the report is made
          }
          break;
        case FROM_PAGE:
          if (FIRST_PAGE < 0 || FIRST_PAGE > REPORT_PAGES) {
            rt::beep();
            s.selectCurrent();
            again = true;
          }
          break;
        case TO_PAGE:
          if (LAST_PAGE != 0 && (LAST_PAGE < FIRST_PAGE || LAST_PAGE > REPORT_PAGES)) {
            rt::beep();
            s.selectCurrent();
            again = true;
          }
          break;
        case PRINTER_SLOT:
          // A slot without a printer or without a port has nowhere to print to.
          if (!takeSlot(s, PRINTER_SLOT, true)) again = true;
          break;
        case DONE:
          storeSlot();
          return COPIES;
        default:
          break;
      }
    }
  }
}

}  // namespace kz7
