// Preparing a working directory with --init.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/screen/help.h"
#include "runtime/keyed/keyedfile.h"
#include "support/bytes_compare.h"
#include "support/headless_fixture.h"

namespace fs = std::filesystem;

namespace {

class InitWorkdir : public kz7test::WorkdirTest {};

TEST_F(InitWorkdir, MakesTheTokenFileAndTheHelpFileAndNeverOverwrites) {
  std::vector<std::string> report;
  ASSERT_TRUE(kz7::initWorkdir("office", report));
  EXPECT_EQ(report, (std::vector<std::string>{"made   data/KZ7TOKN.DAT", "made   data/KZ7PNTR.DAT",
                                               "made   data/KZ7PORT.DAT", "made   data/KZ7CNFG.DAT",
                                               "made   KZ7SETUP.HLP", "made   REPORT.BIX"}));
  // The text display module's body, copied from beside the program, writable by its owner only.
  std::ifstream built(KZ7_MODULE_BODY, std::ios::binary), copied("office/REPORT.BIX", std::ios::binary);
  std::stringstream a, b;
  a << built.rdbuf();
  b << copied.rdbuf();
  EXPECT_SAME_BYTES(a.str(), b.str());
  EXPECT_EQ(fs::status("office/REPORT.BIX").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // Record 1 of the token file: field n holds 07h and n.
  fs::current_path("office");
  kz7::KZ7TOKN().open();
  ASSERT_EQ(rt::errorText(), "");
  EXPECT_EQ(kz7::KZ7TOKN().records(0), 1);
  kz7::KZ7TOKN().get(1);
  ASSERT_EQ(rt::errorText(), "");
  for (int n = 1; n <= 35; ++n) {
    EXPECT_EQ(kz7::TOK.T[n - 1][0], 0x07);
    EXPECT_EQ(static_cast<unsigned char>(kz7::TOK.T[n - 1][1]), n);
  }
  kz7::KZ7TOKN().close();

  // The help file is the shipped one, with every topic the program asks for.
  std::ifstream in("KZ7SETUP.HLP");
  std::stringstream ss;
  ss << in.rdbuf();
  auto topics = rt::parseHelp(ss.str());
  for (const char* id : {"MAIN", "UPD_PRN", "HELP_PRN", "Route", "Showfil", "GET_SEAR", "GET_JUMP", "GET_CPY2",
                         "Get_cpy2", "Prnt_err"})
    EXPECT_TRUE(topics.count(id)) << id;

  // A second run keeps what is there, even a help file the user edited.
  std::ofstream("KZ7SETUP.HLP") << "@@ MAIN\nMine\n";
  fs::current_path("..");
  report.clear();
  ASSERT_TRUE(kz7::initWorkdir("office", report));
  EXPECT_EQ(report, (std::vector<std::string>{
                        "kept   data/KZ7TOKN.DAT (already there)", "kept   data/KZ7PNTR.DAT (already there)",
                        "kept   data/KZ7PORT.DAT (already there)", "kept   data/KZ7CNFG.DAT (already there)",
                        "kept   KZ7SETUP.HLP (already there)", "kept   REPORT.BIX (already there)"}));
  std::ifstream again("office/KZ7SETUP.HLP");
  std::string first;
  std::getline(again, first);
  EXPECT_EQ(first, "@@ MAIN");
}

TEST_F(InitWorkdir, ReportsWhatCouldNotBeMade) {
  std::ofstream("blocker") << "a file where the folder should be";
  std::vector<std::string> report;
  EXPECT_FALSE(kz7::initWorkdir("blocker", report));
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0], "failed blocker/data: PATH NOT FOUND");
}

}  // namespace
