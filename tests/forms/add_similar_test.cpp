// Add similar: a new printer from the one in the record buffer, through the printer form.
#include <gtest/gtest.h>

#include "forms/form_fixture.h"
#include "runtime/term/keys.h"

using namespace kz7;
using kz7test::FormTest;
using kz7test::printer;
using kz7test::shown;
namespace key = rt::key;

namespace {

class AddSimilar : public FormTest {
 protected:
  PrnRecord source = printer("EPSON FX", {{1, "\x1b@"}, {3, "\x12"}, {19, "\x1bx\x01"}, {35, "\x1b-0"}});
  std::int64_t sourceRecno = 0;
  AddSimilar() {
    sourceRecno = addPrinter(source);
    readPrinter(sourceRecno);  // the list reads the printer under its bar
  }
  bool sourceUnchanged() {
    KZ7PNTR().get(sourceRecno);
    return std::memcmp(&PRN, &source, sizeof PRN) == 0;
  }
};

TEST_F(AddSimilar, NewPrinterStartsWithAnEmptyNameAndTheSourceStrings) {
  ASCII_MODE = 1;
  ACTION = 2;
  hb.check([] {
      kz7test::expectRows(kz7test::NAME_ROW, 1, {kz7test::nameRow("", "DECIMAL"), kz7test::setupRow("027 064")});
      kz7test::expectRows(kz7test::PICA_ROW, 1, {kz7test::picaRow("018")});
      EXPECT_EQ(shown(22, 26, 30), "Record will be Added");
    })
      .type("EPSON FX-2")
      .key(key::CtrlEnter)
      .check([] { EXPECT_EQ(shown(7, 27, 20), "027 120 001"); })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(ADD_SIMILAR), -2);
  EXPECT_EQ(ACTION, 0);
  auto all = printers();
  ASSERT_EQ(all.size(), 2u);
  PrnRecord expected = source;
  kz7test::setText(expected.ID, 20, "EPSON FX-2");
  EXPECT_EQ(std::memcmp(&all[1], &expected, sizeof expected), 0);
  EXPECT_TRUE(sourceUnchanged());
}

class AddSimilarQuit : public AddSimilar, public ::testing::WithParamInterface<int> {};

TEST_P(AddSimilarQuit, LeavesTheFileUnchanged) {
  ACTION = 2;
  hb.type("COPY").key(GetParam());
  EXPECT_EQ(run(ADD_SIMILAR), -2);  // ends together with the form
  EXPECT_EQ(ACTION, 1);
  EXPECT_EQ(printers().size(), 1u);
  EXPECT_TRUE(sourceUnchanged());
}

INSTANTIATE_TEST_SUITE_P(Keys, AddSimilarQuit, ::testing::Values(key::CtrlEsc, key::Esc));

TEST_F(AddSimilar, TheSourceNameIsADuplicateWhileTyping) {
  ACTION = 2;
  hb.type("epson fx")
      .key(key::Enter)
      .check([] {
        EXPECT_EQ(shown(22, 26, 30), "CREATES DUPLICATE ENTRY");
        EXPECT_EQ(rt::cursor().row, 6);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(ADD_SIMILAR), -2);
  EXPECT_EQ(printers().size(), 1u);
  EXPECT_TRUE(sourceUnchanged());
}

TEST_F(AddSimilar, DeleteRequestReturnsWithoutAForm) {
  ACTION = 3;
  EXPECT_EQ(run(ADD_SIMILAR), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(hb.presents(), 0);
  EXPECT_EQ(printers().size(), 1u);
}

}  // namespace
