// Start-up, the opening screen and the main menu, on the headless screen.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "frame/globals.h"
#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/keyedfile.h"
#include "support/headless_fixture.h"

using namespace rt;
using kz7test::WorkdirTest;
namespace fs = std::filesystem;

namespace {

struct TextAt {
  int row, col;
  std::string text;
  int attr;
};

void expectTexts(const std::vector<TextAt>& want) {
  for (const TextAt& t : want) {
    EXPECT_EQ(screenText(t.row, t.col, static_cast<int>(t.text.size())), t.text) << "row " << t.row << "\n"
                                                                                 << screenDump();
    EXPECT_TRUE(attrRun(t.row, t.col, static_cast<int>(t.text.size()), t.attr))
        << "colour of \"" << t.text << "\" at row " << t.row;
  }
}

const std::string upperHalf(80, '\xDF');
const std::string lowerHalf(80, '\xDC');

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
      expectTexts({{1, 35, "PRINTER SETUP", 0x1F},
                   {2, 1, upperHalf, 0x1D},
                   {8, 28, "Printer Driver Maintenance", 0x1F},
                   {10, 21, "This program is  used to  define printer", 0x1F},
                   {11, 21, "drivers. The information  needed in this", 0x1F},
                   {12, 21, "program  about your printer can be found", 0x1F},
                   {13, 21, "in the printer manual.", 0x1F},
                   {24, 1, lowerHalf, 0x1D},
                   {25, 1, "ENTER ", 0x1F},
                   {25, 7, "Continue", 0x1D},
                   {25, 73, "ESC", 0x1F},
                   {25, 77, "Quit", 0x1D}});
      EXPECT_TRUE(attrRun(5, 1, 80, 0x1F));  // the whole screen is white on blue
      EXPECT_FALSE(cursor().visible);
    })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::SPLASH), -2);
  EXPECT_TRUE(hb.scriptDone());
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

TEST_F(Frame, MainMenuShowsItsLayoutInItsColours) {
  hb.check([] {
      expectTexts({{2, 1, upperHalf, 0x1D},
                   {24, 1, lowerHalf, 0x1D},
                   {7, 27, "\xDA" + std::string(26, '\xC4') + "\xBF", 0x1D},
                   {18, 27, "\xC0" + std::string(26, '\xC4') + "\xD9", 0x1D},
                   {9, 29, std::string(24, '\xC4'), 0x1D},
                   {8, 35, " MAIN MENU   ", 0x1F},
                   {25, 1, "F1", 0x1F},
                   {25, 4, "Help", 0x1D},
                   {12, 30, " Setup Printers       ", 0x71},
                   {13, 30, " Setup Ports          ", 0x5F},
                   {14, 30, " Test a Printer Setup ", 0x5F},
                   {15, 30, " Quit                 ", 0x5F}});
      for (int r = 8; r <= 17; ++r) {
        EXPECT_EQ(screenText(r, 27, 1), "\xB3");
        EXPECT_EQ(screenText(r, 54, 1), "\xB3");
        EXPECT_EQ(screenAttr(r, 27), 0x1D);
      }
      // The colour area shows through the box's inside: 6 rows by 24 columns.
      EXPECT_TRUE(attrRun(11, 29, 24, 0x5F));
      EXPECT_TRUE(attrRun(16, 29, 24, 0x5F));
      EXPECT_TRUE(attrRun(10, 29, 24, 0x1F));
      EXPECT_TRUE(attrRun(17, 29, 24, 0x1F));
      EXPECT_TRUE(attrRun(12, 29, 1, 0x5F));
      EXPECT_TRUE(attrRun(12, 52, 1, 0x5F));
    })
      .key(key::Down)
      .check([] {
        EXPECT_TRUE(attrRun(12, 30, 22, 0x5F));
        EXPECT_TRUE(attrRun(13, 30, 22, 0x71));
      })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::MAIN), -2);
  EXPECT_TRUE(hb.scriptDone());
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

TEST_F(Frame, NoDataFolderStopsAtThePrinterFile) {
  hb.check([] { EXPECT_NE(screenDump().find("KZ7PNTR: PATH NOT FOUND"), std::string::npos) << screenDump(); })
      .key(key::Esc);
  EXPECT_EQ(run(kz7::KZ7SETUP), 1);
  EXPECT_FALSE(fs::exists("data"));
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
