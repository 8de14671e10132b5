// GET_CPY, the copies form: what it shows, the copies, page and slot checks, and what it sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/station.h"
#include "output/forms_fixture.h"
#include "runtime/term/keys.h"
#include "support/bytes_compare.h"

using namespace kz7;
using namespace kz7test;
namespace key = rt::key;

namespace {

class CopiesForm : public SlotsTest {
 protected:
  CopiesForm() { REPORT_PAGES = 4; }

  int copies() {
    int r = -1;
    EXPECT_EQ(run([&] { r = GET_CPY(); }), -2);
    return r;
  }
};

TEST_F(CopiesForm, TheFormAsItOpensAndAsTheCursorMoves) {
  hb.check([] { expectRows(2, 1, copiesRows({})); })
      .key(key::Enter)
      .check([] {
        CopiesView v;
        v.selected = 3;
        v.from = "F    ";  // the field's blank text covers "irst" while the cursor is in it
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::Enter)
      .check([] {
        CopiesView v;
        v.selected = 4;
        v.to = "     ";
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::Enter)
      .check([] {
        CopiesView v;
        v.selected = 5;
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::Down)
      .check([] {
        CopiesView v;
        v.selected = 5;
        v.bar = 4;
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(copies(), 0);
  // Closed: what lay underneath is back.
  for (int r = 2; r <= 17; ++r) EXPECT_EQ(screenRowAt(r), (Row{std::string(80, ' '), "1:07"})) << r;
}

TEST_F(CopiesForm, ChosenPagesShowTheirNumbers) {
  FIRST_PAGE = 2;
  LAST_PAGE = 3;
  hb.check([] {
      CopiesView v;
      v.from = " 2   ";  // the from field begins one column right of "First"
      v.to = "3    ";
      std::vector<Row> rows = copiesRows(v);
      rows[2] = {"\xBA  Print From Page  2" + std::string(28, ' ') + "\xBA ", "1:1D 2:1F 50:1D 51:08"};
      rows[3] = {"\xBA          To Page 3" + std::string(29, ' ') + "\xBA ", "1:1D 2:1F 50:1D 51:08"};
      expectRows(2, 1, rows);
    })
      .key(key::CtrlEsc);
  EXPECT_EQ(copies(), 0);
  EXPECT_EQ(FIRST_PAGE, 0);
  EXPECT_EQ(LAST_PAGE, 0);
}

struct CopiesCase {
  const char* name;
  int pages;
  std::vector<int> keys;
  int result;
  int first, last;
  const char* printer;  // CTL_PRINTER afterwards
  const char* port;
  const char* stored;   // the slot letter on file afterwards
  int beeps;
};
void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }

class Copies : public CopiesForm, public ::testing::WithParamInterface<CopiesCase> {};

TEST_P(Copies, ChecksAndSettings) {
  const CopiesCase& c = GetParam();
  REPORT_PAGES = c.pages;
  for (int k : c.keys) hb.key(k);
  EXPECT_EQ(copies(), c.result);
  EXPECT_EQ(FIRST_PAGE, c.first);
  EXPECT_EQ(LAST_PAGE, c.last);
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), c.printer);
  EXPECT_EQ(trimmedText(PRINT_PORT, sizeof PRINT_PORT), c.port);
  EXPECT_EQ(storedLetter(), c.stored);
  EXPECT_EQ(hb.beeps(), c.beeps);
}

constexpr int ENTER = key::Enter, ESC = key::Esc, DEL = key::Del, UP = key::Up, DOWN = key::Down;
constexpr int CTRL_ENTER = key::CtrlEnter, CTRL_ESC = key::CtrlEsc;

INSTANTIATE_TEST_SUITE_P(
    Keys, Copies,
    ::testing::Values(
        CopiesCase{"AllTheWay", 4, {DEL, '3', ENTER, '2', ENTER, '3', ENTER, ENTER, ENTER}, 3, 2, 3, "DOT", "COM1", "C", 0},
        CopiesCase{"CtrlEnterTakesEverything", 4, {DEL, '9', CTRL_ENTER}, 9, 0, 0, "DOT", "COM1", "C", 0},
        CopiesCase{"AnotherSlot", 4, {ENTER, ENTER, ENTER, UP, UP, ENTER, ENTER}, 1, 0, 0, "LASER", "LPT1", "A", 0},
        CopiesCase{"NoCopies", 4, {DEL, '0', ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        CopiesCase{"CopiesLeftEmpty", 4, {DEL, CTRL_ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        CopiesCase{"FromPageBeyondTheReport", 4, {ENTER, '5', ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        CopiesCase{"ToPageBeforeTheFromPage", 4, {ENTER, '3', ENTER, '2', ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        CopiesCase{"ToPageBeyondTheReport", 4, {ENTER, ENTER, '7', CTRL_ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        // Before the report is made there are no pages to choose: the cursor goes to the slot.
        CopiesCase{"NoPagesYet", 0, {ENTER, DOWN, ENTER, UP, ENTER, ENTER}, 1, 0, 0, "DOT", "COM1", "C", 1},
        // A slot without a printer beeps and keeps the cursor, with Ctrl-Enter too: the form does
        // not complete.
        CopiesCase{"EmptySlotThenAFullOne", 4, {ENTER, ENTER, ENTER, DOWN, ENTER, UP, ENTER, ENTER}, 1, 0, 0, "DOT", "COM1",
                   "C", 1},
        CopiesCase{"EmptySlotByCtrlEnter", 4, {ENTER, ENTER, ENTER, DOWN, CTRL_ENTER, CTRL_ESC}, 0, 0, 0, "", "", "C", 1},
        CopiesCase{"EmptySlotByCtrlEnterThenAFullOne", 4, {ENTER, ENTER, ENTER, DOWN, CTRL_ENTER, UP, CTRL_ENTER}, 1, 0, 0,
                   "DOT", "COM1", "C", 1},
        CopiesCase{"EscFromTheCopies", 4, {ENTER, '2', ESC, ESC}, 0, 0, 0, "", "", "C", 0}));

TEST_F(CopiesForm, F4AssignsAPrinterToASlotAndTheFormShowsItFromTheFile) {
  for (const char* p : {"LPT1", "COM1"}) addPort(p);
  // The printer assignment form: slot A as it is, slot B gets the second printer of the list.
  hb.key(key::F4)
      .check([] { EXPECT_NE(rt::screenDump().find("ENTER Update ESC Revise CTRL-ESC Quit"), std::string::npos); })
      .key(key::Enter)
      .key(key::Enter)
      .key(key::F4)
      .check([] { EXPECT_NE(rt::screenDump().find("Select a Printer"), std::string::npos); })
      .key(key::Down)
      .key(key::Enter)
      .key(key::CtrlEnter)
      .check([] {
        CopiesView v;
        v.printers = {"LASER", "LASER", "DOT", ""};
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::CtrlEnter);
  EXPECT_EQ(copies(), 1);
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), "DOT");
  EXPECT_EQ(trimmedText(PRINT_PORT, sizeof PRINT_PORT), "COM1");
  KZ7CNFG().get(1);
  EXPECT_EQ(trimmedText(CFG.PNTRB, sizeof CFG.PNTRB), "LASER");
  EXPECT_EQ(storedLetter(), "C");
}

TEST_F(CopiesForm, WithoutAConfigurationRecordEverySlotIsEmpty) {
  KZ7CNFG().get(1);
  KZ7CNFG().erase();
  std::memset(&CFG, ' ', sizeof CFG);  // as at the start of the program
  hb.check([] {
      CopiesView v;
      v.printers = {"", "", "", ""};
      v.ports = {"", "", "", ""};
      v.bar = 1;
      expectRows(2, 1, copiesRows(v));
    })
      .key(key::CtrlEnter)
      .check([] {
        // Refused: the cursor is in the slot field.
        CopiesView v;
        v.printers = {"", "", "", ""};
        v.ports = {"", "", "", ""};
        v.bar = 1;
        v.selected = 5;
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(copies(), 0);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), "");
}

// Slot B has a printer but no port: it is refused as an empty slot is, and nothing is left set, so
// that the next print asks again.
TEST_F(CopiesForm, ASlotWithoutAPortIsRefused) {
  storeSlots("B", {"LASER", "DOT", "DOT", ""}, {"LPT1", "", "COM1", ""});
  hb.key(key::CtrlEnter)
      .check([] {
        CopiesView v;
        v.printers = {"LASER", "DOT", "DOT", ""};
        v.ports = {"LPT1", "", "COM1", ""};
        v.bar = 2;
        v.selected = 5;
        expectRows(2, 1, copiesRows(v));
      })
      .key(key::Down)
      .key(key::Enter)
      .key(key::Enter);
  EXPECT_EQ(copies(), 1);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), "DOT");
  EXPECT_EQ(trimmedText(PRINT_PORT, sizeof PRINT_PORT), "COM1");
  EXPECT_EQ(storedLetter(), "C");
}

// ---- The printer route ------------------------------------------------------------------------------

TEST_F(CopiesForm, PrntFileAsksForCopiesOnlyWhenTheyAreNotKnown) {
  writeFile(REPORT_FILE, "report \x07\x03" "end");
  hb.key(key::Del).type("2").key(key::CtrlEnter);
  int r = -1;
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES("report <dot pica>endreport <dot pica>end", printer.received);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"COM1"});

  // Copies given already (by the destination window): no form.
  printer.received.clear();
  PRINT_COPIES = 1;
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES("report <dot pica>end", printer.received);

  // Leaving the form prints nothing.
  hb.key(key::CtrlEsc);
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 0);
}

// Every way out of a print leaves the settings so that the next "Printer" asks again: a refused
// slot, a print that stopped before it began, a finished one.
TEST_F(CopiesForm, AfterEveryPrintTheNextOneAsksAgain) {
  writeFile(REPORT_FILE, "report");
  storeSlots("B", {"LASER", "DOT", "DOT", ""}, {"LPT1", "", "COM1", ""});
  int r = -1;
  // Slot B has no port: refused; the user leaves the form.
  hb.key(key::CtrlEnter).key(key::CtrlEsc);
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(PRINT_COPIES, 0);

  // Settings that lead nowhere (copies given, no port): nothing is printed, and nothing is kept.
  PRINT_COPIES = 2;
  FIRST_PAGE = 1;
  setText(PRINT_PORT, sizeof PRINT_PORT, "");
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(PRINT_COPIES, 0);
  EXPECT_EQ(FIRST_PAGE, 0);

  // So the next print asks: slot C this time.
  hb.key(key::Enter).key(key::Enter).key(key::Enter).key(key::Down).key(key::CtrlEnter);
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES("report", printer.received);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"COM1"});
  EXPECT_EQ(PRINT_COPIES, 0);
}

// ---- Two stations ----------------------------------------------------------------------------------

// Another station saves a slot while this one has the copies form or the file-name form open: this
// station stores only its slot letter, and the other station's slot stays.
TEST_F(CopiesForm, SlotsSavedByAnotherStationSurviveThisStationsPrintAndDiskSave) {
  writeFile(REPORT_FILE, "report \x07\x03");
  const auto changeSlot = [](char* printer, char* port, const char* p, const char* q) {
    KZ7CNFG().hold();
    KZ7CNFG().get(1);
    if (rt::errorCode() != 0) return false;
    setText(printer, 20, p);
    setText(port, 4, q);
    KZ7CNFG().put();
    return rt::errorCode() == 0;
  };
  // The stations are forked while this one has no file open, so that no connection crosses a fork.
  kz7test::closeDataFiles();
  kz7test::Station slotD([&] { return changeSlot(CFG.PNTRD, CFG.PORTD, "LASER", "LPT2"); });
  kz7test::Station slotB([&] { return changeSlot(CFG.PNTRB, CFG.PORTB, "DOT", "LPT3"); });
  kz7test::openDataFiles();
  ASSERT_EQ(rt::errorText(), "");

  // The print: slot C, while the other station gives slot D a printer.
  hb.check([&] { EXPECT_TRUE(slotD.run()); }).key(key::CtrlEnter);
  int r = -1;
  EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES("report <dot pica>", printer.received);
  KZ7CNFG().get(1);
  EXPECT_EQ(trimmedText(CFG.PNTRD, 20), "LASER");
  EXPECT_EQ(trimmedText(CFG.PORTD, 4), "LPT2");
  EXPECT_EQ(storedLetter(), "C");

  // The disk save: slot A, while the other station gives slot B a printer.
  hb.check([&] { EXPECT_TRUE(slotB.run()); })
      .key(key::CtrlBackspace)
      .type("SAVED.TXT")
      .key(key::Enter)
      .key(key::Up)
      .key(key::Up)
      .key(key::CtrlEnter);
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  EXPECT_SAME_BYTES("report {3}", slurp("SAVED.TXT"));
  KZ7CNFG().get(1);
  EXPECT_EQ(trimmedText(CFG.PNTRB, 20), "DOT");
  EXPECT_EQ(trimmedText(CFG.PORTB, 4), "LPT3");
  EXPECT_EQ(trimmedText(CFG.PNTRD, 20), "LASER");
  EXPECT_EQ(trimmedText(CFG.PORTD, 4), "LPT2");
  EXPECT_EQ(storedLetter(), "A");
}

}  // namespace
