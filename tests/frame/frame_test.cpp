// Start-up, the opening screen and the main menu, on the headless screen.
#include <gtest/gtest.h>

#include <grp.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "frame/globals.h"
#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/keyed/keyedfile.h"
#include "support/bounded_child.h"
#include "support/headless_fixture.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::ScreenRow;
using kz7test::WorkdirTest;
namespace fs = std::filesystem;

namespace {

// An 80-column row with the texts at their columns and blanks elsewhere.
std::string placed(std::initializer_list<std::pair<int, std::string>> texts) {
  std::string row(80, ' ');
  for (const auto& [col, text] : texts) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  return row;
}

const std::string blankRow(80, ' ');
const std::string upperHalf(80, '\xDF');
const std::string lowerHalf(80, '\xDC');

// The whole screen, row by row: the rows given, and every other row blank in the colour given.
std::vector<ScreenRow> wholeScreen(std::vector<ScreenRow> rows, const std::string& blankRuns) {
  std::vector<ScreenRow> all;
  for (int r = 1; r <= 25; ++r) all.push_back({r, blankRow, blankRuns});
  for (ScreenRow& row : rows) all[static_cast<std::size_t>(row.row - 1)] = std::move(row);
  return all;
}

class Frame : public WorkdirTest {
 protected:
  void closeFiles() {
    for (auto* f : {&kz7::KZ7PNTR, &kz7::KZ7PORT, &kz7::KZ7TOKN, &kz7::KZ7CNFG}) (*f)().close();
  }
  ~Frame() override { closeFiles(); }
  void readyWorkdir() {
    std::vector<std::string> report;
    ASSERT_TRUE(kz7::initWorkdir(".", report));
  }
  std::set<std::string> reportFiles() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator("."))
      if (e.path().filename().string().rfind("KZ7", 0) == 0 && e.path().extension() == ".TMP")
        out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(Frame, SplashScreenShowsItsTextsInTheirColours) {
  hb.check([] {
      kz7test::expectRows(wholeScreen(
          {{1, placed({{35, "PRINTER SETUP"}}), "1:1F"},
           {2, upperHalf, "1:1D"},
           {8, placed({{28, "Printer Driver Maintenance"}}), "1:1F"},
           {10, placed({{21, "This program is  used to  define printer"}}), "1:1F"},
           {11, placed({{21, "drivers. The information  needed in this"}}), "1:1F"},
           {12, placed({{21, "program  about your printer can be found"}}), "1:1F"},
           {13, placed({{21, "in the printer manual."}}), "1:1F"},
           {24, lowerHalf, "1:1D"},
           {25, placed({{1, "ENTER Continue"}, {73, "ESC Quit"}}), "1:1F 7:1D 15:1F 77:1D"}},
          "1:1F"));
      EXPECT_FALSE(cursor().visible);
    })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::SPLASH), -2);
}

TEST_F(Frame, EscOrCtrlEscOnTheSplashEndsAtOnceAnyOtherKeyOpensTheMenu) {
  for (int k : {key::Esc, key::CtrlEsc}) {
    hb.key(k);
    EXPECT_EQ(run(kz7::SPLASH), -2);
    EXPECT_TRUE(hb.scriptDone());
  }
  for (int k : {static_cast<int>('x'), key::Enter, key::F(5)}) {
    hb.key(k).check([] { EXPECT_EQ(screenText(8, 35, 13), " MAIN MENU   "); }).key(key::Esc);
    EXPECT_EQ(run(kz7::SPLASH), -2);
    EXPECT_TRUE(hb.scriptDone()) << k;
  }
}

// The main menu with item `bar` highlighted: the box, its title, the colour area showing through the
// box's inside (rows 11 to 16, columns 29 to 52) and the four items.
std::vector<ScreenRow> mainMenuRows(int bar) {
  const std::string side = "\xB3", line(26, '\xC4');
  const std::string sides = "1:1F 27:1D 28:1F 54:1D 55:1F";
  const std::string inArea = "1:1F 27:1D 28:1F 29:5F 53:1F 54:1D 55:1F";
  const std::string onBar = "1:1F 27:1D 28:1F 29:5F 30:71 52:5F 53:1F 54:1D 55:1F";
  std::vector<ScreenRow> rows = {
      {2, upperHalf, "1:1D"},
      {7, placed({{27, "\xDA" + line + "\xBF"}}), "1:1F 27:1D 55:1F"},
      {8, placed({{27, side}, {35, " MAIN MENU   "}, {54, side}}), sides},
      {9, placed({{27, side}, {29, std::string(24, '\xC4')}, {54, side}}), "1:1F 27:1D 28:1F 29:1D 53:1F 54:1D 55:1F"},
      {10, placed({{27, side}, {54, side}}), sides},
      {11, placed({{27, side}, {54, side}}), inArea},
      {16, placed({{27, side}, {54, side}}), inArea},
      {17, placed({{27, side}, {54, side}}), sides},
      {18, placed({{27, "\xC0" + line + "\xD9"}}), "1:1F 27:1D 55:1F"},
      {24, lowerHalf, "1:1D"},
      {25, placed({{1, "F1 Help"}}), "1:1F 4:1D 8:1F"},
  };
  const char* items[] = {" Setup Printers       ", " Setup Ports          ", " Test a Printer Setup ",
                         " Quit                 "};
  for (int i = 1; i <= 4; ++i)
    rows.push_back({11 + i, placed({{27, side}, {30, items[i - 1]}, {54, side}}), i == bar ? onBar : inArea});
  return wholeScreen(std::move(rows), "1:1F");
}

TEST_F(Frame, MainMenuShowsItsLayoutInItsColours) {
  hb.check([] { kz7test::expectRows(mainMenuRows(1)); })
      .key(key::Down)
      .check([] { kz7test::expectRows(mainMenuRows(2)); })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::MAIN), -2);
}

TEST_F(Frame, EveryWayOutOfTheMainMenuTakesOneKey) {
  // Esc (through fields 2 and 1), Ctrl-Esc, Quit, and Ctrl-Enter on the highlighted Quit.
  std::vector<std::vector<int>> ways = {
      {key::Esc}, {key::CtrlEsc}, {key::End, key::Enter}, {key::Up, key::End, key::CtrlEnter}};
  for (const auto& keys : ways) {
    for (int k : keys) hb.key(k);
    EXPECT_EQ(run(kz7::MAIN), -2);
    EXPECT_TRUE(hb.scriptDone());
  }
}

TEST_F(Frame, MenuIsAcceptedAgainAfterEachItem) {
  readyWorkdir();
  EXPECT_EQ(run(kz7::G_OPENFILES), -2);
  std::memset(&kz7::PRN, ' ', sizeof kz7::PRN);
  std::memcpy(kz7::PRN.ID, "EPSON FX", 8);
  kz7::KZ7PNTR().add();
  std::memcpy(kz7::POR.NAME, "LPT1", 4);
  kz7::KZ7PORT().add();
  // Setup Printers, Setup Ports and the printer test each return to the menu, which goes on.
  hb.key(key::Enter)
      .check([] { EXPECT_NE(screenDump().find("Total Printers"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .key(key::Down)
      .key(key::Enter)
      .check([] { EXPECT_NE(screenDump().find("LPT1"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .key(key::Down)
      .key(key::Enter)
      .check([] { EXPECT_NE(screenDump().find("Printer to Test:"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .check([] {
        EXPECT_EQ(screenText(8, 35, 13), " MAIN MENU   ");
        EXPECT_TRUE(attrRun(14, 30, 22, 0x71));
      });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(run(kz7::MAIN), -2);
  EXPECT_TRUE(hb.scriptDone());
}

TEST_F(Frame, F1OnTheMainMenuShowsTheMainTopic) {
  readyWorkdir();
  setHelpFile("KZ7SETUP.HLP");
  hb.key(key::F1)
      .check([] { EXPECT_NE(screenDump().find("Main Menu"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .check([] { EXPECT_EQ(screenText(8, 35, 13), " MAIN MENU   "); })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::MAIN), -2);
}

TEST_F(Frame, StartWithAReadyWorkdirReachesTheMenuAndLeavesNoReportFile) {
  readyWorkdir();
  std::ofstream("KZ7TOKN.TMP") << "not a report";  // a look-alike that is not ours stays
  hb.key(key::Enter).check([] { EXPECT_EQ(screenText(8, 35, 13), " MAIN MENU   "); }).key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), -2);
  std::string name = kz7::reportFileName();
  ASSERT_EQ(name.size(), 11u);
  EXPECT_EQ(name.substr(0, 3), "KZ7");
  EXPECT_EQ(name.substr(7), ".TMP");
  int n = std::stoi(name.substr(3, 4));
  EXPECT_GE(n, 1000);
  EXPECT_LE(n, 9999);
  EXPECT_FALSE(fs::exists(name));
  // The created files are there; the token record was read.
  EXPECT_TRUE(fs::exists("data/KZ7PNTR.DAT"));
  EXPECT_TRUE(fs::exists("data/KZ7CNFG.DAT"));
  EXPECT_EQ(kz7::TOK.T[5][0], 0x07);
  EXPECT_EQ(kz7::TOK.T[5][1], 6);
}

TEST_F(Frame, ReportNameIsNeverOneThatExists) {
  readyWorkdir();
  // Occupy all names but one: the program must find the free one.
  for (int i = 1000; i <= 9999; ++i)
    if (i != 4321) std::ofstream("KZ7" + std::to_string(i) + ".TMP");
  hb.key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), -2);
  EXPECT_STREQ(kz7::reportFileName(), "KZ74321.TMP");
  EXPECT_EQ(reportFiles().size(), 8999u);  // the others' files are untouched
}

TEST_F(Frame, ReportFileIsMadeWhenItsNameIsChosenAndGoneAtTheEnd) {
  readyWorkdir();
  // From the splash screen on, the name is held by a file: another station cannot draw it.
  hb.check([this] {
      const std::string name = kz7::reportFileName();
      EXPECT_EQ(reportFiles(), std::set<std::string>{name});
      std::error_code ec;
      EXPECT_EQ(fs::file_size(name, ec), 0u) << ec.message();
    })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), -2);
  EXPECT_TRUE(reportFiles().empty());
}

}  // namespace

// ---- A working directory in which no report file can be made ----------------------------------------

namespace {

// Root passes every permission check, so where a test needs a permission to hold, the start-up runs
// in a child as this user, who then owns the working directory.
constexpr uid_t kOtherUser = 65534;

bool becomeOtherUser() {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

void ownWithMode(const fs::path& dir, mode_t mode) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.c_str(), kOtherUser, kOtherUser), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
}

// The text of the program-stop window, with the four digits of a report file name as "nnnn".
std::string stopText() {
  std::string t = screenText(11, 16, 50);
  t.erase(t.find_last_not_of(' ') + 1);
  t.erase(0, t.find_first_not_of(' '));
  return std::regex_replace(t, std::regex("KZ7[0-9]{4}\\.TMP"), "KZ7nnnn.TMP");
}

struct NoReportFile {
  const char* what;
  std::function<void(const fs::path&)> makeDir;  // spoils the working directory
  const char* stop;                              // the stop window's text
};

void PrintTo(const NoReportFile& c, std::ostream* os) { *os << c.what; }

class ReportFileCannotBeMade : public Frame, public ::testing::WithParamInterface<NoReportFile> {
 protected:
  ~ReportFileCannotBeMade() override {
    std::error_code ec;
    fs::permissions(dir.path(), fs::perms::owner_all, ec);  // so that the folder can be removed
  }
};

// The start-up runs in a child with a time limit: drawing names for ever must fail the test, not
// hang the suite.
TEST_P(ReportFileCannotBeMade, StopsTheStartUpAtOnceWithTheReason) {
  GetParam().makeDir(dir.path());
  const std::string want = GetParam().stop;
  const auto child = kz7test::runBounded([&] {
    if (!becomeOtherUser()) return 98;
    hb.check([&] {
        EXPECT_EQ(stopText(), want) << screenDump();
        EXPECT_EQ(screenText(13, 19, 44), "Press Esc to quit program, Enter to continue");
      })
        .key(key::Esc);
    const int code = run(kz7::KZ7SETUP);
    // No name is left for the end of the program to remove: none was made.
    EXPECT_STREQ(kz7::reportFileName(), "");
    return ::testing::Test::HasFailure() || !hb.scriptDone() ? 99 : code;
  });
  ASSERT_TRUE(child.ended) << "the start-up was still running after 10 s; its output:\n" << child.out;
  EXPECT_EQ(child.status, 1) << child.out << child.err;
}

INSTANTIATE_TEST_SUITE_P(
    WorkingDirectories, ReportFileCannotBeMade,
    ::testing::Values(
        NoReportFile{"Unsearchable", [](const fs::path& d) { ownWithMode(d, 0); }, "KZ7nnnn.TMP: ACCESS DENIED"},
        NoReportFile{"ReadableButNotSearchable", [](const fs::path& d) { ownWithMode(d, 0600); },
                     "KZ7nnnn.TMP: ACCESS DENIED"},
        NoReportFile{"ReadOnly", [](const fs::path& d) { ownWithMode(d, 0500); }, "KZ7nnnn.TMP: ACCESS DENIED"},
        NoReportFile{"Removed", [](const fs::path& d) { fs::remove(d); }, "KZ7nnnn.TMP: PATH NOT FOUND"},
        NoReportFile{"EveryNameTaken",
                     [](const fs::path&) {
                       for (int i = 1000; i <= 9999; ++i) std::ofstream("KZ7" + std::to_string(i) + ".TMP");
                     },
                     "ALL REPORT FILE NAMES (KZ7*.TMP) IN USE"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Frame, EnterOnTheReportFileStopTriesAgain) {
  ownWithMode(dir.path(), 0);
  const fs::path path = dir.path();
  const auto child = kz7test::runBounded([&] {
    if (!becomeOtherUser()) return 98;
    hb.check([&] {
        EXPECT_EQ(stopText(), "KZ7nnnn.TMP: ACCESS DENIED") << screenDump();
        EXPECT_EQ(::chmod(path.c_str(), 0700), 0);  // the user mends the folder meanwhile
      })
        .key(key::Enter)
        // The start-up went on to the data files (there is no data folder) with a report file made.
        .check([this] {
          EXPECT_EQ(stopText(), "KZ7PNTR: PATH NOT FOUND") << screenDump();
          EXPECT_EQ(reportFiles(), std::set<std::string>{kz7::reportFileName()});
        })
        .key(key::Esc);
    const int code = run(kz7::KZ7SETUP);
    return ::testing::Test::HasFailure() || !hb.scriptDone() ? 99 : code;
  });
  ASSERT_TRUE(child.ended) << "the start-up was still running after 10 s; its output:\n" << child.out;
  EXPECT_EQ(child.status, 1) << child.out << child.err;
}

}  // namespace

namespace {

TEST_F(Frame, FirstStartWithAnEmptyDataFolderStopsAtTheTokenFile) {
  fs::create_directory("data");
  hb.check([] {
      EXPECT_NE(screenDump().find("KZ7TOKN: FILE NOT FOUND"), std::string::npos) << screenDump();
      EXPECT_EQ(screenRow(25), std::string(29, ' ') + "SHARING FILE: KZ7TOKN" + std::string(30, ' '));
    })
      .key(key::Enter)  // the stop comes back
      .check([] { EXPECT_NE(screenDump().find("KZ7TOKN: FILE NOT FOUND"), std::string::npos); })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), 1);
  EXPECT_TRUE(fs::exists("data/KZ7PNTR.DAT"));
  EXPECT_TRUE(fs::exists("data/KZ7PORT.DAT"));
  EXPECT_FALSE(fs::exists("data/KZ7CNFG.DAT"));
}

// The program-stop window's framed rows (52 columns from screen row 9, column 15), each text at its
// column inside the window.
std::vector<kz7test::Row> stopWindow(std::initializer_list<std::pair<int, std::string>> lines, int rows) {
  std::vector<kz7test::Row> out;
  out.push_back({"\xC9" + std::string(50, '\xCD') + "\xBB", "1:4E"});
  for (int r = 2; r < rows; ++r) {
    std::string inner(50, ' ');
    for (const auto& [row, text] : lines) {
      if (row != r) continue;
      const int col = text.rfind("Press", 0) == 0 ? 5 : (52 - static_cast<int>(text.size())) / 2 + 1;
      inner.replace(static_cast<std::size_t>(col - 2), text.size(), text);
    }
    out.push_back({"\xBA" + inner + "\xBA", "1:4E 2:4F 52:4E"});
  }
  out.push_back({"\xC8" + std::string(50, '\xCD') + "\xBC", "1:4E"});
  return out;
}

// Started where there is no working directory, the program says what is missing and how to make one.
TEST_F(Frame, NoDataFolderStopsAtThePrinterFileAndSaysHowToMakeAWorkingDirectory) {
  hb.check([] {
      kz7test::expectRows(9, 15,
                          stopWindow({{3, "KZ7PNTR: PATH NOT FOUND"},
                                      {5, "There is no data folder (data/) here."},
                                      {6, "kz7setup --init prepares a working directory."},
                                      {8, "Press Esc to quit program, Enter to continue"}},
                                     10));
      EXPECT_EQ(kz7test::colourRuns(19, 16, 52), "1:08") << "the shadow under the taller window";
    })
      .key(key::Enter)  // the stop comes back, with its hint
      .check([] { EXPECT_EQ(screenText(13, 22, 37), "There is no data folder (data/) here."); })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), 1);
  EXPECT_FALSE(fs::exists("data"));
}

TEST_F(Frame, MissingTokenFileIsNamedWithTheHint) {
  fs::create_directory("data");
  hb.check([] {
      kz7test::expectRows(9, 15,
                          stopWindow({{3, "KZ7TOKN: FILE NOT FOUND"},
                                      {5, "The data file data/KZ7TOKN.DAT is missing."},
                                      {6, "kz7setup --init prepares a working directory."},
                                      {8, "Press Esc to quit program, Enter to continue"}},
                                     10));
    })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), 1);
}

// Other failures keep the window as it was: the text and the keys only.
TEST_F(Frame, AStopWithoutAHintKeepsItsSize) {
  hb.check([] {
      kz7test::expectRows(9, 15,
                          stopWindow({{3, "SOMETHING WENT WRONG"}, {5, "Press Esc to quit program, Enter to continue"}},
                                     7));
    })
      .key(key::Enter);
  EXPECT_EQ(run([] { rt::stop("SOMETHING WENT WRONG"); }), -2);
}

TEST_F(Frame, LostKeyIndexIsRebuiltWithAMessageOnTheStatusLine) {
  readyWorkdir();
  kz7::KZ7PNTR().create();
  kz7::KZ7PNTR().open();
  std::memset(&kz7::PRN, ' ', sizeof kz7::PRN);
  std::memcpy(kz7::PRN.ID, "EPSON FX", 8);
  kz7::KZ7PNTR().add();
  kz7::KZ7PNTR().close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("data/KZ7PNTR.DAT", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP INDEX PNTR_KEY", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  hb.record(true);
  hb.check([] { EXPECT_EQ(screenText(1, 35, 13), "PRINTER SETUP"); }).key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), -2);
  const std::string want = std::string(24, ' ') + "REBUILDING KEY FILES FOR KZ7PNTR" + std::string(24, ' ');
  bool seen = false;
  for (const auto& f : hb.shown()) {
    std::string row;
    bool colour = true;
    for (const Cell& c : f[24]) {
      row += static_cast<char>(c.ch);
      colour = colour && c.attr == 0x70;
    }
    if (row == want && colour) seen = true;
  }
  EXPECT_TRUE(seen);
  kz7::KZ7PNTR().setStart(kz7::PNTR_KEY);
  kz7::KZ7PNTR().next();
  EXPECT_EQ(std::string(kz7::PRN.ID, 8), "EPSON FX");
}

}  // namespace

namespace {

struct BadFile {
  const char* what;
  std::string bytes;  // written as data/KZ7PNTR.DAT; empty: an SQLite database that is not ours
  const char* stopText;
};

class BadPrinterFile : public Frame, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadPrinterFile, StopsWithAClearErrorAndNeverCrashes) {
  readyWorkdir();
  const BadFile& b = GetParam();
  fs::remove("data/KZ7PNTR.DAT");  // the empty one --init made
  if (b.bytes.empty()) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("data/KZ7PNTR.DAT", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    std::ofstream("data/KZ7PNTR.DAT", std::ios::binary) << b.bytes;
  }
  std::string want = b.stopText;
  hb.check([want] { EXPECT_NE(screenDump().find(want), std::string::npos) << screenDump(); }).key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadPrinterFile,
    ::testing::Values(BadFile{"garbage", std::string(3000, '\x5A'), "KZ7PNTR: NOT A KZ7SETUP DATA FILE"},
                      BadFile{"truncated", std::string("SQLite format 3\0", 16) + std::string(40, '\x01'),
                              "KZ7PNTR: DATA FILE IS DAMAGED"},
                      BadFile{"foreign", "", "KZ7PNTR: NOT A KZ7SETUP DATA FILE"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
