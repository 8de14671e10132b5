// SHOPNTR: the printer maintenance list of the main menu. Ins, Enter and Del call the printer form,
// F4 adds a printer like the highlighted one, and the window shows how many printers the file holds.

#include "forms/forms.h"
#include "frame/globals.h"
#include "lists/lists.h"
#include "lists/pagelist.h"
#include "lists/shopntr.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

char LOCATOR[17];
double total = 0;  // printer records: counted at open, kept in step with the list's own form calls

rt::ScreenDef SHOPNTR_SCREEN() {
  using namespace rt;
  ScreenDef d;
  d.rows = 18;
  d.cols = 32;
  d.attr = 0x1F;
  d.items = {
      area(5, 5, 11, 24, 0x5F),
      box(1, 1, 18, 32, 0x1F),
      text(2, 13, "PRINTERS", 0x1F),
      text(3, 4, "Locator", 0x1D),
      repeat(4, 5, 0xDC, 24, 0x17),
      repeat(15, 5, 0xDC, 24, 0x71),
      text(16, 8, "Total Printers", 0x1D),
      text(17, 10, "F4", 0x1F),
      text(17, 13, "Add Similar", 0x1D),
  };
  d.slots = {
      slot(3, 12, "@s17", var(LOCATOR), 0x1F),
      slot(16, 23, "@n3", num(total), 0x1F),
  };
  d.fields = {
      zeroWidth(16, 26),                   // entry field
      zeroWidth(16, 26),                   // locator field
      point(5, 5, 10, 24, nullptr, 0x71),  // table field: PRN.ID at column 9
  };
  return d;
}

class PrinterCount : public ListExtras {
 public:
  explicit PrinterCount(void (*addSimilar)()) : addSimilar_(addSimilar) {}

  // Counting at open: the number of records the printer file keeps, which is what going through it
  // record by record would give, in one short read.
  void open(PageList&) override {
    pendingCount_ = 0;
    total = static_cast<double>(KZ7PNTR().records(PNTR_KEY));
    if (!rt::errorText().empty()) rt::stop(rt::errorText());
  }

  void refresh(PageList& list) override { list.screen().display(); }

  void alertKeys(rt::Screen& s) override { s.alert(rt::key::F4); }

  // F4, Add Similar: the highlighted printer is the model; the page is refilled afterwards. A printer
  // added this way is counted the next time the list opens.
  bool key(PageList& list, int field, int code) override {
    if (code != rt::key::F4) return false;
    if (field == 3) list.ROW_READ();
    addSimilar_();
    list.PAGE_REFILL();
    return true;
  }

  void beforeForm(int request) override { pendingCount_ = request; }

  void afterForm(int request, bool done) override {
    if (!done) {
      pendingCount_ = 0;
    } else if (request == 2) {
      total -= 1;  // the paint that finds the changed printer adds it back
    } else if (request == 3) {
      total -= 1;
      pendingCount_ = 0;
    }
  }

  void targetPainted() override { COUNT_ADJUST(); }

 private:
  // The record of a completed add or change is on the page: it counts again.
  void COUNT_ADJUST() {
    if (pendingCount_ != 0) {
      total += 1;
      pendingCount_ = 0;
    }
  }

  void (*addSimilar_)();
  int pendingCount_ = 0;  // request code of a form call whose count adjustment is still to be made
};

}  // namespace

void SHOPNTR() { printerList(UPD_PRN, ADD_SIMILAR); }

ListSettings printerListSettings(char (&locator)[17], int textCol) {
  rt::setField(locator, "");
  ListSettings s;
  s.file = &KZ7PNTR();
  s.key = PNTR_KEY;
  s.keyOffset = 0;
  s.keyLength = sizeof PRN.ID;
  s.rows = 10;
  s.tableField = 3;
  s.locator = locator;
  s.locatorLength = sizeof locator;
  s.textCol = textCol;
  s.textWidth = 17;
  return s;
}

void printerList(void (*form)(), void (*addSimilar)()) {
  PrinterCount count(addSimilar);
  ListSettings s = printerListSettings(LOCATOR, 9);
  s.form = form;
  s.extras = &count;
  PageList::run(SHOPNTR_SCREEN(), s);
}

}  // namespace kz7
