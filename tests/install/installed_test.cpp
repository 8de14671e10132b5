// The installed program: this build installed with `cmake --install` under a prefix of its own, and
// run from there. It reads the help file and the module body where they were installed, unless the
// working directory has its own, and --init makes no copies of them that would hide the next version.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bounded_child.h"
#include "support/headless_fixture.h"
#include "tmux/tmux.h"

namespace fs = std::filesystem;

namespace {

class Installed : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  fs::path program = prefix / KZ7_INSTALL_BINDIR / "kz7setup";
  fs::path module = prefix / KZ7_INSTALL_MODULEDIR / "REPORT.BIX";
  fs::path help = prefix / KZ7_INSTALL_DATADIR / "KZ7SETUP.HLP";
  fs::path manual = prefix / KZ7_INSTALL_MANDIR / "man1" / "kz7setup.1";

  void SetUp() override {
    const kz7test::ChildOutcome o = kz7test::runProgramBounded(
        {KZ7_CMAKE, "--install", KZ7_BUILD_DIR, "--prefix", prefix.string()}, 60000);
    ASSERT_TRUE(o.ended && o.status == 0) << o.out << o.err;
  }

  // `kz7setup --init DIR` of the installed program; its report.
  std::string init(const std::string& folder, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = {program.string(), "--init", folder};
    argv.insert(argv.end(), more.begin(), more.end());
    const kz7test::ChildOutcome o = kz7test::runProgramBounded(argv, 30000);
    EXPECT_TRUE(o.ended && o.status == 0) << o.out << o.err;
    return o.out;
  }
};

TEST_F(Installed, ProgramModuleHelpFileAndManualPageGoWhereTheyBelong) {
  for (const fs::path& p : {program, module, help, manual}) EXPECT_TRUE(fs::is_regular_file(p)) << p;
  struct stat st {};
  ASSERT_EQ(::stat(module.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the loader refuses a body others may change";
  const kz7test::ChildOutcome o = kz7test::runProgramBounded({program.string(), "--version"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "kz7setup " KZ7_VERSION "\n");
}

TEST_F(Installed, InitMakesNoCopiesOfTheInstalledFilesAndSaysWhichCopiesComeFirst) {
  const std::string fresh = init("fresh");
  EXPECT_NE(fresh.find("fresh: uses   " + help.lexically_normal().string() + " (installed; no copy made)\n"),
            std::string::npos) << fresh;
  EXPECT_NE(fresh.find("fresh: uses   " + module.lexically_normal().string() + " (installed; no copy made)\n"),
            std::string::npos) << fresh;
  EXPECT_TRUE(fs::is_regular_file("fresh/data/KZ7TOKN.DAT"));
  EXPECT_FALSE(fs::exists("fresh/KZ7SETUP.HLP"));
  EXPECT_FALSE(fs::exists("fresh/REPORT.BIX"));

  fs::create_directory("own");
  std::ofstream("own/KZ7SETUP.HLP") << "@@ MAIN\nOur Own Help\ntext\n";
  const std::string own = init("own");
  EXPECT_NE(own.find("own: kept   KZ7SETUP.HLP (already there; used before " + help.lexically_normal().string() +
                     ")\n"),
            std::string::npos) << own;
  EXPECT_FALSE(fs::exists("own/REPORT.BIX"));
}

// The first screen, the help window from the installed help file and then from the working
// directory's own, and a report shown by the installed module.
TEST_F(Installed, AWorkingDirectoryWithoutCopiesUsesTheInstalledHelpAndModule) {
  init("office", {"--samples"});
  kz7test::Tmux::Options opt;
  opt.workdir = dir.path() / "office";
  kz7test::Tmux t({program.string()}, opt);
  ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"F1"});
  ASSERT_TRUE(t.waitFor(" Main Menu "));  // the installed help file's topic
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));  // which the help window covered
  std::ofstream("office/KZ7SETUP.HLP") << "@@ MAIN\nOur Own Help\ntext\n";
  t.sendKeys({"F1"});
  ASSERT_TRUE(t.waitFor(" Our Own Help "));  // the working directory's comes first
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));

  t.sendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(t.waitFor("Printer to Test:"));
  t.sendLiteral("EPSON FX-850");
  t.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(t.waitFor("Destination"));
  t.sendKeys({"Down"});
  ASSERT_TRUE(t.waitFor("Send Report to Screen for Viewing"));
  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("PRINTER TEST for: EPSON FX-850"));  // drawn by the installed REPORT.BIX
  EXPECT_FALSE(fs::exists("office/REPORT.BIX"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor("Print the Report on the Printer"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor("Test a Printer Setup"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
}

}  // namespace
