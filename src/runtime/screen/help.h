// The help file: plain text, one topic per help id.
//
//   # comment lines before the first topic
//   @@ MAIN
//   Main Menu                      <- the first line is the topic's title
//   text lines, shown as they stand ...
//
// Help ids are case-sensitive ("GET_CPY2" and "Get_cpy2" are different topics).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rt {

struct HelpTopic {
  std::string title;
  std::vector<std::string> lines;
};

// The help file the help window reads (the program names "KZ7SETUP.HLP" at start), and the one it
// reads instead where that is not there as a file (the installed help file; "" for none). Both are
// looked for at each lookup, so a help file put in place while the program runs is used at once.
void setHelpFile(std::string path, std::string installed = {});
// The help window with the topic of a help id; F1 and Shift-F1 call it from accept. Without a help
// file or a topic, a message says so.
void showHelp(const std::string& id);

// Parses help text; malformed input never fails, it only yields fewer topics.
std::map<std::string, HelpTopic> parseHelp(const std::string& text);

// The topic from the help file named by setHelpFile(); nullopt with a reason when there is none.
struct HelpLookup {
  std::optional<HelpTopic> topic;
  std::string problem;  // "Help file cannot be found" or "No help for this topic can be found"
};
HelpLookup lookupHelp(const std::string& id);

// A small window with a message that waits for one key.
void message(const std::string& text);

}  // namespace rt
