// kz7setup print: the command prints what the program's print route prints, gives up on a printer
// that stays not ready after --wait, and says what is wrong with a command line or the data.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output/print_fixture.h"
#include "output/shell_print.h"
#include "records/records.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"

using namespace kz7;
using namespace kz7test;
namespace fs = std::filesystem;

namespace {

const std::string CANCEL_TEXT("\r\n\n((Cancelled))\r\n\x12\f", 20);

// Five pages of lines with markers, more than two blocks of the copy, with a marker whose BEL ends
// the first block and a BEL + FF (control string 12) that does not end its page.
std::string fivePages() {
  std::string r;
  for (int page = 1; page <= 5; ++page) {
    for (int i = 0; i < 3000; ++i)
      r += "page " + std::to_string(page) + " line " + std::to_string(i) + " \x07\x0F" "bold\x07\x10 text\r\n";
    if (page == 2) r += "code twelve \x07\x0C inside page 2\r\n";
    r += "\f";
  }
  r.insert(WRITE_BLOCK - 1, "\x07\x05");
  return r;
}

// The printer test's fixture with the real ports, slot A set to the test printer LASER at LPT1.
class ShellPrint : public PrintTest {
 protected:
  rt::PortOpener saved = rt::portOpener();
  ShellPrint() {
    rt::portOpener() = [](const std::string& name) { return rt::openTarget(rt::resolvePort(name)); };
    setSlots({{"LASER", "LPT1"}});
  }
  ~ShellPrint() override {
    rt::portOpener() = saved;
    ::unsetenv("KZ7_PORT_LPT1");
  }

  // Configuration record 1 with slots A, B ... as given (printer, port); the others blank.
  static void setSlots(const std::vector<std::pair<std::string, std::string>>& slots) {
    KZ7CNFG().hold();
    KZ7CNFG().get(1);
    const bool there = rt::errorCode() == 0;
    std::memset(&CFG, ' ', sizeof CFG);
    CFG.LASTPNTR[0] = 'A';
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const CfgSlot s = cfgSlot(static_cast<int>(i) + 1);
      setText(s.printer, sizeof CFG.PNTRA, slots[i].first);
      setText(s.port, sizeof CFG.PORTA, slots[i].second);
    }
    if (there) KZ7CNFG().put();
    else KZ7CNFG().add();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  }

  static std::string here(const std::string& name) { return (fs::current_path() / name).string(); }

  // The program's print route, headless, to a file: port: PRNT_FILE with the settings the copies
  // form leaves.
  std::string programPrints(const std::string& report, int first, int last, int pages, int copies) {
    const std::string out = here("program.prn");
    fs::remove(out);
    ::setenv("KZ7_PORT_LPT1", ("file:" + out).c_str(), 1);
    writeFile(REPORT_FILE, report);
    setText(CTL_PRINTER, sizeof CTL_PRINTER, "LASER");
    setText(PRINT_PORT, sizeof PRINT_PORT, "LPT1");
    PRINT_COPIES = static_cast<unsigned char>(copies);
    FIRST_PAGE = first;
    LAST_PAGE = last;
    REPORT_PAGES = pages;
    int r = -1;
    EXPECT_EQ(run([&] { r = PRNT_FILE(REPORT_FILE); }), -2);
    EXPECT_EQ(r, 1);
    return slurp(out);
  }

  // The command, as its own process in this working directory, with LPT1 going to `port`.
  static ChildOutcome command(const std::vector<std::string>& args, const std::string& port = "") {
    if (!port.empty()) ::setenv("KZ7_PORT_LPT1", port.c_str(), 1);
    std::vector<std::string> argv = {KZ7_BINARY, "print"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgramBounded(argv, 60000);
  }
};

// ---- The same bytes as the program ------------------------------------------------------------------

struct SameCase {
  const char* name;
  std::vector<std::string> args;  // after the report file's name
  int first, last, copies;        // the same print in the copies form
  bool fromInput = false;         // the report comes through a pipe on standard input
};
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.name; }

class SameBytes : public ShellPrint, public ::testing::WithParamInterface<SameCase> {};

TEST_P(SameBytes, TheCommandPrintsWhatTheProgramPrints) {
  const SameCase& c = GetParam();
  const std::string report = fivePages();
  const std::string program = programPrints(report, c.first, c.last, 5, c.copies);
  ASSERT_FALSE(program.empty());

  const std::string out = here("command.prn");
  ::setenv("KZ7_PORT_LPT1", ("file:" + out).c_str(), 1);
  ChildOutcome o;
  if (c.fromInput) {
    std::string line = "cat " + std::string(REPORT_FILE) + " | '" + KZ7_BINARY + "' print -";
    for (const std::string& a : c.args) line += " '" + a + "'";
    o = runProgramBounded({"/bin/sh", "-c", line}, 60000);
  } else {
    std::vector<std::string> args = {REPORT_FILE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    o = command(args);
  }
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.status, PRINT_DONE) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out.rfind("kz7setup: printed ", 0), 0u) << o.out;
  EXPECT_SAME_BYTES(program, slurp(out));
}

INSTANTIATE_TEST_SUITE_P(
    Prints, SameBytes,
    ::testing::Values(SameCase{"AllPages", {}, 0, 0, 1},
                      SameCase{"PagesTwoToFour", {"--pages", "2-4"}, 2, 4, 1},
                      SameCase{"FromPageThreeToTheEnd", {"--pages", "3-"}, 3, 0, 1},
                      SameCase{"OnlyPageTwoWithItsBelFormFeed", {"--pages", "2"}, 2, 2, 1},
                      SameCase{"TheLastPage", {"--pages", "5-5"}, 5, 5, 1},
                      SameCase{"ThreeCopies", {"--copies", "3"}, 0, 0, 3},
                      SameCase{"TwoCopiesOfPagesOneToTwo", {"--copies", "2", "--pages", "1-2"}, 1, 2, 2},
                      SameCase{"SlotNamed", {"--slot", "a"}, 0, 0, 1},
                      SameCase{"PrinterAndPortNamed", {"--printer", "laser", "--port", "LPT1"}, 0, 0, 1},
                      SameCase{"StandardInput", {"--pages", "2-3", "--copies", "2"}, 2, 3, 2, true}));

// ---- A printer that is not ready --------------------------------------------------------------------

// A FIFO without a reader is a printer that does not answer: checked again until --wait is over,
// then given up, with the reason and the bytes that went out (none).
TEST_F(ShellPrint, AFifoWithoutAReaderIsGivenUpAfterTheWait) {
  writeFile(REPORT_FILE, fivePages());
  const std::string fifo = here("lpt1.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const int wait : {0, 1}) {
    SCOPED_TRACE("--wait " + std::to_string(wait));
    const auto began = std::chrono::steady_clock::now();
    const ChildOutcome o = command({REPORT_FILE, "--wait", std::to_string(wait)}, fifo);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, PRINT_NOT_READY);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "kz7setup print: the printer at port LPT1 (" + fifo +
                         ") is not ready: no program reads from it; waited " +
                         std::to_string(wait) + " s; 0 bytes went out\n");
    EXPECT_GE(took, std::chrono::seconds(wait));
  }
}

// A printer that stops taking data in the middle: the command says how many bytes went out, and
// those are the bytes the printer holds, the first ones of the print.
TEST_F(ShellPrint, APrinterThatStopsInTheMiddleSaysHowManyBytesWentOut) {
  const std::string report = fivePages();
  const std::string program = programPrints(report, 0, 0, 5, 1);
  const std::string fifo = here("lpt1.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that holds the FIFO open and reads nothing: the pipe fills, and then the printer is busy.
  const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  const ChildOutcome o = command({REPORT_FILE}, fifo);
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.status, PRINT_NOT_READY) << o.err;
  std::string held;
  char buffer[65536];
  for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) held.append(buffer, static_cast<std::size_t>(n));
  ::close(in);
  ASSERT_FALSE(held.empty());
  EXPECT_NE(o.err.find("is not ready: busy; waited 0 s; " + std::to_string(held.size()) + " bytes went out\n"),
            std::string::npos)
      << o.err;
  EXPECT_SAME_BYTES(program.substr(0, held.size()), held);
}

// SIGINT stops the print as Esc and "Yes" do in the program: the cancel text ends what went out.
TEST_F(ShellPrint, AnInterruptEndsThePrintWithTheCancelText) {
  rt::portOpener() = saved;  // the port double
  const std::string report(3 * WRITE_BLOCK, 'r');
  writeFile(REPORT_FILE, report);
  printer.onWrite = [this] {
    if (printer.received.size() == WRITE_BLOCK) ::raise(SIGINT);
  };
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = shellPrint({REPORT_FILE}, out, err);
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_SAME_BYTES(report.substr(0, WRITE_BLOCK) + CANCEL_TEXT, printer.received);
  std::rewind(err);
  char said[512] = {};
  EXPECT_NE(std::fgets(said, sizeof said, err), nullptr);
  EXPECT_EQ(std::string(said), "kz7setup print: stopped by signal 2; " + std::to_string(WRITE_BLOCK + 20) +
                                   " bytes went out to port LPT1 (" + rt::describeTarget(rt::resolvePort("LPT1")) +
                                   "), the cancel text last\n");
  std::fclose(out);
  std::fclose(err);
  // The signal is the process's own again.
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// ---- What is wrong ------------------------------------------------------------------------------------

struct WrongCase {
  std::vector<std::string> args;
  int status;
  std::string said;  // the first line of standard error
};

// Every mistake in the command line or the data is named, nothing goes to the printer, and the exit
// status tells the kind: 2 for the command line, 4 for the data.
TEST_F(ShellPrint, EachMistakeIsNamedWithItsExitStatus) {
  setSlots({{"LASER", "LPT1"}, {"", ""}, {"LASER", ""}, {"GONE", "LPT1"}});
  writeFile(REPORT_FILE, "page 1\f" "page 2\f" "page 3\f" "page 4\f");
  const std::string R = REPORT_FILE;
  const WrongCase cases[] = {
      {{}, 2, "no report file (name one, or - for standard input)"},
      {{R, "other"}, 2, "surplus argument 'other'"},
      {{""}, 2, "the report file name is empty"},
      {{R, "--bogus"}, 2, "unknown option '--bogus'"},
      {{R, "--slot"}, 2, "--slot needs a value"},
      {{R, "--slot", "E"}, 2, "--slot takes a letter A to D, not 'E'"},
      {{R, "--slot", "AB"}, 2, "--slot takes a letter A to D, not 'AB'"},
      {{R, "--copies", "0"}, 2, "--copies takes a number from 1 to 9, not '0'"},
      {{R, "--copies", "10"}, 2, "--copies takes a number from 1 to 9, not '10'"},
      {{R, "--copies", "2x"}, 2, "--copies takes a number from 1 to 9, not '2x'"},
      {{R, "--copies", "2", "--copies", "3"}, 2, "--copies is given twice"},
      {{R, "--pages", "3-2"}, 2, "--pages takes FROM-TO, FROM- or N (pages from 1), not '3-2'"},
      {{R, "--pages", "0-2"}, 2, "--pages takes FROM-TO, FROM- or N (pages from 1), not '0-2'"},
      {{R, "--pages", "-2"}, 2, "--pages takes FROM-TO, FROM- or N (pages from 1), not '-2'"},
      {{R, "--pages", "two"}, 2, "--pages takes FROM-TO, FROM- or N (pages from 1), not 'two'"},
      {{R, "--pages", "5"}, 2, "--pages: KZ71234.TMP has 4 pages"},
      {{R, "--pages", "3-5"}, 2, "--pages: KZ71234.TMP has 4 pages"},
      {{R, "--wait", "-1"}, 2, "--wait takes whole seconds from 0 to 86400, not '-1'"},
      {{R, "--wait", "1.5"}, 2, "--wait takes whole seconds from 0 to 86400, not '1.5'"},
      {{R, "--printer", "LASER"}, 2, "--printer and --port go together"},
      {{R, "--port", "LPT1"}, 2, "--printer and --port go together"},
      {{R, "--slot", "A", "--printer", "LASER", "--port", "LPT1"}, 2, "--slot or --printer and --port, not both"},
      {{R, "--printer", "LASER", "--port", "LPT12"}, 2, "--port takes a port name of 1 to 4 characters"},
      {{R, "--printer", std::string(21, 'P'), "--port", "LPT1"}, 2, "--printer takes a printer name of 1 to 20 characters"},
      {{"missing.txt"}, 4, "missing.txt: No such file or directory"},
      {{"data"}, 4, "data: is a folder"},
      {{R, "--printer", "NOPE", "--port", "LPT1"}, 4, "no printer named 'NOPE' in data/KZ7PNTR.DAT"},
      {{R, "--slot", "B"}, 4, "printer slot B has no printer"},
      {{R, "--slot", "C"}, 4, "printer slot C has no port"},
      {{R, "--slot", "D"}, 4, "no printer named 'GONE' in data/KZ7PNTR.DAT"},
  };
  const std::string out = here("command.prn");
  for (const WrongCase& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += "'" + a + "' ";
    SCOPED_TRACE(what);
    const ChildOutcome o = command(c.args, "file:" + out);
    ASSERT_TRUE(o.ended);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), "kz7setup print: " + c.said);
    EXPECT_EQ(o.err.find("Usage:") != std::string::npos, c.status == PRINT_USAGE);
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

// Outside a working directory, and with a data file that is not one, the data error says which file.
TEST(ShellPrintData, NoWorkingDirectoryOrADamagedPrinterFileIsADataError) {
  TempDir dir;
  std::FILE* report = std::fopen("report.txt", "wb");
  std::fputs("text\f", report);
  std::fclose(report);
  ChildOutcome o = runProgramBounded({KZ7_BINARY, "print", "report.txt"});
  EXPECT_EQ(o.status, PRINT_DATA_ERROR);
  EXPECT_EQ(o.err.rfind("kz7setup print: data/KZ7PNTR.DAT: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("(run print in a working directory)"), std::string::npos) << o.err;
  fs::create_directory("data");
  std::FILE* damaged = std::fopen("data/KZ7PNTR.DAT", "wb");
  std::fputs("not a database at all, just some text that is long enough to be looked at", damaged);
  std::fclose(damaged);
  o = runProgramBounded({KZ7_BINARY, "print", "report.txt"});
  EXPECT_EQ(o.status, PRINT_DATA_ERROR);
  EXPECT_EQ(o.err.rfind("kz7setup print: data/KZ7PNTR.DAT: ", 0), 0u) << o.err;
}

// The usage text names the command, its options and its exit codes.
TEST(ShellPrintData, TheHelpTextShowsTheCommandAndItsExitCodes) {
  const ChildOutcome o = runProgramBounded({KZ7_BINARY, "--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* part : {"kz7setup print FILE|- [--slot L | --printer NAME --port PORT] [--copies N]",
                           "[--pages FROM-TO] [--wait SECONDS]", "Exit status: 0 printed; 2 usage error; 3 printer not ready",
                           "4 data error", "syslog, facility LPR"})
    EXPECT_NE(o.out.find(part), std::string::npos) << part;
}

}  // namespace
