// The destination window: what ASK_ROUTE returns and sets, what ROUTE_FILE routes and when it removes
// the report text file, and the window itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/setup_dir.h"
#include "loader/lem_manager.h"
#include "output/output.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "support/headless_fixture.h"
#include "support/screen_rows.h"

using namespace kz7;
using kz7test::Row;
using kz7test::screenRowAt;
namespace fs = std::filesystem;
namespace key = rt::key;

namespace {

constexpr const char* REPORT = "KZ71234.TMP";

std::string blankPadded(const std::string& s, std::size_t n) {
  std::string p = s;
  p.resize(n, ' ');
  return p;
}

// Doubles for the output procedures: they record their calls and give back what the test says.
class Route : public kz7test::WorkdirTest, public RouteOutputs {
 protected:
  RouteOutputs* saved = setRouteOutputs(this);
  std::vector<std::string> calls;
  int copies = 0;
  std::string fileName;
  std::vector<int> printed;  // what each call of PRNT_FILE returns, in turn (then 0)

  Route() {
    blankPadded(REPORT, sizeof REPORT_NAME).copy(REPORT_NAME, sizeof REPORT_NAME);
    EXPECT_TRUE(reserveReportFile()) << rt::errorText();  // as the printer test does before its report
    std::ofstream(REPORT) << "report";
  }
  int getCpy() override {
    calls.push_back("GET_CPY");
    return copies;
  }
  std::string getFilename() override {
    calls.push_back("GET_FILENAME");
    return fileName;
  }
  int prntFile(const std::string& name) override {
    calls.push_back("PRNT_FILE " + name);
    // The file is still there while it is printed.
    EXPECT_TRUE(fs::exists(REPORT));
    if (printed.empty()) return 0;
    const int r = printed.front();
    printed.erase(printed.begin());
    return r;
  }
  void showFile(const std::string& name, unsigned char mode) override {
    calls.push_back("SHOW_FILE " + name + " " + std::to_string(mode));
  }
  void copyFile(const std::string& name) override { calls.push_back("COPY_FILE " + name); }
  ~Route() override { setRouteOutputs(saved); }

  // A check that the destination window is up with the bar on `item` (1 Printer, 2 Screen, 3 Disk).
  rt::HeadlessConsole& expectWindow(int item, const char* where) {
    return hb.check([item, where] {
      static const int cols[] = {38, 47, 55}, widths[] = {7, 6, 4};
      EXPECT_EQ(rt::screenText(11, 24, 11), "Destination") << where << "\n" << rt::screenDump();
      for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(rt::attrRun(11, cols[i - 1], widths[i - 1], i == item ? 0x71 : 0x1F)) << where << " item " << i;
    });
  }
};

// ---- The window ---------------------------------------------------------------------------------

std::vector<Row> windowRows(const std::string& description, int item) {
  const std::string outside17(17, ' '), outside16(16, ' ');
  const std::string dbl(45, '\xCD');
  // Row 3: the items, the bar on `item`.
  auto bar = [item](int i) { return i == item ? 0x71 : 0x1F; };
  const std::string runs3 = kz7test::runsOf({{17, 0x07}, {1, 0x1D}, {5, 0x1F}, {11, 0x1D}, {3, 0x1F}, {7, bar(1)},
                                             {2, 0x1F}, {6, bar(2)}, {2, 0x1F}, {4, bar(3)}, {5, 0x1F}, {1, 0x1D},
                                             {16, 0x07}});
  const std::string side = "1:07 18:1D 19:1F 64:1D 65:07";
  const std::string frame = "1:07 18:1D 65:07";
  return {
      {outside17 + "\xC9" + dbl + "\xBB" + outside16, frame},
      {outside17 + "\xBA" + std::string(45, ' ') + "\xBA" + outside16, side},
      {outside17 + "\xBA     Destination   Printer  Screen  Disk     \xBA" + outside16, runs3},
      {outside17 + "\xBA" + std::string(45, ' ') + "\xBA" + outside16, side},
      {outside17 + "\xBA     " + blankPadded(description, 35) + "     \xBA" + outside16, side},
      {outside17 + "\xC7" + std::string(45, '\xC4') + "\xB6" + outside16, frame},
      {outside17 + "\xBA F1 Help                            ESC Quit \xBA" + outside16,
       "1:07 18:1D 19:1F 23:1D 27:1F 59:1D 63:1F 64:1D 65:07"},
      {outside17 + "\xC8" + dbl + "\xBC" + outside16, frame},
  };
}

void expectWindowRows(const std::string& description, int item) {
  const std::vector<Row> want = windowRows(description, item);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(screenRowAt(9 + r), want[static_cast<std::size_t>(r)]) << "window row " << r + 1;
}

TEST_F(Route, TheWindowAndTheDescriptionOfTheHighlightedDestination) {
  hb.check([] { expectWindowRows(" Print the Report on the Printer", 1); })
      .key(key::Down)
      .check([] { expectWindowRows("Send Report to Screen for Viewing", 2); })
      .key(key::Tab)
      .check([] { expectWindowRows("   Print the report to a file", 3); })
      .key(key::Home)
      .check([] { expectWindowRows(" Print the Report on the Printer", 1); })
      .key(key::End)
      .check([] { expectWindowRows("   Print the report to a file", 3); })
      .key(key::ShiftTab)
      .check([] { expectWindowRows("Send Report to Screen for Viewing", 2); })
      .key(key::Esc);
  EXPECT_EQ(run(ASK_ROUTE), -2);
  // What lay underneath is back.
  for (int r = 9; r <= 16; ++r) EXPECT_EQ(screenRowAt(r), (Row{std::string(80, ' '), "1:07"})) << r;
}

TEST_F(Route, F1ShowsTheRouteTopic) {
  std::vector<std::string> made;
  ASSERT_TRUE(initWorkdir(".", made));
  rt::setHelpFile("KZ7SETUP.HLP");
  hb.key(key::F1)
      .check([] {
        const std::string s = rt::screenDump();
        EXPECT_NE(s.find("Choose where the report goes"), std::string::npos) << s;
        EXPECT_NE(s.find("Esc, Ctrl-Esc"), std::string::npos) << s;
      })
      .key(key::Esc);
  expectWindow(1, "after the help").key(key::CtrlEsc);
  EXPECT_EQ(run(ASK_ROUTE), -2);
}

// ---- ASK_ROUTE ----------------------------------------------------------------------------------

struct AskCase {
  const char* name;
  std::vector<int> keys;
  int copies;            // what the copies form gives
  const char* fileName;  // what the file-name form gives
  int route;             // ASK_ROUTE's result, also ROUTE_CODE
  int printCopies;
  const char* outputFile;
  std::vector<std::string> calls;
};
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class AskRoute : public Route, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskRoute, ReturnsTheDestinationAndSetsTheRoutingSettings) {
  const AskCase& c = GetParam();
  copies = c.copies;
  fileName = c.fileName;
  // Left over from an earlier report: ASK_ROUTE starts every setting afresh.
  ROUTE_CODE = 9;
  PRINT_COPIES = 5;
  FIRST_PAGE = 2;
  LAST_PAGE = 3;
  REPORT_PAGES = 4;
  blankPadded("OLD.TXT", sizeof OUTPUT_FILE).copy(OUTPUT_FILE, sizeof OUTPUT_FILE);
  for (int k : c.keys) hb.key(k);
  int route = -1;
  EXPECT_EQ(run([&] { route = ASK_ROUTE(); }), -2);
  EXPECT_EQ(route, c.route);
  EXPECT_EQ(ROUTE_CODE, c.route);
  EXPECT_EQ(PRINT_COPIES, c.printCopies);
  EXPECT_EQ(FIRST_PAGE, 0);
  EXPECT_EQ(LAST_PAGE, 0);
  EXPECT_EQ(REPORT_PAGES, 0);
  EXPECT_EQ(std::string(OUTPUT_FILE, sizeof OUTPUT_FILE), blankPadded(c.outputFile, sizeof OUTPUT_FILE));
  EXPECT_EQ(calls, c.calls);
  EXPECT_TRUE(fs::exists(REPORT));  // asking never touches a report file
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AskRoute,
    ::testing::Values(
        AskCase{"Esc", {key::Esc}, 0, "", 0, 0, "", {}},
        AskCase{"CtrlEsc", {key::Down, key::CtrlEsc}, 0, "", 0, 0, "", {}},
        AskCase{"PrinterCopiesFormLeft", {key::Enter}, 0, "", 0, 0, "", {"GET_CPY"}},
        AskCase{"PrinterThreeCopies", {key::Enter}, 3, "", 1, 3, "", {"GET_CPY"}},
        AskCase{"PrinterByCtrlEnter", {key::CtrlEnter}, 1, "", 1, 1, "", {"GET_CPY"}},
        AskCase{"Screen", {key::Down, key::Enter}, 0, "", 2, 0, "", {}},
        AskCase{"ScreenByCtrlEnter", {key::Tab, key::CtrlEnter}, 0, "", 2, 0, "", {}},
        AskCase{"DiskEmptyName", {key::End, key::Enter}, 0, "", 0, 0, "", {"GET_FILENAME"}},
        AskCase{"DiskBlankName", {key::End, key::Enter}, 0, "    ", 0, 0, "", {"GET_FILENAME"}},
        AskCase{"DiskWithAName", {key::End, key::Enter}, 0, "out/REPORT.PRN", 3, 0, "out/REPORT.PRN", {"GET_FILENAME"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- ROUTE_FILE ---------------------------------------------------------------------------------

struct FirstRouteCase {
  const char* name;
  int route;
  std::vector<int> printed;
  std::vector<std::string> calls;
  bool window;  // the destination window follows
};
void PrintTo(const FirstRouteCase& c, std::ostream* os) { *os << c.name; }

class FirstRoute : public Route, public ::testing::WithParamInterface<FirstRouteCase> {};

TEST_P(FirstRoute, TheChosenRouteComesFirstThenTheWindow) {
  const FirstRouteCase& c = GetParam();
  printed = c.printed;
  if (c.window) {
    hb.check([this, &c] {
      EXPECT_EQ(calls, c.calls) << "before the window";
      EXPECT_TRUE(fs::exists(REPORT));
    });
    expectWindow(1, "the window").key(key::Esc);
  }
  EXPECT_EQ(run([&] { ROUTE_FILE(REPORT, static_cast<unsigned char>(c.route)); }), -2);
  EXPECT_EQ(calls, c.calls);
  EXPECT_FALSE(fs::exists(REPORT));
  if (!c.window) {
    EXPECT_EQ(hb.presents(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, FirstRoute,
    ::testing::Values(FirstRouteCase{"None", 0, {}, {}, true},
                      FirstRouteCase{"OutOfRange", 4, {}, {}, true},
                      FirstRouteCase{"PrinterNotPrinted", 1, {0}, {"PRNT_FILE KZ71234.TMP"}, true},
                      FirstRouteCase{"PrinterPrinted", 1, {1}, {"PRNT_FILE KZ71234.TMP"}, false},
                      FirstRouteCase{"Screen", 2, {}, {"SHOW_FILE KZ71234.TMP 1"}, true},
                      FirstRouteCase{"Disk", 3, {}, {"COPY_FILE KZ71234.TMP"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Route, TheWindowComesBackAfterEachRouteUntilAPrintCompletes) {
  printed = {0, 1};  // the first print is cancelled, the second completes
  auto fileStays = [] { EXPECT_TRUE(fs::exists(REPORT)); };
  expectWindow(1, "at first").key(key::Enter);
  hb.check(fileStays);
  expectWindow(1, "after a cancelled print").key(key::Down).key(key::Enter);
  hb.check(fileStays);
  expectWindow(2, "after the viewer").key(key::Down).key(key::CtrlEnter);
  hb.check(fileStays);
  expectWindow(3, "after saving").key(key::Home).key(key::Enter);
  EXPECT_EQ(run([] { ROUTE_FILE(REPORT, 0); }), -2);
  EXPECT_EQ(calls, (std::vector<std::string>{"PRNT_FILE KZ71234.TMP", "SHOW_FILE KZ71234.TMP 1",
                                             "COPY_FILE KZ71234.TMP", "PRNT_FILE KZ71234.TMP"}));
  EXPECT_FALSE(fs::exists(REPORT));
}

struct LeaveCase {
  const char* name;
  std::vector<int> keys;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveWindow : public Route, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveWindow, RemovesTheReportFileOfReportNameAndNothingElse) {
  std::ofstream("OTHER.TXT") << "kept";
  for (int k : GetParam().keys) hb.key(k);
  // The name passed is not the one removed: the report text file is always REPORT_NAME.
  EXPECT_EQ(run([] { ROUTE_FILE("OTHER.TXT", 2); }), -2);
  EXPECT_EQ(calls, std::vector<std::string>{"SHOW_FILE OTHER.TXT 1"});
  EXPECT_FALSE(fs::exists(REPORT));
  EXPECT_TRUE(fs::exists("OTHER.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Keys, LeaveWindow,
                         ::testing::Values(LeaveCase{"Esc", {key::Esc}}, LeaveCase{"CtrlEsc", {key::CtrlEsc}},
                                           LeaveCase{"EscAfterMovingTheBar", {key::End, key::Esc}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Route, ARemovedReportFileIsLeftSilently) {
  hb.check([] { fs::remove(REPORT); }).key(key::Esc);
  EXPECT_EQ(run([] { ROUTE_FILE(REPORT, 0); }), -2);
  EXPECT_EQ(hb.beeps(), 0);
  EXPECT_FALSE(fs::exists(REPORT));
}

TEST_F(Route, LeavingTheCopiesOrTheFileNameFormOrTheViewerBringsTheWindowBack) {
  setRouteOutputs(nullptr);  // the program's own procedures
  // The viewer's text display module, laid into the working directory, and the loader that finds it.
  std::vector<std::string> made;
  ASSERT_TRUE(lem::installBody("REPORT", made));
  unsigned char loader[2] = {0, 0};
  LEM_MANAGER(loader);
  hb.key(key::Enter)
      .check([] {
        EXPECT_TRUE(fs::exists(REPORT));
        EXPECT_NE(rt::screenDump().find("How Many Copies?"), std::string::npos) << rt::screenDump();
      })
      .key(key::Esc);
  expectWindow(1, "after Printer").key(key::Down).key(key::Enter);
  hb.check([] { EXPECT_EQ(rt::screenText(2, 1, 7), "report ") << rt::screenDump(); }).key(key::Esc);
  expectWindow(2, "after Screen").key(key::Down).key(key::Enter);
  hb.check([] { EXPECT_NE(rt::screenDump().find("File Name"), std::string::npos) << rt::screenDump(); }).key(key::Esc);
  expectWindow(3, "after Disk").key(key::Esc);
  EXPECT_EQ(run([] { ROUTE_FILE(REPORT, 0); }), -2);
  EXPECT_FALSE(fs::exists(REPORT));
  lem::release();
}

}  // namespace
