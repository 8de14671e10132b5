// Two stations on one set of data files, on both back ends (a data folder, a PostgreSQL database):
// the form in this process, another station in a child process that opens the data files itself,
// with connections of its own, and changes or deletes the same record while the form is open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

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
bool renamePrinter(std::int64_t recno, const char* name) {
  return rewriteRecord(KZ7PNTR(), recno, [name] { kz7test::setText(PRN.ID, sizeof PRN.ID, name); });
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
bool renamePort(std::int64_t recno, const char* name) {
  return rewriteRecord(KZ7PORT(), recno, [name] { kz7test::setText(POR.NAME, sizeof POR.NAME, name); });
}
bool deletePort(std::int64_t recno) { return deleteRecord(KZ7PORT(), recno); }

std::string message() { return shown(22, 26, 30); }

class TwoStationsBase : public FormTest {
 protected:
  explicit TwoStationsBase(kz7test::Backend backend) : FormTest(backend) {}
  // Closes this station's files so the other station can be forked, forks it, and opens them again.
  std::unique_ptr<Station> fork(std::function<bool()> part) {
    kz7test::closeDataFiles();
    auto s = std::make_unique<Station>(std::move(part));
    kz7test::openDataFiles();
    EXPECT_EQ(rt::errorCode(), 0) << rt::errorText();
    return s;
  }
  // The user goes on to the setup string, adds 015 to it and completes it: 027 064 015 goes into
  // the record.
  rt::HeadlessConsole& appendToSetup() { return hb.key(key::Enter).key(key::End).type(" 15").key(key::Enter); }
};

class TwoStations : public TwoStationsBase, public ::testing::WithParamInterface<kz7test::Backend> {
 protected:
  TwoStations() : TwoStationsBase(GetParam()) {}
};
INSTANTIATE_TEST_SUITE_P(Backends, TwoStations, kz7test::kBothBackends, kz7test::backendName);

TEST_P(TwoStations, BothChangeAPrinterTheSecondIsToldAndNothingIsLost) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  auto other = fork([recno] { return renamePrinter(recno, "EPSON LQ"); });
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::CtrlEnter)
      .check([] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(NAME_ROW, 1, {nameRow("EPSON LQ", "DECIMAL"), setupRow("027 064 015")});
        EXPECT_EQ(rt::cursor().row, NAME_ROW);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 2);
  // The other station's version stands, untouched.
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "EPSON LQ");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@");
}

TEST_P(TwoStations, SavingAgainAfterTheWarningKeepsBothStationsChanges) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  auto other = fork([recno] { return renamePrinter(recno, "EPSON LQ"); });
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::CtrlEnter)
      .check([] { EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION"); })
      .key(key::CtrlEnter)
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "EPSON LQ");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
}

TEST_P(TwoStations, ChangingAPrinterTheOtherStationDeletedAddsItAgain) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  auto other = fork([recno] { return deletePrinter(recno); });
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::CtrlEnter)
      .check([] { EXPECT_EQ(shown(21, 35, 12), "Page 2 of 2") << rt::screenDump(); })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  const std::int64_t current = KZ7PNTR().pointer();
  EXPECT_NE(current, recno);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "EPSON");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
}

TEST_P(TwoStations, DeletingAPrinterTheOtherStationDeletedEndsAsDone) {
  addPrinter(printer("KEEP"));
  const std::int64_t recno = addPrinter(printer("EPSON"));
  auto other = fork([recno] { return deletePrinter(recno); });
  readPrinter(recno);
  ACTION = 3;
  hb.check([&] { EXPECT_TRUE(other->run()); }).key(key::Enter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "KEEP");
}

TEST_P(TwoStations, DeletingAPrinterTheOtherStationChangedIsStopped) {
  const std::int64_t recno = addPrinter(printer("EPSON"));
  auto other = fork([recno] { return renamePrinter(recno, "EPSON LQ"); });
  readPrinter(recno);
  ACTION = 3;
  hb.check([&] { EXPECT_TRUE(other->run()); })
      .key(key::Enter)
      .check([] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(NAME_ROW, 1, {nameRow("EPSON LQ", "DECIMAL")});
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 3);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "EPSON LQ");
}

// After "CHANGED BY ANOTHER STATION" a control-string field keeps the user's text only when the user
// edited it; every other one shows, and saves, the other station's value.
struct ConflictCase {
  const char* name;
  int number;               // the control string the other station changes ...
  std::string bytes;        // ... and its new bytes
  int row;                  // that string's screen row ...
  kz7test::Row shown;       // ... right after the warning
  std::string stored;       // that string in the file after both pages are saved again
};
void PrintTo(const ConflictCase& c, std::ostream* os) { *os << c.name; }

class TwoStationsConflict : public TwoStationsBase,
                            public ::testing::WithParamInterface<std::tuple<ConflictCase, kz7test::Backend>> {
 protected:
  TwoStationsConflict() : TwoStationsBase(std::get<1>(GetParam())) {}
};

TEST_P(TwoStationsConflict, OnlyTheUsersEditsKeepTheirTexts) {
  const ConflictCase& c = std::get<0>(GetParam());
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}, {4, "\x1bP"}}));
  auto other = fork([recno, &c] { return setControlString(recno, c.number, c.bytes); });
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::CtrlEnter)
      .check([&] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(c.row, 1, {c.shown});
      })
      .key(key::CtrlEnter)
      .check([] { EXPECT_EQ(shown(21, 35, 12), "Page 2 of 2") << rt::screenDump(); })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
  EXPECT_EQ(kz7test::ctl(all[0], c.number), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, TwoStationsConflict,
    ::testing::Combine(::testing::Values(
        // A blank string the user never touched takes the other station's bytes ...
        ConflictCase{"UntouchedPicaTakesTheirs", 3, "\x1bM", PICA_ROW, picaRow("027 077"), "\x1bM"},
        // ... and one the other station cleared stays clear.
        ConflictCase{"UntouchedEliteTakesTheirBlank", 4, "", ELITE_ROW, eliteRow(""), ""},
        // The string the user edited keeps the user's text, whatever the other station stored.
        ConflictCase{"EditedSetupKeepsTheUsers", 1, "\x1b" "E", SETUP_ROW, setupRow("027 064 015"), "\x1b@\x0f"}),
        kz7test::kBothBackends),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + kz7test::backendLabel(std::get<1>(info.param));
    });

TEST_P(TwoStations, ASecondChangeByAnotherStationStillKeepsTheUsersUnsavedEdit) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  auto first = fork([recno] { return setControlString(recno, 3, "\x1bM"); });
  auto second = fork([recno] { return setControlString(recno, 4, "\x1bP"); });
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] { EXPECT_TRUE(first->run()); })
      .key(key::CtrlEnter)
      .check([&] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        EXPECT_TRUE(second->run());
      })
      .key(key::CtrlEnter)  // the user's setup string is still not in the file
      .check([] {
        EXPECT_EQ(message(), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(SETUP_ROW, 1, {setupRow("027 064 015")});
        kz7test::expectRows(PICA_ROW, 1, {picaRow("027 077"), eliteRow("027 080")});
      })
      .key(key::CtrlEnter)
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
  EXPECT_EQ(kz7test::ctl(all[0], 3), "\x1bM");
  EXPECT_EQ(kz7test::ctl(all[0], 4), "\x1bP");
}

// ---- Ports ------------------------------------------------------------------------------------------

class TwoStationsPorts : public TwoStations {
 protected:
  TwoStationsPorts() { rt::setCursor(5, 10); }  // the window opens at rows 6 to 12, columns 10 to 46
  static std::string portMessage() { return shown(7, 13, 30); }
};
INSTANTIATE_TEST_SUITE_P(Backends, TwoStationsPorts, kz7test::kBothBackends, kz7test::backendName);

TEST_P(TwoStationsPorts, BothChangeAPortTheSecondIsTold) {
  const std::int64_t recno = addPort("LPT1");
  auto other = fork([recno] { return renamePort(recno, "LPT2"); });
  readPort(recno);
  ACTION = 2;
  hb.key(key::CtrlBackspace)
      .type("LPT3")
      .key(key::Enter)
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::Enter)
      .check([] {
        EXPECT_EQ(portMessage(), "CHANGED BY ANOTHER STATION");
        EXPECT_EQ(rt::screenText(9, 33, 4), "LPT2");
        EXPECT_EQ(rt::cursor().row, 9);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 2);
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT2"});
}

TEST_P(TwoStationsPorts, ChangingAPortTheOtherStationDeletedAddsItAgain) {
  const std::int64_t recno = addPort("LPT1");
  auto other = fork([recno] { return deletePort(recno); });
  readPort(recno);
  ACTION = 2;
  hb.key(key::CtrlBackspace)
      .type("LPT3")
      .key(key::Enter)
      .check([&] { EXPECT_TRUE(other->run()); })
      .key(key::Enter);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT3"});
}

TEST_P(TwoStationsPorts, DeletingAPortTheOtherStationDeletedEndsAsDone) {
  addPort("LPT2");
  const std::int64_t recno = addPort("LPT1");
  auto other = fork([recno] { return deletePort(recno); });
  readPort(recno);
  ACTION = 3;
  hb.check([&] { EXPECT_TRUE(other->run()); }).key(key::Enter);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT2"});
}

}  // namespace
