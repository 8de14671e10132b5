// The printer maintenance list: its window, the printer count kept in step with the form calls, the
// page after an add, a change and a delete, Add Similar, and the empty file. The forms here are
// stand-ins that add, change, delete or do nothing through the printer file, as the printer form
// does when the user saves or quits.
#include <gtest/gtest.h>

#include <functional>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "lists/shopntr.h"
#include "runtime/keyed_test_util.h"
#include "runtime/keys.h"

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
  hb.check([] {
    EXPECT_EQ(at(1, 1, 32), "\xDA" + std::string(30, '\xC4') + "\xBF");
    EXPECT_EQ(at(18, 1, 32), "\xC0" + std::string(30, '\xC4') + "\xD9");
    for (int r = 2; r <= 17; ++r) {
      EXPECT_EQ(at(r, 1, 1), "\xB3") << r;
      EXPECT_EQ(at(r, 32, 1), "\xB3") << r;
      EXPECT_EQ(attrAt(r, 1), 0x1F) << r;
      EXPECT_EQ(attrAt(r, 32), 0x1F) << r;
    }
    EXPECT_EQ(at(2, 2, 30), "           PRINTERS           ");
    EXPECT_TRUE(painted(2, 2, 30, 0x1F));
    EXPECT_EQ(at(3, 4, 7), "Locator");
    EXPECT_TRUE(painted(3, 4, 7, 0x1D));
    EXPECT_EQ(at(3, 12, 17), std::string(17, ' '));
    EXPECT_TRUE(painted(3, 12, 17, 0x1F));
    EXPECT_EQ(at(4, 5, 24), std::string(24, '\xDC'));
    EXPECT_TRUE(painted(4, 5, 24, 0x17));
    EXPECT_EQ(at(15, 5, 24), std::string(24, '\xDC'));
    EXPECT_TRUE(painted(15, 5, 24, 0x71));
    EXPECT_EQ(at(5, 5, 24), "    PRINTER 01          ");
    EXPECT_TRUE(painted(5, 5, 24, 0x71));  // the bar
    for (int r = 6; r <= 14; ++r) EXPECT_TRUE(painted(r, 5, 24, 0x5F)) << r;
    EXPECT_TRUE(painted(5, 2, 3, 0x1F));
    EXPECT_TRUE(painted(5, 29, 3, 0x1F));
    EXPECT_EQ(at(16, 2, 30), "      Total Printers  12      ");
    EXPECT_TRUE(painted(16, 8, 14, 0x1D));
    EXPECT_TRUE(painted(16, 23, 3, 0x1F));
    EXPECT_EQ(at(17, 2, 30), "        F4 Add Similar        ");
    EXPECT_TRUE(painted(17, 10, 2, 0x1F));
    EXPECT_TRUE(painted(17, 13, 11, 0x1D));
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
