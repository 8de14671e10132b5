// Two stations on one set of data files, on both back ends (a data folder, a PostgreSQL database):
// the form in this process, another station in a child process that opens the data files itself,
// with connections of its own, and changes or deletes the same record while the form is open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "forms/form_fixture.h"
#include "forms/station.h"
#include "runtime/term/keys.h"

using namespace kz7;
using kz7test::FormTest;
using kz7test::Station;
using kz7test::printer;
using kz7test::shown;
using kz7test::eliteRow;
using kz7test::nameRow;
using kz7test::picaRow;
using kz7test::setupRow;
using kz7test::ELITE_ROW;
using kz7test::NAME_ROW;
using kz7test::PICA_ROW;
using kz7test::SETUP_ROW;
namespace key = rt::key;

namespace {

// The other station's parts: read the record by number, holding it, then rewrite or delete it.
bool rewriteRecord(rt::KeyedFile& f, std::int64_t recno, const std::function<void()>& change) {
  f.hold();
  f.get(recno);
  if (rt::errorCode() != 0) return false;
  change();
  f.put();
  return rt::errorCode() == 0;
}
bool deleteRecord(rt::KeyedFile& f, std::int64_t recno) {
  f.hold();
  f.get(recno);
  if (rt::errorCode() != 0) return false;
  f.erase();
  return rt::errorCode() == 0;
}
bool renamePrinter(std::int64_t recno, const std::string& name) {
  return rewriteRecord(KZ7PNTR(), recno, [&name] { kz7test::setText(PRN.ID, sizeof PRN.ID, name); });
}
// Gives control string `number` of a printer new bytes.
bool setControlString(std::int64_t recno, int number, const std::string& bytes) {
  return rewriteRecord(KZ7PNTR(), recno, [number, &bytes] {
    const ControlString& c = *controlString(number);
    kz7test::setText(ctlText(PRN, c), static_cast<std::size_t>(c.bytes), bytes);
    ctlLength(PRN, c) = static_cast<unsigned char>(bytes.size());
  });
}
bool deletePrinter(std::int64_t recno) { return deleteRecord(KZ7PNTR(), recno); }
bool renamePort(std::int64_t recno, const std::string& name) {
  return rewriteRecord(KZ7PORT(), recno, [&name] { kz7test::setText(POR.NAME, sizeof POR.NAME, name); });
}
bool deletePort(std::int64_t recno) { return deleteRecord(KZ7PORT(), recno); }

// ---- The scenarios ----------------------------------------------------------------------------------

// The form this station has open: the printer form (UPD_PRN) or the port window (UPDPORT).
enum class Form { Printer, Port };

// A record: a printer's name and control strings (number, bytes), or a port's name.
struct Record {
  std::string name;
  std::vector<std::pair<int, std::string>> strings{};  // printers only
};

// What another station does to the record the form has open, while the form is open.
struct Change {
  enum Kind { Rename, SetString, Delete } kind;
  std::string text{};  // Rename: the new name; SetString: the string's new bytes
  int number = 0;    // SetString: the control string
};

// A step of the user's script: a key, typed text, another station's turn, or what the screen shows.
struct Step {
  enum Kind { Key, Type, OtherRuns, Shows, ShowsRows, CursorOn } kind;
  int n = 0;  // Key: the key; OtherRuns: the other station, from 0; Shows, ShowsRows, CursorOn: the row
  int col = 0, len = 0;
  std::string text{};              // Type: the text typed; Shows: the text at (row, col), without its blanks
  std::vector<kz7test::Row> rows{};  // ShowsRows: whole rows from row n
};
Step press(int k) { return {Step::Key, k}; }
Step typed(std::string s) { return {Step::Type, 0, 0, 0, std::move(s), {}}; }
Step otherRuns(int station = 0) { return {Step::OtherRuns, station}; }
Step shows(int row, int col, int len, std::string text) { return {Step::Shows, row, col, len, std::move(text), {}}; }
Step showsRows(int top, std::vector<kz7test::Row> rows) { return {Step::ShowsRows, top, 0, 0, {}, std::move(rows)}; }
Step cursorOn(int row) { return {Step::CursorOn, row}; }

const std::string CHANGED = "CHANGED BY ANOTHER STATION";
// The message line of the printer form and of the port window (which opens at rows 6 to 12).
Step printerWarned() { return shows(22, 26, 30, CHANGED); }
Step portWarned() { return shows(7, 13, 30, CHANGED); }
Step onPage2() { return shows(21, 35, 12, "Page 2 of 2"); }

// The user goes on to the setup string, adds 015 to it and completes it: 027 064 015 goes into the
// record; then the rest of the script.
std::vector<Step> appendToSetup(std::vector<Step> rest) {
  std::vector<Step> s = {press(key::Enter), press(key::End), typed(" 15"), press(key::Enter)};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}
// The user renames the open port LPT3; then the rest of the script.
std::vector<Step> renameToLpt3(std::vector<Step> rest) {
  std::vector<Step> s = {press(key::CtrlBackspace), typed("LPT3"), press(key::Enter)};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

struct StationCase {
  const char* name;
  Form form;
  std::vector<Record> before;  // the file's records; the form has the last one open
  int action;                  // 2 change, 3 delete
  std::vector<Change> others;  // one other station for each, forked in turn
  std::vector<Step> script;
  int actionAfter;
  std::vector<Record> stored;  // the file's records afterwards; of a printer only the strings listed
  bool storedAnew = false;     // the form's record was stored again under a new number
};
void PrintTo(const StationCase& c, std::ostream* os) { *os << c.name; }

const Record EPSON = {"EPSON", {{1, "\x1b@"}}};

const StationCase CASES[] = {
    // ---- Printers
    {"BothChangeAPrinterTheSecondIsToldAndNothingIsLost", Form::Printer, {EPSON}, 2, {{Change::Rename, "EPSON LQ"}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), printerWarned(),
                    showsRows(NAME_ROW, {nameRow("EPSON LQ", "DECIMAL"), setupRow("027 064 015")}),
                    cursorOn(NAME_ROW), press(key::CtrlEsc)}),
     // The other station's version stands, untouched.
     2, {{"EPSON LQ", {{1, "\x1b@"}}}}},
    {"SavingAgainAfterTheWarningKeepsBothStationsChanges", Form::Printer, {EPSON}, 2, {{Change::Rename, "EPSON LQ"}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), printerWarned(), press(key::CtrlEnter), press(key::CtrlEnter)}),
     0, {{"EPSON LQ", {{1, "\x1b@\x0f"}}}}},
    {"ChangingAPrinterTheOtherStationDeletedAddsItAgain", Form::Printer, {EPSON}, 2, {{Change::Delete}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), onPage2(), press(key::CtrlEnter)}),
     0, {{"EPSON", {{1, "\x1b@\x0f"}}}}, true},
    {"DeletingAPrinterTheOtherStationDeletedEndsAsDone", Form::Printer, {{"KEEP"}, {"EPSON"}}, 3, {{Change::Delete}},
     {otherRuns(), press(key::Enter)},
     0, {{"KEEP"}}},
    {"DeletingAPrinterTheOtherStationChangedIsStopped", Form::Printer, {{"EPSON"}}, 3, {{Change::Rename, "EPSON LQ"}},
     {otherRuns(), press(key::Enter), printerWarned(), showsRows(NAME_ROW, {nameRow("EPSON LQ", "DECIMAL")}),
      press(key::CtrlEsc)},
     3, {{"EPSON LQ"}}},
    // After the warning a control-string field keeps the user's text only when the user edited it;
    // every other one shows, and saves, the other station's value. A blank string the user never
    // touched takes the other station's bytes ...
    {"UntouchedPicaTakesTheirs", Form::Printer, {{"EPSON", {{1, "\x1b@"}, {4, "\x1bP"}}}}, 2,
     {{Change::SetString, "\x1bM", 3}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), printerWarned(), showsRows(PICA_ROW, {picaRow("027 077")}),
                    press(key::CtrlEnter), onPage2(), press(key::CtrlEnter)}),
     0, {{"EPSON", {{1, "\x1b@\x0f"}, {3, "\x1bM"}}}}},
    // ... and one the other station cleared stays clear.
    {"UntouchedEliteTakesTheirBlank", Form::Printer, {{"EPSON", {{1, "\x1b@"}, {4, "\x1bP"}}}}, 2,
     {{Change::SetString, "", 4}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), printerWarned(), showsRows(ELITE_ROW, {eliteRow("")}),
                    press(key::CtrlEnter), onPage2(), press(key::CtrlEnter)}),
     0, {{"EPSON", {{1, "\x1b@\x0f"}, {4, ""}}}}},
    // The string the user edited keeps the user's text, whatever the other station stored.
    {"EditedSetupKeepsTheUsers", Form::Printer, {{"EPSON", {{1, "\x1b@"}, {4, "\x1bP"}}}}, 2,
     {{Change::SetString, "\x1b" "E", 1}},
     appendToSetup({otherRuns(), press(key::CtrlEnter), printerWarned(), showsRows(SETUP_ROW, {setupRow("027 064 015")}),
                    press(key::CtrlEnter), onPage2(), press(key::CtrlEnter)}),
     0, {{"EPSON", {{1, "\x1b@\x0f"}}}}},
    // A second change after the warning warns again, and the user's setup string, still not in the
    // file, is kept beside both stations' strings.
    {"ASecondChangeByAnotherStationStillKeepsTheUsersUnsavedEdit", Form::Printer, {EPSON}, 2,
     {{Change::SetString, "\x1bM", 3}, {Change::SetString, "\x1bP", 4}},
     appendToSetup({otherRuns(0), press(key::CtrlEnter), printerWarned(), otherRuns(1), press(key::CtrlEnter),
                    printerWarned(), showsRows(SETUP_ROW, {setupRow("027 064 015")}),
                    showsRows(PICA_ROW, {picaRow("027 077"), eliteRow("027 080")}), press(key::CtrlEnter),
                    press(key::CtrlEnter)}),
     0, {{"EPSON", {{1, "\x1b@\x0f"}, {3, "\x1bM"}, {4, "\x1bP"}}}}},
    // ---- Ports
    {"BothChangeAPortTheSecondIsTold", Form::Port, {{"LPT1"}}, 2, {{Change::Rename, "LPT2"}},
     renameToLpt3({otherRuns(), press(key::Enter), portWarned(), shows(9, 33, 4, "LPT2"), cursorOn(9),
                   press(key::CtrlEsc)}),
     2, {{"LPT2"}}},
    {"ChangingAPortTheOtherStationDeletedAddsItAgain", Form::Port, {{"LPT1"}}, 2, {{Change::Delete}},
     renameToLpt3({otherRuns(), press(key::Enter)}),
     0, {{"LPT3"}}},
    {"DeletingAPortTheOtherStationDeletedEndsAsDone", Form::Port, {{"LPT2"}, {"LPT1"}}, 3, {{Change::Delete}},
     {otherRuns(), press(key::Enter)},
     0, {{"LPT2"}}},
};

// The other station's part for a change of the record recno.
std::function<bool()> partFor(Form form, const Change& c, std::int64_t recno) {
  switch (c.kind) {
    case Change::Rename:
      if (form == Form::Printer) return [recno, c] { return renamePrinter(recno, c.text); };
      return [recno, c] { return renamePort(recno, c.text); };
    case Change::SetString:
      return [recno, c] { return setControlString(recno, c.number, c.text); };
    case Change::Delete:
      break;
  }
  if (form == Form::Printer) return [recno] { return deletePrinter(recno); };
  return [recno] { return deletePort(recno); };
}

class TwoStations : public FormTest,
                    public ::testing::WithParamInterface<std::tuple<StationCase, kz7test::Backend>> {
 protected:
  TwoStations() : FormTest(std::get<1>(GetParam())) {}
  // Closes this station's files so the other station can be forked, forks it, and opens them again.
  std::unique_ptr<Station> fork(std::function<bool()> part) {
    kz7test::closeDataFiles();
    auto s = std::make_unique<Station>(std::move(part));
    kz7test::openDataFiles();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    return s;
  }
  // Puts a step into the script; `i` is its place, for the failure messages.
  void play(const Step& s, std::size_t i, const std::vector<std::unique_ptr<Station>>& others) {
    switch (s.kind) {
      case Step::Key:
        hb.key(s.n);
        break;
      case Step::Type:
        hb.type(s.text);
        break;
      case Step::OtherRuns: {
        Station* o = others.at(static_cast<std::size_t>(s.n)).get();
        hb.check([o, i] { EXPECT_TRUE(o->run()) << "step " << i << ": the other station's part failed"; });
        break;
      }
      case Step::Shows:
        hb.check([s, i] { EXPECT_EQ(shown(s.n, s.col, s.len), s.text) << "step " << i << "\n" << rt::screenDump(); });
        break;
      case Step::ShowsRows:
        hb.check([s, i] {
          SCOPED_TRACE("step " + std::to_string(i));
          kz7test::expectRows(s.n, 1, s.rows);
        });
        break;
      case Step::CursorOn:
        hb.check([s, i] { EXPECT_EQ(rt::cursor().row, s.n) << "step " << i; });
        break;
    }
  }
};

TEST_P(TwoStations, TheOtherStationChangesOrDeletesTheRecordTheFormHasOpen) {
  const StationCase& c = std::get<0>(GetParam());
  const bool prn = c.form == Form::Printer;
  if (!prn) rt::setCursor(5, 10);  // the port window opens at rows 6 to 12, columns 10 to 46
  std::int64_t recno = 0;
  for (const Record& r : c.before) recno = prn ? addPrinter(printer(r.name, r.strings)) : addPort(r.name);
  std::vector<std::unique_ptr<Station>> others;
  for (const Change& change : c.others) others.push_back(fork(partFor(c.form, change, recno)));
  if (prn) readPrinter(recno);
  else readPort(recno);
  ACTION = static_cast<std::int16_t>(c.action);
  for (std::size_t i = 0; i < c.script.size(); ++i) play(c.script[i], i, others);

  EXPECT_EQ(run(prn ? UPD_PRN : UPDPORT), -2);
  EXPECT_EQ(ACTION, c.actionAfter);
  if (c.storedAnew) {
    EXPECT_NE(prn ? KZ7PNTR().pointer() : KZ7PORT().pointer(), recno);
  }
  if (!prn) {
    std::vector<std::string> names;
    for (const Record& r : c.stored) names.push_back(r.name);
    EXPECT_EQ(ports(), names);
    return;
  }
  const auto all = printers();
  ASSERT_EQ(all.size(), c.stored.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(kz7test::trimmedText(all[i].ID, 20), c.stored[i].name) << "printer " << i;
    for (const auto& [number, bytes] : c.stored[i].strings)
      EXPECT_EQ(kz7test::ctl(all[i], number), bytes) << "printer " << i << ", control string " << number;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TwoStations, ::testing::Combine(::testing::ValuesIn(CASES), kz7test::kBothBackends),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + kz7test::backendLabel(std::get<1>(info.param));
                         });

}  // namespace
