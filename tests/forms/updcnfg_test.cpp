// The printer assignment form: its window, the printer and port checks with their lookup lists, the
// slot rules, Ctrl-Enter and Ctrl-Esc, and the configuration record it writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "forms/form_fixture.h"
#include "forms/station.h"
#include "runtime/term/keys.h"
#include "support/sqlite_tool.h"

using namespace kz7;
using kz7test::FormTest;
using kz7test::Row;
using kz7test::setText;
using kz7test::trimmedText;
namespace key = rt::key;

namespace {

using Slots = std::array<std::string, 8>;  // printer A, port A, printer B, ... port D

Slots slotsOf(const CfgRecord& r) {
  const char* f[] = {r.PNTRA, r.PORTA, r.PNTRB, r.PORTB, r.PNTRC, r.PORTC, r.PNTRD, r.PORTD};
  Slots s;
  for (std::size_t i = 0; i < 8; ++i) s[i] = trimmedText(f[i], i % 2 == 0 ? 20 : 4);
  return s;
}

void setSlots(CfgRecord& r, const Slots& s) {
  char* f[] = {r.PNTRA, r.PORTA, r.PNTRB, r.PORTB, r.PNTRC, r.PORTC, r.PNTRD, r.PORTD};
  for (std::size_t i = 0; i < 8; ++i) setText(f[i], i % 2 == 0 ? 20 : 4, s[i]);
}

// Slot A: LASER on LPT1, B: DOT on COM1, C and D empty; B was used last; the option labels set.
const Slots ON_FILE = {"LASER", "LPT1", "DOT", "COM1", "", "", "", ""};

CfgRecord configuration(const Slots& slots) {
  CfgRecord r;
  std::memset(&r, ' ', sizeof r);
  r.LASTPNTR[0] = 'B';
  setSlots(r, slots);
  setText(r.USR1_LBL, 15, "Bold face");
  setText(r.USR2_LBL, 15, "Red ribbon");
  setText(r.USR3_LBL, 15, "Draft");
  setText(r.USR4_LBL, 15, "Wide carriage");
  return r;
}

// The window opens below the cursor at row 1: at row 2, column 1.
constexpr int TOP = 2;

// The rows of the window: the message, the eight names and the field the cursor is in (2 to 9;
// 0 for none).
std::vector<Row> formRows(const Slots& s, int selected, const std::string& message = "") {
  const std::string side = "\xBA";
  const auto line = [&side](const std::string& inside) { return side + inside + side + " "; };
  const std::string plain = "1:1D 2:1F 42:1D 43:08";
  std::string msg = message;
  msg = std::string((30 - msg.size()) / 2, ' ') + msg;
  msg.resize(30, ' ');
  std::vector<Row> rows = {
      {"\xC9" + std::string(40, '\xCD') + "\xBB ", "1:1D 43:07"},
      {line("     " + msg + "     "), plain},
      {line(std::string(40, ' ')), plain},
      {line("        Printer                Port     "), plain},
      {line("        " + std::string(20, '\xC4') + "   " + std::string(4, '\xC4') + "     "), plain},
  };
  for (int slot = 0; slot < 4; ++slot) {
    std::string printer = s[static_cast<std::size_t>(slot * 2)], port = s[static_cast<std::size_t>(slot * 2 + 1)];
    printer.resize(20, ' ');
    port.resize(4, ' ');
    const int printerField = 2 + slot * 2;
    const std::string pa = selected == printerField ? "70" : "5F";
    const std::string qa = selected == printerField + 1 ? "70" : "5F";
    rows.push_back({line("     " + std::string(1, static_cast<char>('A' + slot)) + "  " + printer + "   " + port + "     "),
                    "1:1D 2:1F 10:" + pa + " 30:1F 33:" + qa + " 37:1F 42:1D 43:08"});
  }
  rows.push_back({"\xC7" + std::string(40, '\xC4') + "\xB6 ", "1:1D 43:08"});
  rows.push_back({line("  ENTER Update ESC Revise CTRL-ESC Quit "), plain});
  rows.push_back({line("  F4 Lookup" + std::string(29, ' ')), plain});
  rows.push_back({"\xC8" + std::string(40, '\xCD') + "\xBC ", "1:1D 43:08"});
  rows.push_back({std::string(43, ' '), "1:07"});
  return rows;
}

// The screen row and column of a field of the form.
int fieldRow(int field) { return TOP + 5 + (field - 2) / 2; }
int fieldCol(int field) { return field % 2 == 0 ? 10 : 33; }

class Updcnfg : public FormTest {
 protected:
  explicit Updcnfg(kz7test::Backend backend = kz7test::Backend::Sqlite) : FormTest(backend) {
    for (const char* p : {"DOT", "LASER", "INKJET"}) addPrinter(kz7test::printer(p));
    for (const char* p : {"LPT1", "LPT2", "COM1"}) addPort(p);
    store(configuration(ON_FILE));
    readConfiguration();
    rt::setCursor(1, 1);
  }

  // Configuration record 1 as the caller reads it: in the buffer, current, and ACTION 2.
  static void readConfiguration() {
    KZ7CNFG().get(1);
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    ACTION = 2;
  }
  static void store(const CfgRecord& r) {
    const CfgRecord keep = CFG;
    CFG = r;
    KZ7CNFG().get(1);
    CFG = r;
    if (rt::errorCode() == 0)
      KZ7CNFG().put();
    else
      KZ7CNFG().add();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    CFG = keep;
  }
  // Every configuration record in record-number order.
  static std::vector<CfgRecord> records() { return all(KZ7CNFG(), CFG); }
  static Slots storedSlots() {
    auto r = records();
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? Slots{} : slotsOf(r[0]);
  }
  int form() { return run(UPDCNFG); }

  // A check that the cursor is in a field of the form.
  void cursorIn(int field) {
    hb.check([field] {
      const int width = field % 2 == 0 ? 20 : 4;
      EXPECT_TRUE(rt::cursor().visible);
      EXPECT_EQ(rt::cursor().row, fieldRow(field)) << rt::screenDump();
      EXPECT_GE(rt::cursor().col, fieldCol(field)) << rt::screenDump();
      EXPECT_LT(rt::cursor().col, fieldCol(field) + width) << rt::screenDump();
    });
  }
  // A configuration file as the program creates it: no record yet.
  static void emptyConfiguration() {
    KZ7CNFG().close();
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(std::string("data/KZ7CNFG.DAT") + end);
    KZ7CNFG().create();
    KZ7CNFG().close();
    KZ7CNFG().open();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }
  // A check that a lookup list is on the screen, its bar on a name.
  void listOn(const char* title, const std::string& name) {
    hb.check([title, name] {
      const std::string dump = rt::screenDump();
      EXPECT_NE(dump.find(title), std::string::npos) << dump;
      const rt::Screen* s = rt::topScreen();
      const bool printers = std::string(title) == "Select a Printer";
      const int row = s->top() + (printers ? 5 : 4), col = s->left() + (printers ? 7 : 9);
      const int lines = printers ? 11 : 5, width = printers ? 20 : 4;
      std::string under;
      for (int i = 0; i < lines; ++i)
        if (rt::attrRun(row + i, col - 1, 1, 0x1F)) under = trimmedText(rt::screenText(row + i, col, width).c_str(), width);
      EXPECT_EQ(under, name) << dump;
    });
  }
};

TEST_F(Updcnfg, TheWindowAsItOpensAndCtrlEscLeavesTheFileAsItWas) {
  hb.check([] { kz7test::expectRows(TOP, 1, formRows(ON_FILE, 2, "Record will be Changed")); });
  cursorIn(2);
  hb.key(key::CtrlBackspace).type("INKJET").key(key::Enter).type("LPT2").key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(storedSlots(), ON_FILE);
  // The buffer keeps what was typed.
  EXPECT_EQ(trimmedText(CFG.PNTRA, 20), "INKJET");
  // Closed: what lay underneath is back.
  for (int r = TOP; r < TOP + 14; ++r) EXPECT_EQ(kz7test::screenRowAt(r), (Row{std::string(80, ' '), "1:07"})) << r;
}

// ---- F4 and the lookup lists -----------------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::vector<int> toField;  // keys that take the cursor to the field
  int field;
  const char* list;          // the list F4 opens
  const char* opensOn;       // the name under the bar as it opens
  std::vector<int> inList;   // keys in the list before Enter
  Slots stored;              // the slots after Ctrl-Enter
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class F4 : public Updcnfg, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(F4, ChoosingFromTheListFillsTheField) {
  const LookupCase& c = GetParam();
  for (int k : c.toField) hb.key(k);
  hb.key(key::F4);
  listOn(c.list, c.opensOn);
  for (int k : c.inList) hb.key(k);
  hb.key(key::Enter);
  cursorIn(c.field);  // the cursor stays in the field
  hb.check([c] {
    Slots shown = c.stored;
    kz7test::expectRows(TOP, 1, formRows(shown, c.field, "Record will be Changed"));
  });
  hb.key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(storedSlots(), c.stored);
  EXPECT_EQ(hb.beeps(), 0);
}

constexpr int ENTER = key::Enter;

INSTANTIATE_TEST_SUITE_P(
    Fields, F4,
    ::testing::Values(
        LookupCase{"PrinterA", {}, 2, "Select a Printer", "LASER", {key::Up}, {"INKJET", "LPT1", "DOT", "COM1", "", "", "", ""}},
        LookupCase{"PortA", {ENTER}, 3, "Select a Port", "LPT1", {key::Down}, {"LASER", "LPT2", "DOT", "COM1", "", "", "", ""}},
        LookupCase{"PortB", {ENTER, ENTER, ENTER}, 5, "Select a Port", "COM1", {key::Down, key::Down},
                   {"LASER", "LPT1", "DOT", "LPT2", "", "", "", ""}},
        // An empty slot: the list opens on its first record.
        LookupCase{"PrinterC", {ENTER, ENTER, ENTER, ENTER}, 6, "Select a Printer", "DOT", {},
                   {"LASER", "LPT1", "DOT", "COM1", "DOT", "", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updcnfg, LeavingTheListWithoutAChoiceBeepsAndKeepsTheName) {
  hb.key(key::F4);
  listOn("Select a Printer", "LASER");
  hb.key(key::Esc);
  cursorIn(2);
  hb.check([] { kz7test::expectRows(TOP + 5, 1, {formRows(ON_FILE, 2, "Record will be Changed")[5]}); });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(ACTION, 2);
}

// ---- Names not on file -----------------------------------------------------------------------------

struct UnknownCase {
  const char* name;
  std::vector<int> toField;
  int field;
  const char* typed;
  const char* list;
  const char* opensOn;
  std::vector<int> inList;  // then Enter, or Esc when `chosen` is empty
  const char* chosen;       // what the field holds afterwards
};
void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

class Unknown : public Updcnfg, public ::testing::WithParamInterface<UnknownCase> {};

TEST_P(Unknown, ANameNotOnFileOpensItsList) {
  const UnknownCase& c = GetParam();
  for (int k : c.toField) hb.key(k);
  hb.key(key::CtrlBackspace).type(c.typed).key(key::Enter);
  listOn(c.list, c.opensOn);
  for (int k : c.inList) hb.key(k);
  const bool chosen = std::string(c.chosen) != c.typed;
  hb.key(chosen ? key::Enter : key::Esc);
  // A choice goes on to the next field; none beeps and keeps the cursor in this one.
  cursorIn(chosen ? c.field + 1 : c.field);
  hb.check([c] {
    const int width = c.field % 2 == 0 ? 20 : 4;
    EXPECT_EQ(trimmedText(rt::screenText(fieldRow(c.field), fieldCol(c.field), width).c_str(), width), c.chosen);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(hb.beeps(), chosen ? 0 : 1);
  EXPECT_EQ(storedSlots(), ON_FILE);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Unknown,
    ::testing::Values(UnknownCase{"PrinterChosen", {}, 2, "EPSON", "Select a Printer", "INKJET", {key::Up}, "DOT"},
                      UnknownCase{"PortBeyondEveryName", {ENTER}, 3, "XYZ", "Select a Port", "LPT2", {key::Up}, "LPT1"},
                      UnknownCase{"PortNotChosen", {ENTER, ENTER, ENTER}, 5, "PRN", "Select a Port", "LPT2", {}, "PRN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updcnfg, ANameOnFileInAnotherCaseIsTakenAsTyped) {
  hb.key(key::CtrlBackspace).type("inkjet").key(key::Enter);
  cursorIn(3);
  hb.key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(storedSlots()[0], "inkjet");
}

// ---- The slot rules -----------------------------------------------------------------------------------

TEST_F(Updcnfg, SlotANeedsAPrinterAndAPort) {
  hb.key(key::CtrlBackspace).key(key::Enter);
  cursorIn(2);
  hb.type("DOT").key(key::Enter);
  cursorIn(3);
  hb.key(key::CtrlBackspace).key(key::Enter);
  cursorIn(3);
  hb.check([] { EXPECT_EQ(rt::screenText(fieldRow(3), 33, 4), "    "); });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(hb.beeps(), 2);
}

TEST_F(Updcnfg, ClearingPrinterBClearsPortBAndMovesToPrinterC) {
  hb.key(ENTER).key(ENTER).key(key::CtrlBackspace).key(ENTER);
  cursorIn(6);
  hb.check([] {
    kz7test::expectRows(TOP, 1, formRows({"LASER", "LPT1", "", "", "", "", "", ""}, 6, "Record will be Changed"));
  });
  hb.key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(hb.beeps(), 0);
  EXPECT_EQ(storedSlots(), (Slots{"LASER", "LPT1", "", "", "", "", "", ""}));
}

TEST_F(Updcnfg, AnEmptyPrinterDGoesOnToThePrompt) {
  store(configuration({"LASER", "LPT1", "", "", "", "", "DOT", "COM1"}));
  readConfiguration();
  hb.key(ENTER, 4).key(key::CtrlBackspace).key(ENTER);  // slots B and C are empty: on to printer D
  hb.check([] {
    EXPECT_EQ(rt::screenText(fieldRow(9), 33, 4), "    ");
    EXPECT_FALSE(rt::cursor().visible);  // on the prompt
  });
  hb.key(ENTER);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(storedSlots(), (Slots{"LASER", "LPT1", "", "", "", "", "", ""}));
}

// Ctrl-Enter takes every field from the current one to the end; the first field that fails its
// check ends the pass there: a beep, the cursor in that field, nothing written. Putting it right
// and pressing Ctrl-Enter again saves.
TEST_F(Updcnfg, CtrlEnterStopsOnAFieldThatFailsAndSavesOnlyOnceItIsRight) {
  store(configuration({"LASER", "LPT1", "DOT", "PRN", "", "", "", ""}));
  readConfiguration();
  hb.key(key::CtrlBackspace).type("inkjet").key(key::CtrlEnter);
  listOn("Select a Port", "LPT2");  // PRN, slot B's port, is not on file
  hb.key(key::Esc);
  cursorIn(5);
  hb.check([] {
    EXPECT_EQ(storedSlots(), (Slots{"LASER", "LPT1", "DOT", "PRN", "", "", "", ""}));
    kz7test::expectRows(TOP, 1, formRows({"inkjet", "LPT1", "DOT", "PRN", "", "", "", ""}, 5, "Record will be Changed"));
  });
  hb.key(key::CtrlBackspace).type("com1").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(storedSlots(), (Slots{"inkjet", "LPT1", "DOT", "com1", "", "", "", ""}));
}

struct RefusedCase {
  const char* name;
  std::vector<int> keys;  // ending in Ctrl-Enter (and what the list that opens is given)
  int field;              // where the cursor stays
  Slots onFile = ON_FILE;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class CtrlEnterRefused : public Updcnfg, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CtrlEnterRefused, NothingIsWrittenAndTheCursorStaysInTheField) {
  const RefusedCase& c = GetParam();
  store(configuration(c.onFile));
  readConfiguration();
  for (int k : c.keys) hb.key(k);
  cursorIn(c.field);
  hb.key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(storedSlots(), c.onFile);
}

std::vector<int> keys(std::vector<int> before, const std::string& typed, std::vector<int> after) {
  before.insert(before.end(), typed.begin(), typed.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, CtrlEnterRefused,
    ::testing::Values(
        RefusedCase{"BlankPrinterA", {key::CtrlBackspace, key::CtrlEnter}, 2},
        RefusedCase{"BlankPortA", {ENTER, key::CtrlBackspace, key::CtrlEnter}, 3},
        RefusedCase{"PrinterNotOnFile", keys({key::CtrlBackspace}, "EPSON", {key::CtrlEnter, key::Esc}), 2},
        // The field that failed is selected, not the one where Ctrl-Enter was pressed.
        RefusedCase{"PrinterCNotOnFileFromPrinterA", {key::CtrlEnter, key::Esc}, 6,
                    {"LASER", "LPT1", "DOT", "COM1", "EPSON", "LPT2", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// F4 in a field that may stay empty, left without a choice: no beep, the field stays empty, and
// the form goes on as for Enter there; a key after it still moves the cursor.
struct OptionalCase {
  const char* name;
  std::vector<int> toField;
  const char* list;
  int after;                // the field the cursor is in after the list
  std::vector<int> then;    // keys pressed after it, and the field they lead to (0: the prompt)
  int thenField;
};
void PrintTo(const OptionalCase& c, std::ostream* os) { *os << c.name; }

class F4OnAnEmptySlot : public Updcnfg, public ::testing::WithParamInterface<OptionalCase> {};

TEST_P(F4OnAnEmptySlot, LeavingTheListChoosesNothingAndRefusesNothing) {
  const OptionalCase& c = GetParam();
  store(configuration({"LASER", "LPT1", "DOT", "", "", "", "", ""}));
  readConfiguration();
  for (int k : c.toField) hb.key(k);
  hb.key(key::F4);
  listOn(c.list, c.list == std::string("Select a Printer") ? "DOT" : "COM1");
  hb.key(key::Down).key(key::Up).key(key::Esc);
  cursorIn(c.after);
  for (int k : c.then) hb.key(k);
  if (c.thenField != 0)
    cursorIn(c.thenField);
  else
    hb.check([] { EXPECT_FALSE(rt::cursor().visible); });  // on the prompt
  hb.key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.beeps(), 0);
  EXPECT_EQ(storedSlots(), (Slots{"LASER", "LPT1", "DOT", "", "", "", "", ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, F4OnAnEmptySlot,
    ::testing::Values(
        // An empty printer: its port is skipped, on to the next slot's printer.
        OptionalCase{"PrinterC", {ENTER, ENTER, ENTER, ENTER}, "Select a Printer", 8, {ENTER}, 0},
        OptionalCase{"PortB", {ENTER, ENTER, ENTER}, "Select a Port", 5, {ENTER}, 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updcnfg, ThePromptTakesOnlyEnter) {
  hb.key(ENTER, 4).key(ENTER).key(ENTER);  // A, B, printer C empty: on to the prompt
  hb.key('x').key(key::F4);
  hb.key(key::Esc);
  cursorIn(9);  // Esc on the prompt goes back to the last field
  hb.key(ENTER).key(ENTER);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.beeps(), 2);
  EXPECT_EQ(storedSlots(), ON_FILE);
}

TEST_F(Updcnfg, EscOnTheFirstFieldLeaves) {
  hb.key(key::Esc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 2);
}

// ---- The record written ----------------------------------------------------------------------------

std::string sqlite(const std::string& sql) { return kz7test::sqlite("data/KZ7CNFG.DAT", sql); }

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

TEST_F(Updcnfg, TheRecordOnFileHoldsTheSlotsAtTheirOffsetsAndEveryOtherByteAsItWas) {
  hb.key(ENTER, 2).key(key::CtrlBackspace).type("INKJET").key(ENTER).key(key::CtrlBackspace).type("LPT2");
  hb.key(ENTER).type("LASER").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  ASSERT_EQ(ACTION, 0);
  EXPECT_EQ(sqlite("SELECT recno FROM records"), "1");
  const std::string stored = fromHex(sqlite("SELECT hex(data) FROM records WHERE recno = 1"));
  ASSERT_EQ(stored.size(), 157u);
  struct Field {
    int offset, length;
    std::string text;
  };
  const Field layout[] = {
      {0, 1, "B"},                // CFG:LASTPNTR
      {1, 20, "LASER"},    {21, 4, "LPT1"},  {25, 20, "INKJET"}, {45, 4, "LPT2"},
      {49, 20, "LASER"},   {69, 4, ""},      {73, 20, ""},       {93, 4, ""},
      {97, 15, "Bold face"}, {112, 15, "Red ribbon"}, {127, 15, "Draft"}, {142, 15, "Wide carriage"},
  };
  int covered = 0;
  for (const Field& f : layout) {
    std::string want = f.text;
    want.resize(static_cast<std::size_t>(f.length), ' ');
    EXPECT_EQ(stored.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.length)), want)
        << "at offset " << f.offset;
    covered += f.length;
  }
  EXPECT_EQ(covered, 157);
}

TEST_F(Updcnfg, TheFirstSaveAddsRecord1AndLaterSavesRewriteIt) {
  emptyConfiguration();
  // The callers' view of an empty file: every slot blank, slot A offered.
  std::memset(&CFG, ' ', sizeof CFG);
  CFG.LASTPNTR[0] = 'A';
  KZ7CNFG().get(1);
  ACTION = 2;
  hb.type("DOT").key(ENTER).type("COM1").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(sqlite("SELECT recno FROM records"), "1");
  EXPECT_EQ(storedSlots(), (Slots{"DOT", "COM1", "", "", "", "", "", ""}));
  EXPECT_EQ(records()[0].LASTPNTR[0], 'A');

  readConfiguration();
  hb.key(ENTER, 2).type("LASER").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(sqlite("SELECT recno FROM records"), "1");
  EXPECT_EQ(storedSlots(), (Slots{"DOT", "COM1", "LASER", "", "", "", "", ""}));
}

// Record 1 removed by another tool: the file would give a new record number 2, which no form
// reads. The save puts record 1 back, and the next save rewrites it.
class Record1Gone : public Updcnfg, public ::testing::WithParamInterface<kz7test::Backend> {
 protected:
  Record1Gone() : Updcnfg(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Backends, Record1Gone, kz7test::kBothBackends, kz7test::backendName);

TEST_P(Record1Gone, TheSaveWritesRecord1Again) {
  KZ7CNFG().get(1);
  KZ7CNFG().erase();
  ASSERT_EQ(rt::errorText(), "");
  std::memset(&CFG, ' ', sizeof CFG);
  CFG.LASTPNTR[0] = 'A';
  KZ7CNFG().get(1);  // the caller finds nothing
  ACTION = 2;
  hb.type("DOT").key(ENTER).type("COM1").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(storedSlots(), (Slots{"DOT", "COM1", "", "", "", "", "", ""}));

  readConfiguration();  // record 1, as the printing forms read it
  hb.key(ENTER, 2).type("LASER").key(ENTER).type("LPT1").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.beeps(), 0);
  EXPECT_EQ(storedSlots(), (Slots{"DOT", "COM1", "LASER", "LPT1", "", "", "", ""}));
  // A record added afterwards still gets a number never given before.
  KZ7CNFG().add();
  EXPECT_EQ(KZ7CNFG().pointer(), 2);
}

// ---- Two stations ----------------------------------------------------------------------------------

class SlotsOnTwoStations : public Updcnfg {
 protected:
  // Closes this station's files so the other station can be forked, forks it, and opens them again.
  std::unique_ptr<kz7test::Station> fork(std::function<bool()> part) {
    kz7test::closeDataFiles();
    auto s = std::make_unique<kz7test::Station>(std::move(part));
    kz7test::openDataFiles();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    return s;
  }
  // The other station's change: slot C gets INKJET on LPT2.
  static bool slotCElsewhere() {
    KZ7CNFG().hold();
    KZ7CNFG().get(1);
    if (rt::errorCode() != 0) return false;
    setText(CFG.PNTRC, 20, "INKJET");
    setText(CFG.PORTC, 4, "LPT2");
    KZ7CNFG().put();
    return rt::errorCode() == 0;
  }
};

TEST_F(SlotsOnTwoStations, TheSecondSaveShowsTheFirstStationsSlotsAndNothingIsLost) {
  auto other = fork(slotCElsewhere);
  readConfiguration();
  const Slots theirs = {"LASER", "LPT1", "DOT", "COM1", "INKJET", "LPT2", "", ""};
  hb.key(ENTER, 2).key(key::CtrlBackspace).type("LASER").key(ENTER).key(key::CtrlBackspace).type("LPT2");
  hb.check([&] { EXPECT_TRUE(other->run()); }).key(key::CtrlEnter);
  hb.check([theirs] { kz7test::expectRows(TOP, 1, formRows(theirs, 2, "CHANGED BY ANOTHER STATION")); });
  cursorIn(2);
  // The user makes the change again on the other station's slots and saves.
  hb.key(ENTER, 2).key(key::CtrlBackspace).type("LASER").key(ENTER).key(key::CtrlBackspace).type("LPT2").key(key::CtrlEnter);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(storedSlots(), (Slots{"LASER", "LPT1", "LASER", "LPT2", "INKJET", "LPT2", "", ""}));
}

// Two stations that both find no configuration record: the second to save sees the first one's
// record 1 as a change by another station, and no second record comes into being.
TEST_F(SlotsOnTwoStations, BothStartingWithoutARecordTheSecondIsToldInsteadOfAddingAnother) {
  emptyConfiguration();
  auto other = fork([] {
    std::memset(&CFG, ' ', sizeof CFG);
    CFG.LASTPNTR[0] = 'A';
    setText(CFG.PNTRA, 20, "DOT");
    setText(CFG.PORTA, 4, "COM1");
    KZ7CNFG().add();
    return rt::errorCode() == 0 && KZ7CNFG().pointer() == 1;
  });
  std::memset(&CFG, ' ', sizeof CFG);
  CFG.LASTPNTR[0] = 'A';
  KZ7CNFG().get(1);
  ACTION = 2;
  hb.type("LASER").key(ENTER).type("LPT1");
  hb.check([&] { EXPECT_TRUE(other->run()); }).key(key::CtrlEnter);
  hb.check([] {
    kz7test::expectRows(TOP, 1,
                        formRows({"DOT", "COM1", "", "", "", "", "", ""}, 2, "CHANGED BY ANOTHER STATION"));
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(form(), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(storedSlots(), (Slots{"DOT", "COM1", "", "", "", "", "", ""}));
}

}  // namespace
