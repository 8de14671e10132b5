// GET_FILENAME, the file-name form, and COPY_FILE, the disk route: the messages about the name, the
// report file under any of its names, and the copy on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/forms_fixture.h"
#include "runtime/term/keys.h"
#include "support/bytes_compare.h"

using namespace kz7;
using namespace kz7test;
namespace fs = std::filesystem;
namespace key = rt::key;

namespace {

class NameForm : public SlotsTest {
 protected:
  NameForm() {
    writeFile(REPORT_FILE, "the report \x07\x03" "pica\f");
    writeFile("OLD.TXT", "old");
    fs::create_directory("folder");
    ::mkfifo("pipe", 0600);
    // The form offers the name typed last: start from none.
    hb.key(key::CtrlBackspace).key(key::CtrlEsc);
    run(GET_FILENAME);
  }

  std::string name() {
    std::string r = "?";
    EXPECT_EQ(run([&] { r = GET_FILENAME(); }), -2);
    return r;
  }
};

TEST_F(NameForm, TheFormAsItOpensAndAsTheCursorMoves) {
  hb.check([] { expectRows(2, 1, nameRows({})); })
      .type("NEW.TXT")
      .key(key::Enter)
      .check([] {
        NameView v;
        v.name = "NEW.TXT";
        v.message = "File will be created";
        v.selected = 3;
        expectRows(2, 1, nameRows(v));
      })
      .key(key::Down)
      .check([] {
        NameView v;
        v.name = "NEW.TXT";
        v.message = "File will be created";
        v.selected = 3;
        v.bar = 4;
        expectRows(2, 1, nameRows(v));
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(name(), "");
  for (int r = 2; r <= 13; ++r) EXPECT_EQ(screenRowAt(r), (Row{std::string(80, ' '), "1:07"})) << r;
}

struct MessageCase {
  const char* name;
  std::string typed;
  std::string message;
  int attr;
  bool refused;  // beep, and the cursor stays in the name
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Messages : public NameForm, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, WhatTheNameWillDo) {
  const MessageCase& c = GetParam();
  hb.type(c.typed).key(key::Enter).check([&c] {
    NameView v;
    v.name = c.typed;
    v.message = c.message;
    v.messageAttr = c.attr;
    v.selected = c.refused ? 2 : 3;
    expectRows(2, 1, nameRows(v));
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(name(), "");
  EXPECT_EQ(hb.beeps(), c.refused ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Messages,
    ::testing::Values(MessageCase{"NewFile", "NEW.TXT", "File will be created", 0x1F, false},
                      MessageCase{"ExistingFileBlinksRedOnGreen", "OLD.TXT", "File will be overwritten", 0xA4, false},
                      MessageCase{"MissingFolder", "nowhere/NEW.TXT", "Bad filename; Please re-enter!", 0x24, true},
                      MessageCase{"AFolder", "folder", "Bad filename; Please re-enter!", 0x24, true},
                      MessageCase{"APipe", "pipe", "Bad filename; Please re-enter!", 0x24, true},
                      MessageCase{"Blank", "", "Please enter a filename.", 0x1F, true},
                      MessageCase{"TheReportFile", "KZ71234.TMP", "", 0x1F, true},
                      MessageCase{"TheReportFileFromHere", "./KZ71234.TMP", "", 0x1F, true},
                      MessageCase{"TheReportFileThroughAFolder", "folder/../KZ71234.TMP", "", 0x1F, true}));

TEST_F(NameForm, TheReportFileUnderAnotherLinkOrItsFullPath) {
  ASSERT_EQ(::link(REPORT_FILE, "hard.lnk"), 0);
  ASSERT_EQ(::symlink(REPORT_FILE, "soft.lnk"), 0);
  const std::string full = (fs::current_path() / REPORT_FILE).string();
  for (const std::string& n : {std::string("hard.lnk"), std::string("soft.lnk"), full}) {
    hb.type(n).key(key::Enter).check([n] {
      EXPECT_EQ(rt::screenText(3, 11, 30), std::string(30, ' ')) << n;  // no message
      EXPECT_EQ(rt::screenAttr(4, 16), 0x70) << n;  // still in the name
    });
    hb.key(key::CtrlBackspace).key(key::CtrlEsc);
    EXPECT_EQ(name(), "") << n;
  }
  EXPECT_EQ(hb.beeps(), 3);
}

struct NameCase {
  const char* name;
  std::vector<int> keys;
  std::string result;
  const char* printer;
  const char* port;
  const char* stored;
  int beeps;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class Names : public NameForm, public ::testing::WithParamInterface<NameCase> {};

std::vector<int> typed(const std::string& s, std::vector<int> then) {
  std::vector<int> keys(s.begin(), s.end());
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

constexpr int ENTER = key::Enter, ESC = key::Esc, UP = key::Up, DOWN = key::Down, F4 = key::F4;
constexpr int CTRL_ENTER = key::CtrlEnter, CTRL_ESC = key::CtrlEsc;

INSTANTIATE_TEST_SUITE_P(
    Keys, Names,
    ::testing::Values(
        NameCase{"AllTheWay", typed("OUT.TXT", {ENTER, ENTER, ENTER}), "OUT.TXT", "DOT", "COM1", "C", 0},
        NameCase{"AnotherSlot", typed("OUT.TXT", {ENTER, UP, UP, ENTER, ENTER}), "OUT.TXT", "LASER", "LPT1", "A", 0},
        NameCase{"CtrlEnter", typed("OUT.TXT", {CTRL_ENTER}), "OUT.TXT", "DOT", "COM1", "C", 0},
        // Ctrl-Enter stops on a check that fails, as Enter does: the form stays on that field.
        NameCase{"CtrlEnterWithABadName", typed("nowhere/OUT.TXT", {CTRL_ENTER, CTRL_ESC}), "", "", "", "C", 1},
        NameCase{"CtrlEnterWithABadNamePutRight",
                 typed("nowhere/OUT.TXT", {CTRL_ENTER, key::CtrlBackspace, 'O', 'U', 'T', CTRL_ENTER}), "OUT", "DOT", "COM1",
                 "C", 1},
        NameCase{"CtrlEnterOnAnEmptySlot", typed("OUT.TXT", {ENTER, DOWN, CTRL_ENTER, CTRL_ESC}), "", "", "", "C", 1},
        NameCase{"CtrlEnterOnAnEmptySlotThenAFullOne", typed("OUT.TXT", {ENTER, DOWN, CTRL_ENTER, UP, CTRL_ENTER}), "OUT.TXT",
                 "DOT", "COM1", "C", 1},
        // Blanks before and after the name are not part of it.
        NameCase{"BlanksAroundTheName", typed("  OUT.TXT  ", {CTRL_ENTER}), "OUT.TXT", "DOT", "COM1", "C", 0},
        NameCase{"EmptySlot", typed("OUT.TXT", {ENTER, DOWN, ENTER, UP, ENTER, ENTER}), "OUT.TXT", "DOT", "COM1", "C", 1},
        // F4 on the pause field: after the printer assignment form (left with Ctrl-Esc) the pause
        // field beeps.
        NameCase{"F4OnThePause", typed("OUT.TXT", {ENTER, ENTER, F4, CTRL_ESC, ENTER}), "OUT.TXT", "DOT", "COM1", "C", 1},
        NameCase{"EscBacksOut", typed("OUT.TXT", {ENTER, ESC, ESC}), "", "", "", "C", 0}));

TEST_P(Names, TheNameAndTheSlot) {
  const NameCase& c = GetParam();
  for (int k : c.keys) hb.key(k);
  EXPECT_EQ(name(), c.result);
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), c.printer);
  EXPECT_EQ(trimmedText(PRINT_PORT, sizeof PRINT_PORT), c.port);
  EXPECT_EQ(storedLetter(), c.stored);
  EXPECT_EQ(hb.beeps(), c.beeps);
  if (!c.result.empty()) {
    EXPECT_EQ(ACTION, 0);
  }
}

// Ctrl-Enter on an empty slot: refused, the cursor in the slot field, the bar where it was.
TEST_F(NameForm, CtrlEnterOnAnEmptySlotStaysOnTheSlot) {
  hb.type("OUT.TXT").key(key::Enter).key(key::Down).key(key::CtrlEnter).check([] {
    NameView v;
    v.name = "OUT.TXT";
    v.selected = 3;
    v.bar = 4;
    expectRows(2, 1, nameRows(v));
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(name(), "");
  EXPECT_EQ(hb.beeps(), 1);
}

// Only the slot's printer goes into a disk copy: a slot without a port will do.
TEST_F(NameForm, ASlotWithoutAPortWillDo) {
  storeSlots("B", {"LASER", "DOT", "DOT", ""}, {"LPT1", "", "COM1", ""});
  hb.type("OUT.TXT").key(key::CtrlEnter);
  EXPECT_EQ(name(), "OUT.TXT");
  EXPECT_EQ(trimmedText(CTL_PRINTER, sizeof CTL_PRINTER), "DOT");
  EXPECT_EQ(hb.beeps(), 0);
}

// ---- The disk route ---------------------------------------------------------------------------------

TEST_F(NameForm, SavingTwiceAsksAgainAndOffersTheLastName) {
  const std::string report = "head \x07\x03" "pica\f" "page two \x07\x16" "under\x07\x17\f";
  writeFile(REPORT_FILE, report);
  hb.type("SAVED.TXT").key(key::CtrlEnter);
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  // The slot chosen is C, the printer DOT: its pica string; the others it does not have are empty.
  EXPECT_SAME_BYTES("head <dot pica>pica\fpage two under\f", slurp("SAVED.TXT"));
  EXPECT_EQ(trimmedText(OUTPUT_FILE, sizeof OUTPUT_FILE), "");
  EXPECT_EQ(PRINT_COPIES, 0);

  // The second time the form comes again with the same name, now an existing file.
  hb.check([] {
      NameView v;
      v.name = "SAVED.TXT";
      expectRows(2, 1, nameRows(v));
    })
      .key(key::Enter)
      .check([] {
        NameView v;
        v.name = "SAVED.TXT";
        v.message = "File will be overwritten";
        v.messageAttr = 0xA4;
        v.selected = 3;
        expectRows(2, 1, nameRows(v));
      })
      .key(key::Up)
      .key(key::Up)
      .key(key::CtrlEnter);
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  EXPECT_SAME_BYTES(expand(report), slurp("SAVED.TXT"));  // LASER's strings, the old copy replaced
}

TEST_F(NameForm, ANameGivenByTheDestinationWindowIsUsedOnce) {
  writeFile(REPORT_FILE, "text \x07\x01");
  setText(OUTPUT_FILE, sizeof OUTPUT_FILE, "GIVEN.TXT");
  setText(CTL_PRINTER, sizeof CTL_PRINTER, "LASER");
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  EXPECT_SAME_BYTES("text {1}", slurp("GIVEN.TXT"));
  EXPECT_EQ(trimmedText(OUTPUT_FILE, sizeof OUTPUT_FILE), "");
  // Leaving the form saves nothing.
  hb.key(key::CtrlEsc);
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  EXPECT_FALSE(fs::exists("SAVED.TXT"));
}

}  // namespace
