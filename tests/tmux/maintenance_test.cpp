// Maintaining printers and ports with the real program in a real terminal, checked in the data files
// with the sqlite3 tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "frame/setup_dir.h"
#include "support/eventually.h"
#include "support/headless_fixture.h"
#include "support/sqlite_tool.h"
#include "tmux/tmux.h"

namespace {

using kz7test::sqlite;

std::string hexOf(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

class Maintenance : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  Maintenance() {
    std::vector<std::string> report;
    EXPECT_TRUE(kz7::initWorkdir(".", report));
  }
  void toMainMenu(kz7test::Tmux& t) {
    ASSERT_TRUE(t.waitFor("Printer Driver Maintenance"));
    t.sendKeys({"Enter"});
    ASSERT_TRUE(t.waitFor("MAIN MENU"));
  }
};

TEST_F(Maintenance, AddAPrinterWithADecimalSetupString) {
  kz7test::Tmux t({KZ7_BINARY});
  toMainMenu(t);
  t.sendKeys({"Enter"});  // Setup Printers: the file is empty, so the form opens for an add
  ASSERT_TRUE(t.waitFor("Form 1 of 2"));
  t.sendLiteral("Laser One");
  t.sendKeys({"Enter"});
  t.sendLiteral("27 64");
  t.sendKeys({"C-Enter"});
  ASSERT_TRUE(t.waitFor("Page 2 of 2"));
  t.sendKeys({"C-Enter"});
  ASSERT_TRUE(t.waitFor("Total Printers"));
  ASSERT_TRUE(t.waitFor("Laser One"));
  ASSERT_TRUE(t.waitFor("Total Printers   1")) << t.capture();
  t.sendKeys({"C-Escape"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);

  EXPECT_EQ(sqlite("data/KZ7PNTR.DAT", "select count(*) from records"), "1");
  std::string want = hexOf("Laser One" + std::string(11, ' ')) + "02" + "1B40" + hexOf(std::string(38, ' '));
  EXPECT_EQ(sqlite("data/KZ7PNTR.DAT", "select substr(hex(data), 1, 122) from records"), want);
}

TEST_F(Maintenance, AddTwoPortsOnAnEmptyPortFile) {
  kz7test::Tmux t({KZ7_BINARY});
  toMainMenu(t);
  t.sendKeys({"Down", "Enter"});  // Setup Ports: empty, so the port form opens for an add at once
  ASSERT_TRUE(t.waitFor("Name of Port:"));
  t.sendLiteral("LPT1");
  t.sendKeys({"Enter", "Enter"});
  ASSERT_TRUE(t.waitFor("LPT1"));
  ASSERT_TRUE(t.waitFor("PORT"));
  t.sendKeys({"Insert"});
  ASSERT_TRUE(t.waitFor("Name of Port:"));
  t.sendLiteral("LPT2");
  t.sendKeys({"Enter", "Enter"});
  kz7test::eventually([&] { return t.capture().find("Name of Port:") == std::string::npos; }, std::chrono::seconds(2),
                      std::chrono::milliseconds(50));
  std::string s = t.capture();
  EXPECT_NE(s.find("LPT1"), std::string::npos) << s;
  EXPECT_NE(s.find("LPT2"), std::string::npos) << s;
  t.sendKeys({"C-Escape"});
  ASSERT_TRUE(t.waitFor("MAIN MENU"));
  t.sendKeys({"Escape"});
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(sqlite("data/KZ7PORT.DAT", "select group_concat(data, ',') from (select data from records order by recno)"),
            "LPT1,LPT2");
}

}  // namespace
