// The accept loop: zero-width fields, entry fields, menus, pause and point fields, alerts, selection,
// completion requests and type-ahead.
#include <gtest/gtest.h>

#include <cstring>

#include "support/headless_fixture.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::HeadlessTest;
using kz7test::Row;
using kz7test::screenRowAt;

namespace {

// A screen row: text from a column on, blanks around it.
std::string pad(int before, const std::string& s) {
  return std::string(static_cast<std::size_t>(before), ' ') + s + std::string(80 - before - s.size(), ' ');
}

class Accept : public HeadlessTest {
 protected:
  char name[20];
  char code[60];
  int choiceVar = 0;
  Accept() {
    std::memset(name, ' ', sizeof name);
    std::memset(code, ' ', sizeof code);
  }
  ScreenDef form() {
    ScreenDef d;
    d.row = 1;
    d.col = 1;
    d.attr = 0x1F;
    d.fields = {zeroWidth(20, 56), entry(4, 30, "@s17", var(name)), entry(5, 30, "@s20", var(code), "", 60),
                pause(23, 23, "ENTER Update")};
    return d;
  }
};

TEST_F(Accept, ZeroWidthFieldCompletesAtOnceWithKeyZeroWhenTheScreenOpens) {
  Screen s(form());
  EXPECT_EQ(s.accept(), 1);
  EXPECT_EQ(keycode(), 0);
  EXPECT_EQ(hb.presents(), 0);  // no key was waited for
}

TEST_F(Accept, TypingCompletesTheEntryFieldAndStoresItsText) {
  Screen s(form());
  s.accept();
  hb.type("Epson").key(key::Enter);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::Enter);
  EXPECT_EQ(std::string(name, 20), "Epson               ");
  // The field is shown in its normal colours again once left.
  EXPECT_EQ(screenRowAt(4), (Row{pad(29, "Epson"), "1:1F"}));
}

TEST_F(Accept, SelectedEntryFieldIsBlackOnLightGrey) {
  Screen s(form());
  s.accept();
  hb.check([] {
      EXPECT_EQ(screenRowAt(4).colours, "1:1F 30:70 47:1F");
      EXPECT_TRUE(cursor().visible);
    })
      .key(key::Enter);
  s.accept();
}

TEST_F(Accept, EscInAnEntryFieldGoesBackToTheZeroWidthFieldWhichCompletesWithEsc) {
  Screen s(form());
  s.accept();
  hb.type("ab").key(key::Esc);
  EXPECT_EQ(s.accept(), 1);
  EXPECT_EQ(keycode(), key::Esc);
  EXPECT_EQ(std::string(name, 2), "ab");
}

TEST_F(Accept, NameFieldTakesNoMoreCharactersThanItsPicture) {
  Screen s(form());
  s.accept();
  hb.type("ABCDEFGHIJKLMNOPQRSTU").key(key::Enter);
  s.accept();
  EXPECT_EQ(std::string(name, 20), "ABCDEFGHIJKLMNOPQ   ");
  EXPECT_GE(hb.beeps(), 4);
}

TEST_F(Accept, LongTextScrollsSidewaysAndTheWholeTextIsStored) {
  Screen s(form());
  s.accept();
  s.select(3);
  std::string typed = "027 040 115 027 040 115 027 040";  // 31 characters in a 20-column field
  hb.type(typed)
      .check([] {
        // The field shows the end of the text with the cursor after it.
        EXPECT_EQ(screenText(5, 30, 20), std::string("027 040 115 027 040 115 027 040").substr(12) + " ");
        EXPECT_EQ(cursor().col, 30 + 19);
      })
      .key(key::Home)
      .check([] { EXPECT_EQ(screenText(5, 30, 20), "027 040 115 027 040 "); })
      .key(key::Enter);
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(std::string(code, typed.size()), typed);
  EXPECT_EQ(s.fieldText(3).substr(0, typed.size()), typed);
}

TEST_F(Accept, EditingKeysInsertDeleteAndMove) {
  std::memcpy(name, "PRINTER", 7);
  Screen s(form());
  s.accept();
  // Cursor starts after the text; Home, Right, Del, Backspace, insert.
  hb.keys({key::Home, key::Right, key::Del}).type("X").keys({key::End, key::Backspace}).type("Z").key(key::Enter);
  s.accept();
  EXPECT_EQ(std::string(name, 8), "PXINTEZ ");
}

TEST_F(Accept, AlertedKeyEndsAcceptOnAnyFieldAndTheFieldResumes) {
  Screen s(form());
  s.alert(key::F10);
  s.alert(key::ctrl('A'), key::ctrl('Z'));
  s.accept();
  hb.type("ab").key(key::F10);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::F10);
  EXPECT_EQ(std::string(name, 2), "ab");  // an alerted key leaves the text as typed
  hb.key(key::ctrl('Q'));
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::ctrl('Q'));
  s.clearAlerts();
  hb.key(key::F10).key(key::Enter);  // no longer alerted: ignored by the field
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::Enter);
}

TEST_F(Accept, SelectByNumberCurrentPreviousAndNext) {
  Screen s(form());
  s.accept();
  s.select(4);
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 4);
  s.selectPrevious();
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 3);
  s.selectCurrent();
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 3);
  s.select(1);
  EXPECT_EQ(s.accept(), 1);
  s.selectNext();
  hb.key(key::Tab);
  EXPECT_EQ(s.accept(), 2);
  // Moving on from the last field stays on it.
  s.select(4);
  hb.key(key::Enter).key(key::Enter);
  EXPECT_EQ(s.accept(), 4);
  EXPECT_EQ(s.accept(), 4);
}

TEST_F(Accept, CompletionRunFromTheSelectedFieldToTheLast) {
  Screen s(form());
  s.alert(key::CtrlEnter);
  s.accept();
  hb.type("HP").key(key::CtrlEnter);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::CtrlEnter);
  s.update();
  s.selectCurrent();
  s.complete();
  for (int want : {2, 3, 4}) {
    EXPECT_EQ(s.accept(), want);
    EXPECT_EQ(keycode(), 0);
  }
  EXPECT_EQ(std::string(name, 2), "HP");
  // After the last field the run is over and the field waits for keys again.
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 4);
  EXPECT_EQ(keycode(), key::Enter);
  EXPECT_TRUE(hb.scriptDone());
}

TEST_F(Accept, SelectingAFieldEndsACompletionRun) {
  Screen s(form());
  s.accept();
  s.select(2);
  s.complete();
  EXPECT_EQ(s.accept(), 2);
  s.select(2);  // a check failed: the user edits the field again
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::Enter);
}

class MenuAccept : public HeadlessTest {
 protected:
  int value = 0;
  ScreenDef def() {
    ScreenDef d;
    d.row = 1;
    d.col = 1;
    Field m = menu({{12, 30, " One   "}, {13, 30, " Two   "}, {14, 30, " Three "}, {15, 30, " Quit  "}}, 0x5F, 0x71);
    m.index = &value;
    d.fields = {zeroWidth(25, 58), zeroWidth(25, 58), m};
    return d;
  }
};

TEST_F(MenuAccept, BarMovesWithUpDownTabShiftTabHomeEnd) {
  Screen s(def());
  s.accept();
  s.accept();
  struct Step {
    int key;
    int want;
  };
  for (Step st : {Step{key::Down, 2}, Step{key::Down, 3}, Step{key::Tab, 4}, Step{key::Down, 4}, Step{key::Home, 1},
                  Step{key::Up, 1}, Step{key::End, 4}, Step{key::ShiftTab, 3}, Step{'q', 4}}) {
    hb.key(st.key);
    int want = st.want;
    hb.check([want] {
      const char* items[] = {" One   ", " Two   ", " Three ", " Quit  "};
      for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(screenRowAt(11 + i), (Row{pad(29, items[i - 1]), i == want ? "1:07 30:71 37:07" : "1:07 30:5F 37:07"}))
            << "item " << i;
      }
    });
  }
  hb.key(key::Enter);
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), key::Enter);
  EXPECT_EQ(s.choice(3), 4);
  EXPECT_EQ(value, 4);
}

TEST_F(MenuAccept, EscGoesBackAFieldAndCompletionTakesTheHighlightedItem) {
  Screen s(def());
  s.accept();
  s.accept();
  hb.key(key::Down).key(key::Esc);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::Esc);
  s.select(3);
  s.complete();
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), 0);
  EXPECT_EQ(s.choice(3), 2);
}

TEST_F(Accept, PauseFieldCompletesOnEnterAndGoesBackOnEsc) {
  Screen s(form());
  s.accept();
  s.select(4);
  hb.check([] {
      EXPECT_EQ(screenRowAt(23), (Row{pad(22, "ENTER Update"), "1:1F 23:70 35:1F"}));
    })
      .key(key::Esc)
      .key(key::Enter);
  EXPECT_EQ(s.accept(), 3);
  s.select(4);
  hb.key('x');
  EXPECT_EQ(s.accept(), 4);
  EXPECT_EQ(keycode(), 'x');  // the procedure decides what another key means
}

TEST_F(Accept, TypeAheadIsSeenWithoutBeingTaken) {
  hb.type("ab").pause().key(key::Enter);
  EXPECT_EQ(peekKey(), 'a');
  EXPECT_EQ(peekKey(), 'a');
  EXPECT_EQ(askKey(), 'a');
  EXPECT_EQ(peekKey(), 'b');
  EXPECT_EQ(askKey(), 'b');
  EXPECT_EQ(peekKey(), 0);  // the user paused
  EXPECT_EQ(askKey(), key::Enter);
}

class PointAccept : public HeadlessTest {
 protected:
  int row = 1;
  ScreenDef def() {
    ScreenDef d;
    d.row = 1;
    d.col = 1;
    d.items = {area(5, 5, 10, 24, 0x5F)};
    d.fields = {zeroWidth(16, 26), zeroWidth(16, 26), point(5, 5, 10, 24, &row, 0x71)};
    return d;
  }
  void rows(int n) {
    for (int i = 0; i < n; ++i) topScreen()->show(5 + i, 9, "Printer " + std::to_string(i + 1));
  }
  // The page, rows 5 to 14, with the bar on one of them.
  static void expectBarOn(int barRow) {
    for (int r = 5; r <= 14; ++r)
      EXPECT_EQ(screenRowAt(r).colours, r == barRow ? "1:07 5:71 29:07" : "1:07 5:5F 29:07") << "row " << r;
  }
};

TEST_F(PointAccept, BarMovesWithinThePageAndSkipsBlankLines) {
  Screen s(def());
  rows(3);
  s.accept();
  s.accept();
  hb.check([] {
      expectBarOn(5);
      EXPECT_EQ(screenRow(5), pad(8, "Printer 1"));
      EXPECT_EQ(screenRow(8), pad(0, ""));
    })
      .key(key::Down)
      .check([] { expectBarOn(6); })
      .key(key::End)
      .check([] { expectBarOn(7); })
      .key(key::Down);
  // Down on the last record carries the bar over the blank lines to the bottom line and completes.
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), key::Down);
  EXPECT_EQ(row, 10);
  // On the next accept the bar leaves the blank line for the first line.
  hb.check([] { expectBarOn(5); }).key(key::Up);
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), key::Up);
  EXPECT_EQ(row, 1);
}

TEST_F(PointAccept, KeysThatNeedTheListCompleteTheField) {
  Screen s(def());
  rows(10);
  s.accept();
  s.accept();
  for (int k : {key::Enter, key::Backspace, key::PgUp, key::PgDn, key::Ins, key::Del, key::CtrlPgUp, key::CtrlPgDn,
                static_cast<int>('k'), 200}) {
    hb.key(key::Down).key(k);
    EXPECT_EQ(s.accept(), 3) << k;
    EXPECT_EQ(keycode(), k);
    EXPECT_EQ(row, 2);
    row = 1;
  }
  // Tab on the last row completes; Shift-Tab on the first goes back to the locator field.
  hb.key(key::End).key(key::Tab);
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), key::Tab);
  hb.key(key::Home).key(key::ShiftTab);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::ShiftTab);
  s.select(3);
  hb.key(key::Esc);
  EXPECT_EQ(s.accept(), 2);
  EXPECT_EQ(keycode(), key::Esc);
}

TEST_F(PointAccept, EmptyTableCompletesAtOnce) {
  Screen s(def());
  s.accept();
  s.accept();
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(hb.presents(), 0);
}

TEST_F(PointAccept, AlertedKeyStoresTheBarRow) {
  Screen s(def());
  rows(5);
  s.alert(key::F4);
  s.accept();
  s.accept();
  hb.keys({key::Down, key::Down, key::F4});
  EXPECT_EQ(s.accept(), 3);
  EXPECT_EQ(keycode(), key::F4);
  EXPECT_EQ(row, 3);
}

}  // namespace
