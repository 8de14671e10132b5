// The port form: add, change, delete, duplicate names, the four-character name and its window.
#include <gtest/gtest.h>

#include "forms/form_fixture.h"
#include "runtime/term/keys.h"
#include "support/screen_rows.h"

using namespace kz7;
using kz7test::FormTest;
using kz7test::shown;
namespace key = rt::key;

namespace {

// With the cursor at row 5, column 10 the window opens below it: rows 6 to 12, columns 10 to 46.
constexpr int TOP = 6, LEFT = 10;
int row(int r) { return TOP + r - 1; }
int col(int c) { return LEFT + c - 1; }
std::string message() { return shown(row(2), col(4), 30); }
std::string nameShown() { return rt::screenText(row(4), col(24), 4); }

class PortForm : public FormTest {
 protected:
  PortForm() { rt::setCursor(5, 10); }
};

TEST_F(PortForm, AddsAPort) {
  newPort();
  ACTION = 1;
  hb.check([] { EXPECT_EQ(message(), "Record will be Added"); })
      .type("LPT1")
      .key(key::Enter)
      .check([] { EXPECT_TRUE(rt::attrRun(row(5), col(9), 21, 0x70)); })  // on the prompt
      .key(key::Enter);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 0);
  const std::int64_t current = KZ7PORT().pointer();
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT1"});
  KZ7PORT().get(current);
  EXPECT_EQ(std::string(POR.NAME, 4), "LPT1");
}

TEST_F(PortForm, ChangesAPortInPlace) {
  const std::int64_t recno = addPort("LPT1");
  readPort(recno);
  ACTION = 2;
  hb.check([] {
      EXPECT_EQ(nameShown(), "LPT1");
      EXPECT_EQ(message(), "Record will be Changed");
    })
      .key(key::CtrlBackspace)
      .type("COM2")
      .key(key::Enter)
      .key(key::Enter);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(KZ7PORT().pointer(), recno);
  EXPECT_EQ(ports(), std::vector<std::string>{"COM2"});
}

struct PortDeleteCase {
  const char* name;
  std::vector<int> keys;
  bool deleted;
};
void PrintTo(const PortDeleteCase& c, std::ostream* os) { *os << c.name; }


class PortDelete : public PortForm, public ::testing::WithParamInterface<PortDeleteCase> {};

TEST_P(PortDelete, OnlyAConfirmationDeletes) {
  const PortDeleteCase& c = GetParam();
  addPort("LPT2");
  const std::int64_t recno = addPort("LPT1");
  readPort(recno);
  ACTION = 3;
  hb.check([] { EXPECT_EQ(message(), "Press Enter to Delete"); });
  for (int k : c.keys) hb.key(k);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, c.deleted ? 0 : 3);
  const std::vector<std::string> expected =
      c.deleted ? std::vector<std::string>{"LPT2"} : std::vector<std::string>{"LPT2", "LPT1"};
  EXPECT_EQ(ports(), expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, PortDelete,
                         ::testing::Values(PortDeleteCase{"Enter", {key::Enter}, true},
                                           PortDeleteCase{"CtrlEnter", {key::CtrlEnter}, true},
                                           PortDeleteCase{"CtrlEsc", {key::CtrlEsc}, false},
                                           PortDeleteCase{"EscThenCtrlEsc", {key::Esc, key::CtrlEsc}, false},
                                           PortDeleteCase{"EscEscEsc", {key::Esc, key::Esc, key::Esc}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortForm, DuplicateNameInAnyCaseKeepsTheCursorOnTheName) {
  addPort("LPT1");
  newPort();
  ACTION = 1;
  hb.type("lpt1")
      .key(key::Enter)
      .check([this] {
        EXPECT_EQ(message(), "CREATES DUPLICATE ENTRY");
        EXPECT_EQ(rt::cursor().row, row(4));
        EXPECT_TRUE(rt::attrRun(row(4), col(24), 4, 0x70));
        EXPECT_EQ(hb.beeps(), 1);
      })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 1);
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT1"});
}

TEST_F(PortForm, AFifthCharacterCannotBeTyped) {
  newPort();
  ACTION = 1;
  hb.type("LPT12")
      .check([this] {
        EXPECT_EQ(nameShown(), "LPT1");
        EXPECT_EQ(hb.beeps(), 1);
      })
      .key(key::CtrlEnter);
  EXPECT_EQ(run(UPDPORT), -2);
  EXPECT_EQ(ACTION, 0);
  EXPECT_EQ(ports(), std::vector<std::string>{"LPT1"});
}

TEST_F(PortForm, WindowTextsAndColours) {
  newPort();
  ACTION = 1;
  // White on magenta in a light magenta frame, the prompt light red; the shadow darkens the column
  // right of the frame from its second row and the row below it from its second column.
  const std::string line(34, '\xC4');
  const std::string inside = "1:1D 2:5F 36:1D 37:08";
  hb.check([&] {
      kz7test::expectRows(TOP, LEFT,
                          {
                              {"\xDA" + line + "\xBF ", "1:1D 37:07"},
                              {"\xB3       Record will be Added       \xB3 ", inside},
                              {"\xB3" + std::string(34, ' ') + "\xB3 ", inside},
                              {"\xB3        Name of Port:             \xB3 ",
                               "1:1D 2:5F 10:5C 23:5F 24:70 28:5F 36:1D 37:08"},  // the name selected
                              {"\xB3       Press ENTER to accept      \xB3 ", inside},
                              {"\xC0" + line + "\xD9 ", "1:1D 37:08"},
                              {std::string(37, ' '), "1:07 2:08"},
                          });
    })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPDPORT), -2);
  // What lay beneath is back.
  kz7test::expectRows(TOP, LEFT, std::vector<kz7test::Row>(7, {std::string(37, ' '), "1:07"}));
}

}  // namespace
