// The printer test with the real program in a real terminal: the report text file in the working
// directory while the destination window is up, and gone once the window is left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "forms/form_fixture.h"
#include "frame/setup_dir.h"
#include "printtest/expected_report.h"
#include "records/records.h"
#include "support/bytes_compare.h"
#include "support/eventually.h"
#include "support/headless_fixture.h"
#include "tmux/tmux.h"

namespace fs = std::filesystem;
using kz7test::screenLine;

namespace {

// The report text files in the working directory: KZ7 + four digits + .TMP.
std::vector<fs::path> reportFiles() {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    if (n.size() == 11 && n.rfind("KZ7", 0) == 0 && n.substr(7) == ".TMP") found.push_back(e.path());
  }
  return found;
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits until text has left the screen (bounded), with the screen in the failure message.
::testing::AssertionResult waitGone(kz7test::Tmux& t, const std::string& text) {
  std::string screen;
  if (kz7test::eventually([&] { return (screen = t.capture()).find(text) == std::string::npos; },
                          std::chrono::seconds(10), std::chrono::milliseconds(50)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" is still on the screen:\n" << screen;
}

// The last item of the main menu, which the "Printer to Test:" window covers.
const std::string QUIT_ITEM = "Quit                 ";

class PrinterTestProgram : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  kz7test::Strings strings;

  PrinterTestProgram() {
    std::vector<std::string> made;
    EXPECT_TRUE(kz7::initWorkdir(".", made));
    strings[0] = "\x1B@";
    strings[2] = "\x1BP";
    strings[3] = "\x1BM";
    strings[21] = "\x1B-\x01";
    kz7::PrnRecord laser = kz7test::printer("LASER ONE", {{1, strings[0]}, {3, strings[2]}, {4, strings[3]},
                                                         {22, strings[21]}});
    rt::KeyedFile printers(kz7::KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&laser));
    printers.create();
    printers.open();
    printers.add();
    EXPECT_EQ(rt::errorText(), "");
    printers.close();
  }
};

// From the start to the destination window asked for before the test report of LASER ONE is made,
// the bar on Screen.
void toDestination(kz7test::Tmux& t) {
  ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"Down", "Down", "Enter"});  // Test a Printer Setup
  ASSERT_TRUE(t.waitFor("Printer to Test:"));
  ASSERT_TRUE(waitGone(t, QUIT_ITEM));  // the window lies over the last menu item
  t.sendLiteral("LASER ONE");
  t.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(t.waitFor("Destination"));
  t.sendKeys({"Down"});
  ASSERT_TRUE(t.waitFor("Send Report to Screen for Viewing"));
}

// Waits until the viewer marks the search text (in reverse colours) on the row that shows text.
::testing::AssertionResult markedOn(kz7test::Tmux& t, const std::string& text) {
  const auto marked = [&] {
    const std::string plain = t.capture(), coloured = t.capture(true);
    for (int row = 1; row <= 25; ++row)
      if (screenLine(plain, row).find(text) != std::string::npos &&
          screenLine(coloured, row).find("\x1b[40mUnderline") != std::string::npos)
        return true;
    return false;
  };
  if (kz7test::eventually(marked, std::chrono::seconds(10), std::chrono::milliseconds(50)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no mark on \"" << text << "\":\n" << t.capture(true);
}

// Waits until the viewer's status line shows this line number.
::testing::AssertionResult atLine(kz7test::Tmux& t, int n) {
  char want[32];
  std::snprintf(want, sizeof want, "Line  %6d   Col   1", n);
  return t.waitFor(want);
}

// From the start to the destination window of the finished test report of LASER ONE, sent to the
// screen and looked at; returns the report text file, checked against the report's layout.
void toFinishedReport(kz7test::Tmux& t, const kz7test::Strings& strings, fs::path& report) {
  ASSERT_NO_FATAL_FAILURE(toDestination(t));
  const std::string before = kz7test::todayText();
  t.sendKeys({"Enter"});
  // The report in the viewer; Esc leaves it for the destination window, the bar on Printer again.
  ASSERT_TRUE(t.waitFor("PRINTER TEST for: LASER ONE"));
  ASSERT_TRUE(atLine(t, 1));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor(" Print the Report on the Printer"));
  const std::string after = kz7test::todayText();

  const std::vector<fs::path> files = reportFiles();
  ASSERT_EQ(files.size(), 1u);
  report = files.front();
  const std::string got = slurp(report);
  if (got != kz7test::expectedReport("LASER ONE", strings, after)) {
    EXPECT_SAME_BYTES(kz7test::expectedReport("LASER ONE", strings, before), got);
  }
}

TEST_F(PrinterTestProgram, TheReportFileHoldsTheReportWhileTheDestinationWindowIsUp) {
  kz7test::Tmux t({KZ7_BINARY});
  fs::path report;
  ASSERT_NO_FATAL_FAILURE(toFinishedReport(t, strings, report));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor(QUIT_ITEM));  // both windows are gone
  EXPECT_FALSE(fs::exists(report));

  // The name used last is offered again; one not on file opens the chooser.
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("LASER ONE"));
  t.sendLiteral("X");
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("Locate"));
  ASSERT_TRUE(t.waitFor("PRINTERS"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(waitGone(t, "Locate"));
  ASSERT_TRUE(t.waitFor("LASER ONEX"));  // back on the name
  t.sendKeys({"C-Escape"});
  ASSERT_TRUE(t.waitFor(QUIT_ITEM));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
  EXPECT_TRUE(reportFiles().empty());
}

TEST_F(PrinterTestProgram, TheReportOnTheScreenScrollsSearchesAndJumps) {
  kz7test::Tmux t({KZ7_BINARY});
  fs::path report;
  ASSERT_NO_FATAL_FAILURE(toFinishedReport(t, strings, report));
  t.sendKeys({"Down", "Enter"});  // Screen again, from the window of the finished report
  ASSERT_TRUE(t.waitFor("PRINTER TEST for: LASER ONE"));
  ASSERT_TRUE(atLine(t, 1));
  EXPECT_NE(t.capture().find(" F1 Help                                      Line       1   Col   1   ESC Quit"),
            std::string::npos);
  t.sendKeys({"NPage"});
  ASSERT_TRUE(atLine(t, 24));
  t.sendKeys({"End"});
  ASSERT_TRUE(t.waitFor("End of Report"));
  t.sendKeys({"Home", "C-s"});
  ASSERT_TRUE(t.waitFor("Search for"));
  t.sendLiteral("Underline");
  t.sendKeys({"Enter", "Enter"});
  // "Underline begin" lies beyond the first screen: the view moves to it and marks it; Ctrl-N finds
  // "Underline end" on the same screen, so only the mark moves.
  ASSERT_TRUE(t.waitFor("Underline begin"));
  ASSERT_TRUE(markedOn(t, "Underline begin"));
  const std::string status = screenLine(t.capture(), 25);
  EXPECT_EQ(status.find("Line       1"), std::string::npos) << status;
  t.sendKeys({"C-n"});
  ASSERT_TRUE(markedOn(t, "Underline end"));
  EXPECT_EQ(screenLine(t.capture(), 25), status);
  t.sendKeys({"C-j"});
  ASSERT_TRUE(t.waitFor("Jump to:"));
  t.sendLiteral("20");
  t.sendKeys({"Enter"});
  ASSERT_TRUE(atLine(t, 20));
  t.sendKeys({"Escape"});  // back to the destination window, the bar still on Screen
  ASSERT_TRUE(waitGone(t, "PRINTER TEST for:"));
  ASSERT_TRUE(t.waitFor("Send Report to Screen for Viewing"));
  EXPECT_TRUE(fs::exists(report));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor(QUIT_ITEM));
  EXPECT_FALSE(fs::exists(report));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
}

TEST_F(PrinterTestProgram, WithoutTheViewersModuleTheScreenEndsTheProgramWithTheLoadersError) {
  fs::remove("REPORT.BIX");
  kz7test::Tmux t({KZ7_BINARY});
  ASSERT_NO_FATAL_FAILURE(toDestination(t));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("DUVUZO ERROR: Loading File REPORT  .BIX"));
  ASSERT_TRUE(t.waitFor("Press any Key to Return to DOS"));
  EXPECT_EQ(reportFiles().size(), 1u);  // the report was made
  t.sendKeys({"x"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 255);
  EXPECT_EQ(t.sttyBefore(), t.sttyAfter());
  EXPECT_TRUE(reportFiles().empty());
}

TEST_F(PrinterTestProgram, ASignalWhileTheWindowIsUpRemovesTheReportFile) {
  kz7test::Tmux t({KZ7_BINARY});
  fs::path report;
  ASSERT_NO_FATAL_FAILURE(toFinishedReport(t, strings, report));
  ASSERT_TRUE(t.signal(SIGTERM));
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
