// SHOW_FILE and its prompts on the headless screen, with a stand-in text display module that logs the
// commands it is sent (tests/fakes/fake_showtext.cpp: lines 1 to 5, a jump may go to 40).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output.h"
#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"

using namespace rt;
using namespace kz7test;

namespace {

class ShowFile : public LoaderTest {
 protected:
  ShowFile() {
    installBody(KZ7_FAKE_BODY);
    kz7::LEM_MANAGER(param);
    writeFile("KZ71234.TMP", "a report\n");
    writeFile("KZ7SETUP.HLP", "@@ Showfil\nReport Viewer\nthe viewer's keys\n");
    setHelpFile("KZ7SETUP.HLP");
    kz7::VIEW_BLOCK = kz7::initialViewBlock();
  }
  // The calls the module got, one line each.
  static std::vector<std::string> calls() { return lines(readFile("SHOWTEXT.LOG")); }
  static std::string command(const std::string& call) { return call.substr(0, call.find(' ')); }
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(command(c));
    return out;
  }
  int view(int mode = 1) {
    return run([mode] { kz7::SHOW_FILE("KZ71234.TMP                   ", static_cast<unsigned char>(mode)); });
  }
};

// The status line of the full-screen form with Line and Col.
std::string statusLine(const std::string& message, const std::string& line, const std::string& col) {
  std::string m(20, ' ');
  m.replace((20 - message.size()) / 2, message.size(), message);
  return " F1 Help      " + m + "            Line  " + line + "   Col " + col + "   ESC Quit ";
}
const std::string kStatusRuns =
    "1:1F 4:17 5:1D 9:17 15:9F 35:17 47:1F 51:17 53:1D 59:1E 60:17 62:1F 65:17 66:1D 69:17 72:1F 75:1E 76:1D 80:1F";

TEST_F(ShowFile, FullScreenFormItsStatusLineAndTheBlockItFills) {
  hb.record(true);
  hb.check([] {
      expectRows({{1, std::string(80, ' '), "1:07"},
                  {2, std::string(80, ' '), "1:70"},
                  {24, std::string(80, ' '), "1:70"},
                  {25, statusLine("", "     1", "  1"), kStatusRuns}});
      EXPECT_FALSE(cursor().visible);
    }).key(key::Esc);
  EXPECT_EQ(view(), -2);
  // "Reading File" was on the screen while the module opened the file, and only then.
  ASSERT_FALSE(hb.shown().empty());
  std::string reading;
  for (int c = 0; c < 20; ++c) reading += static_cast<char>(hb.shown().front()[24][14 + c].ch);
  EXPECT_EQ(reading, "    Reading File    ");
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0],
            "cmd=0 line=0 find=[] case=0 file=[KZ71234.TMP] top=2 left=1 rows=23 cols=80 fore=0 back=7 base=1");
  EXPECT_EQ(command(calls()[1]), "cmd=-1");  // Esc is sent too, so the module can close the file
}

TEST_F(ShowFile, WindowFormItsFrameStatusLineAndTextArea) {
  hb.check([] {
      const std::string side = "\xBA" + std::string(65, ' ') + "\xBA";
      expectRows(
          {{6, at(8, "\xC9" + std::string(65, '\xCD') + "\xBB"), "1:07 8:1D 75:07"},
           {7, at(8, side), "1:07 8:1D 9:1F 74:1D 75:07"},
           {18, at(8, side), "1:07 8:1D 9:1F 74:1D 75:07"},
           {19,
            at(8, "\xBA F1 Help" + std::string(23, ' ') + "Line  " + "     1" + "  Col  " + "  1" + "  ESC  Quit \xBA"),
            "1:07 8:1D 9:1F 13:1D 17:1F 69:1D 73:1F 74:1D 75:07"},
           {20, at(8, "\xC8" + std::string(65, '\xCD') + "\xBC"), "1:07 8:1D 75:07"}});
    }).key(key::Esc);
  EXPECT_EQ(view(2), -2);
  EXPECT_EQ(calls()[0],
            "cmd=0 line=0 find=[] case=0 file=[KZ71234.TMP] top=7 left=10 rows=12 cols=63 fore=15 back=1 base=1");
}

TEST_F(ShowFile, ModesOtherThanTwoAreTheFullScreenForm) {
  for (int mode : {0, 3, 255}) {
    std::filesystem::remove("SHOWTEXT.LOG");
    hb.check([] { EXPECT_EQ(colourRuns(25, 1, rt::COLS), kStatusRuns); }).key(key::Esc);
    EXPECT_EQ(view(mode), -2);
    EXPECT_NE(calls()[0].find("top=2 left=1 rows=23 cols=80"), std::string::npos) << mode;
  }
}

TEST_F(ShowFile, EachKeySendsItsCommandAndShowsWhereTheModuleStands) {
  struct Case {
    int key;
    const char* command;
  };
  const Case cases[] = {{key::PgUp, "cmd=6"},       {key::PgDn, "cmd=7"},   {key::Home, "cmd=1"},
                        {key::CtrlPgUp, "cmd=1"},   {key::End, "cmd=2"},    {key::CtrlPgDn, "cmd=2"},
                        {key::Left, "cmd=14"},      {key::Right, "cmd=15"}, {key::CtrlLeft, "cmd=11"},
                        {key::CtrlRight, "cmd=12"}, {key::Down, "cmd=5"},   {key::ctrl('N'), "cmd=22"},
                        {key::ctrl('P'), "cmd=23"}};
  for (const Case& c : cases) {
    std::filesystem::remove("SHOWTEXT.LOG");
    hb.key(c.key).key(key::Esc);
    EXPECT_EQ(view(), -2);
    EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0", c.command, "cmd=-1"})) << "key " << c.key;
  }
  // Line and Col come from the block after each call: End puts the stand-in on line 5, Right and
  // Ctrl-Right on columns 2 and 12.
  hb.key(key::End)
      .check([] { EXPECT_EQ(screenRow(25), statusLine("", "     5", "  1")); })
      .key(key::Right)
      .key(key::CtrlRight)
      .check([] { EXPECT_EQ(screenRow(25), statusLine("", "     5", " 12")); })
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
}

TEST_F(ShowFile, OtherKeysBeepAndSendNothingF1ShowsTheViewersHelp) {
  hb.keys({'x', key::Enter, key::CtrlEsc, key::F(5), key::Tab})
      .key(key::F1)
      .check([] { EXPECT_NE(screenDump().find("Report Viewer"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .check([] { EXPECT_EQ(screenDump().find("Report Viewer"), std::string::npos); })
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(hb.beeps(), 5);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0", "cmd=-1"}));
}

TEST_F(ShowFile, UpAtTheTopAndDownAtTheBottomCallNothingAndDoNotBeep) {
  // Up on line 1 (VIEW_BASE); End reaches line 5 (VIEW_LAST), where Down stops; Up leaves it.
  hb.keys({key::Up, key::End, key::Down, key::Down, key::Up, key::Esc});
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0", "cmd=2", "cmd=4", "cmd=-1"}));
  EXPECT_EQ(hb.beeps(), 0);
}

// The search prompt, opened under the text's first line. The prompt keeps its text and its case
// choice from one call to the next (in this test program too), so each test sets both.
void expectSearchPrompt(const std::string& entry, bool editing, bool yes) {
  std::string field = entry;
  field.resize(25, ' ');
  expectRows({{3, at(1, "\xDA" + std::string(42, '\xC4') + "\xBF"), "1:1F 45:70"},
              {5, at(1, "\xB3   Search for  " + field + "  \xB3"),
               editing ? "1:1F 5:1D 15:1F 17:70 42:1F 45:70" : "1:1F 5:1D 15:1F 45:70"},
              {7, at(1, "\xB3   Case Sensitive    No Yes               \xB3"),
               yes ? "1:1F 5:1D 19:1F 26:70 29:1F 45:70" : "1:1F 5:1D 19:1F 23:70 25:1F 45:70"},
              {9, at(1, "\xB3   F1 Help" + std::string(32, ' ') + "\xB3"), "1:1F 8:1D 12:1F 45:70"},
              {10, at(1, "\xC0" + std::string(42, '\xC4') + "\xD9"), "1:1F 45:70"}});
}

std::string messageSlot(const rt::Grid& f) {
  std::string slot;
  for (int i = 0; i < 20; ++i) slot += static_cast<char>(f[24][14 + i].ch);
  return slot;
}

TEST_F(ShowFile, SearchSendsTheTextAndCaseWithItsMessageWhileTheModuleWorks) {
  hb.record(true);
  hb.key(key::ctrl('S'))
      .key(key::CtrlBackspace)
      .type("Underline")
      .key(key::Enter)
      .key(key::Home)
      .key(key::Enter)  // "No"
      .check([] { EXPECT_EQ(screenRow(25), statusLine("", "     1", "  1")); })
      .key(key::ctrl('S'))
      .check([] { expectSearchPrompt("Underline", true, false); })  // the prompt offers the last text
      .key(key::Enter)
      .key(key::Down)
      .check([] { expectSearchPrompt("Underline", false, true); })
      .key(key::Enter)  // "Yes"
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1], "cmd=21 line=1 find=[Underline] case=0");
  EXPECT_EQ(c[2], "cmd=21 line=1 find=[Underline] case=1");
  int searching = 0;
  for (const auto& f : hb.shown()) searching += messageSlot(f) == "   Searching File   ";
  EXPECT_EQ(searching, 2);
}

TEST_F(ShowFile, NextAndPreviousShowTheirMessagesOnlyWhileTheModuleWorks) {
  hb.record(true);
  hb.keys({key::ctrl('N'), key::ctrl('P')})
      .check([] { EXPECT_EQ(screenText(25, 15, 20), std::string(20, ' ')); })
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  std::vector<std::string> messages;
  for (const auto& f : hb.shown())
    if (messageSlot(f).find_first_not_of(' ') != std::string::npos) messages.push_back(messageSlot(f));
  EXPECT_EQ(messages,
            (std::vector<std::string>{"    Reading File    ", " Searching Forward  ", " Searching Backward "}));
}

TEST_F(ShowFile, EscInTheSearchPromptSendsNothingCtrlEscBlanksTheTextAndStillSearches) {
  hb.key(key::ctrl('S'))
      .type("abc")
      .key(key::Esc)  // from the text: leave
      .key(key::ctrl('S'))
      .key(key::Enter)
      .key(key::Esc)
      .key(key::Esc)  // from the case, back to the text
      .key(key::ctrl('S'))
      .key(key::CtrlEsc)
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], "cmd=21 line=1 find=[] case=0");
}

TEST_F(ShowFile, CtrlEnterInTheSearchPromptTakesTextAndCase) {
  hb.key(key::ctrl('S'))
      .key(key::CtrlBackspace)
      .type("Bold")
      .key(key::Enter)
      .key(key::Home)
      .key(key::Enter)
      .key(key::ctrl('S'))
      .key(key::CtrlBackspace)
      .type("Italics")
      .key(key::CtrlEnter)
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1], "cmd=21 line=1 find=[Bold] case=0");
  EXPECT_EQ(c[2], "cmd=21 line=1 find=[Italics] case=0");
}

TEST_F(ShowFile, JumpGoesToTheLineTypedWithinOneAndTheLastLine) {
  hb.key(key::ctrl('J'))
      .key(key::CtrlBackspace)
      .type("20")
      .check([&] {
        expectRows({{3, at(1, "\xDA" + std::string(22, '\xC4') + "\xBF"), "1:2F 25:70"},
                    {5, at(1, "\xB3  Jump to: 20         \xB3"), "1:2F 13:70 19:2F 25:70"},
                    {7, at(1, "\xC0" + std::string(22, '\xC4') + "\xD9"), "1:2F 25:70"}});
      })
      .key(key::Enter)
      .check([] { EXPECT_EQ(screenRow(25), statusLine("", "    20", "  1")); })
      .key(key::ctrl('J'))
      .check([] { EXPECT_EQ(screenText(5, 13, 6), "20    "); })  // the number typed last time
      .key(key::CtrlBackspace)
      .type("0")
      .key(key::Enter)
      .key(key::ctrl('J'))
      .key(key::CtrlBackspace)
      .type("999999")
      .key(key::Enter)
      .key(key::ctrl('J'))
      .key(key::Esc)  // Esc still sends the jump, to the line as it was
      .key(key::ctrl('J'))
      .key(key::CtrlEsc)
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[1], "cmd=3 line=20 find=[] case=0");
  EXPECT_EQ(c[2], "cmd=3 line=1 find=[] case=0");   // 0 goes to line 1
  EXPECT_EQ(c[3], "cmd=3 line=40 find=[] case=0");  // beyond VIEW_LINES goes to the last
  EXPECT_EQ(c[4], "cmd=3 line=40 find=[] case=0");
  EXPECT_EQ(c[5], "cmd=3 line=40 find=[] case=0");
}

// The error box of the viewer with the error text in its slot.
void expectErrorBox(const std::string& slot) {
  const std::string side = "\xBA" + std::string(43, ' ') + "\xBA";
  expectRows(
      {{7, at(18, "\xC9" + std::string(43, '\xCD') + "\xBB"), "1:70 18:1C 63:70"},
       {9, at(18, "\xBA" + std::string(15, ' ') + "** Error ** " + std::string(16, ' ') + "\xBA"),
        "1:70 18:1C 19:1E 34:1C 46:1E 62:1C 63:70"},
       {11, at(18, "\xBA " + slot + "  \xBA"), "1:70 18:1C 19:1E 20:1F 60:1E 62:1C 63:70"},
       {13, at(18, "\xBA       Press any key to continue...        \xBA"), "1:70 18:1C 19:1E 26:1C 54:1E 62:1C 63:70"},
       {15, at(18, "\xC8" + std::string(43, '\xCD') + "\xBC"), "1:70 18:1C 63:70"}});
}

TEST_F(ShowFile, AFileThatCannotBeOpenedShowsTheErrorBoxUntilAKey) {
  std::filesystem::remove("KZ71234.TMP");
  hb.check([] { expectErrorBox("   FILE NOT FOUND   " + std::string(20, ' ')); }).key('x');
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0"}));
  EXPECT_EQ(errorText(), "FILE NOT FOUND");
}

TEST_F(ShowFile, AFailureWhileViewingEndsTheLoopAtOnceAndALongTextIsShownWhole) {
  hb.key(key::ctrl('S'))
      .key(key::CtrlBackspace)
      .type("FAIL")
      .key(key::Enter)
      .key(key::Enter)
      .check([] { expectErrorBox("DISK READ OR WRITE ERROR" + std::string(16, ' ')); })
      .key(key::Enter);
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0", "cmd=21"}));
}

}  // namespace
