// WRITE_FILE and PRINTR_READY with a port double: which bytes of the report reach the printer, the
// ready check and its window, the progress window, and cancelling.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/print_fixture.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"
#include "support/other_user.h"

using namespace kz7;
using namespace kz7test;
namespace key = rt::key;

namespace {

constexpr std::size_t B = WRITE_BLOCK;
const std::string CANCEL_TEXT("\r\n\n((Cancelled))\r\n\x12\f", 20);

std::string filler(std::size_t n, char c = 'x') { return std::string(n, c); }

// ---- Which bytes go out ---------------------------------------------------------------------------

struct RangeCase {
  const char* name;
  std::string report;
  int first, last, pages, copies;
  std::size_t from, to;  // the bytes of one copy, 1-based and inclusive
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const std::string FOUR_PAGES = "page 1\r\n\f" "page 2 \x07\x03pica\r\n\f" "page 3\r\n\f" "page 4\r\n";
// A BEL + FF (control string 12) inside page 2 does not end it.
const std::string CODE_12 = "one\f" "two \x07\x0C sub\f" "three\f" "four";

class Range : public PrintTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Range, OnlyTheChosenPagesWithEveryMarkerReplaced) {
  const RangeCase& c = GetParam();
  FIRST_PAGE = c.first;
  LAST_PAGE = c.last;
  REPORT_PAGES = c.pages;
  PRINT_COPIES = static_cast<unsigned char>(c.copies);
  EXPECT_EQ(print(c.report), 1);
  std::string want;
  for (int i = 0; i < c.copies; ++i) want += expand(c.report, c.from, c.to);
  EXPECT_SAME_BYTES(want, printer.received);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"LPT1"});
  EXPECT_EQ(printer.finishes, 1);
  // Every print ends with the settings asked for anew next time.
  EXPECT_EQ(PRINT_COPIES, 0);
  EXPECT_EQ(FIRST_PAGE, 0);
  EXPECT_EQ(LAST_PAGE, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, Range,
    ::testing::Values(
        RangeCase{"WholeReport", FOUR_PAGES, 0, 0, 4, 1, 1, FOUR_PAGES.size()},
        RangeCase{"PagesTwoToThreeOfFour", FOUR_PAGES, 2, 3, 4, 1, 10, 34},
        RangeCase{"FromPageThreeToTheEnd", FOUR_PAGES, 3, 0, 4, 1, 26, FOUR_PAGES.size()},
        RangeCase{"LastPageEqualsThePageCount", FOUR_PAGES, 2, 4, 4, 1, 10, FOUR_PAGES.size()},
        RangeCase{"ThreeCopiesOfPagesTwoToThree", FOUR_PAGES, 2, 3, 4, 3, 10, 34},
        RangeCase{"BelFormFeedIsAMarkerNotAPageEnd", CODE_12, 2, 2, 4, 1, 5, 15},
        RangeCase{"BelFormFeedPagesCountOnAfterIt", CODE_12, 3, 3, 4, 1, 16, 21},
        RangeCase{"CodeBytes0And36And255GiveNothing", std::string("a\x07\x00" "b\x07\x24" "c\x07\xFF" "d", 10), 0, 0, 1, 1,
                  1, 10},
        RangeCase{"BelAsThe255thByte", filler(254) + "\x07\x05" + "after", 0, 0, 1, 1, 1, 261},
        RangeCase{"BelAsTheLastByteOfABlock", filler(B - 1) + "\x07\x05" + "after", 0, 0, 1, 1, 1, B + 6},
        RangeCase{"PageEndsOnTheFirstByteOfA255Block", filler(255) + "\f" + "page 2\f", 1, 1, 2, 1, 1, 256},
        RangeCase{"PageEndsOnTheFirstByteOfABlock", filler(B) + "\f" + "page 2\f", 1, 1, 2, 1, 1, B + 1},
        RangeCase{"BelFormFeedAcrossABlockEnd", filler(B - 1) + "\x07\f" + "rest\f" + "two", 2, 2, 2, 1, B + 7,
                  B + 9}));

TEST_F(PrintTest, AControlStringKeepsEveryByteButTheBlanksThatFillItsField) {
  addPrinter(kz7test::printer("NUL", {{24, std::string("\x1BR\0", 3)}, {25, std::string("\0 \0", 3)}}));
  setText(CTL_PRINTER, sizeof CTL_PRINTER, "NUL");
  EXPECT_EQ(print("a\x07\x18" "b\x07\x19" "c"), 1);
  EXPECT_SAME_BYTES(std::string_view("a\x1BR\0b\0 \0c", 9), printer.received);
}

TEST_F(PrintTest, AnEmptyReportWritesNothingButTheStatusIsRead) {
  EXPECT_EQ(print(""), 1);
  EXPECT_SAME_BYTES("", printer.received);
  EXPECT_EQ(printer.statusReads, 1);
}

TEST_F(PrintTest, ThePortOfTheSlotIsTheDestination) {
  setText(PRINT_PORT, sizeof PRINT_PORT, "COM1");
  writeFile(REPORT_FILE, "text");
  EXPECT_EQ(run([] { WRITE_FILE(REPORT_FILE, std::string(PRINT_PORT, 4), 1); }), -2);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"COM1"});
  EXPECT_SAME_BYTES("text", printer.received);
}

TEST_F(PrintTest, NothingIsDoneWithoutCopiesOrNames) {
  PRINT_COPIES = 0;
  EXPECT_EQ(print("text"), 0);
  PRINT_COPIES = 1;
  writeFile(REPORT_FILE, "text");
  EXPECT_EQ(WRITE_FILE(REPORT_FILE, "    ", 1), 0);
  EXPECT_EQ(WRITE_FILE("  ", "LPT1", 1), 0);
  EXPECT_TRUE(printer.opened.empty());
  EXPECT_EQ(PRINT_COPIES, 1);  // nothing began, so nothing was reset
}

// ---- Progress -------------------------------------------------------------------------------------

TEST_F(PrintTest, ThreeCopiesRunTheProgressOnceFrom0To100) {
  PRINT_COPIES = 3;
  hb.record(true);
  const std::string report = filler(5 * B + 123);
  EXPECT_EQ(print(report), 1);
  EXPECT_SAME_BYTES(report + report + report, printer.received);
  std::vector<int> percents;
  for (const rt::Grid& f : hb.shown()) {
    std::string t;
    for (int c = 39; c <= 41; ++c) t += static_cast<char>(f[15][static_cast<std::size_t>(c - 1)].ch);
    if (t.find_first_not_of(' ') != std::string::npos && f[8][23].ch == 0xC9) percents.push_back(std::stoi(t));
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.front(), 0);
  EXPECT_EQ(percents.back(), 100);
  for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]) << i;
  // One run over all copies: it passes through the first and the last third.
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 34; }));
  EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 67 && p < 100; }));
}

TEST_F(PrintTest, TheProgressWindowAsItOpensAndAsItCloses) {
  hb.record(true);
  EXPECT_EQ(print(filler(2 * B)), 1);
  std::vector<const rt::Grid*> progress;  // the frames that show the window
  for (const rt::Grid& f : hb.shown())
    if (f[8][23].ch == 0xC9 && f[8][57].ch == 0xBB) progress.push_back(&f);
  ASSERT_GE(progress.size(), 2u);
  const std::vector<Row> opening = progressRows(0, "  0"), closing = progressRows(20, "100");
  for (std::size_t i = 0; i < opening.size(); ++i) {
    EXPECT_EQ(frameRow(*progress.front(), 9 + static_cast<int>(i), 24, 35), opening[i]) << "opening, row " << i + 1;
    EXPECT_EQ(frameRow(*progress.back(), 9 + static_cast<int>(i), 24, 35), closing[i]) << "closing, row " << i + 1;
  }
  // Closed again: what lay underneath is back.
  EXPECT_EQ(screenRowAt(12), (Row{std::string(80, ' '), "1:07"}));
}

TEST_F(PrintTest, TheQuestionOverTheProgressWindow) {
  writeFile(REPORT_FILE, filler(2 * B));
  hb.key(key::Esc)
      .check([] {
        expectRows(10, 20, questionRows("Quit Printing Report?", 1));
        // The rows of the progress window that the question leaves free.
        const std::vector<Row> rows = progressRows(0, "  0");
        expectRows(9, 24, {rows[0]});
        expectRows(16, 24, {rows[7], rows[8]});
      })
      .key(key::Down)
      .check([] { expectRows(10, 20, questionRows("Quit Printing Report?", 2)); })
      .key(key::Enter);
  int r = -1;
  EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, "LPT1", 1); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(printer.received.size(), 2 * B);
}

// ---- Not ready --------------------------------------------------------------------------------------

TEST_F(PrintTest, APrinterThatGoesOffLineInTheMiddleGetsEveryByteOnce) {
  std::string report;
  for (int i = 0; report.size() < 4 * B; ++i) report += "line " + std::to_string(i) + " \x07\x0F" "bold\x07\x10\r\n";
  printer.room = B + 100;
  hb.check([this] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      EXPECT_EQ(printer.received.size(), B + 100);  // the window came where the printer stopped
      printer.back();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(report), 1);
  EXPECT_SAME_BYTES(expand(report), printer.received);
}

struct GiveUp {
  const char* name;
  std::vector<int> keys;
};
void PrintTo(const GiveUp& c, std::ostream* os) { *os << c.name; }

class NotReadyGivingUp : public PrintTest, public ::testing::WithParamInterface<GiveUp> {};

TEST_P(NotReadyGivingUp, WhatWasWrittenStays) {
  const std::string report = filler(3 * B, 'a');
  printer.room = B + 7;
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); });
  for (int k : GetParam().keys) hb.key(k);
  EXPECT_EQ(print(report), 0);
  EXPECT_SAME_BYTES(report.substr(0, B + 7), printer.received);
  // The output is ended once, as a print given up: nothing more is waited for.
  EXPECT_EQ(printer.abandons, 1);
  EXPECT_EQ(printer.finishes, 0);
  EXPECT_EQ(PRINT_COPIES, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, NotReadyGivingUp,
                         ::testing::Values(GiveUp{"Cancel", {key::Down, key::Enter}},
                                           GiveUp{"CancelByTab", {key::Tab, key::Enter}},
                                           GiveUp{"Esc", {key::Esc}},
                                           GiveUp{"CtrlEsc", {key::CtrlEsc}}));

TEST_F(PrintTest, ARetryThatFindsThePrinterStillNotReadyKeepsTheWindow) {
  printer.status = OFF_LINE;
  setText(PRINT_PORT, sizeof PRINT_PORT, "COM");
  hb.check([] { expectRows(9, 21, notReadyRows("( COM)", 1)); })
      .key(key::Enter)
      .check([this] {
        expectRows(9, 21, notReadyRows("( COM)", 1));
        EXPECT_EQ(printer.statusReads, 2);
      })
      .key(key::Down)
      .check([] { expectRows(9, 21, notReadyRows("( COM)", 2)); })
      .key(key::Enter);
  int r = -1;
  EXPECT_EQ(run([&] { r = PRINTR_READY(); }), -2);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"COM"});
  // The window is gone, and what lay underneath is back.
  EXPECT_EQ(screenRowAt(10), (Row{std::string(80, ' '), "1:07"}));
}

TEST_F(PrintTest, AReadyPrinterShowsNoWindow) {
  int r = -1;
  EXPECT_EQ(run([&] { r = PRINTR_READY(); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(printer.statusReads, 1);
}

// The ready rule: not busy, paper, no I/O error, no time-out; selected and acknowledge do not count.
TEST_F(PrintTest, TheReadyRuleReadsBusyPaperErrorAndTimeOut) {
  // A busy printer is given the port's deadline before it counts as not ready.
  rt::setPortDeadline(50);
  struct Restore {
    ~Restore() { rt::setPortDeadline(3000); }
  } restore;
  const struct {
    int status;
    bool ready;
  } cases[] = {{0x90, true}, {0x80, true}, {0xD0, true}, {0x10, false}, {0xB0, false},
               {0x98, false}, {0x91, false}, {0x00, false}, {0xFF, false}};
  for (const auto& c : cases) {
    printer.status = c.status;
    if (!c.ready) hb.key(key::Esc);
    int r = -1;
    EXPECT_EQ(run([&] { r = PRINTR_READY(); }), -2);
    EXPECT_EQ(r, c.ready ? 1 : 0) << std::hex << c.status;
  }
}

// A printer whose buffer is full for a moment is busy at that instant; it takes data again within the
// port's deadline, so it is ready: the print goes on without a window.
TEST_F(PrintTest, APrinterBusyForAMomentBeforeEachBlockIsReady) {
  const std::string report = filler(3 * B + 10);
  int blocks = 0;
  printer.busyReads = 3;
  printer.onWrite = [&] {
    ++blocks;
    printer.busyReads = 3;  // full again after each block
  };
  EXPECT_EQ(print(report), 1);
  EXPECT_SAME_BYTES(report, printer.received);
  EXPECT_EQ(blocks, 4);
  EXPECT_GE(printer.statusReads, 4 * 4);
}

// The printer is asked before each block: one that goes off line right after taking a block whole
// (no short write tells of it) brings the window before the next block, and Retry goes on there.
TEST_F(PrintTest, APrinterThatGoesOffLineBetweenBlocksIsAskedBeforeTheNext) {
  const std::string report = filler(3 * B, 'b');
  int writes = 0;
  printer.onWrite = [&] {
    if (++writes == 1) printer.status = OFF_LINE;
  };
  hb.check([this] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      EXPECT_EQ(printer.received.size(), B);
      printer.back();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(report), 1);
  EXPECT_EQ(printer.received.size(), report.size());
  EXPECT_EQ(printer.received.find_first_not_of('b'), std::string::npos);
}

// A print is done only when the printer has taken every byte: a port that cannot finish (a pipe
// whose reader has not taken all yet) brings the ready check; Retry finishes it, Cancel leaves the
// print undone.
TEST_F(PrintTest, APrintIsDoneOnlyWhenThePortFinishes) {
  printer.failingFinishes = 1;
  hb.check([this] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      printer.back();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print("report"), 1);
  EXPECT_EQ(printer.finishes, 2);
  EXPECT_EQ(printer.abandons, 0);

  PRINT_COPIES = 1;
  printer.failingFinishes = 1;
  hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).keys({key::Down, key::Enter});  // Cancel
  EXPECT_EQ(print("report"), 0);
  EXPECT_EQ(printer.finishes, 3);
  EXPECT_EQ(printer.abandons, 1);
  EXPECT_EQ(PRINT_COPIES, 0);
}

// Giving up at the ready check ends the print: the port is not asked to finish and the window does not
// come a second time, whether the user gave up before the first block, in the middle, or at the end.
TEST_F(PrintTest, GivingUpAtTheReadyCheckAsksOnce) {
  const std::string report = filler(3 * B);
  struct Case {
    const char* name;
    std::size_t room;
    int status;
  } cases[] = {{"before the first block", 0, OFF_LINE}, {"in the middle", B + 5, READY}, {"at the end", 3 * B, READY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer = FakePrinter{};
    printer.status = c.status;
    printer.room = c.room;
    printer.failingFinishes = 5;  // the port could not finish either
    PRINT_COPIES = 1;
    hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); }).key(key::Esc);
    EXPECT_EQ(print(report), 0);
    EXPECT_TRUE(hb.scriptDone());
    EXPECT_EQ(printer.received.size(), c.room);
    EXPECT_EQ(printer.abandons, 1);
  }
}

// ---- Cancelling -------------------------------------------------------------------------------------

struct CancelCase {
  const char* name;
  bool printerMode;
  bool yes;
};
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class Cancel : public PrintTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, EscAsksAndYesEndsTheOutputWithTheCancelText) {
  const CancelCase& c = GetParam();
  const std::string report = filler(4 * B, 'r');
  writeFile(REPORT_FILE, report);
  // Esc comes once the first block is out.
  std::string before;
  auto press = [&] {
    hb.key(key::Esc).check([] { expectRows(10, 20, questionRows("Quit Printing Report?", 1)); });
    if (!c.yes) hb.key(key::Down);
    hb.key(key::Enter);
  };
  if (c.printerMode) {
    printer.onWrite = [&] {
      if (before.empty()) {
        before = printer.received;
        press();
      }
    };
  } else {
    press();  // on disk: at once
  }
  int r = -1;
  EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, c.printerMode ? "LPT1" : "SAVED.TXT", c.printerMode ? 1 : 0); }), -2);
  const std::string out = c.printerMode ? printer.received : slurp("SAVED.TXT");
  EXPECT_EQ(r, c.yes ? 0 : 1);
  EXPECT_SAME_BYTES(c.yes ? before + CANCEL_TEXT : report, out);
  EXPECT_SAME_BYTES(report, slurp(REPORT_FILE));
}

INSTANTIATE_TEST_SUITE_P(Answers, Cancel,
                         ::testing::Values(CancelCase{"PrinterYes", true, true}, CancelCase{"PrinterNo", true, false},
                                           CancelCase{"DiskYes", false, true}, CancelCase{"DiskNo", false, false}));

// ---- Disk -------------------------------------------------------------------------------------------

TEST_F(PrintTest, ADiskCopyHoldsWhatThePrinterGetsAndReplacesAnOldFile) {
  const std::string report = FOUR_PAGES + filler(B) + "\x07\x16under\x07\x17";
  writeFile(REPORT_FILE, report);
  writeFile("SAVED.TXT", filler(10 * B, 'o'));
  int r = -1;
  EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, "SAVED.TXT", 0); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES(expand(report), slurp("SAVED.TXT"));
  EXPECT_TRUE(printer.opened.empty());  // no ready check on disk
}

// The error window's text (screen row 11), without the window's blanks.
std::string errorWindowText() {
  std::string t = rt::screenText(11, 16, 50);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class DiskTest : public PrintTest {
 protected:
  // A save that is refused or fails: the error window says why, Enter goes back to the caller, and
  // WRITE_FILE reports nothing done.
  void expectRefused(const std::string& target, const std::string& says) {
    PRINT_COPIES = 1;
    std::string shown;
    hb.check([&] { shown = errorWindowText(); }).key(key::Enter);
    int r = -1;
    EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, target, 0); }), -2) << target;
    EXPECT_EQ(r, 0) << target;
    EXPECT_EQ(shown, says) << target;
    EXPECT_EQ(PRINT_COPIES, 0);
  }
};

TEST_F(DiskTest, TheReportIsNeverItsOwnDiskCopy) {
  const std::string report = "the report\f";
  writeFile(REPORT_FILE, report);
  for (const char* name : {"./KZ71234.TMP", "data/../KZ71234.TMP"}) {
    expectRefused(name, std::string("CANNOT WRITE ") + (name[0] == '.' ? name : "KZ71234.TMP") +
                            ": PROGRAM'S OWN FILE");
    EXPECT_SAME_BYTES(report, slurp(REPORT_FILE)) << name;
  }
}

// Every file the program itself uses is refused, under any name that leads to it, before anything is
// written: the data files and their journals, the help file, the module's body here and along PATH.
TEST_F(DiskTest, NoSaveReplacesAFileOfTheProgramItself) {
  writeFile(REPORT_FILE, "a report that is no data file\f");
  writeFile("KZ7SETUP.HLP", "@@ MAIN\nhelp\n");
  writeFile("REPORT.BIX", "body");
  std::filesystem::create_directory("bin");
  writeFile("bin/REPORT.BIX", "body on the path");
  ASSERT_EQ(::link("data/KZ7PORT.DAT", "ports.txt"), 0);
  struct PathGuard {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ~PathGuard() { ::setenv("PATH", path.c_str(), 1); }
  } guard;
  ::setenv("PATH", (std::filesystem::current_path().string() + "/bin:" + guard.path).c_str(), 1);
  const std::set<std::string> folder = namesIn("."), data = namesIn("data");
  const std::string ports = slurp("data/KZ7PORT.DAT"), printers = slurp("data/KZ7PNTR.DAT");
  ASSERT_FALSE(ports.empty());
  // A name too long for the window is shown by its last part, or its end.
  const struct {
    const char* target;
    const char* shown;
  } cases[] = {{"data/KZ7PORT.DAT", "KZ7PORT.DAT"},     {"ports.txt", "ports.txt"},
               {"data/KZ7PNTR.DAT-wal", "...TR.DAT-wal"},   {"data/KZ7CNFG.DAT-journal", "...AT-journal"},
               {"KZ7SETUP.HLP", "KZ7SETUP.HLP"},         {"REPORT.BIX", "REPORT.BIX"},
               {"bin/REPORT.BIX", "REPORT.BIX"}};
  for (const auto& c : cases)
    expectRefused(c.target, std::string("CANNOT WRITE ") + c.shown + ": PROGRAM'S OWN FILE");
  EXPECT_SAME_BYTES(ports, slurp("data/KZ7PORT.DAT"));
  EXPECT_SAME_BYTES(printers, slurp("data/KZ7PNTR.DAT"));
  EXPECT_SAME_BYTES("body on the path", slurp("bin/REPORT.BIX"));
  EXPECT_EQ(namesIn("."), folder);
  EXPECT_EQ(namesIn("data"), data);
  // The data files are still sound.
  kz7::KZ7PORT().close();
  kz7::KZ7PORT().open();
  EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
}

// What may stand under the name instead of a file: each is refused with its reason and left alone.
TEST_F(DiskTest, ALinkAFolderOrAMissingFolderIsRefusedWithItsReason) {
  writeFile(REPORT_FILE, "report\f");
  writeFile("victim", "victim");
  ASSERT_EQ(::symlink("victim", "link.txt"), 0);
  ASSERT_EQ(::symlink("nowhere", "dangling.txt"), 0);
  const struct {
    const char* target;
    const char* says;
  } cases[] = {
      {"link.txt", "CANNOT WRITE link.txt: NAME IS A LINK"},
      {"dangling.txt", "CANNOT WRITE dangling.txt: NAME IS A LINK"},
      {"data", "CANNOT WRITE data: NOT A PLAIN FILE"},
      {"nodir/x.txt", "CANNOT WRITE nodir/x.txt: PATH NOT FOUND"},
      {"a-rather-long-folder-name/and-a-long-file-name.txt", "CANNOT WRITE ...-file-name.txt: PATH NOT FOUND"},
  };
  for (const auto& c : cases) expectRefused(c.target, c.says);
  EXPECT_SAME_BYTES("victim", slurp("victim"));
  EXPECT_FALSE(std::filesystem::exists("nowhere"));
}

// A FIFO given as the file (Ctrl-Enter gets it past the name form) never makes the program wait and
// gets nothing, with or without a reader at its other end. Run in a child with a time limit, since a
// save that waits on it would never return.
TEST_F(DiskTest, AFifoIsNoFileToSaveToAndNeverMakesTheProgramWait) {
  writeFile(REPORT_FILE, "report\f");
  ASSERT_EQ(::mkfifo("pipe.txt", 0666), 0);
  for (const bool reader : {false, true}) {
    const int end = reader ? ::open("pipe.txt", O_RDONLY | O_NONBLOCK) : -1;
    const ChildOutcome o = runBounded(
        [&] {
          std::string shown;
          hb.check([&] { shown = errorWindowText(); }).key(key::Enter);
          int r = -1;
          run([&] { r = WRITE_FILE(REPORT_FILE, "pipe.txt", 0); });
          std::printf("%d %s", r, shown.c_str());
          return 0;
        },
        5000);
    EXPECT_TRUE(o.ended) << "reader " << reader << ": the save waited on the FIFO";
    EXPECT_EQ(o.out, "0 CANNOT WRITE pipe.txt: NOT A PLAIN FILE") << "reader " << reader;
    if (end >= 0) {
      char b[16];
      EXPECT_LT(::read(end, b, sizeof b), 1);
      ::close(end);
    }
  }
}

// A file this user may not write is not replaced behind its owner's back, even though its folder
// would let a new file take its name; the user learns why.
TEST_F(DiskTest, AReadOnlyFileIsRefusedWithItsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the save as another user";
  writeFile(REPORT_FILE, "report\f");
  writeFile("ro.txt", "read only");
  ASSERT_EQ(::chmod(".", 0777), 0);
  ASSERT_EQ(::chmod(REPORT_FILE, 0644), 0);
  ASSERT_EQ(::chown("ro.txt", 65534, 65534), 0);
  ASSERT_EQ(::chmod("ro.txt", 0444), 0);
  const ChildOutcome o = runBounded(
      [&] {
        return asNobody([&] {
          std::string shown;
          hb.check([&] { shown = errorWindowText(); }).key(key::Enter);
          int r = -1;
          run([&] { r = WRITE_FILE(REPORT_FILE, "ro.txt", 0); });
          std::printf("%d %s", r, shown.c_str());
          std::fflush(stdout);
          return 0;
        });
      },
      10000);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "0 CANNOT WRITE ro.txt: ACCESS DENIED");
  EXPECT_SAME_BYTES("read only", slurp("ro.txt"));
}

// A small file system of its own (tmpfs), so that a disk really fills; empty when that cannot be
// mounted here.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directory(path);
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0) mounted_ = true;
    else why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  unsigned long long freeBlocks() const {
    struct statvfs v {};
    return ::statvfs(path_.c_str(), &v) == 0 ? v.f_bfree : 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// A save over an existing file on a disk that fills: the old file stays byte for byte, the space of
// the new one is given back, and the user is told. One that fits replaces it with its permissions.
TEST_F(DiskTest, ASaveThatFillsTheDiskLeavesTheOldFileAsItWas) {
  SmallDisk disk("small");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  std::string old(510000, 'o');
  for (std::size_t i = 0; i < old.size(); i += 97) old[i] = static_cast<char>('A' + i % 26);
  writeFile("small/OLD.TXT", old);
  ASSERT_EQ(::chmod("small/OLD.TXT", 0640), 0);
  const unsigned long long free = disk.freeBlocks();

  writeFile(REPORT_FILE, filler(600000, 'n'));
  expectRefused("small/OLD.TXT", "CANNOT WRITE small/OLD.TXT: DISK FULL");
  EXPECT_SAME_BYTES(old, slurp("small/OLD.TXT")) << "the old file was changed";
  EXPECT_EQ(namesIn("small"), std::set<std::string>{"OLD.TXT"});
  EXPECT_EQ(disk.freeBlocks(), free);

  const std::string fits = filler(400000, 'f') + "\x07\x0F" "bold";
  writeFile(REPORT_FILE, fits);
  PRINT_COPIES = 1;
  int r = -1;
  EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, "small/OLD.TXT", 0); }), -2);
  EXPECT_EQ(r, 1);
  EXPECT_SAME_BYTES(expand(fits), slurp("small/OLD.TXT"));
  struct stat st {};
  ASSERT_EQ(::stat("small/OLD.TXT", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn("small"), std::set<std::string>{"OLD.TXT"});
}

// Holds the program where the progress window first shows `percent` or more: tells the test through
// `ready` and waits there for good (the test kills it).
class HoldAtPercent : public rt::HeadlessConsole {
 public:
  HoldAtPercent(int percent, int ready) : percent_(percent), ready_(ready) {}
  void present(const rt::Grid& f, const rt::Cursor& c) override {
    HeadlessConsole::present(f, c);
    std::string shown;
    for (int col = 39; col <= 41; ++col) shown += static_cast<char>(f[15][static_cast<std::size_t>(col - 1)].ch);
    if (f[8][23].ch != 0xC9 || shown.find_first_not_of(' ') == std::string::npos || std::stoi(shown) < percent_) return;
    const char x = 'x';
    if (::write(ready_, &x, 1) != 1) ::_exit(2);
    for (;;) ::pause();
  }

 private:
  int percent_, ready_;
};

// A save killed in the middle: the old file is byte for byte as it was, and nothing is left beside it.
TEST_F(DiskTest, ASaveKilledInTheMiddleLeavesTheOldFileAsItWas) {
  std::string old(B + 12345, 'o');
  for (std::size_t i = 0; i < old.size(); i += 101) old[i] = '\n';
  writeFile("OLD.TXT", old);
  writeFile(REPORT_FILE, filler(16 * B, 'n'));
  const std::set<std::string> before = namesIn(".");
  const std::string here = std::filesystem::current_path().string() + "/";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    HoldAtPercent hold(40, ready[1]);
    run([&] { WRITE_FILE(REPORT_FILE, "OLD.TXT", 0); });
    ::_exit(1);  // the save ended without being held
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  const bool held = ::poll(&p, 1, 20000) == 1;
  // What the save has written by now: the largest file it has open in this folder but the report.
  std::uintmax_t written = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string to = std::filesystem::read_symlink(e.path(), ec).string();
    struct stat st {};
    if (to.compare(0, here.size(), here) != 0 || to == here + REPORT_FILE || to.find("/data/") != std::string::npos ||
        ::stat(e.path().c_str(), &st) != 0)
      continue;
    written = std::max<std::uintmax_t>(written, static_cast<std::uintmax_t>(st.st_size));
  }
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  ::close(ready[0]);
  ASSERT_TRUE(held) << "the save never got that far";
  EXPECT_GE(written, 4 * B);
  EXPECT_SAME_BYTES(old, slurp("OLD.TXT")) << "the old file was changed";
  EXPECT_EQ(namesIn("."), before);
}

// A report that gets shorter while it is copied (or cannot be read) ends the copy as a failure: the
// user is told, nothing counts as done, and the copy never waits for bytes that will not come. Run in
// a child with a time limit, since a copy that waits for them would never end.
TEST_F(PrintTest, AReportThatGetsShorterStopsTheCopyWithAnError) {
  writeFile(REPORT_FILE, filler(4 * B, 'r'));
  printer.onWrite = [&] {
    if (printer.received.size() >= B) ::truncate(REPORT_FILE, static_cast<off_t>(B + 10));
  };
  const ChildOutcome o = runBounded(
      [&] {
        std::string shown;
        hb.check([&] { shown = errorWindowText(); }).key(key::Enter);
        int r = -1;
        run([&] { r = WRITE_FILE(REPORT_FILE, "LPT1", 1); });
        std::printf("%d %d %d %zu %s", r, rt::errorCode(), PRINT_COPIES, printer.received.size(), shown.c_str());
        return 0;
      },
      10000);
  EXPECT_TRUE(o.ended) << "the copy never ended";
  EXPECT_EQ(o.out, "0 83 0 " + std::to_string(B) + " CANNOT READ KZ71234.TMP: FILE GOT SHORTER");
}

}  // namespace
