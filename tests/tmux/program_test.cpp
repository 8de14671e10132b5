// The real program in a real terminal (tmux, 80 x 25, extended keys on): the opening screen, the
// main menu, help, the ways out, and the terminal given back as it was every time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "frame/setup_dir.h"
#include "support/eventually.h"
#include "support/headless_fixture.h"
#include "tmux/tmux.h"

namespace fs = std::filesystem;
using kz7test::screenLine;

namespace {

class Program : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  Program() {
    std::vector<std::string> report;
    EXPECT_TRUE(kz7::initWorkdir(".", report));
  }
  void expectCleanEnd(kz7test::Tmux& t, int status) {
    ASSERT_TRUE(t.waitExit());
    EXPECT_EQ(t.exitStatus(), status);
    EXPECT_FALSE(t.sttyBefore().empty());
    EXPECT_EQ(t.sttyBefore(), t.sttyAfter());  // canonical input, echo and the rest as before
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().rfind("KZ7", 0) == 0 && e.path().extension() == ".TMP")
          << e.path();
  }
};

TEST_F(Program, SplashMenuHelpAndEsc) {
  kz7test::Tmux t({KZ7_BINARY});
  ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
  std::string s = t.capture();
  EXPECT_EQ(screenLine(s, 1), std::string(34, ' ') + "PRINTER SETUP");
  EXPECT_NE(screenLine(s, 2).find("\u2580\u2580\u2580"), std::string::npos);
  EXPECT_EQ(screenLine(s, 10).substr(20), "This program is  used to  define printer");
  EXPECT_EQ(screenLine(s, 25).substr(0, 14), "ENTER Continue");

  t.sendKeys({"Enter"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  s = t.capture(true);
  EXPECT_NE(screenLine(s, 12).find("\x1b[47m Setup Printers"), std::string::npos) << screenLine(s, 12);
  t.sendKeys({"Down"});
  ASSERT_TRUE(t.waitFor("Setup Ports"));
  kz7test::eventually([&] { return screenLine(s = t.capture(true), 13).find("\x1b[47m Setup Ports") != std::string::npos; },
                      std::chrono::seconds(2), std::chrono::milliseconds(50));
  EXPECT_NE(screenLine(s, 13).find("\x1b[47m Setup Ports"), std::string::npos) << screenLine(s, 13);
  EXPECT_EQ(screenLine(s, 12).find("\x1b[47m"), std::string::npos) << screenLine(s, 12);

  t.sendKeys({"F1"});
  ASSERT_TRUE(t.waitFor("Main Menu"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  kz7test::eventually([&] { return t.capture().find("Main Menu") == std::string::npos; }, std::chrono::seconds(2),
                      std::chrono::milliseconds(50));
  EXPECT_EQ(t.capture().find("Main Menu"), std::string::npos);

  t.sendKeys({"Escape"});
  expectCleanEnd(t, 0);
}

TEST_F(Program, CtrlEscAndItsFallbackLeave) {
  {
    kz7test::Tmux t({KZ7_BINARY});
    ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
    t.sendKeys({"x"});
    ASSERT_TRUE(t.waitFor("MAIN MENU"));
    t.sendKeys({"C-Escape"});
    expectCleanEnd(t, 0);
  }
  {
    // Esc pressed twice quickly acts as Ctrl-Esc where a terminal cannot send it.
    kz7test::Tmux t({KZ7_BINARY});
    ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
    t.sendKeys({"Enter"});
    ASSERT_TRUE(t.waitFor("MAIN MENU"));
    t.sendKeys({"Escape", "Escape"});
    expectCleanEnd(t, 0);
  }
}

TEST_F(Program, TerminalIsGivenBackAfterSigtermAndSighup) {
  for (int sig : {SIGTERM, SIGHUP}) {
    kz7test::Tmux t({KZ7_BINARY});
    ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
    t.sendKeys({"Enter"});
    ASSERT_TRUE(t.waitFor("MAIN MENU"));
    ASSERT_TRUE(t.signal(sig));
    expectCleanEnd(t, 128 + sig);
  }
}

TEST_F(Program, MissingTokenFileStopsWithTheStopWindow) {
  fs::remove("data/KZ7TOKN.DAT");
  kz7test::Tmux t({KZ7_BINARY});
  ASSERT_TRUE(t.waitFor("KZ7TOKN: FILE NOT FOUND"));
  ASSERT_TRUE(t.waitFor("Press Esc to quit program, Enter to continue"));
  t.sendKeys({"Escape"});
  expectCleanEnd(t, 1);
}

// The working directory cannot even be searched: the start-up stops at once with the reason, and Esc
// ends the program with the terminal as it was. Root passes every permission check, so as root the
// program runs as another user.
TEST_F(Program, UnsearchableWorkingDirectoryStopsTheStartUp) {
  std::vector<std::string> cmd = {"sh", "-c", "chmod 0 . && exec \"$@\"", "sh"};
  if (::geteuid() == 0) cmd.insert(cmd.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  cmd.push_back(KZ7_BINARY);
  kz7test::Tmux t(cmd);
  const auto stopped = t.waitFor(".TMP: ACCESS DENIED");
  fs::permissions(dir.path(), fs::perms::owner_all);  // for the test's own look into the folder
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(std::regex_search(t.capture(), std::regex("KZ7[0-9]{4}\\.TMP: ACCESS DENIED"))) << t.capture();
  t.sendKeys({"Escape"});
  expectCleanEnd(t, 1);
}

// Two stations in one working directory where a single report file name is free: the first takes
// it, and the second, started while the first still runs, does not take it too.
TEST_F(Program, TwoStationsNeverShareAReportFile) {
  const std::string onlyFree = "KZ75555.TMP";
  for (int i = 1000; i <= 9999; ++i)
    if (i != 5555) std::ofstream("KZ7" + std::to_string(i) + ".TMP");
  kz7test::Tmux first({KZ7_BINARY});
  ASSERT_TRUE(first.waitFor("Printer Driver Maintenance"));
  EXPECT_TRUE(fs::exists(onlyFree));
  kz7test::Tmux second({KZ7_BINARY});
  ASSERT_TRUE(second.waitFor("ALL REPORT FILE NAMES (KZ7*.TMP) IN USE"));
  second.sendKeys({"Escape"});
  ASSERT_TRUE(second.waitExit());
  EXPECT_EQ(second.exitStatus(), 1);
  EXPECT_TRUE(fs::exists(onlyFree));  // the second station's end leaves the first one's file alone
  first.sendKeys({"Escape"});
  ASSERT_TRUE(first.waitExit());
  EXPECT_EQ(first.exitStatus(), 0);
  EXPECT_FALSE(fs::exists(onlyFree));
  int others = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) others += e.path().extension() == ".TMP";
  EXPECT_EQ(others, 8999);
}

}  // namespace
