// The printer form: adding through both pages, changing, deleting, F10, duplicate names, quitting
// page 2, a failed write, a record changed by another connection, and the two pages' screens.
#include <gtest/gtest.h>

#include "forms/form_fixture.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace kz7;
using kz7test::FormTest;
using kz7test::printer;
using kz7test::shown;
namespace key = rt::key;

namespace {

// Screen places: the form sits at row 3, so a form row r is screen row r + 2.
using kz7test::NAME_ROW;
using kz7test::PICA_ROW;
using kz7test::SETUP_ROW;
constexpr int NAME_COL = 30;
constexpr int MODE_ROW = 6, MODE2_COL = 55;
constexpr int UTL_ROW = 7, UTL_COL = 27;
constexpr int PAUSE_ROW = 25, PAUSE_COL = 23;
using kz7test::nameRow;
using kz7test::picaRow;
using kz7test::setupRow;

std::string message() { return shown(22, 26, 30); }
bool onPage2() { return shown(21, 35, 12) == "Page 2 of 2"; }

// Another station working on the same data file through a connection of its own.
struct OtherStation {
  PrnRecord prn{};
  rt::KeyedFile printers{KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&prn)};
  OtherStation() { printers.open(); }
  ~OtherStation() { printers.close(); }
};

class PrinterForm : public FormTest {};

TEST_F(PrinterForm, AddsANewPrinterThroughBothPages) {
  newPrinter();
  ACTION = 1;
  hb.check([] {
      EXPECT_EQ(message(), "Record will be Added");
      kz7test::expectRows(NAME_ROW, 1, {nameRow("", "DECIMAL")});
      EXPECT_EQ(rt::cursor().row, NAME_ROW);
      EXPECT_EQ(rt::cursor().col, NAME_COL);
    })
      .type("Epson FX")
      .key(key::Enter)
      .type("27 64")
      .key(key::Enter)
      .check([] { kz7test::expectRows(SETUP_ROW, 1, {setupRow("027 064")}); })
      .key(key::CtrlEnter)  // from field 4: the rest of page 1 completes, the printer is added
      .check([] {
        EXPECT_TRUE(onPage2()) << rt::screenDump();
        EXPECT_EQ(shown(6, 27, 17), "Epson FX");
        EXPECT_EQ(message(), "Record will be Changed");
      })
      .type("27 120 1")
      .key(key::Enter)
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  const std::int64_t current = KZ7PNTR().pointer();
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "Epson FX");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@");
  EXPECT_EQ(all[0].SETUPL, 2);
  EXPECT_EQ(kz7test::ctl(all[0], 19), "\x1bx\x01");
  EXPECT_EQ(all[0].UTLL, 3);
  // The list takes the added printer's record number from the file's current record.
  KZ7PNTR().get(current);
  EXPECT_EQ(kz7test::trimmedText(PRN.ID, 20), "Epson FX");
}

TEST_F(PrinterForm, ChangesAPrinterInPlace) {
  const std::int64_t recno = addPrinter(printer("Epson", {{1, "\x1b@"}, {3, "\x12"}}));
  readPrinter(recno);
  ACTION = 2;
  hb.check([] {
      EXPECT_EQ(message(), "Record will be Changed");
      kz7test::expectRows(NAME_ROW, 1, {nameRow("Epson", "DECIMAL"), setupRow("027 064")});
      kz7test::expectRows(PICA_ROW, 1, {picaRow("018")});
    })
      .type(" FX")
      .key(key::CtrlEnter)
      .check([] { EXPECT_TRUE(onPage2()); })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(KZ7PNTR().pointer(), recno);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "Epson FX");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@");
  EXPECT_EQ(kz7test::ctl(all[0], 3), "\x12");
}

struct DeleteCase {
  const char* name;
  std::vector<int> keys;
  bool deleted;
  int beeps;
};
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }


class PrinterDelete : public FormTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(PrinterDelete, OnlyAConfirmationDeletes) {
  const DeleteCase& c = GetParam();
  addPrinter(printer("Keep"));
  const std::int64_t recno = addPrinter(printer("Epson", {{1, "\x1b@"}}));
  readPrinter(recno);
  ACTION = 3;
  // The cursor goes straight to the confirmation.
  hb.check([] {
    EXPECT_EQ(message(), "Press Enter to Delete");
    EXPECT_EQ(rt::cursor().visible, false);
  });
  for (int k : c.keys) hb.key(k);
  EXPECT_EQ(run(UPD_PRN), -2) << rt::screenDump();
  EXPECT_EQ(ACTION, c.deleted ? 0 : 3);
  EXPECT_EQ(hb.beeps(), c.beeps);
  auto all = printers();
  ASSERT_EQ(all.size(), c.deleted ? 1u : 2u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "Keep");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PrinterDelete,
    ::testing::Values(DeleteCase{"Enter", {key::Enter}, true, 0},
                      DeleteCase{"CtrlEnter", {key::CtrlEnter}, true, 0},
                      DeleteCase{"CtrlEsc", {key::CtrlEsc}, false, 0},
                      // Esc walks back to the prompt before the hidden save step, never through it.
                      DeleteCase{"EscThenCtrlEsc", {key::Esc, key::CtrlEsc}, false, 0},
                      DeleteCase{"UpThenCtrlEsc", {key::Up, key::CtrlEsc}, false, 0},
                      DeleteCase{"OtherKeyBeeps", {'x', key::CtrlEsc}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterForm, EscOnTheConfirmationLandsOnTheUpdatePrompt) {
  const std::int64_t recno = addPrinter(printer("Epson"));
  readPrinter(recno);
  ACTION = 3;
  hb.key(key::Esc).check([] { EXPECT_TRUE(rt::attrRun(PAUSE_ROW, PAUSE_COL, 37, 0x70)) << rt::screenDump(); })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(printers().size(), 1u);
}

TEST_F(PrinterForm, OpensInDecimalAndF10CarriesAsciiOntoPage2) {
  const std::int64_t recno = addPrinter(printer("Epson", {{1, "\x1b@"}, {19, "\x1bx\x01"}}));
  readPrinter(recno);
  ASCII_MODE = 1;  // the form was last left in ASCII form
  ACTION = 2;
  hb.check([] { kz7test::expectRows(NAME_ROW, 1, {nameRow("Epson", "DECIMAL"), setupRow("027 064")}); })
      .type(" FX")
      .key(key::F10)
      .check([] {
        // A typed name stays, and so does the cursor.
        kz7test::expectRows(NAME_ROW, 1, {nameRow("Epson FX", " ASCII "), setupRow("\x1b@")});
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
      })
      .key(key::CtrlEnter)
      .check([] {
        EXPECT_TRUE(onPage2());
        EXPECT_EQ(rt::screenText(MODE_ROW, MODE2_COL, 7), " ASCII ");
        EXPECT_EQ(rt::screenText(UTL_ROW, UTL_COL, 4), "\x1bx\x01 ");
      })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(ASCII_MODE, 1);  // the mode outlives the form
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "Epson FX");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@");
  EXPECT_EQ(kz7test::ctl(all[0], 19), "\x1bx\x01");
}

TEST_F(PrinterForm, InvalidDecimalTextStopsCtrlEnterInItsField) {
  newPrinter();
  ACTION = 1;
  hb.type("Epson")
      .key(key::Enter)
      .type("27 1234")
      .key(key::CtrlEnter)
      .check([this] {
        EXPECT_EQ(hb.beeps(), 1);
        EXPECT_EQ(rt::cursor().row, SETUP_ROW);
        EXPECT_FALSE(onPage2());
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 1);
  EXPECT_TRUE(printers().empty());
}

TEST_F(PrinterForm, DuplicateNameWhileTypingKeepsTheCursorOnTheName) {
  addPrinter(printer("LASER"));
  newPrinter();
  ACTION = 1;
  hb.type("laser")
      .key(key::Enter)
      .check([this] {
        EXPECT_EQ(message(), "CREATES DUPLICATE ENTRY");
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
        EXPECT_EQ(rt::cursor().col, NAME_COL + 5);
        EXPECT_EQ(hb.beeps(), 1);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 1);
  EXPECT_EQ(printers().size(), 1u);
}

TEST_F(PrinterForm, CtrlEnterPastTheNameOfADuplicateFailsAtTheWrite) {
  newPrinter();
  ACTION = 1;
  hb.type("LASER")
      .key(key::Enter)  // unique when typed
      .check([] {
        // Meanwhile another station stores a printer of that name.
        OtherStation other;
        other.prn = printer("laser");
        other.printers.add();
        EXPECT_EQ(rt::errorCode(), 0);
      })
      .key(key::CtrlEnter)  // from field 3: the name is not tested again
      .check([] {
        EXPECT_EQ(message(), "CREATES DUPLICATE KEY");
        EXPECT_FALSE(onPage2());
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 1);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "laser");
}

// Page 1 writes the record and opens page 2; edits made there and quitting the page leave page 1
// changing the record as the file holds it: a new printer is not added twice, nothing warns of
// another station, and the edits page 2 cancelled are never written.
class PrinterPage2Quit : public FormTest, public ::testing::WithParamInterface<int> {};

TEST_P(PrinterPage2Quit, Page1GoesOnChangingTheRecordAsTheFileHoldsIt) {
  const PrnRecord start = printer("Star", {{1, "\x1b@"}, {19, "\x01"}, {24, "\x1bR\x02"}});
  ACTION = static_cast<std::int16_t>(GetParam());
  if (ACTION == 1) {
    newPrinter();
    PRN = start;
    kz7test::setText(PRN.ID, 20, "");
    hb.type("Star");
  } else {
    readPrinter(addPrinter(start));
  }
  hb.key(key::CtrlEnter)  // page 1 writes the record and opens page 2
      .check([] { EXPECT_TRUE(onPage2()); })
      .key(key::CtrlBackspace)
      .type("27 120 1")
      .key(key::Enter)  // utility and ...
      .key(key::Enter, 2)
      .key(key::CtrlBackspace)
      .key(key::Enter)  // ... the first user language edited, then the page quit
      .key(key::CtrlEsc)
      .check([] {
        EXPECT_FALSE(onPage2());
        EXPECT_EQ(message(), "Record will be Changed");
        EXPECT_TRUE(rt::attrRun(PAUSE_ROW, PAUSE_COL, 37, 0x70));  // on the update prompt
      })
      .key(key::Enter)  // rewrites: no second add, and no false alarm about another station
      .check([] {
        EXPECT_TRUE(onPage2()) << rt::screenDump();
        EXPECT_EQ(message(), "Record will be Changed");
        // Page 2 shows the file's strings again, not the cancelled edits.
        kz7test::expectRows(UTL_ROW, 1, {{"            Utility     : 001" + std::string(51, ' '),
                                          "1:1F 13:1D 20:1F 25:1D 26:1F 27:70 47:1F"}});
        kz7test::expectRows(11, 1, {{"            Language 1  : 027 082 002" + std::string(43, ' '),
                                     "1:1F 13:1D 21:1F 22:1D 23:1F 25:1D 26:1F"}});
      })
      .key(key::CtrlEsc)
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  // Page 1's write stands although the form was quit.
  EXPECT_EQ(ACTION, 2);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(std::memcmp(&all[0], &start, sizeof start), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, PrinterPage2Quit, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "Add" : "Change"; });

TEST_F(PrinterForm, Page1AfterF10OnPage2ShowsAndStoresTheNewForm) {
  const std::int64_t recno = addPrinter(printer("Epson", {{1, "\x1b@"}}));
  readPrinter(recno);
  ACTION = 2;
  hb.key(key::CtrlEnter)
      .key(key::F10)  // page 2 switches to ASCII ...
      .key(key::CtrlEsc)  // ... and is quit
      .check([] {
        kz7test::expectRows(NAME_ROW, 1, {nameRow("Epson", " ASCII ", false), setupRow("\x1b@")});
      })
      .key(key::Esc, 20)     // back from the prompt to the setup string
      .key(key::CtrlEnter)   // every page 1 field goes through the codec, now in ASCII form
      .key(key::CtrlEnter);  // page 2
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@");
}

TEST_F(PrinterForm, AFailedWriteKeepsTheFormOpenInsteadOfReportingSuccess) {
  newPrinter();
  ACTION = 1;
  hb.type("Epson")
      .key(key::Enter)
      .check([] { KZ7PNTR().close(); })
      .key(key::CtrlEnter)
      .check([] {
        EXPECT_NE(rt::screenDump().find("Press Esc to quit program, Enter to continue"), std::string::npos);
      })
      .key(key::Enter)  // continue from the stop window
      .check([] {
        EXPECT_FALSE(onPage2());
        EXPECT_EQ(message(), rt::errorTextFor(rt::err::InvalidHandle));
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
        EXPECT_EQ(ACTION, 1);
        KZ7PNTR().open();
      })
      .key(key::CtrlEnter)
      .check([] { EXPECT_TRUE(onPage2()); })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(printers().size(), 1u);
}

TEST_F(PrinterForm, ChangedByAnotherStationKeepsTheirRecordAndTheUsersTexts) {
  const std::int64_t recno = addPrinter(printer("Epson", {{1, "\x1b@"}, {19, "\x01"}}));
  readPrinter(recno);
  ACTION = 2;
  hb.key(key::Enter)
      .key(key::End)
      .type(" 15")
      .key(key::Enter)  // setup string 027 064 015 into the record
      .check([recno] {
        OtherStation other;
        other.printers.get(recno);
        kz7test::setText(other.prn.ID, 20, "Epson LQ");
        kz7test::setText(other.prn.UTLX, 15, "\x02");
        other.printers.put();
        EXPECT_EQ(rt::errorCode(), 0);
      })
      .key(key::CtrlEnter)
      .check([this] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(NAME_ROW, 1, {nameRow("Epson LQ", "DECIMAL"), setupRow("027 064 015")});
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
        EXPECT_EQ(hb.beeps(), 1);
        EXPECT_FALSE(onPage2());
      })
      .key(key::CtrlEnter)  // saved again: the user's texts go into the other station's record
      .check([] {
        EXPECT_TRUE(onPage2());
        // Page 2 shows the other station's version of its strings, not the one the form opened with.
        EXPECT_EQ(shown(UTL_ROW, UTL_COL, 20), "002");
      })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "Epson LQ");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
  EXPECT_EQ(kz7test::ctl(all[0], 19), "\x02");
}

// The name field shows 17 of the 20 characters of a name. The three it cannot show stay only while
// the 17 it shows are unchanged; a changed name is stored exactly as typed.
struct LongNameCase {
  const char* name;
  std::vector<int> keys;  // typed on the name, before page 1 and page 2 are saved with Ctrl-Enter
  std::string stored;
};
void PrintTo(const LongNameCase& c, std::ostream* os) { *os << c.name; }

class PrinterLongName : public FormTest, public ::testing::WithParamInterface<LongNameCase> {};

TEST_P(PrinterLongName, TheHiddenEndStaysOnlyWithTheShownName) {
  const LongNameCase& c = GetParam();
  const std::int64_t recno = addPrinter(printer("Okidata ML320 Turbo"));
  readPrinter(recno);
  ACTION = 2;
  hb.check([] { kz7test::expectRows(NAME_ROW, 1, {nameRow("Okidata ML320 Tur", "DECIMAL")}); });
  for (int k : c.keys) hb.key(k);
  hb.key(key::CtrlEnter).key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(std::string(all[0].ID, 20), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, PrinterLongName,
    ::testing::Values(LongNameCase{"Untouched", {}, "Okidata ML320 Turbo "},
                      LongNameCase{"PassedWithEnter", {key::Enter}, "Okidata ML320 Turbo "},
                      LongNameCase{"RetypedAlike", {key::Home, key::Del, 'O'}, "Okidata ML320 Turbo "},
                      LongNameCase{"Renamed", {key::CtrlBackspace, 'O', 'k', 'i'}, "Oki                 "},
                      LongNameCase{"RenamedThenEnter", {key::CtrlBackspace, 'O', 'k', 'i', key::Enter},
                                   "Oki                 "},
                      LongNameCase{"ShortenedAtTheEnd", {key::End, key::Del}, "Okidata ML320 Tu    "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterForm, ARenamedLongNameIsTestedForDuplicatesAsTyped) {
  addPrinter(printer("OKI"));
  const std::int64_t recno = addPrinter(printer("Okidata ML320 Turbo"));
  readPrinter(recno);
  ACTION = 2;
  hb.key(key::CtrlBackspace)
      .type("Oki")
      .key(key::Enter)
      .check([this] {
        EXPECT_EQ(message(), "CREATES DUPLICATE ENTRY");
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
        EXPECT_EQ(hb.beeps(), 1);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(printers().size(), 2u);
}

TEST_F(PrinterForm, NameTakesAtMost17Characters) {
  newPrinter();
  ACTION = 1;
  hb.type("ABCDEFGHIJKLMNOPQRS").key(key::CtrlEnter).key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(hb.beeps(), 2);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "ABCDEFGHIJKLMNOPQ");
}

// ---- The screens ------------------------------------------------------------------------------------

std::string rule() {
  return "                          " + std::string(6, '\xC4') + " Begin " + std::string(7, '\xC4') + "   " +
         std::string(7, '\xC4') + " End " + std::string(8, '\xC4') + "           ";
}

// Both pages are white on blue with labels in light magenta; the selected field is black on light
// grey. The rows below are the form's, with their colours from the form's left edge.
const std::string RULE_COLOURS = "1:1F 27:1D 47:1F 50:1D 70:1F";
const std::string PAIR_COLOURS = "26:1F 48:1D 49:1F";  // the ":" between a begin and an end field
const kz7test::Row BLANK_ROW{std::string(80, ' '), "1:1F"};
const kz7test::Row BAR_ROW{std::string(80, '\xDC'), "1:1D"};

std::vector<kz7test::Row> page1Rows() {
  return {
      BLANK_ROW,
      {"                                   PRINTER                                      ", "1:1F"},
      BLANK_ROW,
      {"            Printer Name   :                           DECIMAL                  ",
       "1:1F 13:1D 26:1F 28:1D 29:1F 30:70 47:1F"},  // the name is the selected field
      {"            Setup String   :                                                    ", "1:1F 13:1D 25:1F 28:1D 29:1F"},
      {"            Finishup String:                                                    ", "1:1F 13:1D 29:1F"},
      {rule(), RULE_COLOURS},
      {"            Pica        :                                                       ", "1:1F 13:1D 17:1F 25:1D 26:1F"},
      {"            Elite       :                                                       ", "1:1F 13:1D 18:1F 25:1D 26:1F"},
      {"            Condensed   :                      :                                ",
       "1:1F 13:1D 22:1F 25:1D " + PAIR_COLOURS},
      {"            Double Width:                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Super-script:                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Sub-script  :                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Enhanced    :                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Emphasized  :                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Italics     :                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      {"            Underline   :                      :                                ", "1:1F 13:1D " + PAIR_COLOURS},
      BLANK_ROW,
      {"                                   Form 1 of 2                                  ", "1:1F 36:1D 40:1F"},
      {"                              Record will be Added                              ", "1:1F"},
      BLANK_ROW,
      BAR_ROW,
      {"F1 Help  F10 Toggle   ENTER Update ESC Revise CTRL-ESC Quit                     ", "1:1F 4:1D 8:1F 14:1D 20:1F"},
  };
}

std::vector<kz7test::Row> page2Rows() {
  const std::string languageColours = "1:1F 13:1D 24:1F 25:1D 26:1F";
  const std::string optionColours = "1:1F 25:1D " + PAIR_COLOURS;  // the label fields are not labels
  return {
      BLANK_ROW,
      {"                                     PRINTER                                    ", "1:1F"},
      BLANK_ROW,
      {"            Printer Name: EPSON                       DECIMAL                   ", "1:1F 13:1D 26:1F"},
      {"            Utility     :                                                       ",
       "1:1F 13:1D 20:1F 25:1D 26:1F 27:70 47:1F"},  // the first field is selected
      {"            NLQ         :                                                       ", "1:1F 13:1D 16:1F 25:1D 26:1F"},
      {"            High Speed  :                                                       ", "1:1F 13:1D 26:1F"},
      {"            " + std::string(3, '\xC4') + " User " + std::string(3, '\xC4') + std::string(56, ' '),
       "1:1F 13:1D 25:1F"},
      {"            Language 1  :                                                       ",
       "1:1F 13:1D 21:1F 22:1D 23:1F 25:1D 26:1F"},
      {"            Language 2  :                                                       ", languageColours},
      {"            Language 3  :                                                       ", languageColours},
      {"            Language 4  :                                                       ", languageColours},
      {rule(), RULE_COLOURS},
      {"            Bold        :                      :                                ", optionColours},
      {"                        :                      :                                ", optionColours},
      {"                        :                      :                                ", optionColours},
      {"                        :                      :                                ", optionColours},
      BLANK_ROW,
      {"                                  Page 2 of 2                                   ", "1:1F 35:1D 47:1F"},
      {"                             Record will be Changed                             ", "1:1F"},
      BLANK_ROW,
      BAR_ROW,
      {"F1 Help F10 Toggle   ENTER Update ESC REvise CTRL-ESC Cancel                    ", "1:1F 4:1D 8:1F 13:1D 19:1F"},
  };
}

TEST_F(PrinterForm, Page1ScreenTextsAndColours) {
  newPrinter();
  ACTION = 1;
  hb.check([] {
      kz7test::expectRows(3, 1, page1Rows());
      EXPECT_TRUE(rt::cursor().visible);
    })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  // The screen underneath is back.
  kz7test::expectRows(4, 1, {{std::string(80, ' '), "1:07"}});
}

TEST_F(PrinterForm, Page2ScreenTextsAndColours) {
  const std::int64_t recno = addPrinter(printer("EPSON"));
  kz7test::setText(CFG.USR1_LBL, 15, "Bold");
  readPrinter(recno);
  ACTION = 2;
  hb.check([] { kz7test::expectRows(3, 1, page2Rows()); }).key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN2), -2);
  EXPECT_EQ(ACTION, 2);
}

TEST_F(PrinterForm, Page2LabelsEditTheConfigurationBufferOnly) {
  const std::int64_t recno = addPrinter(printer("EPSON"));
  readPrinter(recno);
  ACTION = 2;
  // Down to the first label (fields 2 to 8 first), type, then save page 2.
  hb.key(key::Enter, 7).type("Bold").key(key::Enter).key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN2), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(kz7test::trimmedText(CFG.USR1_LBL, 15), "Bold");
  EXPECT_EQ(KZ7CNFG().records(0), 0);  // the configuration file is not written here
}

}  // namespace
