// The printer maintenance list: its window, the printer count kept in step with the form calls, the
// page after an add, a change and a delete, Add Similar, and the empty file. The forms here are
// stand-ins that add, change, delete or do nothing through the printer file, as the printer form
// does when the user saves or quits.
#include <gtest/gtest.h>

#include <functional>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "lists/shopntr.h"
#include "runtime/keyed/keyed_test_util.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::ListTest;
using kz7test::SHOPNTR_GEOMETRY;

namespace {

constexpr const kz7test::ListGeometry& G = SHOPNTR_GEOMETRY;

std::function<void()> g_form;
std::function<void()> g_similar;
void form() { g_form(); }
void similar() { g_similar(); }

class Shopntr : public ListTest {
 protected:
  std::vector<std::string> names = numbered(12);
  std::vector<int> requests;  // ACTION of every form call
  std::vector<std::string> formSaw;  // PRN.ID in the record buffer at every form call

  Shopntr() {
    g_form = [this] {
      requests.push_back(kz7::ACTION);
      formSaw.push_back(text(kz7::PRN.ID));
    };
    g_similar = [] {};
  }
  ~Shopntr() override {
    g_form = nullptr;
    g_similar = nullptr;
  }

  int list() {
    return run([] { kz7::printerList(form, similar); });
  }

  // Forms that save: an add of the given name, a change to the given name, a delete.
  void formAdds(const std::string& name) {
    g_form = [this, name] {
      requests.push_back(kz7::ACTION);
      setText(kz7::PRN.ID, name);
      kz7::KZ7PNTR().add();
      ASSERT_EQ(errorText(), "");
      kz7::ACTION = 0;
    };
  }
  void formChangesTo(const std::string& name) {
    g_form = [this, name] {
      requests.push_back(kz7::ACTION);
      formSaw.push_back(text(kz7::PRN.ID));
      setText(kz7::PRN.ID, name);
      kz7::KZ7PNTR().put();
      ASSERT_EQ(errorText(), "");
      kz7::ACTION = 0;
    };
  }
  void formDeletes() {
    g_form = [this] {
      requests.push_back(kz7::ACTION);
      formSaw.push_back(text(kz7::PRN.ID));
      kz7::KZ7PNTR().erase();
      ASSERT_EQ(errorText(), "");
      kz7::ACTION = 0;
    };
  }

  void expectTotal(const std::string& shown, const char* where) {
    hb.check([shown, where] { EXPECT_EQ(at(16, 23, 3), shown) << where; });
  }
  void expect(std::vector<std::string> rows, int barLine, const char* where) {
    hb.check([rows, barLine, where] {
      EXPECT_EQ(page(G), expectPage(G, rows)) << where << "\n" << screenDump();
      EXPECT_EQ(bar(G), barLine) << where << "\n" << screenDump();
    });
  }
};

TEST_F(Shopntr, WindowTextsAndColours) {
  printers(names);
  // White on blue in a single frame; "Locator", "Total Printers" and "Add Similar" light magenta;
  // the table white on magenta under a light grey half-block rule, the bar blue on light grey on
  // its first row and on the half blocks under the table.
  std::vector<kz7test::Row> rows = {
      {"\xDA" + std::string(30, '\xC4') + "\xBF", "1:1F"},
      {"\xB3           PRINTERS           \xB3", "1:1F"},
      {"\xB3  Locator" + std::string(21, ' ') + "\xB3", "1:1F 4:1D 11:1F"},
      {"\xB3   " + std::string(24, '\xDC') + "   \xB3", "1:1F 5:17 29:1F"},
  };
  for (int i = 1; i <= 10; ++i)
    rows.push_back({"\xB3       PRINTER " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "             \xB3",
                    i == 1 ? "1:1F 5:71 29:1F" : "1:1F 5:5F 29:1F"});
  rows.push_back({"\xB3   " + std::string(24, '\xDC') + "   \xB3", "1:1F 5:71 29:1F"});
  rows.push_back({"\xB3      Total Printers  12      \xB3", "1:1F 8:1D 22:1F"});
  rows.push_back({"\xB3        F4 Add Similar        \xB3", "1:1F 13:1D 24:1F"});
  rows.push_back({"\xC0" + std::string(30, '\xC4') + "\xD9", "1:1F"});
  hb.check([rows] {
    kz7test::expectRows(top(), left(), rows);
    // The cursor waits at the start of the locator.
    EXPECT_TRUE(cursor().visible);
    EXPECT_EQ(cursor().row, top() + 2);
    EXPECT_EQ(cursor().col, left() + 11);
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shopntr, AddShowsTheNewPrinterWithTheBarOnItAndCountsIt) {
  printers(names);
  formAdds("PRINTER 05A");
  expectTotal(" 12", "opened");
  hb.key(key::Ins);
  // Fewer than a page follow the new printer: the last page, with the bar on it.
  expect({"PRINTER 04", "PRINTER 05", "PRINTER 05A", "PRINTER 06", "PRINTER 07", "PRINTER 08", "PRINTER 09",
          "PRINTER 10", "PRINTER 11", "PRINTER 12"},
         3, "after the add");
  expectTotal(" 13", "after the add");
  hb.key(key::PgUp).key(key::CtrlPgDn).key(key::Down);
  expectTotal(" 13", "paging leaves the count alone");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(requests, std::vector<int>{1});
}

TEST_F(Shopntr, ChangePutsTheBarOnTheChangedPrinterOnItsNewPageAndKeepsTheCount) {
  auto all = numbered(25);
  printers(all);
  formChangesTo("PRINTER 99");
  hb.key(key::Down, 2).key(key::Enter);
  // PRINTER 03 is now PRINTER 99, the last printer: the last page with the bar on it.
  auto last = slice(all, 16, 9);
  last.push_back("PRINTER 99");
  expect(last, 10, "after the change");
  expectTotal(" 25", "after the change");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(formSaw, std::vector<std::string>{"PRINTER 03"});  // the highlighted printer was read for the form
  EXPECT_EQ(requests, std::vector<int>{2});
}

TEST_F(Shopntr, DeleteRefillsThePageFromItsFirstRowAndTheBarKeepsItsLine) {
  auto all = numbered(25);
  printers(all);
  formDeletes();
  hb.key(key::PgDn).key(key::Down, 3).key(key::Del);
  std::vector<std::string> want = slice(all, 10, 14);
  want.erase(want.begin() + 3);  // PRINTER 14 is gone
  expect(slice(want, 0, 10), 4, "after the delete");
  expectTotal(" 24", "after the delete");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(formSaw, std::vector<std::string>{"PRINTER 14"});
  EXPECT_EQ(requests, std::vector<int>{3});
}

TEST_F(Shopntr, DeletingTheLastLineOfTheLastPageLeavesTheBarOnABlankLineUntilTheNextAccept) {
  printers(slice(names, 0, 4));
  formDeletes();
  hb.key(key::Down, 3).key(key::Del);
  expect(slice(names, 0, 3), 1, "the bar moved to the first row");
  expectTotal("  3", "after the delete");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

struct CancelCase {
  const char* name;
  int key;
  int request;
};
class CancelledForm : public Shopntr, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledForm, KeepsThePageTheBarAndTheCount) {
  printers(names);
  hb.key(key::Down, 2).key(GetParam().key);
  expect(slice(names, 0, 10), 3, "after the form");
  expectTotal(" 12", "after the form");
  hb.type("printer 1").pause();  // typing in the locator afterwards does not count anything
  expectTotal(" 12", "after the locator");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(requests, std::vector<int>{GetParam().request});
  EXPECT_EQ(kz7::ACTION, 0);  // the form's request code never leaks out of the list
}

INSTANTIATE_TEST_SUITE_P(InsEnterDel, CancelledForm,
                         ::testing::Values(CancelCase{"Ins", key::Ins, 1}, CancelCase{"Enter", key::Enter, 2},
                                           CancelCase{"CtrlEnter", key::CtrlEnter, 2}, CancelCase{"Del", key::Del, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Shopntr, AddSimilarGetsTheHighlightedPrinterAndTheCountWaitsForTheNextOpening) {
  printers(names);
  std::vector<std::string> model;
  g_similar = [&model] {
    model.push_back(text(kz7::PRN.ID));
    setText(kz7::PRN.ID, "PRINTER 02A");
    kz7::KZ7PNTR().add();
    kz7::ACTION = 0;
  };
  hb.key(key::Down, 2).key(key::F4);
  expect({"PRINTER 01", "PRINTER 02", "PRINTER 02A", "PRINTER 03", "PRINTER 04", "PRINTER 05", "PRINTER 06",
          "PRINTER 07", "PRINTER 08", "PRINTER 09"},
         3, "refilled");
  expectTotal(" 12", "after F4");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(model, std::vector<std::string>{"PRINTER 03"});
  expectTotal(" 13", "opened again");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shopntr, EmptyFileOpensTheFormAtOnceAndShowsWhatWasAdded) {
  formAdds("EPSON");
  expect({"EPSON"}, 1, "after the add");
  expectTotal("  1", "after the add");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(requests, std::vector<int>{1});
}

TEST_F(Shopntr, EmptyFileClosesWhenTheFormAddsNothing) {
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(requests, std::vector<int>{1});
  EXPECT_EQ(kz7::ACTION, 0);
  EXPECT_EQ(hb.presents(), 0);
}

// The count is what going through the file would give, also for records another program stored or
// removed while no station ran.
TEST_F(Shopntr, RecordsStoredAndRemovedByAnotherProgramAreCounted) {
  printers(names);
  closeFiles();
  ASSERT_EQ(kz7test::sql("data/KZ7PNTR.DAT",
                         "INSERT INTO records(data, \"PNTR_KEY\") VALUES(cast(printf('%-690s', 'ADDED 1') AS BLOB), "
                         "cast(printf('%-20s', 'ADDED 1') AS BLOB)), (cast(printf('%-690s', 'ADDED 2') AS BLOB), "
                         "cast(printf('%-20s', 'ADDED 2') AS BLOB)); DELETE FROM records WHERE recno IN (SELECT recno "
                         "FROM records LIMIT 3); SELECT count(*) FROM records"),
            "11");
  kz7::KZ7PNTR().open();
  ASSERT_EQ(errorText(), "");
  expectTotal(" 11", "opened");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

TEST_F(Shopntr, MoreThan999PrintersOverflowTheCountField) {
  printers(numbered(1000));
  expectTotal("***", "1000 printers");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

}  // namespace
