// F1 in every window of the program that takes keys: the help window with the window's own topic,
// or, where the window has none, the message that says so. The main menu's topic names exactly the
// windows without a topic of their own, and points their users to the overview topic.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/screen/help.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/term/keys.h"
#include "support/headless_fixture.h"

namespace kz7 {
extern const unsigned char embedded_help[];
extern const std::size_t embedded_help_size;
}  // namespace kz7

using namespace rt;

namespace {

const std::map<std::string, HelpTopic>& shippedTopics() {
  static const auto topics =
      parseHelp(std::string(reinterpret_cast<const char*>(kz7::embedded_help), kz7::embedded_help_size));
  return topics;
}

// The names in the main menu topic's list of windows without help: below its heading and the line
// that introduces it, the first column of each line that starts with two blanks.
std::set<std::string> windowsTheMainTopicNames() {
  const HelpTopic& main = shippedTopics().at("MAIN");
  std::set<std::string> names;
  auto line = std::find(main.lines.begin(), main.lines.end(), "Windows without help of their own");
  line = main.lines.end() - line > 2 ? line + 2 : main.lines.end();
  for (; line < main.lines.end() && line->rfind("  ", 0) == 0; ++line) {
    if (line->size() < 3 || (*line)[2] == ' ') continue;  // a description going on
    names.insert(line->substr(2, line->find("  ", 2) - 2));
  }
  return names;
}

class HelpTour : public kz7test::WorkdirTest {
 protected:
  ~HelpTour() override {
    for (auto* f : {&kz7::KZ7PNTR, &kz7::KZ7PORT, &kz7::KZ7TOKN, &kz7::KZ7CNFG}) (*f)().close();
  }

  // F1 shows the topic of help id `id` (its title in the help window's top frame line), and Esc
  // closes it again.
  void topic(const std::string& id) {
    seen.insert(id);
    hb.key(key::F1)
        .check([id] {
          const auto t = shippedTopics().find(id);
          ASSERT_NE(t, shippedTopics().end()) << "no topic " << id;
          EXPECT_NE(screenRow(2).find(" " + t->second.title + " "), std::string::npos)
              << "topic " << id << "\n" << screenDump();
          EXPECT_EQ(screenDump().find("No help for this topic"), std::string::npos) << id;
        })
        .key(key::Esc);
  }
  // F1 in a window without a topic of its own: the message, which any key closes.
  void noTopic(const std::string& window) {
    withoutHelp.insert(window);
    hb.key(key::F1)
        .check([window] {
          EXPECT_NE(screenDump().find("No help for this topic can be found"), std::string::npos)
              << window << "\n" << screenDump();
        })
        .key(' ');
  }

  std::set<std::string> seen;         // the help ids shown
  std::set<std::string> withoutHelp;  // the windows without a topic
};

TEST_F(HelpTour, F1InEveryWindow) {
  std::vector<std::string> report;
  ASSERT_TRUE(kz7::initWorkdir(".", report, true));  // the sample printers, LPT1 and slot A

  hb.key(key::Enter);  // the opening screen
  topic("MAIN");

  // Setup Printers: the list, the printer form on its name field and on its prompt.
  hb.key(key::Enter);
  noTopic("PRINTERS");
  hb.key(key::Enter);  // change the first printer
  topic("HELP_PRN");
  hb.key(key::Enter, 21);  // through the fields of the first page to its prompt
  hb.check([] { EXPECT_NE(screenRow(25).find("ENTER Update ESC Revise"), std::string::npos) << screenDump(); });
  topic("UPD_PRN");
  hb.key(key::CtrlEsc).key(key::Esc);

  // Setup Ports: the list and the port form.
  hb.key(key::Down).key(key::Enter);
  noTopic("PORT");
  hb.key(key::Enter);
  noTopic("Name of Port");
  hb.key(key::CtrlEsc).key(key::Esc);

  // Test a Printer Setup: the name, the list for a name not on file, the destination window.
  hb.key(key::Down).key(key::Enter);
  noTopic("Printer to Test");
  hb.type("NOPE").key(key::Enter);
  noTopic("PRINTERS");
  hb.key(key::Enter).key(key::Enter);  // choose the highlighted printer; accept
  topic("Route");

  // Printer: the copies form, the printer slots (F4) with their two lookup lists.
  hb.key(key::Enter);
  topic("GET_CPY2");
  hb.key(key::F(4));
  noTopic("Change Printers");
  hb.key(key::F(4));
  noTopic("Select a Printer");
  hb.key(key::Esc).key(key::Enter);  // nothing chosen; on to the port of slot A
  hb.key(key::F(4));
  noTopic("Select a Port");
  hb.key(key::Esc).key(key::CtrlEsc);
  // LPT1 leads to no printer here: the Not Ready window, which Esc cancels.
  hb.key(key::CtrlEnter);
  topic("Prnt_err");
  hb.key(key::Esc);

  // Disk: the file-name form.
  hb.key(key::End).key(key::Enter);
  topic("Get_cpy2");
  hb.key(key::CtrlEsc);

  // Screen: the viewer, its search and its jump windows.
  hb.key(key::Home).key(key::Tab).key(key::Enter);
  topic("Showfil");
  hb.key(key::ctrl('S'));
  topic("GET_SEAR");
  hb.key(key::Esc).key(key::ctrl('J'));
  topic("GET_JUMP");
  hb.key(key::Esc).key(key::Esc);  // the viewer
  hb.key(key::Esc).key(key::Esc);  // the destination window; the main menu ends the program

  EXPECT_EQ(run(kz7::KZ7SETUP), -2);

  // Every help id a window names has its topic (each was shown above), and the main menu's topic
  // names exactly the windows that have none.
  EXPECT_EQ(seen, (std::set<std::string>{"MAIN", "HELP_PRN", "UPD_PRN", "Route", "GET_CPY2", "Prnt_err",
                                         "Get_cpy2", "Showfil", "GET_SEAR", "GET_JUMP"}));
  EXPECT_EQ(windowsTheMainTopicNames(), withoutHelp);
  // ... and tells where the keys of those windows are described.
  const HelpTopic& main = shippedTopics().at("MAIN");
  const auto mentions = [&main](const std::string& text) {
    return std::any_of(main.lines.begin(), main.lines.end(),
                       [&text](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(mentions("INDEX"));
  EXPECT_TRUE(shippedTopics().count("INDEX"));
}

}  // namespace
