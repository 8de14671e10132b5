// The port list: its window, paging over seven ports, and the way out through Esc.
#include <gtest/gtest.h>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::ListTest;
using kz7test::SHOPORT_GEOMETRY;

namespace {

constexpr const kz7test::ListGeometry& G = SHOPORT_GEOMETRY;

class Shoport : public ListTest {
 protected:
  std::vector<std::string> names{"COM1", "COM2", "LPT1", "LPT2", "LPT3", "LPT4", "PRN"};
  int list() {
    return run([] { kz7::SHOPORT(); });
  }
  void expect(std::vector<std::string> rows, int barLine, const char* where) {
    hb.check([rows, barLine, where] {
      EXPECT_EQ(page(G), expectPage(G, rows)) << where << "\n" << screenDump();
      EXPECT_EQ(bar(G), barLine) << where << "\n" << screenDump();
    });
  }
};

TEST_F(Shoport, SevenPortsScrollOneAtATimeAndCtrlPgUpBringsTheFirstPageBack) {
  // Stored as typed, ordered without regard to case.
  ports({"LPT2", "PRN", "com1", "LPT1", "COM2", "LPT4", "LPT3"});
  std::vector<std::string> first{"com1", "COM2", "LPT1", "LPT2", "LPT3", "LPT4"};
  expect(first, 1, "first page");
  hb.key(key::Down, 5);
  expect(first, 6, "sixth");
  hb.key(key::Down);
  expect({"COM2", "LPT1", "LPT2", "LPT3", "LPT4", "PRN"}, 6, "Down on the sixth");
  hb.key(key::CtrlPgUp);
  expect(first, 1, "Ctrl-PgUp");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shoport, CharactersAndBackspaceDoNothingWithoutALocator) {
  ports(names);
  hb.key(key::Down).type("L").key(key::Backspace).key(key::PgDn).key(key::Up);
  expect(slice(names, 1, 6), 1, "PgDn shifted by one, then Up on the top line");
  hb.check([] { EXPECT_FALSE(cursor().visible); });
  hb.key(key::Esc);
  EXPECT_EQ(list(), -2);
  EXPECT_TRUE(hb.scriptDone());
}

TEST_F(Shoport, EmptyFileOpensThePortFormAndClosesWhenNothingIsAdded) {
  hb.check([] { EXPECT_NE(screenDump().find("Name of Port:"), std::string::npos) << screenDump(); }).key(key::Esc);
  EXPECT_EQ(list(), -2);
  EXPECT_TRUE(hb.scriptDone());
  EXPECT_EQ(kz7::ACTION, 0);
}

TEST_F(Shoport, EmptyFileShowsThePortAddedByTheForm) {
  hb.type("LPT1").key(key::Enter).key(key::Enter);
  expect({"LPT1"}, 1, "after the add");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shoport, AnAddedPortGetsTheBarOnTheLastPageWhenFewerThanSixFollowIt) {
  ports(names);
  hb.key(key::Ins).type("LPT0").key(key::Enter).key(key::Enter);
  expect({"LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "PRN"}, 1, "six from the new port on");
  hb.key(key::Ins).type("LPT5").key(key::Enter).key(key::Enter);
  expect({"LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "PRN"}, 5, "only PRN follows: the last page");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shoport, ADeleteRefillsFromTheFirstRowAndABlankBarLineMovesToTheTop) {
  ports(names);
  hb.key(key::CtrlPgDn).key(key::Del).key(key::Enter);  // PRN, the last one, on the sixth line
  expect({"COM1", "COM2", "LPT1", "LPT2", "LPT3", "LPT4"}, 6, "the page refilled, still full");
  hb.key(key::Del).key(key::Enter);  // LPT4
  expect({"COM1", "COM2", "LPT1", "LPT2", "LPT3"}, 1, "the sixth line is blank now");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shoport, EnterChangesThePortAndTheBarFollowsIt) {
  ports(names);
  hb.key(key::Enter).key(key::CtrlBackspace).type("LPT9").key(key::Enter).key(key::Enter);
  expect({"LPT1", "LPT2", "LPT3", "LPT4", "LPT9", "PRN"}, 5, "COM1 became LPT9");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shoport, WindowTextsAndColours) {
  ports({"LPT1"});
  // White on blue in a single frame, light grey half-block rules above and below the white on
  // magenta table, the bar blue on light grey; a dark grey shadow under the frame from its second
  // column, and the column right of the frame left as it was.
  const std::string line(12, '\xC4');
  const std::string table = "1:1F 4:5F 12:1F 15:07";
  std::vector<kz7test::Row> rows = {
      {"\xDA" + line + "\xBF ", "1:1F 15:07"},
      {"\xB3    PORT    \xB3 ", "1:1F 15:07"},
      {"\xB3  " + std::string(8, '\xDC') + "  \xB3 ", "1:1F 4:17 12:1F 15:07"},
      {"\xB3    LPT1    \xB3 ", "1:1F 4:71 12:1F 15:07"},
  };
  for (int i = 2; i <= 6; ++i) rows.push_back({"\xB3" + std::string(12, ' ') + "\xB3 ", table});
  rows.push_back({"\xB3  " + std::string(8, '\xDF') + "  \xB3 ", "1:1F 4:17 12:1F 15:07"});
  rows.push_back({"\xC0" + line + "\xD9 ", "1:1F 15:07"});
  rows.push_back({std::string(15, ' '), "1:07 2:08"});
  hb.check([rows] {
    kz7test::expectRows(top(), left(), rows);
    EXPECT_FALSE(cursor().visible);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

}  // namespace
