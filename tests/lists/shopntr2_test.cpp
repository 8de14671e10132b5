// The printer chooser on real printer files: paging, scrolling, the locator and select mode.
#include <gtest/gtest.h>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "runtime/keyed/keyed_test_util.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::ListTest;
using kz7test::SHOPNTR2_GEOMETRY;

namespace {

constexpr const kz7test::ListGeometry& G = SHOPNTR2_GEOMETRY;

class Shopntr2 : public ListTest {
 protected:
  // Runs the list until it returns (-2) or the script runs out (-1).
  int list() {
    return run([] { kz7::SHOPNTR2(); });
  }
  // A check of the page and the bar at this point of the script.
  void expect(std::vector<std::string> rows, int barLine, const char* where) {
    hb.check([rows, barLine, where] {
      EXPECT_EQ(page(G), expectPage(G, rows)) << where << "\n" << screenDump();
      EXPECT_EQ(bar(G), barLine) << where << "\n" << screenDump();
    });
  }
};

// ---- Paging -------------------------------------------------------------------------------------

struct PagingCase {
  int printers;
};
class Paging : public Shopntr2, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, FirstAndLastPageWithTheBarOnTheirFirstAndLastRecord) {
  int n = GetParam().printers;
  auto names = numbered(n);
  printers(names);
  int shown = std::min(n, 10);
  expect(slice(names, 0, shown), 1, "first page");
  hb.key(key::CtrlPgDn);
  expect(slice(names, n - shown, shown), shown, "Ctrl-PgDn");
  hb.key(key::CtrlPgUp);
  expect(slice(names, 0, shown), 1, "Ctrl-PgUp");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_TRUE(hb.scriptDone());
}

TEST_P(Paging, PgDnAndPgUpShiftByAPageAndStopAtTheEnds) {
  int n = GetParam().printers;
  auto names = numbered(n);
  printers(names);
  int shown = std::min(n, 10);
  hb.key(key::Down, 2);  // the bar keeps its line through the paging
  int line = std::min(3, n);
  int afterFirst = std::min(10, std::max(0, n - 10));  // how far the first PgDn can go
  hb.key(key::PgDn);
  expect(slice(names, afterFirst, shown), line, "PgDn");
  hb.key(key::PgDn, 3);
  expect(slice(names, n - shown, shown), line, "PgDn at the end");
  hb.key(key::PgUp);
  int back = std::max(0, n - shown - 10);
  expect(slice(names, back, shown), line, "PgUp");
  hb.key(key::PgUp, 3);
  expect(slice(names, 0, shown), line, "PgUp at the start");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

INSTANTIATE_TEST_SUITE_P(FewerExactlyAndMoreThanAPage, Paging,
                         ::testing::Values(PagingCase{4}, PagingCase{10}, PagingCase{25}),
                         [](const auto& info) { return std::to_string(info.param.printers) + "Printers"; });

TEST_F(Shopntr2, DownOnTheLastOfAShortPageCrossesTheBlankLinesAndComesBackToTheTop) {
  auto names = numbered(4);
  printers(names);
  hb.key(key::Down, 3);
  expect(names, 4, "last record");
  hb.key(key::Down);  // the list finds nothing more
  expect(names, 1, "after Down on the last record");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shopntr2, DownAndUpAtTheEdgesScrollOneRecordAndStopAtTheEndsOfTheFile) {
  auto names = numbered(25);
  printers(names);
  hb.key(key::Up);
  expect(slice(names, 0, 10), 1, "Up on the first record");
  hb.key(key::Down, 9);
  expect(slice(names, 0, 10), 10, "bottom line");
  hb.key(key::Down);
  expect(slice(names, 1, 10), 10, "Down on the bottom line");
  hb.key(key::Down, 2);
  expect(slice(names, 3, 10), 10, "two more");
  hb.key(key::Up, 9);
  expect(slice(names, 3, 10), 1, "top line");
  hb.key(key::Up);
  expect(slice(names, 2, 10), 1, "Up on the top line");
  hb.key(key::CtrlPgDn).key(key::Down);
  expect(slice(names, 15, 10), 10, "Down on the last record");
  hb.keys({key::Home, key::End, key::Tab});
  expect(slice(names, 15, 10), 10, "Home, End, Tab on the last line");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shopntr2, WithoutAFormInsDelAndEnterInBrowseModeDoNothingVisible) {
  auto names = numbered(25);
  printers(names);
  hb.key(key::Down, 3).keys({key::Ins, key::Del, key::Enter, key::CtrlEnter, key::F4});
  expect(slice(names, 0, 10), 4, "unchanged");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(kz7::KZ7PNTR().records(0), 25);
}

// ---- Locator --------------------------------------------------------------------------------------

class Locator : public Shopntr2 {
 protected:
  std::vector<std::string> names = numbered(25);
  Locator() {
    printers(names);
    printers({"ZEBRA"});
    names.push_back("ZEBRA");
  }
  static void expectLocator(const std::string& shown) {
    std::string want = shown;
    want.resize(17, ' ');
    EXPECT_EQ(at(3, 11, 17), want) << screenDump();
  }
};

TEST_F(Locator, TypedTextFindsTheFirstNameNotBelowItWhenTheTypingPauses) {
  hb.type("printer 2").pause();
  // Fewer than a page follow PRINTER 20: the last page, with the bar on it.
  expect(slice(names, 16, 10), 4, "after the pause");
  hb.check([] {
    expectLocator("printer 2");  // shown as typed; the search ignores case
    EXPECT_TRUE(cursor().visible);
    EXPECT_EQ(cursor().col, left() + 10 + 9);
    EXPECT_EQ(cursor().row, top() + 2);
  });
  hb.key(key::Down);  // the bar's own moves within the page leave the locator alone
  hb.check([] { expectLocator("printer 2"); });
  expect(slice(names, 16, 10), 5, "Down");
  hb.key(key::PgDn);  // a key the list acts on clears it
  hb.check([] { expectLocator(""); });
  expect(slice(names, 16, 10), 5, "PgDn at the end");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, KeysWaitingBehindAKeyMeanNoSearchAndNoActionForIt) {
  // PgDn with a character already waiting is not acted on; the character with Backspace waiting is
  // not searched for; Backspace to an empty locator searches for nothing.
  hb.key(key::PgDn).type("z").key(key::Backspace).pause();
  expect(slice(names, 0, 10), 1, "nothing moved");
  hb.check([] { expectLocator(""); });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, BackspaceToAnEmptyLocatorDoesNotSearch) {
  hb.type("z").pause();
  expect(slice(names, 16, 10), 10, "z: the last page with the bar on ZEBRA");
  hb.key(key::Backspace).pause();
  expect(slice(names, 16, 10), 10, "Backspace");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, TextBeyondTheLastNameShowsTheLastPageWithTheBarOnTheLastRecord) {
  hb.type("zz").pause();
  expect(slice(names, 16, 10), 10, "beyond");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, TheEighteenthCharacterIsIgnored) {
  printers({"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQZZ"});
  hb.type("abcdefghijklmnopqz").pause();
  hb.check([] {
    expectLocator("abcdefghijklmnopq");
    EXPECT_EQ(cursor().col, left() + 10 + 17);
  });
  // The search ran on 17 characters: the 17-character name is on top, the longer one below it.
  expect({"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", "PRINTER 01", "PRINTER 02", "PRINTER 03", "PRINTER 04",
          "PRINTER 05", "PRINTER 06", "PRINTER 07", "PRINTER 08"},
         1, "17 characters");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, ShiftTabOnTheFirstRowStartsTheLocatorAfresh) {
  hb.type("printer 0").pause();
  expect(slice(names, 0, 10), 1, "found on top");
  hb.key(key::ShiftTab);
  hb.check([] { expectLocator("printer 0"); });  // still shown until the next key
  hb.type("PRINTER 1").pause();
  expect(slice(names, 9, 10), 1, "a new text, not appended to the old one");
  hb.check([] { expectLocator("PRINTER 1"); });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, TabOnTheLastRowOnlyClearsTheLocator) {
  hb.type("printer 0").pause().key(key::End).key(key::Tab);
  expect(slice(names, 0, 10), 10, "Tab on the last row");
  hb.check([] { expectLocator(""); });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Locator, EscClosesTheListThroughTheLocatorAndEntryFields) {
  hb.type("printer 1").pause().key(key::Esc);
  kz7::ACTION = 2;
  EXPECT_EQ(list(), -2);
  EXPECT_TRUE(hb.scriptDone());
  EXPECT_EQ(kz7::ACTION, 2);  // browse mode: ACTION comes back as it was
}

// ---- Select mode ------------------------------------------------------------------------------------

class SelectMode : public Shopntr2 {
 protected:
  std::vector<std::string> names = numbered(25);
  std::vector<std::int64_t> recnos;
  SelectMode() {
    recnos = printers(names);
    kz7::KZ7PNTR().get(0);  // the caller's keyed read failed: no current record
    setText(kz7::PRN.ID, "printer 15");
    kz7::ACTION = 4;
  }
};

TEST_F(SelectMode, OpensOnTheCallersNameAndEnterReturnsTheRecord) {
  expect(slice(names, 14, 10), 1, "opened");
  hb.key(key::Down).key(key::Enter);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(text(kz7::PRN.ID), "PRINTER 16");
  EXPECT_EQ(kz7::KZ7PNTR().pointer(), recnos[15]);
}

TEST_F(SelectMode, OpensOnTheCurrentRecordWhenThereIsOne) {
  kz7::KZ7PNTR().get(recnos[2]);
  expect(slice(names, 2, 10), 1, "opened");
  hb.key(key::Enter);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(text(kz7::PRN.ID), "PRINTER 03");
}

TEST_F(SelectMode, EscAndCtrlEscReturnNothingChosen) {
  for (int k : {key::Esc, key::CtrlEsc}) {
    kz7::ACTION = 4;
    hb.key(key::Down).key(k);
    EXPECT_EQ(list(), -2);
    EXPECT_EQ(kz7::ACTION, 4);
  }
}

TEST_F(SelectMode, CtrlEnterDoesNotChoose) {
  hb.key(key::CtrlEnter).key(key::Esc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::ACTION, 4);
}

TEST_F(SelectMode, ANameBeyondEveryPrinterShowsTheLastPage) {
  setText(kz7::PRN.ID, "ZZZ");
  expect(slice(names, 15, 10), 1, "opened");
  hb.key(key::Esc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::ACTION, 4);
}

TEST_F(SelectMode, ARecordDeletedElsewhereIsNotChosenAndThePageIsRebuilt) {
  hb.check([this] {
    // Another station deletes the highlighted printer.
    kz7::PrnRecord other{};
    rt::KeyedFile station(kz7::KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&other));
    station.open();
    station.get(recnos[14]);
    station.erase();
    ASSERT_EQ(rt::errorText(), "");
  });
  hb.key(key::Enter);
  auto rest = slice(names, 15, 10);
  expect(rest, 1, "rebuilt after the failed read");
  hb.key(key::Enter);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(text(kz7::PRN.ID), "PRINTER 16");
}

// ---- A record that cannot be read ------------------------------------------------------------------

// Another program stored a record of the wrong length between PRINTER 14 and PRINTER 15 while the
// list was open. Reading it is an error, not the end of the file: the program stops with its text,
// and Enter goes on with the rows read before it.
TEST_F(Shopntr2, AReadErrorStopsTheProgramWithItsTextInsteadOfEndingThePage) {
  printers(numbered(25));
  ASSERT_EQ(kz7test::sql("data/KZ7PNTR.DAT",
                         "PRAGMA ignore_check_constraints = ON; INSERT INTO records(data, \"PNTR_KEY\") "
                         "VALUES(x'4142', cast(printf('%-20s', 'PRINTER 14A') AS BLOB)); SELECT 'done'"),
            "done");
  hb.key(key::PgDn).check([] {
    EXPECT_NE(screenDump().find("RECORD LENGTH DOES NOT MATCH"), std::string::npos) << screenDump();
    EXPECT_NE(screenDump().find("Press Esc to quit program, Enter to continue"), std::string::npos);
  });
  hb.key(key::Enter);
  expect(slice(numbered(25), 4, 10), 1, "after Enter");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

// ---- Empty file -------------------------------------------------------------------------------------

TEST_F(Shopntr2, EmptyFileClosesAtOnceWithoutWaitingForAKey) {
  for (int action : {0, 4}) {
    kz7::ACTION = static_cast<std::int16_t>(action);
    EXPECT_EQ(list(), -2);
    EXPECT_EQ(kz7::ACTION, action);
  }
  EXPECT_EQ(hb.presents(), 0);
}

// ---- Screen -----------------------------------------------------------------------------------------

TEST_F(Shopntr2, WindowTextsAndColours) {
  printers({"EPSON FX-80 WITH A LONG NAME"});
  // White on blue in a single frame with a dark grey shadow right of it (from its third row) and
  // under it (from its second column); light grey on cyan half-block rules above and below the
  // white on magenta table; the name cut to 17 characters at column 7 under the bar (blue on light
  // grey, 24 columns).
  const std::string side = "1:1F 31:08";
  const std::string table = "1:1F 4:5F 28:1F 31:08";
  std::vector<kz7test::Row> rows = {
      {"\xDA" + std::string(28, '\xC4') + "\xBF ", "1:1F 31:07"},
      {"\xB3          PRINTERS          \xB3 ", "1:1F 31:07"},
      {"\xB3  Locate" + std::string(20, ' ') + "\xB3 ", side},
      {"\xB3  " + std::string(24, '\xDC') + "  \xB3 ", "1:1F 4:37 28:1F 31:08"},
      {"\xB3     EPSON FX-80 WITH       \xB3 ", "1:1F 4:71 28:1F 31:08"},
  };
  for (int i = 2; i <= 10; ++i) rows.push_back({"\xB3" + std::string(28, ' ') + "\xB3 ", table});
  rows.push_back({"\xB3  " + std::string(24, '\xDF') + "  \xB3 ", "1:1F 4:37 28:1F 31:08"});
  rows.push_back({"\xC0" + std::string(28, '\xC4') + "\xD9 ", side});
  rows.push_back({std::string(31, ' '), "1:07 2:08"});
  hb.check([rows] {
    kz7test::expectRows(top(), left(), rows);
    EXPECT_FALSE(cursor().visible == false) << "the cursor waits in the locator";
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

}  // namespace
