// The port form: add, change, delete, duplicate names, the four-character name and its window.
#include <gtest/gtest.h>

#include "forms/form_fixture.h"
#include "runtime/keys.h"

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
  const std::string line(34, '\xC4');
  hb.check([&] {
      EXPECT_EQ(rt::screenText(row(1), col(1), 37), "\xDA" + line + "\xBF ");
      EXPECT_EQ(rt::screenText(row(2), col(1), 37), "\xB3       Record will be Added       \xB3 ");
      EXPECT_EQ(rt::screenText(row(3), col(1), 37), "\xB3" + std::string(34, ' ') + "\xB3 ");
      EXPECT_EQ(rt::screenText(row(4), col(1), 37), "\xB3        Name of Port:             \xB3 ");
      EXPECT_EQ(rt::screenText(row(5), col(1), 37), "\xB3       Press ENTER to accept      \xB3 ");
      EXPECT_EQ(rt::screenText(row(6), col(1), 37), "\xC0" + line + "\xD9 ");
      EXPECT_TRUE(rt::attrRun(row(1), col(1), 36, 0x1D));  // frame
      EXPECT_TRUE(rt::attrRun(row(6), col(1), 36, 0x1D));
      EXPECT_EQ(rt::screenAttr(row(3), col(1)), 0x1D);
      EXPECT_EQ(rt::screenAttr(row(3), col(36)), 0x1D);
      EXPECT_TRUE(rt::attrRun(row(3), col(2), 34, 0x5F));  // inside
      EXPECT_TRUE(rt::attrRun(row(4), col(10), 13, 0x5C)); // Name of Port:
      EXPECT_TRUE(rt::attrRun(row(4), col(24), 4, 0x70));  // the selected field
      EXPECT_TRUE(rt::attrRun(row(5), col(9), 21, 0x5F));  // the prompt
      EXPECT_EQ(rt::screenAttr(row(1), col(37)), 0x07);    // the corner beside the shadow is untouched
      for (int r = 2; r <= 7; ++r) EXPECT_EQ(rt::screenAttr(row(r), col(37)), 0x08) << r;
      EXPECT_EQ(rt::screenAttr(row(7), col(1)), 0x07);
      EXPECT_TRUE(rt::attrRun(row(7), col(2), 36, 0x08));
    })
      .key(key::CtrlEsc);
  EXPECT_EQ(run(UPDPORT), -2);
  for (int r = TOP; r <= TOP + 6; ++r) EXPECT_TRUE(rt::attrRun(r, LEFT, 37, 0x07)) << r;
}

}  // namespace
