// The report viewer and the extension-module loader in a real terminal (tmux, 80 x 25): the viewer
// on its own (kz7viewer, built for these tests) and the real program's loader store.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "frame/setup_dir.h"
#include "output/viewer_fixture.h"
#include "support/eventually.h"
#include "tmux/tmux.h"

namespace fs = std::filesystem;
using kz7test::screenLine;

namespace {

// Concatenates glyph n times, empty for n of zero or less; the tests build expected rows of box
// and rule glyphs with it.
std::string repeat(const std::string& glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

// A report like the printer test's: a title line, rows, a marker line, a page end, 61 lines in all.
std::string sampleReport() {
  std::string s = "PRINTER TEST for: EPSON FX-80\r\n";
  for (int n = 2; n <= 61; ++n) {
    if (n == 30)
      s += "  Underline begin     Normal/\x07\x16"
           "Example Text\x07\x17\r\n";
    else if (n == 31)
      s += "\f";
    else if (n == 35)
      s += "  Underline end\r\n";
    else
      s += "Row " + std::to_string(n) + "\r\n";
  }
  return s;
}

class Viewer : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  Viewer() {
    std::vector<std::string> report;
    EXPECT_TRUE(kz7::initWorkdir(".", report));
    // The report gets a name of the KZ7 + four digits + .TMP form, the one the viewer is started
    // with below.
    kz7test::writeFile("KZ74711.TMP", sampleReport());
  }
  void expectCleanEnd(kz7test::Tmux& t, int status) {
    ASSERT_TRUE(t.waitExit());
    EXPECT_EQ(t.exitStatus(), status);
    // A non-empty stty record keeps two missing records from passing as equal.
    EXPECT_FALSE(t.sttyBefore().empty());
    EXPECT_EQ(t.sttyBefore(), t.sttyAfter());
  }
  // Waits until the status line shows this line number.
  static ::testing::AssertionResult atLine(kz7test::Tmux& t, int n) {
    char want[32];
    // For n = 1 this gives "Line       1   Col   1", the text on the status line at the start; the
    // buffer holds 22 characters and the terminator.
    std::snprintf(want, sizeof want, "Line  %6d   Col   1", n);
    return t.waitFor(want);
  }
  static std::vector<std::string> storeFiles(const fs::path& folder) {
    std::vector<std::string> out;
    // Only names directly in the folder count: $~SH, four digits 0 to 7, then .TMP.
    const std::regex name(R"(\$~SH[0-7]{4}\.TMP)");
    for (const auto& e : fs::directory_iterator(folder))
      if (std::regex_match(e.path().filename().string(), name)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(Viewer, ScrollSearchAndJumpInARealTerminal) {
  kz7test::Tmux t({KZ7_VIEWER, "KZ74711.TMP"});
  ASSERT_TRUE(t.waitFor("PRINTER TEST for: EPSON FX-80"));
  ASSERT_TRUE(atLine(t, 1));
  std::string s = t.capture();
  // Row 1 stays empty and row 25 is the status line, so rows 2 to 24 show 23 report lines.
  EXPECT_EQ(screenLine(s, 1), "");
  EXPECT_EQ(screenLine(s, 2), "PRINTER TEST for: EPSON FX-80");
  EXPECT_EQ(screenLine(s, 25), " F1 Help                                      Line       1   Col   1   ESC Quit");

  t.sendKeys({"NPage"});
  ASSERT_TRUE(atLine(t, 24));
  EXPECT_EQ(screenLine(t.capture(), 2), "Row 24");
  t.sendKeys({"End"});
  ASSERT_TRUE(atLine(t, 40));
  s = t.capture();
  EXPECT_EQ(screenLine(s, 23), "Row 61");
  EXPECT_NE(screenLine(s, 24).find("\u2524 End of Report \u251c"), std::string::npos) << screenLine(s, 24);

  t.sendKeys({"Home", "C-s"});
  ASSERT_TRUE(t.waitFor("Search for"));
  // Lower-case text finds "Underline", so the search does not go by case.
  t.sendLiteral("underline");
  t.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(atLine(t, 30));  // the first match, not on the first screen: its line comes to the top
  s = t.capture();
  EXPECT_EQ(screenLine(s, 2),
            "  Underline begin     Normal/\u2022\u25ac"
            "Example Text\u2022\u21a8");
  EXPECT_EQ(screenLine(s, 3), repeat("\u2500", 80));  // the page end is a rule
  EXPECT_NE(screenLine(t.capture(true), 2).find("\x1b[37m\x1b[40mUnderline"), std::string::npos);
  t.sendKeys({"C-n"});  // the next one is on the screen already: the view stays, the mark moves
  const bool moved = kz7test::eventually(
      [&] { return screenLine(t.capture(true), 7).find("\x1b[37m\x1b[40mUnderline") != std::string::npos; },
      std::chrono::seconds(2), std::chrono::milliseconds(20));
  EXPECT_TRUE(moved) << t.capture();
  EXPECT_TRUE(atLine(t, 30));

  t.sendKeys({"C-j"});
  ASSERT_TRUE(t.waitFor("Jump to:"));
  t.sendLiteral("20");
  t.sendKeys({"Enter"});
  // A jump puts the line at the top, on row 2.
  ASSERT_TRUE(atLine(t, 20));
  EXPECT_EQ(screenLine(t.capture(), 2), "Row 20");

  t.sendKeys({"Escape"});
  expectCleanEnd(t, 0);
}

TEST_F(Viewer, WithoutItsBodyTheFirstCallShowsTheLoadersErrorScreenAndAKeyEndsWith255) {
  fs::remove("REPORT.BIX");
  kz7test::Tmux t({KZ7_VIEWER, "KZ74711.TMP"});
  ASSERT_TRUE(t.waitFor("DUVUZO ERROR: Loading File REPORT  .BIX"));
  const std::string s = t.capture();
  const std::string block = "\u2588";
  // The error box is 61 columns wide from column 13: on row 8, 2 blocks, a space, the 39-character
  // message, 17 spaces and 2 blocks make 61; on row 10, 13 + 32 + 16 make 61.
  EXPECT_EQ(screenLine(s, 6), std::string(12, ' ') + repeat(block, 61));
  EXPECT_EQ(screenLine(s, 8), std::string(12, ' ') + repeat(block, 2) + " DUVUZO ERROR: Loading File REPORT  .BIX" +
                                  std::string(17, ' ') + repeat(block, 2));
  EXPECT_EQ(screenLine(s, 10),
            std::string(12, ' ') + repeat(block, 13) + " Press any Key to Return to DOS " + repeat(block, 16));
  EXPECT_NE(screenLine(t.capture(true), 10).find("\x1b[5m"), std::string::npos);  // blinking
  t.sendKeys({"x"});
  expectCleanEnd(t, 255);
}

TEST_F(Viewer, TheProgramsTemporaryStoreLivesAsLongAsTheProgramAndGoesOnEveryWayOut) {
  fs::create_directory("store");
  const fs::path store = fs::current_path() / "store";
  struct Case {
    std::string tmp;
    int signal;  // 0: the user quits
  };
  // One case ends by Esc with the folder given as it is, the other by SIGTERM with a trailing
  // slash; each expects one store file while the program runs and none afterwards.
  for (const Case& c : {Case{store.string(), 0}, Case{store.string() + "/", SIGTERM}}) {
    SCOPED_TRACE(c.tmp);
    kz7test::Tmux::Options opt;
    opt.env = {{"DUVUZOFORCE", "3"}, {"DUVUZOTMP", c.tmp}};
    kz7test::Tmux t({KZ7_BINARY}, opt);
    ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
    EXPECT_EQ(storeFiles(store).size(), 1u);
    if (c.signal != 0) {
      ASSERT_TRUE(t.signal(c.signal));
      expectCleanEnd(t, 128 + c.signal);
    } else {
      t.sendKeys({"Escape"});
      expectCleanEnd(t, 0);
    }
    EXPECT_TRUE(storeFiles(store).empty());
  }
}

TEST_F(Viewer, WithoutItsBodyTheProgramRunsUntilTheViewerIsFirstUsed) {
  fs::remove("REPORT.BIX");
  // The missing module is never asked for here, so the splash, menu and Esc work and the status is
  // 0.
  kz7test::Tmux t({KZ7_BINARY});
  ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"Escape"});
  expectCleanEnd(t, 0);
}

}  // namespace
