// GET_FILENAME: the file-name form of the disk route. The file to save the report to, and the
// printer slot whose control strings go into it.
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/globals.h"
#include "output/output.h"
#include "output/printer_slots.h"
#include "output/texts.h"
#include "records/records.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

char FILE_NAME[78];  // the name typed last, offered again
bool g_named = false;

enum Field { START = 1, NAME, PRINTER_SLOT, CONTINUE, DONE };

// A window of 12 rows by 51 columns at the default place, the divider on row 8.
rt::ScreenDef fileNameForm() {
  rt::ScreenDef d = slotFormWindow(11, 8, "Get_cpy2");
  d.items.insert(d.items.end(), {
                                    rt::text(3, 3, "File Name", rt::colour::LightMagentaOnBlue),
                                    rt::text(4, 3, "Use Printer", rt::colour::LightMagentaOnBlue),
                                    rt::text(10, 4, "F1 Help" + std::string(6, ' ') + "F4 Change Printers" +
                                                        std::string(5, ' ') + "ESC Quit"),
                                });
  d.slots = {
      rt::slot(4, 21, "@s20", rt::var(CFG.PNTRA)),
      rt::slot(5, 21, "@s20", rt::var(CFG.PNTRB)),
      rt::slot(6, 21, "@s20", rt::var(CFG.PNTRC)),
      rt::slot(7, 21, "@s20", rt::var(CFG.PNTRD)),
  };
  d.fields = {
      rt::zeroWidth(1, 38),
      rt::entry(3, 16, "@s30", rt::var(FILE_NAME), "", sizeof FILE_NAME),
      slotMenu(4, 16, 4, 19, rt::colour::LightMagentaOnBlue, 0x70),
      rt::pause(9, 15, "Press ENTER to Continue"),
      rt::zeroWidth(1, 28),
  };
  return d;
}

void message(rt::Screen& s, const char* text, int attr) { s.show(2, 11, centred(text, 30), attr); }

// The name as typed, without the blanks before and after it.
std::string typedName() {
  std::string name = rt::trimmed(std::string_view(FILE_NAME, sizeof FILE_NAME));
  name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
  return name;
}

// The report text file under any of its names: as typed, or another path to the same file.
bool isReportFile(const std::string& name) {
  return name == reportFileName() || rt::DosFile::sameFile(name, reportFileName());
}

// Checks the name and says on the message line what saving will do; false when it cannot be used.
bool checkName(rt::Screen& s) {
  const std::string name = typedName();
  if (isReportFile(name)) return false;
  if (name.find_first_not_of(' ') == std::string::npos) {
    message(s, "Please enter a filename.", rt::colour::WhiteOnBlue);
    return false;
  }
  // A folder, a FIFO or a device is no file to save to (reading a FIFO to test it would wait for a
  // writer, and writing one for a reader).
  rt::DosFile f;
  if (!rt::DosFile::special(name) && f.open(name)) {
    f.close();
    message(s, "File will be overwritten", rt::colour::RedOnGreen | rt::colour::Blinking);
    return true;
  }
  if (!rt::DosFile::special(name) && rt::errorCode() == rt::err::FileNotFound) {
    message(s, "File will be created", rt::colour::WhiteOnBlue);
    return true;
  }
  message(s, "Bad filename; Please re-enter!", rt::colour::RedOnGreen);
  return false;
}

}  // namespace

std::string GET_FILENAME() {
  if (!g_named) {
    rt::setField(FILE_NAME, "");
    g_named = true;
  }
  rt::Screen s(fileNameForm());
  rt::hideCursor();
  if (CFG.LASTPNTR[0] == ' ' || CFG.LASTPNTR[0] == '\0') CFG.LASTPNTR[0] = 'A';
  loadPrinterSlots();
  showSlotForm(s);
  for (;;) {
    const int stopped = acceptSlotForm(s);
    const int k = rt::keycode();
    s.blank(2, 11, 1, 30, rt::colour::WhiteOnBlue);
    if (k == rt::key::CtrlEsc) return {};
    if (k == rt::key::F4) changePrinters(s);
    const int last = k == rt::key::CtrlEnter ? DONE : stopped;
    // A failed check ends the pass: the form stays, on the field that failed.
    bool failed = false;
    for (int f = stopped; f <= last && !failed; ++f) {
      switch (f) {
        case START:
          if (k == rt::key::Esc) return {};
          break;
        case NAME:
          if (!checkName(s)) {
            s.select(NAME);
            rt::beep();
            failed = true;
          }
          break;
        case PRINTER_SLOT:
          // Only the slot's printer goes into the copy: a slot without a port will do.
          failed = !takeSlot(s, PRINTER_SLOT, false);
          break;
        case CONTINUE:
          if (k != rt::key::Enter && k != rt::key::CtrlEnter) {
            rt::beep();
            s.select(CONTINUE);
            failed = true;
          }
          break;
        case DONE:
          storeSlot();
          ACTION = 0;
          return typedName();
        default:
          break;
      }
    }
  }
}

}  // namespace kz7
