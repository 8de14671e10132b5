// UPDCNFG: the printer assignment form. For each printer slot A to D the printer (a name in the
// printer file) and the port it is on (a name in the port file). A name not on file, or F4 in its
// field, opens the matching lookup list (VUPNTR, VUPORT). Slot A must have both; a slot B to D
// without a printer has no port either.
//
// It edits the configuration record the caller read (ACTION 2) through the record-form protocol and
// its save step; the record's other fields (the slot used last, the option labels) go back to the
// file as they stand in the record buffer.
#include <cstring>
#include <string>
#include <utility>

#include "forms/forms.h"
#include "forms/recordform.h"
#include "frame/globals.h"
#include "lists/lists.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

enum Field { ENTRY = 1, PNTRA, PORTA, PNTRB, PORTB, PNTRC, PORTC, PNTRD, PORTD, PROMPT, SAVE, LAST };

rt::Field slotField(int row, int col, rt::Var v) {
  const std::string picture = "@s" + std::to_string(v.len);
  rt::Field f = rt::entry(row, col, picture, std::move(v));
  f.attr = rt::colour::WhiteOnMagenta;
  f.hiAttr = rt::colour::BlackOnLightGrey;
  return f;
}

// A window of 14 rows by 43 columns at the default place: the framed box takes rows 1 to 13 and
// columns 1 to 42, the shadow the column on its right.
rt::ScreenDef cnfgScreen() {
  rt::ScreenDef d;
  d.rows = 14;
  d.cols = 43;
  d.items = {
      rt::area(1, 1, 13, 42, rt::colour::WhiteOnBlue),
      rt::doubleBox(1, 1, 13, 42, rt::colour::LightMagentaOnBlue),
      rt::shadow(2, 43, 12, 1, rt::colour::DarkGreyOnBlack),
      rt::text(10, 1, "\xC7" + std::string(40, '\xC4') + "\xB6", rt::colour::LightMagentaOnBlue),
      rt::text(4, 10, "Printer" + std::string(16, ' ') + "Port"),
      rt::repeat(5, 10, 0xC4, 20),
      rt::repeat(5, 33, 0xC4, 4),
      rt::text(6, 7, "A"),
      rt::text(7, 7, "B"),
      rt::text(8, 7, "C"),
      rt::text(9, 7, "D"),
      rt::text(12, 4, "F4"),
      rt::text(12, 7, "Lookup"),
  };
  d.slots = {rt::slot(2, 7, "@s30", rt::var(FORM_MESSAGE))};
  d.fields = {
      rt::hidden(2, 37),
      slotField(6, 10, rt::var(CFG.PNTRA)),
      slotField(6, 33, rt::var(CFG.PORTA)),
      slotField(7, 10, rt::var(CFG.PNTRB)),
      slotField(7, 33, rt::var(CFG.PORTB)),
      slotField(8, 10, rt::var(CFG.PNTRC)),
      slotField(8, 33, rt::var(CFG.PORTC)),
      slotField(9, 10, rt::var(CFG.PNTRD)),
      slotField(9, 33, rt::var(CFG.PORTD)),
      rt::pause(11, 4, "ENTER Update ESC Revise CTRL-ESC Quit"),
      rt::hidden(11, 33),
      rt::pause(11, 33, ""),
  };
  return d;
}

// Where a slot's names are looked up: the printer or the port file, its key and key field, and
// its lookup list.
struct NameFile {
  rt::KeyedFile& file;
  int key;
  char* keyField;
  std::size_t length;
  void (*list)();
};

NameFile printers() { return {KZ7PNTR(), PNTR_KEY, PRN.ID, sizeof PRN.ID, VUPNTR}; }
NameFile ports() { return {KZ7PORT(), PORT_KEY, POR.NAME, sizeof POR.NAME, VUPORT}; }

// The lookup list in select mode; true when a record was chosen (its name is then in the key
// field). The form's ACTION is the same before and after.
bool choose(const NameFile& names) {
  const std::int16_t kept = ACTION;
  ACTION = 4;
  names.list();
  const bool chosen = ACTION == 0;
  ACTION = kept;
  return chosen;
}

// The check of the name in a slot's field: F4 chooses it from the list; otherwise a name that is
// not on file opens the list, and a blank name fails when the slot must have one. The name checked
// (or chosen) goes back into the field. True when the check failed.
bool checkName(rt::Screen& s, int field, const NameFile& names, char* value, bool required, int pressed) {
  std::string work(value, names.length);
  bool error = false;
  const auto lookUp = [&] {
    if (choose(names))
      work.assign(names.keyField, names.length);
    else
      error = true;
  };
  if (pressed == rt::key::F4) {
    s.update();
    rt::setField(names.keyField, names.length, work);
    names.file.getByKey(names.key);  // only to open the list near the name; it need not be on file
    lookUp();
    if (!required && rt::blankField(work)) error = false;
  } else {
    if (!rt::blankField(work)) {
      rt::setField(names.keyField, names.length, work);
      names.file.getByKey(names.key);
      if (rt::errorCode() != 0) lookUp();
    }
    if (rt::blankField(work) && required) error = true;
  }
  rt::setField(value, names.length, work);
  s.display(field, field);
  return error;
}

void slotStep(RecordForm& f, int field) {
  rt::Screen& s = f.screen;
  const CfgSlot slot = cfgSlot((field - PNTRA) / 2 + 1);
  const bool slotA = field <= PORTA;
  // A failed check keeps the cursor in the field; a completing pass ends there and saves nothing.
  const auto fail = [&s, &f, field] {
    rt::beep();
    s.select(field);
    f.failed = true;
  };
  if ((field - PNTRA) % 2 == 0) {
    if (checkName(s, field, printers(), slot.printer, slotA, f.pressed)) {
      fail();
    } else if (!slotA && rt::blankField(std::string_view(slot.printer, sizeof CFG.PNTRA))) {
      // A slot without a printer has no port: the cursor goes on to the next slot's printer.
      rt::setField(slot.port, sizeof CFG.PORTA, "");
      s.display();
      s.select(field + 2);
    }
  } else if (checkName(s, field, ports(), slot.port, slotA, f.pressed)) {
    fail();
  }
}

}  // namespace

void UPDCNFG() {
  rt::Screen s(cnfgScreen());
  rt::hideCursor();
  RecordForm f(s, KZ7CNFG(), 0, reinterpret_cast<unsigned char*>(&CFG), sizeof CFG,
               {.entry = ENTRY, .name = PNTRA, .dupTest = 0, .pause = PROMPT, .save = SAVE, .confirm = LAST});
  // The slots live in record 1. A caller that found no record yet leaves none current: the save
  // step then looks for record 1 again, so that a record another station added in the meantime is
  // shown as a change by that station instead of being followed by a second record nobody reads.
  // A record 1 that is gone (never made, or removed by another tool) is written as record 1 again,
  // whatever number the file would give a new record: that is the record the printing forms read.
  if (f.recno == 0) f.recno = 1;
  f.keepNumber = true;
  s.display();
  f.ownKeys = {rt::key::F4};
  f.checkEveryField = true;
  f.onField = [&f](int field) {
    if (field >= PNTRA && field <= PORTD) slotStep(f, field);
  };
  f.afterWrite = [] {
    ACTION = 0;
    return true;
  };
  f.run();
}

}  // namespace kz7
