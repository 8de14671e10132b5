// The trail of printing in the system log: one line for each print, from the program or the shell,
// and one for each time a printer is found not ready; nothing for the screen or the disk, nothing
// said when the log cannot be reached.
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "output/print_fixture.h"
#include "output/print_trail.h"
#include "output/shell_print.h"
#include "records/records.h"
#include "runtime/term/keys.h"
#include "support/bytes_compare.h"
#include "support/bounded_child.h"

using namespace kz7;
using namespace kz7test;
namespace key = rt::key;

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

const std::string FOUR_PAGES = "page 1\r\n\f" "page 2 \x07\x03pica\r\n\f" "page 3\r\n\f" "page 4\r\n";
const std::string TARGET = "file:/srv/print/lpt1.prn";

std::string me() {
  const passwd* p = ::getpwuid(::getuid());
  return p != nullptr ? p->pw_name : "uid " + std::to_string(::getuid());
}

// Puts a sink in place of the system log for the life of the object.
class TrailCatcher {
 public:
  TrailCatcher() : saved_(trailSink()) {
    trailSink() = [this](int priority, const std::string& line) { lines.emplace_back(priority, line); };
  }
  ~TrailCatcher() { trailSink() = saved_; }
  TrailCatcher(const TrailCatcher&) = delete;
  TrailCatcher& operator=(const TrailCatcher&) = delete;
  Lines lines;

 private:
  TrailSink saved_;
};

// The printer test's fixture with its port double; LPT1 is said to go to TARGET.
class Trail : public PrintTest {
 protected:
  TrailCatcher trail;
  Trail() { ::setenv("KZ7_PORT_LPT1", TARGET.c_str(), 1); }
  ~Trail() override { ::unsetenv("KZ7_PORT_LPT1"); }

  static std::string printed(std::size_t bytes, const std::string& pages, const std::string& copies,
                             const std::string& end) {
    return "print by " + me() + ": printer LASER, port LPT1 to " + TARGET + ", " + std::to_string(bytes) +
           " bytes, " + pages + ", " + copies + ": " + end;
  }
  static std::string notReady(const std::string& why) {
    return "printer not ready for " + me() + ": port LPT1 to " + TARGET + ": " + why;
  }
};

// ---- The program's prints ---------------------------------------------------------------------------

struct LineCase {
  const char* name;
  int first, last, copies;
  std::size_t from, to;  // the bytes of one copy
  const char* pages;
  const char* copiesSaid;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class PrintLine : public Trail, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PrintLine, OneLineForEachPrintWithItsPagesCopiesAndBytes) {
  const LineCase& c = GetParam();
  FIRST_PAGE = c.first;
  LAST_PAGE = c.last;
  REPORT_PAGES = 4;
  PRINT_COPIES = static_cast<unsigned char>(c.copies);
  EXPECT_EQ(print(FOUR_PAGES), 1);
  const std::size_t bytes = c.copies * expand(FOUR_PAGES, c.from, c.to).size();
  ASSERT_EQ(printer.received.size(), bytes);
  EXPECT_EQ(trail.lines, (Lines{{LOG_INFO, printed(bytes, c.pages, c.copiesSaid, "printed")}}));
}

INSTANTIATE_TEST_SUITE_P(Prints, PrintLine,
                         ::testing::Values(LineCase{"WholeReport", 0, 0, 1, 1, FOUR_PAGES.size(), "pages 1-4 of 4", "1 copy"},
                                           LineCase{"PagesTwoToThreeTwice", 2, 3, 2, 10, 34, "pages 2-3 of 4", "2 copies"},
                                           LineCase{"FromPageThree", 3, 0, 1, 26, FOUR_PAGES.size(), "pages 3-4 of 4", "1 copy"},
                                           LineCase{"OnePage", 2, 2, 1, 10, 25, "page 2 of 4", "1 copy"}));

// A Not Ready spell is one line with its reason, however often Retry finds the printer still not
// ready; the print then goes on and has its own line.
TEST_F(Trail, NotReadyOnceForEachSpellThenThePrint) {
  printer.status = rt::lpstat::NotBusy | rt::lpstat::OutOfPaper;
  hb.key(key::Enter)  // Retry: still out of paper
      .check([this] {
        EXPECT_EQ(trail.lines, (Lines{{LOG_WARNING, notReady("out of paper")}}));
        printer.back();
      })
      .key(key::Enter);  // Retry: ready
  EXPECT_EQ(print(FOUR_PAGES), 1);
  EXPECT_EQ(trail.lines, (Lines{{LOG_WARNING, notReady("out of paper")},
                                {LOG_INFO, printed(expand(FOUR_PAGES).size(), "0 pages", "1 copy", "printed")}}));
}

struct EndCase {
  const char* name;
  std::vector<int> keys;  // at the window that comes
  std::size_t room;       // bytes the printer takes before it stops
  std::string firstLine;  // the Not Ready line, or blank
  std::string end;
  std::size_t bytes;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class PrintEnd : public Trail, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PrintEnd, APrintThatDidNotGetThroughSaysHowItEnded) {
  const EndCase& c = GetParam();
  const std::string report(3 * WRITE_BLOCK, 'r');
  printer.room = c.room;
  // The keys go to the Not Ready window once it is up (before it, a look for waiting keys would take them).
  if (!c.firstLine.empty()) hb.check([] { expectRows(9, 21, notReadyRows("(LPT1)", 1)); });
  for (const int k : c.keys) hb.key(k);
  EXPECT_EQ(print(report), 0);
  ASSERT_EQ(printer.received.size(), c.bytes);
  Lines want;
  if (!c.firstLine.empty()) want.emplace_back(LOG_WARNING, notReady(c.firstLine));
  want.emplace_back(LOG_WARNING, printed(c.bytes, "0 pages", "1 copy", c.end));
  EXPECT_EQ(trail.lines, want);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PrintEnd,
    ::testing::Values(
        EndCase{"NotReadyCancelled", {key::Down, key::Enter}, WRITE_BLOCK + 5, "not answering",
                "given up, printer not ready", WRITE_BLOCK + 5},
        EndCase{"NotReadyEsc", {key::Esc}, 0, "not answering", "given up, printer not ready", 0},
        // Esc during the print, then Yes: the cancel text is among the bytes.
        EndCase{"CancelledByTheUser", {key::Esc, key::Enter}, std::string::npos, "", "cancelled by the user",
                20}));

// The program ends in the middle of a print (its script runs out at the Not Ready window): the print
// still has its line.
TEST_F(Trail, APrintCutShortByTheEndOfTheProgramHasItsLine) {
  printer.status = OFF_LINE;
  writeFile(REPORT_FILE, FOUR_PAGES);
  EXPECT_EQ(run([] { WRITE_FILE(REPORT_FILE, "LPT1", 1); }), -1);
  ASSERT_EQ(trail.lines.size(), 2u);
  EXPECT_EQ(trail.lines[1], (std::pair<int, std::string>{
                                LOG_WARNING, printed(0, "0 pages", "1 copy", "cut short by the end of the program")}));
}

// ---- The shell's prints -----------------------------------------------------------------------------

// The command's print has the same line as the program's.
TEST_F(Trail, TheShellsPrintHasTheProgramsLine) {
  PRINT_COPIES = 2;
  FIRST_PAGE = 2;
  LAST_PAGE = 3;
  REPORT_PAGES = 4;
  EXPECT_EQ(print(FOUR_PAGES), 1);
  ASSERT_EQ(trail.lines.size(), 1u);
  const std::string program = trail.lines[0].second;

  KZ7CNFG().get(1);
  std::memset(&CFG, ' ', sizeof CFG);
  setText(CFG.PNTRA, sizeof CFG.PNTRA, "LASER");
  setText(CFG.PORTA, sizeof CFG.PORTA, "LPT1");
  KZ7CNFG().add();
  ASSERT_EQ(rt::errorCode(), 0);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shellPrint({REPORT_FILE, "--pages", "2-3", "--copies", "2"}, out, err), PRINT_DONE);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(trail.lines, (Lines{{LOG_INFO, program}, {LOG_INFO, program}}));
}

// A printer not ready for the command: the spell's line, then the print's, given up.
TEST_F(Trail, TheShellsNotReadyHasItsLine) {
  printer.status = OFF_LINE;
  writeFile(REPORT_FILE, FOUR_PAGES);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(shellPrint({REPORT_FILE, "--printer", "LASER", "--port", "LPT1"}, out, err), PRINT_NOT_READY);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(trail.lines, (Lines{{LOG_WARNING, notReady("not answering")},
                                {LOG_WARNING, printed(0, "pages 1-4 of 4", "1 copy", "given up, printer not ready")}}));
}

// ---- Nothing else -----------------------------------------------------------------------------------

// Saving to disk copies through the same route, and a ready check alone is no print: no lines.
TEST_F(Trail, TheDiskRouteAndAReadyCheckWriteNothing) {
  writeFile(REPORT_FILE, FOUR_PAGES);
  setText(OUTPUT_FILE, sizeof OUTPUT_FILE, "saved.prn");
  EXPECT_EQ(run([] { COPY_FILE(REPORT_FILE); }), -2);
  EXPECT_SAME_BYTES(expand(FOUR_PAGES), slurp("saved.prn"));
  EXPECT_EQ(run([] { EXPECT_EQ(PRINTR_READY(), 1); }), -2);
  EXPECT_EQ(trail.lines, Lines{});
}

// Without /dev/log the system log takes nothing: a line is dropped at once, without a word.
TEST(TrailSink, WithoutTheSystemLogALineIsDroppedSilently) {
  if (std::filesystem::exists("/dev/log")) GTEST_SKIP() << "this machine has a system log";
  const ChildOutcome o = runBounded(
      [] {
        for (int i = 0; i < 100; ++i) trailSink()(LOG_INFO, "print by nobody: line " + std::to_string(i));
        return 0;
      },
      10000);
  EXPECT_TRUE(o.ended);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
}

}  // namespace
