// The printer maintenance list with the real printer form and Add Similar: the count after an add,
// a change, a delete, a quit form and a copy, and the empty printer file.
#include <gtest/gtest.h>

#include "lists/list_fixture.h"
#include "lists/lists.h"
#include "runtime/term/keys.h"

using namespace rt;
using kz7test::ListTest;
using kz7test::SHOPNTR_GEOMETRY;

namespace {

constexpr const kz7test::ListGeometry& G = SHOPNTR_GEOMETRY;

class ShopntrForms : public ListTest {
 protected:
  std::vector<std::string> names = numbered(12);
  ShopntrForms() { printers(names); }

  int list() {
    return run([] { kz7::SHOPNTR(); });
  }
  // The count is read while the list is on top (a form hides it).
  void expectTotal(const std::string& shown, const char* where) {
    hb.check([shown, where] { EXPECT_EQ(at(16, 23, 3), shown) << where << "\n" << screenDump(); });
  }
  void expect(std::vector<std::string> rows, int barLine, const char* where) {
    hb.check([rows, barLine, where] {
      EXPECT_EQ(page(G), expectPage(G, rows)) << where << "\n" << screenDump();
      EXPECT_EQ(bar(G), barLine) << where << "\n" << screenDump();
    });
  }
  // Both pages of the printer form saved with Ctrl-Enter.
  void saveBothPages() { hb.key(key::CtrlEnter).key(key::CtrlEnter); }
};

TEST_F(ShopntrForms, AddChangeDeleteAndQuitKeepTheCountRight) {
  expectTotal(" 12", "opened");
  // A key with a character already waiting behind it is not acted on: the user waits for the form.
  hb.key(key::Ins).pause().type("PRINTER 00");
  saveBothPages();
  expect(slice(numbered(10, 0), 0, 10), 1, "added on top");
  expectTotal(" 13", "after the add");
  hb.key(key::Down).key(key::Enter).pause().type("X");  // PRINTER 01 becomes PRINTER 01X
  saveBothPages();
  // The changed printer heads the page, with the bar on it.
  expect({"PRINTER 01X", "PRINTER 02", "PRINTER 03", "PRINTER 04", "PRINTER 05", "PRINTER 06", "PRINTER 07",
          "PRINTER 08", "PRINTER 09", "PRINTER 10"},
         1, "changed");
  expectTotal(" 13", "after the change");
  hb.key(key::Down).key(key::Del).key(key::Enter);  // PRINTER 02
  expect({"PRINTER 01X", "PRINTER 03", "PRINTER 04", "PRINTER 05", "PRINTER 06", "PRINTER 07", "PRINTER 08",
          "PRINTER 09", "PRINTER 10", "PRINTER 11"},
         2, "deleted: refilled from the first row, the bar keeps its line");
  expectTotal(" 12", "after the delete");
  hb.key(key::Ins).key(key::CtrlEsc);
  expectTotal(" 12", "after a quit add form");
  hb.type("printer 1").pause();
  expectTotal(" 12", "after the locator");
  hb.key(key::Enter).key(key::CtrlEsc).key(key::Del).key(key::CtrlEsc);
  expectTotal(" 12", "after a quit change and a quit delete");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  EXPECT_EQ(kz7::KZ7PNTR().records(0), 12);
}

TEST_F(ShopntrForms, AddSimilarCopiesTheHighlightedPrinterAndIsCountedAtTheNextOpening) {
  hb.key(key::Down, 2).key(key::F4).type("PRINTER 03 COPY");
  saveBothPages();
  expect({"PRINTER 01", "PRINTER 02", "PRINTER 03", "PRINTER 03 COPY", "PRINTER 04", "PRINTER 05", "PRINTER 06",
          "PRINTER 07", "PRINTER 08", "PRINTER 09"},
         3, "refilled; the bar keeps its line");
  expectTotal(" 12", "after F4");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
  expectTotal(" 13", "opened again");
  hb.key(key::CtrlEsc);
  EXPECT_EQ(list(), -2);
}

class EmptyPrinterFile : public ListTest {};

TEST_F(EmptyPrinterFile, TheFormOpensAtOnceAndQuittingItClosesTheList) {
  hb.check([] { EXPECT_NE(screenDump().find("Form 1 of 2"), std::string::npos) << screenDump(); }).key(key::CtrlEsc);
  EXPECT_EQ(run([] { kz7::SHOPNTR(); }), -2);
  EXPECT_TRUE(hb.scriptDone());
}

TEST_F(EmptyPrinterFile, APrinterAddedThereIsShownAndCounted) {
  hb.type("EPSON").key(key::CtrlEnter).key(key::CtrlEnter);
  hb.check([] {
    EXPECT_EQ(page(G), expectPage(G, {"EPSON"})) << screenDump();
    EXPECT_EQ(at(16, 23, 3), "  1");
  });
  hb.key(key::CtrlEsc);
  EXPECT_EQ(run([] { kz7::SHOPNTR(); }), -2);
}

}  // namespace
