// The help window and the program-stop window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/screen/help.h"
#include "support/headless_fixture.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::expectRows;
using kz7test::runsOf;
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

// The working directory's help file comes first; where it is missing (or no file), the installed one.
TEST_F(Help, TheWorkingDirectorysHelpFileComesBeforeTheInstalledOne) {
  std::filesystem::create_directory("installed");
  std::ofstream("installed/KZ7SETUP.HLP") << "@@ MAIN\nInstalled\ntext\n";
  std::ofstream("OWN.HLP") << "@@ MAIN\nOwn\ntext\n";
  std::filesystem::create_directory("FOLDER.HLP");
  struct Case {
    const char* here;
    const char* installed;
    const char* title;  // "" when there is no topic
    const char* problem;
  };
  const Case cases[] = {
      {"OWN.HLP", "installed/KZ7SETUP.HLP", "Own", ""},
      {"OWN.HLP", "", "Own", ""},
      {"NOWHERE.HLP", "installed/KZ7SETUP.HLP", "Installed", ""},
      {"FOLDER.HLP", "installed/KZ7SETUP.HLP", "Installed", ""},
      {"NOWHERE.HLP", "", "", "Help file cannot be found"},
      {"NOWHERE.HLP", "installed/NOWHERE.HLP", "", "Help file cannot be found"},
  };
  for (const Case& c : cases) {
    setHelpFile(c.here, c.installed);
    const HelpLookup found = lookupHelp("MAIN");
    const std::string what = std::string(c.here) + " / " + c.installed;
    EXPECT_EQ(found.topic ? found.topic->title : "", c.title) << what;
    EXPECT_EQ(found.problem, c.problem) << what;
  }
  setHelpFile("KZ7SETUP.HLP");
}

const std::string H(1, '\xCD');  // the double frame's line

std::string line(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += H;
  return s;
}

TEST_F(Help, F1OpensTheScreensTopicWhichScrollsAndEscClosesIt) {
  std::string text = "@@ MAIN\nMain Menu\n";
  for (int i = 1; i <= 40; ++i) text += "help line " + std::to_string(i) + "\n";
  writeHelp(text);
  Screen s(screenWithHelp("MAIN"));
  // The window: rows 2 to 22, columns 4 to 75, its shadow in column 76 and row 23.
  const std::string top = "   \xC9" + line(29) + " Main Menu " + line(30) + "\xBB     ";
  const std::string first = std::string("   \xBA ") + "help line 1" + std::string(57, ' ') + " \xBA     ";
  const std::string last = std::string("   \xBA ") + "help line 40" + std::string(56, ' ') + " \xBA     ";
  const auto bottom = [](const std::string& more) { return "   \xC8" + H + " Esc Close " + line(33) + more + H + H + "\xBC     "; };
  Grid before;
  hb.check([&before] { before = grid(); })
      .key(key::F1)
      .check([&] {
        expectRows({
            {2, top, "1:1F 4:3E 76:1F"},
            {3, first, "1:1F 4:3E 5:3F 75:3E 76:08 77:1F"},
            {22, bottom(" PgUp PgDn Scroll 0% " + H + H), "1:1F 4:3E 76:08 77:1F"},
            {23, std::string(80, ' '), "1:1F 5:08 77:1F"},
        });
      })
      .key(key::End)
      .check([&] {
        expectRows({
            {21, last, "1:1F 4:3E 5:3F 75:3E 76:08 77:1F"},
            {22, bottom(" PgUp PgDn Scroll 100% "), "1:1F 4:3E 76:08 77:1F"},  // a blank before the frame
        });
      })
      .key(key::Esc)
      .check([&before] { EXPECT_TRUE(grid() == before); })
      .key(key::Enter);
  EXPECT_EQ(s.accept(), 1);
  EXPECT_EQ(keycode(), key::Enter);  // F1 was consumed by the help window
}

// Without a help file or a topic, a message window says so and waits for one key.
enum class HelpFile : std::uint8_t { Missing, Directory, WithoutTheTopic };

struct ProblemCase {
  const char* what;
  HelpFile file;
  const char* message;
  int left, width;  // the window's columns
};

void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.what; }

class HelpProblem : public Help, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(HelpProblem, MessageWindowWithItsTextAndPressAnyKeyCentred) {
  const ProblemCase& c = GetParam();
  switch (c.file) {
    case HelpFile::Missing: setHelpFile("NOWHERE.HLP"); break;
    case HelpFile::Directory:
      std::filesystem::create_directory("KZ7SETUP.HLP");
      setHelpFile("KZ7SETUP.HLP");
      break;
    case HelpFile::WithoutTheTopic: writeHelp("@@ OTHER\nOther\ntext\n"); break;
  }
  Screen s(screenWithHelp("MAIN"));
  // The window's first column and width; the column right of it is its shadow.
  const int l = c.left, w = c.width, r = 80 - l - w;  // r: the columns right of the shadow
  const auto row = [&](const std::string& frameLeft, const std::string& inside, const std::string& frameRight) {
    return std::string(static_cast<std::size_t>(l - 1), ' ') + frameLeft + inside + frameRight +
           std::string(static_cast<std::size_t>(r + 1), ' ');
  };
  const auto centred = [&](const std::string& t) {
    const std::size_t pad = static_cast<std::size_t>(w - 2) - t.size();
    return std::string(pad / 2, ' ') + t + std::string(pad - pad / 2, ' ');
  };
  const std::string blankInside(static_cast<std::size_t>(w - 2), ' ');
  // Colours: the screen underneath, the frame, the inside, the shadow.
  const std::string topColours = runsOf({{l - 1, 0x1F}, {w, 0x3E}, {r + 1, 0x1F}});
  const std::string innerColours = runsOf({{l - 1, 0x1F}, {1, 0x3E}, {w - 2, 0x3F}, {1, 0x3E}, {1, 0x08}, {r, 0x1F}});
  const std::string bottomColours = runsOf({{l - 1, 0x1F}, {w, 0x3E}, {1, 0x08}, {r, 0x1F}});
  const std::string shadowColours = runsOf({{l, 0x1F}, {w, 0x08}, {r, 0x1F}});
  Grid before;
  hb.check([&before] { before = grid(); })
      .key(key::F1)
      .check([&] {
        expectRows({
            {9, row("\xC9", line(w - 2), "\xBB"), topColours},
            {10, row("\xBA", centred(c.message), "\xBA"), innerColours},
            {11, row("\xBA", blankInside, "\xBA"), innerColours},
            {12, row("\xBA", centred("Press any key"), "\xBA"), innerColours},
            {13, row("\xC8", line(w - 2), "\xBC"), bottomColours},
            {14, std::string(80, ' '), shadowColours},
        });
      })
      .key(' ')
      .check([&before] { EXPECT_TRUE(grid() == before); })
      .key(key::Enter);
  EXPECT_EQ(s.accept(), 1);
  EXPECT_EQ(keycode(), key::Enter);
  EXPECT_EQ(hb.beeps(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpProblem,
    ::testing::Values(ProblemCase{"NoHelpFile", HelpFile::Missing, "Help file cannot be found", 25, 31},
                      ProblemCase{"HelpFileIsADirectory", HelpFile::Directory, "Help file cannot be found", 25, 31},
                      ProblemCase{"NoTopic", HelpFile::WithoutTheTopic, "No help for this topic can be found", 20, 41}),
    [](const auto& info) { return std::string(info.param.what); });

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
