// The printer test: the "Printer to Test:" window, the chooser for a name not on file, and the test
// report's every byte, compared with a report built here from the layout of the test report.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/form_fixture.h"
#include "output/output.h"
#include "printtest/printtest.h"
#include "runtime/term/keys.h"
#include "printtest/expected_report.h"
#include "support/bytes_compare.h"
#include "support/screen_rows.h"

using namespace kz7;
using kz7test::expectedReport;
using kz7test::fit;
using kz7test::Row;
using kz7test::Strings;
using kz7test::todayText;
using kz7test::screenRowAt;
namespace fs = std::filesystem;
namespace key = rt::key;

namespace {

constexpr const char* REPORT = "KZ74711.TMP";

Strings noStrings() { return {}; }

// Every control string as long as its field, with bytes that differ from string to string.
Strings fullStrings() {
  Strings s;
  for (int n = 1; n <= 35; ++n) {
    const int length = n <= 2 ? 40 : (n <= 23 ? 15 : 20);
    for (int i = 0; i < length; ++i) {
      int b = (n * 37 + i * 11) % 250 + 1;
      if (b == ' ') b = '!';
      s[static_cast<std::size_t>(n - 1)] += static_cast<char>(b);
    }
  }
  return s;
}

PrnRecord printerWith(const std::string& name, const Strings& strings) {
  std::vector<std::pair<int, std::string>> list;
  for (int n = 1; n <= 35; ++n)
    if (!strings[static_cast<std::size_t>(n - 1)].empty()) list.emplace_back(n, strings[static_cast<std::size_t>(n - 1)]);
  return kz7test::printer(name, list);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Fixture ------------------------------------------------------------------------------------

class PrinterTest : public kz7test::FormTest, public RouteOutputs {
 protected:
  RouteOutputs* saved = setRouteOutputs(this);
  std::vector<std::string> calls;
  std::vector<std::string> reports;  // the report file as each route found it
  int printed = 0;                   // what PRNT_FILE returns

  PrinterTest() {
    rt::setCursor(5, 10);
    kz7test::setText(REPORT_NAME, sizeof REPORT_NAME, REPORT);
    kz7test::setText(TEST_PRINTER, sizeof TEST_PRINTER, "");
    for (int n = 1; n <= 35; ++n) {  // the token record as shipped
      TOK.T[n - 1][0] = '\x07';
      TOK.T[n - 1][1] = static_cast<char>(n);
    }
  }
  int getCpy() override { return 1; }
  std::string getFilename() override { return "SAVED.TXT"; }
  int prntFile(const std::string& name) override {
    calls.push_back("PRNT_FILE " + name);
    reports.push_back(slurp(name));
    return printed;
  }
  void showFile(const std::string& name, unsigned char) override {
    calls.push_back("SHOW_FILE " + name);
    reports.push_back(slurp(name));
  }
  void copyFile(const std::string& name) override {
    calls.push_back("COPY_FILE " + name);
    reports.push_back(slurp(name));
  }
  ~PrinterTest() override { setRouteOutputs(saved); }

  // The test of the printer typed by name, sent to the screen; the destination window is left.
  void testOnScreen(const std::string& name) {
    hb.type(name).key(key::Enter).key(key::Enter).key(key::Down).key(key::Enter).key(key::Esc);
  }
  // Runs SELPRINTER to its end and checks the report the route found, the date taken either side.
  void expectReport(const std::string& name, const Strings& strings) {
    const std::string before = todayText();
    EXPECT_EQ(run(SELPRINTER), -2);
    const std::string after = todayText();
    ASSERT_EQ(reports.size(), 1u);
    const std::string& got = reports.front();
    // At midnight the date may change while the test runs: either side is right.
    if (got != expectedReport(name, strings, after)) {
      EXPECT_SAME_BYTES(expectedReport(name, strings, before), got);
    }
    EXPECT_EQ(ACTION, 0);
    EXPECT_FALSE(fs::exists(REPORT));
    EXPECT_EQ(kz7test::trimmedText(REPORT_NAME, sizeof REPORT_NAME), REPORT);
  }
};

// ---- The report ---------------------------------------------------------------------------------

struct ReportCase {
  const char* name;
  std::string printer;
  Strings (*strings)();
  std::string printed;  // the name as the report prints it
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class TestReport : public PrinterTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(TestReport, EveryByteOfTheReport) {
  const ReportCase& c = GetParam();
  addPrinter(printerWith(c.printer, c.strings()));
  testOnScreen(c.printer);
  expectReport(c.printed, c.strings());
  EXPECT_EQ(calls, std::vector<std::string>{"SHOW_FILE KZ74711.TMP"});
  EXPECT_EQ(REPORT_PAGES, 1);
  EXPECT_EQ(ASCII_MODE, 0);  // left at DECIMAL
}

INSTANTIATE_TEST_SUITE_P(
    Printers, TestReport,
    ::testing::Values(ReportCase{"EveryControlStringEmpty", "LASER ONE", noStrings, "LASER ONE"},
                      // Name cut at 17, setup and finish-up at 55 characters, the others at 40.
                      ReportCase{"EveryStringAtFullLength", "ABCDEFGHIJKLMNOPQRST", fullStrings, "ABCDEFGHIJKLMNOPQ"},
                      // A name holds any byte typed. Control bytes would act on the printer (ESC E
                      // resets a PCL printer, FF ends the page, BEL and the next byte are taken for
                      // a control string) and are printed as "?"; code page 437's letters and
                      // symbols from 128 to 255 print as they are.
                      ReportCase{"ControlBytesInTheName", "\x1B" "E LAS\x07\x01\x0C\r\n\x7F\x80\xE9\xFF\t\x1F",
                                 noStrings, "?E LAS??????\x80\xE9\xFF??"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, APrinterDeletedAfterTheChooserGivesABlankNameAndEmptySlots) {
  const std::int64_t recno = addPrinter(printerWith("LASER ONE", fullStrings()));
  hb.type("NOPE").key(key::Enter);  // not on file: the chooser, on the last printer
  hb.check([] { EXPECT_NE(rt::screenDump().find("PRINTERS"), std::string::npos) << rt::screenDump(); })
      .key(key::Enter)
      .check([] { EXPECT_EQ(rt::screenText(8, 30, 20), "LASER ONE           ") << rt::screenDump(); })
      .key(key::Enter)
      .check([recno] {
        // Another station deletes the printer while the destination is asked for.
        PrnRecord other{};
        rt::KeyedFile station(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&other));
        station.open();
        station.get(recno);
        station.erase();
        ASSERT_EQ(rt::errorText(), "");
      })
      .key(key::Down)
      .key(key::Enter)
      .key(key::Esc);
  expectReport("", noStrings());
}

TEST_F(PrinterTest, TwoTestsInARowGiveTwoOnePageReports) {
  addPrinter(printerWith("LASER ONE", fullStrings()));
  testOnScreen("laser one");
  expectReport("LASER ONE", fullStrings());
  // The second test starts with the name used last, as it was typed.
  reports.clear();
  hb.check([] { EXPECT_EQ(rt::screenText(8, 30, 20), "laser one           "); })
      .key(key::Enter)
      .key(key::Enter)
      .key(key::Down)
      .key(key::Enter)
      .key(key::Esc);
  expectReport("LASER ONE", fullStrings());
}

// Once the destination window has removed the report file, its name is free for any station. A file
// that another station made under that name in the meantime is never written: the next report gets a
// file of its own.
TEST_F(PrinterTest, ANameTakenByAnotherStationSinceTheLastReportIsLeftAlone) {
  addPrinter(printerWith("LASER ONE", noStrings()));
  testOnScreen("LASER ONE");
  expectReport("LASER ONE", noStrings());
  reports.clear();
  std::ofstream(REPORT) << "another station's report";
  hb.key(key::Enter).key(key::Enter).key(key::Down).key(key::Enter).key(key::Esc);
  EXPECT_EQ(run(SELPRINTER), -2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_SAME_BYTES("\r\x07\x01", reports.front().substr(0, 3));
  EXPECT_SAME_BYTES("another station's report", slurp(REPORT));
  const std::string mine = kz7test::trimmedText(REPORT_NAME, sizeof REPORT_NAME);
  EXPECT_NE(mine, REPORT);
  EXPECT_FALSE(fs::exists(mine));  // gone with the window, like the first one
}

struct DestinationCase {
  const char* name;
  std::vector<int> keys;  // in the destination windows
  int printed;
  std::vector<std::string> calls;
};
void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.name; }

class Destination : public PrinterTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(Destination, TheFinishedReportIsRoutedWhereTheUserChose) {
  const DestinationCase& c = GetParam();
  printed = c.printed;
  addPrinter(printerWith("LASER ONE", fullStrings()));
  hb.type("LASER ONE").key(key::Enter).key(key::Enter);
  for (int k : c.keys) hb.key(k);
  expectReport("LASER ONE", fullStrings());
  EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, Destination,
    ::testing::Values(DestinationCase{"PrintedAtOnce", {key::Enter}, 1, {"PRNT_FILE KZ74711.TMP"}},
                      DestinationCase{"Disk", {key::End, key::Enter, key::CtrlEsc}, 0, {"COPY_FILE KZ74711.TMP"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The window ---------------------------------------------------------------------------------

// With the cursor at row 5, column 10 the window opens below it: rows 6 to 11, columns 10 to 53.
std::vector<Row> windowRows(const std::string& name, int nameAttr, int promptAttr) {
  const std::string left(9, ' '), right(28, ' ');
  const std::string line(41, '\xC4');
  const std::string side = "1:07 10:5F 53:08 54:07";
  return {
      {left + "\xDA" + line + "\xBF" + right, "1:07 10:5F 53:07"},
      {left + "\xB3" + std::string(41, ' ') + "\xB3" + right, side},
      {left + "\xB3  Printer to Test: " + fit(name, 20) + "  \xB3" + right,
       kz7test::runsOf({{9, 0x07}, {3, 0x5F}, {16, 0x5C}, {1, 0x5F}, {20, nameAttr}, {3, 0x5F}, {1, 0x08}, {27, 0x07}})},
      {left + "\xB3           Press ENTER to accept         \xB3" + right,
       kz7test::runsOf({{9, 0x07}, {12, 0x5F}, {21, promptAttr}, {10, 0x5F}, {1, 0x08}, {27, 0x07}})},
      {left + "\xC0" + line + "\xD9" + right, side},
      {std::string(80, ' '), "1:07 11:08 54:07"},
  };
}

void expectWindowRows(const std::string& name, int nameAttr, int promptAttr) {
  const std::vector<Row> want = windowRows(name, nameAttr, promptAttr);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(screenRowAt(6 + r), want[static_cast<std::size_t>(r)]) << "window row " << r + 1;
}

TEST_F(PrinterTest, TheWindowOnTheNameAndOnTheAcceptPrompt) {
  addPrinter(printerWith("LASER ONE", noStrings()));
  hb.check([] { expectWindowRows("", 0x70, 0x5F); })
      .type("LASER ONE")
      .key(key::Enter)
      .check([] { expectWindowRows("LASER ONE", 0x5F, 0x70); })
      .key(key::Esc)  // back to the name
      .check([] { expectWindowRows("LASER ONE", 0x70, 0x5F); })
      .key(key::Esc);
  EXPECT_EQ(run(SELPRINTER), -2);
  for (int r = 6; r <= 11; ++r) EXPECT_EQ(screenRowAt(r), (Row{std::string(80, ' '), "1:07"})) << r;
  EXPECT_TRUE(calls.empty());
}

struct StartCase {
  const char* name;
  std::vector<int> keys;  // after the name is typed, up to the destination window
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class CancelledDestination : public PrinterTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CancelledDestination, WritesNoReportAndComesBackToTheAcceptPrompt) {
  addPrinter(printerWith("LASER ONE", fullStrings()));
  hb.type("LASER ONE");
  for (int k : GetParam().keys) hb.key(k);
  hb.check([] { EXPECT_EQ(rt::screenText(11, 24, 11), "Destination") << rt::screenDump(); })
      .key(key::Esc)
      .check([] {
        expectWindowRows("LASER ONE", 0x5F, 0x70);
        EXPECT_FALSE(fs::exists(REPORT));
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(SELPRINTER), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(fs::exists(REPORT));
}

INSTANTIATE_TEST_SUITE_P(Keys, CancelledDestination,
                         ::testing::Values(StartCase{"EnterEnter", {key::Enter, key::Enter}},
                                           StartCase{"CtrlEnter", {key::CtrlEnter}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrinterTest, OnlyEnterAcceptsAtThePrompt) {
  addPrinter(printerWith("LASER ONE", noStrings()));
  hb.type("LASER ONE")
      .key(key::Enter)
      .type("x")
      .check([this] {
        EXPECT_EQ(hb.beeps(), 1);
        expectWindowRows("LASER ONE", 0x5F, 0x70);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(SELPRINTER), -2);
  EXPECT_TRUE(calls.empty());
}

TEST_F(PrinterTest, NoChoiceInTheChooserKeepsTheCursorOnTheName) {
  addPrinter(printerWith("LASER ONE", noStrings()));
  hb.type("NOPE")
      .key(key::Enter)
      .key(key::Esc)  // the chooser, left without a choice
      .check([] {
        expectWindowRows("NOPE", 0x70, 0x5F);
        EXPECT_EQ(ACTION, 0);  // the caller's request code, as it was
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(SELPRINTER), -2);
  EXPECT_EQ(kz7test::trimmedText(TEST_PRINTER, sizeof TEST_PRINTER), "NOPE");
}

TEST_F(PrinterTest, AReportThatCannotBeWrittenIsNotRouted) {
  addPrinter(printerWith("LASER ONE", noStrings()));
  kz7test::setText(REPORT_NAME, sizeof REPORT_NAME, "none/KZ74711.TMP");
  hb.type("LASER ONE")
      .key(key::Enter)
      .key(key::Enter)
      .key(key::Down)
      .key(key::Enter)
      .check([] {
        EXPECT_NE(rt::screenDump().find("none/KZ74711.TMP: PATH NOT FOUND"), std::string::npos) << rt::screenDump();
      })
      .key(key::Enter)  // continue: back at the prompt, the test not done
      .check([] { expectWindowRows("LASER ONE", 0x5F, 0x70); })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(SELPRINTER), -2);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(kz7test::trimmedText(REPORT_NAME, sizeof REPORT_NAME), "none/KZ74711.TMP");
}

}  // namespace
