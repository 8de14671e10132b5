// The lookup lists VUPNTR and VUPORT: their windows, full pages everywhere in the file, every record
// once on the way down and back up, opening on a name, the locator, and what they hand back.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::ListGeometry;
using kz7test::ListTest;
using kz7test::VUPNTR_GEOMETRY;
using kz7test::VUPORT_GEOMETRY;

namespace {

// One of the two lists, with what a test needs to fill its file.
struct Lookup {
  const char* name;
  void (*list)();
  const ListGeometry* g;
  bool printers;
};
const Lookup PRINTERS{"VUPNTR", kz7::VUPNTR, &VUPNTR_GEOMETRY, true};
const Lookup PORTS{"VUPORT", kz7::VUPORT, &VUPORT_GEOMETRY, false};

class LookupTest : public ListTest {
 protected:
  // Names in key order: "PRINTER 01" ... or "P001" ...; stored in the file.
  std::vector<std::string> fill(const Lookup& l, int n) {
    std::vector<std::string> names;
    if (l.printers) {
      names = numbered(n);
      printers(names);
    } else {
      for (int i = 1; i <= n; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "P%03d", i);
        names.emplace_back(b);
      }
      ports(names);
    }
    return names;
  }
  int open(const Lookup& l) {
    return run([&l] { l.list(); });
  }
  void expect(const Lookup& l, std::vector<std::string> rows, int barLine, const std::string& where) {
    const ListGeometry& g = *l.g;
    hb.check([&g, rows, barLine, where] {
      EXPECT_EQ(page(g), expectPage(g, rows)) << where << "\n" << screenDump();
      EXPECT_EQ(bar(g), barLine) << where << "\n" << screenDump();
    });
  }
  // The text under the bar, trailing blanks removed.
  static std::string barText(const ListGeometry& g) {
    const int line = bar(g);
    if (line == 0) return "(no bar)";
    std::string s = at(g.tableRow + line - 1, g.textCol, g.textWidth);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  static std::string formMessage() {
    std::string s(kz7::FORM_MESSAGE, sizeof kz7::FORM_MESSAGE);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

// ---- Moving through files of every size ------------------------------------------------------------

struct SizeCase {
  const Lookup* list;
  int records;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.list->name << " over " << c.records << " records"; }
std::string sizeName(const ::testing::TestParamInfo<SizeCase>& info) {
  return std::string(info.param.list->name) + "_" + std::to_string(info.param.records) + "Records";
}

class Sizes : public LookupTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Sizes, DownToTheLastAndUpToTheFirstShowEveryRecordOnceInKeyOrder) {
  const Lookup& l = *GetParam().list;
  const ListGeometry& g = *l.g;
  const int n = GetParam().records;
  const int shown = std::min(n, g.rows);
  auto names = fill(l, n);
  std::vector<std::string> down, up;
  expect(l, slice(names, 0, shown), 1, "first page");
  for (int i = 1; i < n; ++i) hb.key(key::Down).check([&down, &g] { down.push_back(barText(g)); });
  expect(l, slice(names, n - shown, shown), shown, "the last record, on a full page");
  if (n >= g.rows) {
    hb.key(key::Down);  // at the end nothing happens
    expect(l, slice(names, n - shown, shown), shown, "Down at the end");
  }
  for (int i = 1; i < n; ++i) hb.key(key::Up).check([&up, &g] { up.push_back(barText(g)); });
  expect(l, slice(names, 0, shown), 1, "back at the first record");
  hb.key(key::Up);
  expect(l, slice(names, 0, shown), 1, "Up at the start");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(open(l), -2);
  EXPECT_EQ(down, slice(names, 1, n - 1));
  std::vector<std::string> back(names.rbegin() + 1, names.rend());
  EXPECT_EQ(up, back);
}

TEST_P(Sizes, PagesAreFullAndStopAtTheEnds) {
  const Lookup& l = *GetParam().list;
  const ListGeometry& g = *l.g;
  const int n = GetParam().records;
  const int N = g.rows;
  const int shown = std::min(n, N);
  auto names = fill(l, n);
  const int line = std::min(2, n);  // the bar keeps its line while the pages move
  if (n > 1) hb.key(key::Down);
  // Forward a page at a time up to the last page; there the bar goes to the last line.
  for (int first = N; first < n; first += N) {
    hb.key(key::PgDn);
    const int from = std::min(first, n - N);
    expect(l, slice(names, from, N), line, "PgDn from record " + std::to_string(first));
  }
  hb.key(key::PgDn);
  expect(l, slice(names, n - shown, shown), shown, "PgDn on the last page");
  // Back a page at a time; on the first page the bar goes to the first line.
  int from = n - shown;
  while (from > 0) {
    from = std::max(0, from - N);
    hb.key(key::PgUp);
    expect(l, slice(names, from, shown), shown, "PgUp to record " + std::to_string(from));
  }
  hb.key(key::PgUp);
  expect(l, slice(names, 0, shown), 1, "PgUp on the first page");
  hb.key(key::CtrlPgDn);
  expect(l, slice(names, n - shown, shown), shown, "Ctrl-PgDn");
  hb.key(key::CtrlPgUp);
  expect(l, slice(names, 0, shown), 1, "Ctrl-PgUp");
  hb.key(key::Esc);
  EXPECT_EQ(open(l), -2);
  EXPECT_EQ(kz7::ACTION, 0);  // browsing: the caller's ACTION
}

INSTANTIATE_TEST_SUITE_P(OneShortExactLongAndSeveralPages, Sizes,
                         ::testing::Values(SizeCase{&PRINTERS, 1}, SizeCase{&PRINTERS, 10}, SizeCase{&PRINTERS, 11},
                                           SizeCase{&PRINTERS, 12}, SizeCase{&PRINTERS, 35}, SizeCase{&PORTS, 1},
                                           SizeCase{&PORTS, 4}, SizeCase{&PORTS, 5}, SizeCase{&PORTS, 6},
                                           SizeCase{&PORTS, 17}),
                         sizeName);

// Up at the top of a full page scrolls one record in; going down again afterwards must show the
// same records once each and in order, and Enter hands back the record under the bar.
class DownAfterUp : public LookupTest, public ::testing::WithParamInterface<const Lookup*> {};
void PrintTo(const Lookup* l, std::ostream* os) { *os << l->name; }

TEST_P(DownAfterUp, TheRecordsBelowThePageFollowInOrder) {
  const Lookup& l = *GetParam();
  const int N = l.g->rows;
  auto names = fill(l, 30);
  kz7::ACTION = 4;
  if (l.printers) {
    kz7::KZ7PNTR().get(0);
    setText(kz7::PRN.ID, names[6]);
  } else {
    kz7::KZ7PORT().get(0);
    setText(kz7::POR.NAME, names[6]);
  }
  expect(l, slice(names, 6, N), 1, "opened on the 7th record");
  hb.key(key::Up);
  expect(l, slice(names, 5, N), 1, "Up at the top line");
  hb.key(key::Up);
  expect(l, slice(names, 4, N), 1, "Up again");
  hb.key(key::Down, N - 1);
  expect(l, slice(names, 4, N), N, "Down to the bottom line");
  for (int i = 1; i <= 3; ++i) {
    hb.key(key::Down);
    expect(l, slice(names, 4 + i, N), N, "Down below the page, " + std::to_string(i));
  }
  hb.key(key::Up, N - 1);
  expect(l, slice(names, 7, N), 1, "Up to the top line");
  hb.key(key::Up);
  expect(l, slice(names, 6, N), 1, "Up above the page");
  hb.key(key::PgDn);
  expect(l, slice(names, 6 + N, N), 1, "the next page");
  hb.key(key::Enter);
  EXPECT_EQ(open(l), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(l.printers ? text(kz7::PRN.ID) : text(kz7::POR.NAME), names[static_cast<std::size_t>(6 + N)]);
}

INSTANTIATE_TEST_SUITE_P(BothLists, DownAfterUp, ::testing::Values(&PRINTERS, &PORTS),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_F(LookupTest, ThreePortsShowThreeRowsAndPgDnPutsTheBarOnTheThird) {
  auto names = fill(PORTS, 3);
  expect(PORTS, names, 1, "opened");
  hb.key(key::PgDn);
  expect(PORTS, names, 3, "PgDn");
  hb.key(key::CtrlPgUp);
  expect(PORTS, names, 1, "Ctrl-PgUp");
  hb.key(key::CtrlPgDn);
  expect(PORTS, names, 3, "Ctrl-PgDn");
  hb.key(key::Enter);  // browsing: Enter chooses nothing
  expect(PORTS, names, 3, "Enter while browsing");
  hb.key(key::Esc);
  EXPECT_EQ(open(PORTS), -2);
  EXPECT_EQ(kz7::ACTION, 0);
}

// ---- Select mode -------------------------------------------------------------------------------------

struct OpenCase {
  const char* name;
  const char* wanted;    // the name in the record buffer when the list opens
  int first;             // index of the first name on the page
  int bar;               // line of the bar
  const char* chosen;    // what Enter hands back
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << "opened on \"" << c.wanted << '"'; }

class OpenOn : public LookupTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOn, ThePageOfTheNameWithTheBarOnItAndEnterHandsItBack) {
  const OpenCase& c = GetParam();
  auto names = fill(PRINTERS, 30);
  kz7::KZ7PNTR().get(0);
  setText(kz7::PRN.ID, c.wanted);
  kz7::ACTION = 4;
  expect(PRINTERS, slice(names, c.first, 11), c.bar, c.name);
  hb.key(key::Enter);
  EXPECT_EQ(open(PRINTERS), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(text(kz7::PRN.ID), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenOn,
    ::testing::Values(OpenCase{"InTheMiddle", "printer 07", 6, 1, "PRINTER 07"},
                      OpenCase{"BetweenTwoNames", "PRINTER 07A", 7, 1, "PRINTER 08"},
                      OpenCase{"NearTheEnd", "PRINTER 25", 19, 6, "PRINTER 25"},
                      OpenCase{"BeyondEveryName", "ZZZ", 19, 11, "PRINTER 30"},
                      OpenCase{"Blank", "", 0, 1, "PRINTER 01"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LookupTest, EscAndCtrlEscChooseNothing) {
  fill(PORTS, 3);
  for (int k : {key::Esc, key::CtrlEsc}) {
    kz7::ACTION = 4;
    setText(kz7::POR.NAME, "P002");
    expect(PORTS, {"P001", "P002", "P003"}, 2, "opened on P002");
    hb.key(key::Down).key(k);
    EXPECT_EQ(open(PORTS), -2);
    EXPECT_EQ(kz7::ACTION, 4);
  }
}

TEST_F(LookupTest, AnEmptyFileClosesAtOnceWithAction1) {
  for (const Lookup* l : {&PRINTERS, &PORTS}) {
    kz7::ACTION = 4;
    EXPECT_EQ(open(*l), -2) << l->name;
    EXPECT_EQ(kz7::ACTION, 1) << l->name;
  }
}

TEST_F(LookupTest, EnterAfterTypingANameHandsBackTheLocatedRecord) {
  auto names = fill(PRINTERS, 30);
  kz7::ACTION = 4;
  setText(kz7::PRN.ID, "");
  hb.type("printer 2").pause();
  hb.check([] {
    EXPECT_EQ(at(4, 12, 20), "printer 2           ");
    EXPECT_TRUE(cursor().visible);
    EXPECT_EQ(cursor().row, top() + 3);
    EXPECT_EQ(cursor().col, left() + 11 + 9);
  });
  expect(PRINTERS, slice(names, 19, 11), 1, "PRINTER 20 located");
  hb.key(key::Enter);
  EXPECT_EQ(open(PRINTERS), -2);
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(text(kz7::PRN.ID), "PRINTER 20");
}

TEST_F(LookupTest, TheLocatorTakesTwentyCharactersAndAnyOtherKeyClearsIt) {
  auto names = fill(PRINTERS, 30);
  hb.type("PRINTER 05 and more!X").pause();  // 21 characters: the last one is ignored
  hb.check([] { EXPECT_EQ(at(4, 12, 20), "PRINTER 05 and more!"); });
  expect(PRINTERS, slice(names, 5, 11), 1, "after PRINTER 05");
  hb.key(key::Backspace, 10).pause();
  expect(PRINTERS, slice(names, 4, 11), 1, "PRINTER 05");
  hb.key(key::CtrlPgUp);
  hb.check([] { EXPECT_EQ(at(4, 12, 20), std::string(20, ' ')); });
  expect(PRINTERS, slice(names, 0, 11), 1, "Ctrl-PgUp");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(open(PRINTERS), -2);
}

TEST_F(LookupTest, ARecordDeletedUnderTheBarIsReportedAndNothingIsChosen) {
  auto names = fill(PRINTERS, 15);
  kz7::ACTION = 4;
  setText(kz7::PRN.ID, "");
  hb.key(key::Down).check([] {
    // Another station deletes PRINTER 02, the second record added.
    kz7::KZ7PNTR().get(2);
    kz7::KZ7PNTR().erase();
    ASSERT_EQ(errorText(), "");
  });
  hb.key(key::Enter);
  // The page is filled again from the records after it: the last page, the bar on its line.
  std::vector<std::string> last = slice(names, 4, 11);
  expect(PRINTERS, last, 2, "after the failed read");
  hb.check([this] { EXPECT_EQ(formMessage(), "RECORD NOT FOUND"); });
  hb.key(key::Esc);
  EXPECT_EQ(open(PRINTERS), -2);
  EXPECT_EQ(kz7::ACTION, 4);
}

// ---- The windows -------------------------------------------------------------------------------------

TEST_F(LookupTest, SelectAPrinterWindow) {
  fill(PRINTERS, 2);
  const std::string side = "\xBA";
  const auto line = [&side](const std::string& inside) { return side + inside + side; };
  const std::string tableRow = "1:1D 2:1F 6:70 30:1F 34:1D";
  const std::string barRow = "1:1D 2:1F 6:70 7:1F 29:70 30:1F 34:1D";
  const auto row = [&line](const std::string& name) {
    std::string n = name;
    n.resize(20, ' ');
    return line("      " + n + "      ");
  };
  std::vector<kz7test::Row> rows = {
      {"\xC9" + std::string(32, '\xCD') + "\xBB", "1:1D"},
      {line("        Select a Printer        "), "1:1D 2:1F 34:1D"},
      {line(std::string(32, ' ')), "1:1D 2:1F 34:1D"},
      {line("  Locate:" + std::string(23, ' ')), "1:1D 2:1F 34:1D"},
      {line("    " + std::string(24, '\xDC') + "    "), "1:1D 2:1F 6:47 30:1F 34:1D"},
      {row("PRINTER 01"), barRow},
      {row("PRINTER 02"), tableRow},
  };
  for (int i = 3; i <= 11; ++i) rows.push_back({row(""), tableRow});
  rows.push_back({line("    " + std::string(24, '\xDC') + "    "), "1:1D 2:1F 6:74 30:1F 34:1D"});
  rows.push_back({line(" F1  Help              ESC Quit "), "1:1D 3:1F 7:1D 11:1F 29:1D 33:1F 34:1D"});
  rows.push_back({line(std::string(10, ' ') + "ENTER Select" + std::string(10, ' ')), "1:1D 2:1F 18:1D 24:1F 34:1D"});
  rows.push_back({"\xC8" + std::string(32, '\xCD') + "\xBC", "1:1D"});
  hb.check([rows] {
    kz7test::expectRows(top(), left(), rows);
    // The cursor waits in the locator.
    EXPECT_TRUE(cursor().visible);
    EXPECT_EQ(cursor().row, top() + 3);
    EXPECT_EQ(cursor().col, left() + 11);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(open(PRINTERS), -2);
}

TEST_F(LookupTest, SelectAPortWindow) {
  fill(PORTS, 2);
  const std::string side = "\xBA";
  const auto line = [&side](const std::string& inside) { return side + inside + side; };
  const std::string tableRow = "1:1D 2:4F 8:70 16:4F 22:1D";
  const auto row = [&line](const std::string& name) {
    std::string n = name;
    n.resize(4, ' ');
    return line("        " + n + "        ");
  };
  std::vector<kz7test::Row> rows = {
      {"\xC9" + std::string(20, '\xCD') + "\xBB", "1:1D"},
      {line("   Select a Port    "), "1:1D 2:4F 22:1D"},
      {line(std::string(20, ' ')), "1:1D 2:4F 22:1D"},
      {line("      " + std::string(8, '\xDF') + "      "), "1:1D 2:4F 8:74 16:4F 22:1D"},
      {row("P001"), "1:1D 2:4F 8:70 9:1F 15:70 16:4F 22:1D"},
      {row("P002"), tableRow},
      {row(""), tableRow},
      {row(""), tableRow},
      {row(""), tableRow},
      {line("      " + std::string(8, '\xDC') + "      "), "1:1D 2:4F 8:74 16:4F 22:1D"},
      {line(" F1 Help   ESC Quit "), "1:1D 2:4F 3:4E 5:4F 13:4E 16:4F 22:1D"},
      {line("    ENTER Select    "), "1:1D 2:4F 6:4E 11:4F 22:1D"},
      {"\xC8" + std::string(20, '\xCD') + "\xBC", "1:1D"},
  };
  hb.check([rows] {
    kz7test::expectRows(top(), left(), rows);
    EXPECT_FALSE(cursor().visible);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(open(PORTS), -2);
}

}  // namespace
