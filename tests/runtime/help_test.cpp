// The help window and the program-stop window.
#include <gtest/gtest.h>

#include <fstream>

#include "runtime/help.h"
#include "support/headless_fixture.h"

using namespace rt;
using kz7test::WorkdirTest;

namespace {

class Help : public WorkdirTest {
 protected:
  void writeHelp(const std::string& text) {
    std::ofstream("KZ7SETUP.HLP", std::ios::binary) << text;
    setHelpFile("KZ7SETUP.HLP");
  }
  ScreenDef screenWithHelp(const std::string& id) {
    ScreenDef d;
    d.row = 1;
    d.col = 1;
    d.attr = 0x1F;
    d.help = id;
    d.fields = {entry(5, 10, "@s10", Var{})};
    return d;
  }
};

TEST_F(Help, TopicsAreFoundByCaseSensitiveId) {
  auto topics = parseHelp("# comment\n@@ GET_CPY2\nPrinting\nline one\r\n\n@@ Get_cpy2\nSaving\nline two\n\n\n");
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics["GET_CPY2"].title, "Printing");
  EXPECT_EQ(topics["GET_CPY2"].lines, (std::vector<std::string>{"line one"}));
  EXPECT_EQ(topics["Get_cpy2"].title, "Saving");
  EXPECT_EQ(topics["Get_cpy2"].lines, (std::vector<std::string>{"line two"}));
  EXPECT_TRUE(parseHelp(std::string("\0\xFF@@\n@@ \n", 8)).empty());
}

TEST_F(Help, F1OpensTheScreensTopicWhichScrollsAndEscClosesIt) {
  std::string text = "@@ MAIN\nMain Menu\n";
  for (int i = 1; i <= 40; ++i) text += "help line " + std::to_string(i) + "\n";
  writeHelp(text);
  Screen s(screenWithHelp("MAIN"));
  Frame before;
  hb.check([&before] { before = frame(); })
      .key(key::F1)
      .check([] {
        EXPECT_NE(screenDump().find("Main Menu"), std::string::npos) << screenDump();
        EXPECT_NE(screenDump().find("help line 1 "), std::string::npos);
        EXPECT_EQ(screenDump().find("help line 40"), std::string::npos);
      })
      .key(key::End)
      .check([] { EXPECT_NE(screenDump().find("help line 40"), std::string::npos) << screenDump(); })
      .key(key::Esc)
      .check([&before] { EXPECT_TRUE(frame() == before); })
      .key(key::Enter);
  EXPECT_EQ(s.accept(), 1);
  EXPECT_EQ(keycode(), key::Enter);  // F1 was consumed by the help window
}

TEST_F(Help, MissingFileAndMissingTopicAreReported) {
  setHelpFile("NOWHERE.HLP");
  Screen s(screenWithHelp("MAIN"));
  hb.key(key::ShiftF1)
      .check([] { EXPECT_NE(screenDump().find("Help file cannot be found"), std::string::npos) << screenDump(); })
      .key(' ')
      .check([this] { writeHelp("@@ MAIN\nMain\ntext\n"); })
      .key(key::F1)
      .check([] { EXPECT_EQ(screenDump().find("cannot be found"), std::string::npos); })
      .key(key::Esc)
      .key(key::Enter);
  s.accept();
  Screen other(screenWithHelp("main"));
  hb.key(key::F1)
      .check([] {
        EXPECT_NE(screenDump().find("No help for this topic can be found"), std::string::npos) << screenDump();
      })
      .key(' ')
      .key(key::Enter);
  other.accept();
}

TEST_F(Help, StopWindowReturnsOnEnterAndEndsTheProgramOnEsc) {
  hb.check([] {
      std::string d = screenDump();
      EXPECT_NE(d.find("KZ7TOKN: FILE NOT FOUND"), std::string::npos) << d;
      EXPECT_NE(d.find("Press Esc to quit program, Enter to continue"), std::string::npos);
    })
      .key('x')
      .key(key::Enter);
  EXPECT_EQ(run([] { stop("KZ7TOKN: FILE NOT FOUND"); }), -2);
  EXPECT_EQ(hb.beeps(), 1);
  hb.key(key::Esc);
  EXPECT_EQ(run([] { stop("KZ7TOKN: FILE NOT FOUND"); }), 1);
}

}  // namespace
