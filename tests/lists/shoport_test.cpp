// The port list: its window, paging over seven ports, and the way out through Esc.
#include <gtest/gtest.h>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "runtime/keys.h"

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
  hb.check([] {
    EXPECT_EQ(at(1, 1, 14), "\xDA" + std::string(12, '\xC4') + "\xBF");
    EXPECT_EQ(at(11, 1, 14), "\xC0" + std::string(12, '\xC4') + "\xD9");
    for (int r = 2; r <= 10; ++r) {
      EXPECT_EQ(at(r, 1, 1), "\xB3") << r;
      EXPECT_EQ(at(r, 14, 1), "\xB3") << r;
    }
    for (int r = 1; r <= 11; ++r) {
      EXPECT_EQ(attrAt(r, 1), 0x1F) << r;
      EXPECT_EQ(attrAt(r, 14), 0x1F) << r;
    }
    EXPECT_EQ(at(2, 2, 12), "    PORT    ");
    EXPECT_TRUE(painted(2, 2, 12, 0x1F));
    EXPECT_EQ(at(3, 4, 8), std::string(8, '\xDC'));
    EXPECT_TRUE(painted(3, 4, 8, 0x17));
    EXPECT_EQ(at(10, 3, 9), " " + std::string(8, '\xDF'));
    EXPECT_EQ(attrAt(10, 3), 0x1F);
    EXPECT_TRUE(painted(10, 4, 8, 0x17));
    EXPECT_EQ(at(4, 4, 8), "  LPT1  ");
    EXPECT_TRUE(painted(4, 4, 8, 0x71));
    for (int r = 5; r <= 9; ++r) EXPECT_TRUE(painted(r, 4, 8, 0x5F)) << r;
    EXPECT_TRUE(painted(12, 2, 14, 0x08));  // shadow
    EXPECT_EQ(attrAt(12, 1), 0x07);         // untouched cells
    EXPECT_EQ(attrAt(1, 15), 0x07);
    EXPECT_FALSE(cursor().visible);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

}  // namespace
