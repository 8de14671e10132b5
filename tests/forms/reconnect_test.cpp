// A printer form stays open while the database server restarts (routine maintenance): the save
// works in a new session, and a change another station made meanwhile is found as always.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "forms/form_fixture.h"
#include "forms/station.h"
#include "runtime/term/keys.h"
#include "support/pg_server.h"

using namespace kz7;
using kz7test::printer;
using kz7test::shown;
namespace key = rt::key;

namespace {

class RestartUnderAForm : public kz7test::FormTest {
 protected:
  RestartUnderAForm() : FormTest(kz7test::Backend::Postgres) {}
  static void restart() {
    std::string why;
    ASSERT_TRUE(kz7test::pgRestart(why)) << why;
  }
  // The user goes on to the setup string, adds 015 to it and completes it.
  rt::HeadlessConsole& appendToSetup() { return hb.key(key::Enter).key(key::End).type(" 15").key(key::Enter); }
};

TEST_F(RestartUnderAForm, TheSaveIsWrittenInANewSession) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  readPrinter(recno);
  ACTION = 2;
  // Ctrl-Enter takes the first page, and on the second the save.
  appendToSetup().check([] { restart(); }).key(key::CtrlEnter).key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
}

TEST_F(RestartUnderAForm, AChangeOfAnotherStationMeanwhileIsFoundAndTheEditsAreKept) {
  const std::int64_t recno = addPrinter(printer("EPSON", {{1, "\x1b@"}}));
  // The other station is forked before this one opens its files again (no session crosses a fork).
  kz7test::closeDataFiles();
  auto other = std::make_unique<kz7test::Station>([recno] {
    KZ7PNTR().hold();
    KZ7PNTR().get(recno);
    if (rt::errorCode() != 0) return false;
    kz7test::setText(PRN.ID, sizeof PRN.ID, "EPSON LQ");
    KZ7PNTR().put();
    return rt::errorCode() == 0;
  });
  kz7test::openDataFiles();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  readPrinter(recno);
  ACTION = 2;
  appendToSetup()
      .check([&] {
        restart();
        EXPECT_TRUE(other->run());
      })
      .key(key::CtrlEnter)
      .check([] {
        EXPECT_EQ(shown(22, 26, 30), "CHANGED BY ANOTHER STATION");
        kz7test::expectRows(kz7test::NAME_ROW, 1,
                            {kz7test::nameRow("EPSON LQ", "DECIMAL"), kz7test::setupRow("027 064 015")});
      })
      .key(key::CtrlEnter)
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPD_PRN), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(kz7test::trimmedText(all[0].ID, 20), "EPSON LQ");
  EXPECT_EQ(kz7test::ctl(all[0], 1), "\x1b@\x0f");
}

}  // namespace
