// Printing and saving the test report with the real program in a real terminal: the report saved to
// disk and the same report printed to a file: port hold the same bytes, every marker replaced by the
// control string of the printer in slot A; and a slot changed through F4 on the copies form.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "forms/form_fixture.h"
#include "frame/samples.h"
#include "frame/setup_dir.h"
#include "printtest/expected_report.h"
#include "support/bytes_compare.h"
#include "support/eventually.h"
#include "support/headless_fixture.h"
#include "tmux/tmux.h"

namespace fs = std::filesystem;


namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (bounded) until a file has reached its final size: it stops growing.
std::string waitForFile(const fs::path& path) {
  std::string last;
  kz7test::eventually(
      [&] {
        if (!fs::exists(path)) return false;
        std::string now = slurp(path);
        const bool done = !now.empty() && now == last;
        last = std::move(now);
        return done;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100));
  return last;
}

// The test report with each marker replaced by the printer's control string.
std::string printed(const std::string& report, const kz7test::Strings& strings) {
  std::string out;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] == '\x07' && i + 1 < report.size()) {
      const int n = static_cast<unsigned char>(report[++i]);
      if (n >= 1 && n <= 35) out += strings[static_cast<std::size_t>(n - 1)];
    } else {
      out += report[i];
    }
  }
  return out;
}

// From the start to the destination window asked for before the test report of the sample printer
// EPSON FX-850 is made.
void toDestination(kz7test::Tmux& t) {
  ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"Down", "Down", "Enter"});  // Test a Printer Setup
  ASSERT_TRUE(t.waitFor("Printer to Test:"));
  t.sendLiteral("EPSON FX-850");
  t.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(t.waitFor("Destination"));
}

TEST(PrintReportProgram, SavedAndPrintedTheSameWithTheStringsOfSlotA) {
  kz7test::TempDir dir;
  std::vector<std::string> made;
  ASSERT_TRUE(kz7::initWorkdir(".", made, true));
  kz7::Samples samples;
  std::string error;
  ASSERT_TRUE(kz7::parseSamples(
      kz7::shippedSamples(), samples, error));
  kz7test::Strings strings;
  for (int n = 1; n <= 35; ++n) strings[static_cast<std::size_t>(n - 1)] = kz7test::ctl(samples.printers[0], n);

  kz7test::Tmux::Options opt;
  opt.env["KZ7_PORT_LPT1"] = "file:" + (dir.path() / "lpt1.prn").string();
  kz7test::Tmux t({KZ7_BINARY}, opt);
  ASSERT_NO_FATAL_FAILURE(toDestination(t));
  const std::string before = kz7test::todayText();

  // Disk first: the file-name form, slot A offered.
  t.sendKeys({"End", "Enter"});
  ASSERT_TRUE(t.waitFor("File Name"));
  ASSERT_TRUE(t.waitFor("EPSON FX-850"));
  t.sendLiteral("saved.prn");
  t.sendKeys({"C-Enter"});
  // The report is made and saved; the destination window comes back.
  ASSERT_TRUE(t.waitFor(" Print the Report on the Printer"));
  const std::string saved = waitForFile("saved.prn");

  // Then the printer of slot A: the copies form, all fields taken.
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("How Many Copies?"));
  ASSERT_TRUE(t.waitFor("LPT1"));
  t.sendKeys({"C-Enter"});
  // A complete print ends the routing and the test: back at the main menu.
  ASSERT_TRUE(t.waitFor("Quit                 "));
  const std::string after = kz7test::todayText();
  const std::string got = waitForFile("lpt1.prn");

  EXPECT_SAME_BYTES(saved, got);
  const std::string want = got == printed(kz7test::expectedReport("EPSON FX-850", strings, after), strings)
                               ? got
                               : printed(kz7test::expectedReport("EPSON FX-850", strings, before), strings);
  EXPECT_SAME_BYTES(want, got);
  EXPECT_NE(got.find("Normal/\x1B" "E" "Example Text\x1B" "F"), std::string::npos);  // emphasized on and off

  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
}

// F4 on the copies form: the printer assignment form gives slot B a printer and a port, each
// chosen from its lookup list, and the copies form shows the slot as stored.
TEST(PrintReportProgram, F4OnTheCopiesFormAssignsAPrinterToSlotB) {
  kz7test::TempDir dir;
  std::vector<std::string> made;
  ASSERT_TRUE(kz7::initWorkdir(".", made, true));
  kz7test::Tmux t({KZ7_BINARY});
  ASSERT_NO_FATAL_FAILURE(toDestination(t));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("How Many Copies?"));
  ASSERT_TRUE(t.waitFor("A  EPSON FX-850         LPT1"));

  t.sendKeys({"F4"});
  ASSERT_TRUE(t.waitFor("ENTER Update ESC Revise CTRL-ESC Quit"));
  t.sendKeys({"Enter", "Enter", "F4"});  // slot A as it is; F4 on printer B
  ASSERT_TRUE(t.waitFor("Select a Printer"));
  t.sendLiteral("hp");
  ASSERT_TRUE(t.waitFor("Locate: hp"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("B  HP LASERJET III"));
  t.sendKeys({"Enter", "F4"});  // on to port B; F4 there
  ASSERT_TRUE(t.waitFor("Select a Port"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("HP LASERJET III        LPT1"));
  t.sendKeys({"C-Enter"});
  // The copies form again, slot B read back from the file.
  ASSERT_TRUE(t.waitFor("B  HP LASERJET III      LPT1"));
  EXPECT_EQ(t.capture().find("ENTER Update"), std::string::npos);

  t.sendKeys({"C-Escape"});  // no print: back at the main menu
  ASSERT_TRUE(t.waitFor("Quit                 "));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
}

}  // namespace
