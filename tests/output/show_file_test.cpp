// SHOW_FILE and its prompts on the headless screen, with a stand-in text display module that logs the
// commands it is sent (tests/fakes/fake_showtext.cpp: lines 1 to 5, a jump may go to 40).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/errors.h"
#include "runtime/keys.h"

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
    return run([mode] { kz7::SHOW_FILE("KZ71234.TMP                   ", mode); });
  }
};

// The status line of the full-screen form with Line and Col.
std::string statusLine(const std::string& message, const std::string& line, const std::string& col) {
  std::string m(20, ' ');
  m.replace((20 - message.size()) / 2, message.size(), message);
  return " F1 Help      " + m + "            Line  " + line + "   Col " + col + "   ESC Quit ";
}
const std::string kStatusRuns =
    "1F*3 17*1 1D*4 17*6 9F*20 17*12 1F*4 17*2 1D*6 1E*1 17*2 1F*3 17*1 1D*3 17*3 1F*3 1E*1 1D*4 1F*1";

TEST_F(ShowFile, FullScreenFormItsStatusLineAndTheBlockItFills) {
  hb.record(true);
  hb.check([] {
      expectRows({{1, std::string(80, ' '), "07*80"},
                  {2, std::string(80, ' '), "70*80"},
                  {24, std::string(80, ' '), "70*80"},
                  {25, statusLine("", "     1", "  1"), kStatusRuns}});
      EXPECT_FALSE(cursor().visible);
    })
      .key(key::Esc);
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
      expectRows({{6, at(8, "\xC9" + std::string(65, '\xCD') + "\xBB"), "07*7 1D*67 07*6"},
                  {7, at(8, side), "07*7 1D*1 1F*65 1D*1 07*6"},
                  {18, at(8, side), "07*7 1D*1 1F*65 1D*1 07*6"},
                  {19, at(8, "\xBA F1 Help" + std::string(23, ' ') + "Line  " + "     1" + "  Col  " + "  1" +
                                 "  ESC  Quit \xBA"),
                   "07*7 1D*1 1F*4 1D*4 1F*52 1D*4 1F*1 1D*1 07*6"},
                  {20, at(8, "\xC8" + std::string(65, '\xCD') + "\xBC"), "07*7 1D*67 07*6"}});
    })
      .key(key::Esc);
  EXPECT_EQ(view(2), -2);
  EXPECT_EQ(calls()[0],
            "cmd=0 line=0 find=[] case=0 file=[KZ71234.TMP] top=7 left=10 rows=12 cols=63 fore=15 back=1 base=1");
}

TEST_F(ShowFile, ModesOtherThanTwoAreTheFullScreenForm) {
  for (int mode : {0, 3, 255}) {
    std::filesystem::remove("SHOWTEXT.LOG");
    hb.check([] { EXPECT_EQ(attrRuns(25), kStatusRuns); }).key(key::Esc);
    EXPECT_EQ(view(mode), -2);
    EXPECT_NE(calls()[0].find("top=2 left=1 rows=23 cols=80"), std::string::npos) << mode;
  }
}

TEST_F(ShowFile, EachKeySendsItsCommandAndShowsWhereTheModuleStands) {
  struct Case {
    int key;
    const char* command;
  };
  const Case cases[] = {{key::PgUp, "cmd=6"},      {key::PgDn, "cmd=7"},       {key::Home, "cmd=1"},
                        {key::CtrlPgUp, "cmd=1"},  {key::End, "cmd=2"},        {key::CtrlPgDn, "cmd=2"},
                        {key::Left, "cmd=14"},     {key::Right, "cmd=15"},     {key::CtrlLeft, "cmd=11"},
                        {key::CtrlRight, "cmd=12"}, {key::Down, "cmd=5"},      {key::ctrl('N'), "cmd=22"},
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
  expectRows({{3, at(1, "\xDA" + std::string(42, '\xC4') + "\xBF"), "1F*44 70*36"},
              {5, at(1, "\xB3   Search for  " + field + "  \xB3"),
               editing ? "1F*4 1D*10 1F*2 70*25 1F*3 70*36" : "1F*4 1D*10 1F*30 70*36"},
              {7, at(1, "\xB3   Case Sensitive    No Yes               \xB3"),
               yes ? "1F*4 1D*14 1F*7 70*3 1F*16 70*36" : "1F*4 1D*14 1F*4 70*2 1F*20 70*36"},
              {9, at(1, "\xB3   F1 Help" + std::string(32, ' ') + "\xB3"), "1F*7 1D*4 1F*33 70*36"},
              {10, at(1, "\xC0" + std::string(42, '\xC4') + "\xD9"), "1F*44 70*36"}});
}

std::string messageSlot(const rt::Frame& f) {
  std::string slot;
  for (int i = 0; i < 20; ++i) slot += static_cast<char>(f[24][14 + i].ch);
  return slot;
}

TEST_F(ShowFile, SearchSendsTheTextAndCaseWithItsMessageWhileTheModuleWorks) {
  hb.record(true);
  hb.key(key::ctrl('S')).key(key::CtrlBackspace).type("Underline").key(key::Enter)
      .key(key::Home).key(key::Enter)  // "No"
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
  hb.keys({key::ctrl('N'), key::ctrl('P')}).check([] { EXPECT_EQ(screenText(25, 15, 20), std::string(20, ' ')); })
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  std::vector<std::string> messages;
  for (const auto& f : hb.shown())
    if (messageSlot(f).find_first_not_of(' ') != std::string::npos) messages.push_back(messageSlot(f));
  EXPECT_EQ(messages, (std::vector<std::string>{"    Reading File    ", " Searching Forward  ", " Searching Backward "}));
}

TEST_F(ShowFile, EscInTheSearchPromptSendsNothingCtrlEscBlanksTheTextAndStillSearches) {
  hb.key(key::ctrl('S')).type("abc").key(key::Esc)                     // from the text: leave
      .key(key::ctrl('S')).key(key::Enter).key(key::Esc).key(key::Esc)  // from the case, back to the text
      .key(key::ctrl('S')).key(key::CtrlEsc)
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1], "cmd=21 line=1 find=[] case=0");
}

TEST_F(ShowFile, CtrlEnterInTheSearchPromptTakesTextAndCase) {
  hb.key(key::ctrl('S')).key(key::CtrlBackspace).type("Bold").key(key::Enter).key(key::Home).key(key::Enter)
      .key(key::ctrl('S')).key(key::CtrlBackspace).type("Italics").key(key::CtrlEnter)
      .key(key::Esc);
  EXPECT_EQ(view(), -2);
  const auto c = calls();
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1], "cmd=21 line=1 find=[Bold] case=0");
  EXPECT_EQ(c[2], "cmd=21 line=1 find=[Italics] case=0");
}

TEST_F(ShowFile, JumpGoesToTheLineTypedWithinOneAndTheLastLine) {
  hb.key(key::ctrl('J')).key(key::CtrlBackspace).type("20")
      .check([&] {
        expectRows({{3, at(1, "\xDA" + std::string(22, '\xC4') + "\xBF"), "2F*24 70*56"},
                    {5, at(1, "\xB3  Jump to: 20         \xB3"), "2F*12 70*6 2F*6 70*56"},
                    {7, at(1, "\xC0" + std::string(22, '\xC4') + "\xD9"), "2F*24 70*56"}});
      })
      .key(key::Enter)
      .check([] { EXPECT_EQ(screenRow(25), statusLine("", "    20", "  1")); })
      .key(key::ctrl('J'))
      .check([] { EXPECT_EQ(screenText(5, 13, 6), "20    "); })  // the number typed last time
      .key(key::CtrlBackspace).type("0").key(key::Enter)
      .key(key::ctrl('J')).key(key::CtrlBackspace).type("999999").key(key::Enter)
      .key(key::ctrl('J')).key(key::Esc)  // Esc still sends the jump, to the line as it was
      .key(key::ctrl('J')).key(key::CtrlEsc)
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
  expectRows({{7, at(18, "\xC9" + std::string(43, '\xCD') + "\xBB"), "70*17 1C*45 70*18"},
              {9, at(18, "\xBA" + std::string(15, ' ') + "** Error ** " + std::string(16, ' ') + "\xBA"),
               "70*17 1C*1 1E*15 1C*12 1E*16 1C*1 70*18"},
              {11, at(18, "\xBA " + slot + "  \xBA"), "70*17 1C*1 1E*1 1F*40 1E*2 1C*1 70*18"},
              {13, at(18, "\xBA       Press any key to continue...        \xBA"), "70*17 1C*1 1E*7 1C*28 1E*8 1C*1 70*18"},
              {15, at(18, "\xC8" + std::string(43, '\xCD') + "\xBC"), "70*17 1C*45 70*18"}});
}

TEST_F(ShowFile, AFileThatCannotBeOpenedShowsTheErrorBoxUntilAKey) {
  std::filesystem::remove("KZ71234.TMP");
  hb.check([] { expectErrorBox("   FILE NOT FOUND   " + std::string(20, ' ')); }).key('x');
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0"}));
  EXPECT_EQ(errorText(), "FILE NOT FOUND");
}

TEST_F(ShowFile, AFailureWhileViewingEndsTheLoopAtOnceAndALongTextIsShownWhole) {
  hb.key(key::ctrl('S')).key(key::CtrlBackspace).type("FAIL").key(key::Enter).key(key::Enter)
      .check([] { expectErrorBox("DISK READ OR WRITE ERROR" + std::string(16, ' ')); })
      .key(key::Enter);
  EXPECT_EQ(view(), -2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"cmd=0", "cmd=21"}));
}

}  // namespace
