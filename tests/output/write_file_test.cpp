// WRITE_FILE and PRINTR_READY with a port double: which bytes of the report reach the printer, the
// ready check and its window, the progress window, and cancelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/print_fixture.h"
#include "runtime/term/keys.h"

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
  EXPECT_EQ(printer.received, want);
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
  EXPECT_EQ(printer.received, std::string("a\x1BR\0b\0 \0c", 9));
}

TEST_F(PrintTest, AnEmptyReportWritesNothingButTheStatusIsRead) {
  EXPECT_EQ(print(""), 1);
  EXPECT_EQ(printer.received, "");
  EXPECT_EQ(printer.statusReads, 1);
}

TEST_F(PrintTest, ThePortOfTheSlotIsTheDestination) {
  setText(PRINT_PORT, sizeof PRINT_PORT, "COM1");
  writeFile(REPORT_FILE, "text");
  EXPECT_EQ(run([] { WRITE_FILE(REPORT_FILE, std::string(PRINT_PORT, 4), 1); }), -2);
  EXPECT_EQ(printer.opened, std::vector<std::string>{"COM1"});
  EXPECT_EQ(printer.received, "text");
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
  EXPECT_EQ(printer.received, report + report + report);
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
  EXPECT_EQ(printer.received, expand(report));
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
  EXPECT_EQ(printer.received, report.substr(0, B + 7));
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
  EXPECT_EQ(printer.received, report);
  EXPECT_EQ(blocks, 4);
  EXPECT_GE(printer.statusReads, 4 * 4);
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
  EXPECT_EQ(out, c.yes ? before + CANCEL_TEXT : report);
  EXPECT_EQ(slurp(REPORT_FILE), report);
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
  EXPECT_EQ(slurp("SAVED.TXT"), expand(report));
  EXPECT_TRUE(printer.opened.empty());  // no ready check on disk
}

TEST_F(PrintTest, TheReportIsNeverItsOwnDiskCopy) {
  const std::string report = "the report\f";
  writeFile(REPORT_FILE, report);
  for (const char* name : {"./KZ71234.TMP", "data/../KZ71234.TMP"}) {
    PRINT_COPIES = 1;
    int r = -1;
    EXPECT_EQ(run([&] { r = WRITE_FILE(REPORT_FILE, name, 0); }), -2);
    EXPECT_EQ(r, 0) << name;
    EXPECT_EQ(slurp(REPORT_FILE), report) << name;
  }
}

}  // namespace
