#include "runtime/screen/help.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"

namespace rt {

using namespace rt::colour;  // the window colours by name

namespace {
std::string g_helpFile = "KZ7SETUP.HLP";
std::string g_installedHelp;  // where the working directory has none

std::string fit(std::string s, std::size_t w) {
  if (s.size() > w) s.resize(w);
  return s;
}
}  // namespace

void setHelpFile(std::string path, std::string installed) {
  g_helpFile = std::move(path);
  g_installedHelp = std::move(installed);
}

std::map<std::string, HelpTopic> parseHelp(const std::string& text) {
  std::map<std::string, HelpTopic> topics;
  std::istringstream in(text);
  std::string line;
  HelpTopic* cur = nullptr;
  bool wantTitle = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (char& c : line)
      if (c == '\t') c = ' ';
    if (line.rfind("@@ ", 0) == 0) {
      std::string id = line.substr(3);
      while (!id.empty() && id.back() == ' ') id.pop_back();
      if (id.empty()) {
        cur = nullptr;
        continue;
      }
      cur = &topics[id];
      *cur = HelpTopic{};
      wantTitle = true;
      continue;
    }
    if (cur == nullptr) continue;  // comments before the first topic
    if (wantTitle) {
      cur->title = line;
      wantTitle = false;
      continue;
    }
    cur->lines.push_back(line);
  }
  for (auto& [id, t] : topics)
    while (!t.lines.empty() && t.lines.back().find_first_not_of(' ') == std::string::npos) t.lines.pop_back();
  return topics;
}

HelpLookup lookupHelp(const std::string& id) {
  // A directory (or a device) of that name opens, but it is no help file.
  std::error_code ec;
  const std::string& file = std::filesystem::is_regular_file(g_helpFile, ec) || g_installedHelp.empty()
                                ? g_helpFile : g_installedHelp;
  if (!std::filesystem::is_regular_file(file, ec)) return {std::nullopt, "Help file cannot be found"};
  std::ifstream f(file, std::ios::binary);
  if (!f) return {std::nullopt, "Help file cannot be found"};
  std::stringstream ss;
  ss << f.rdbuf();
  auto topics = parseHelp(ss.str());
  auto it = topics.find(id);
  if (id.empty() || it == topics.end()) return {std::nullopt, "No help for this topic can be found"};
  return {it->second, {}};
}

void message(const std::string& text) {
  int w = std::clamp(static_cast<int>(text.size()) + 6, 30, 76);
  ScreenDef d;
  d.rows = 6;
  d.cols = w + 1;
  d.row = 9;
  d.col = (80 - w) / 2 + 1;
  d.items = {area(1, 1, 5, w, WhiteOnCyan), doubleBox(1, 1, 5, w, YellowOnCyan),
             shadow(2, w + 1, 5, 1, DarkGreyOnBlack), shadow(6, 2, 1, w, DarkGreyOnBlack)};
  d.items.push_back(rt::text(2, 4, fit(text, static_cast<std::size_t>(w - 6)), WhiteOnCyan));
  const std::string press = "Press any key";
  d.items.push_back(rt::text(4, (w - static_cast<int>(press.size())) / 2 + 1, press, WhiteOnCyan));
  bool vis = cursor().visible;
  Screen s(d);
  hideCursor();
  askKey();
  if (vis) showCursor();
}

void showHelp(const std::string& id) {
  int keep = keycode();
  HelpLookup h = lookupHelp(id);
  if (!h.topic) {
    beep();
    message(h.problem);
    setKeycode(keep);
    return;
  }
  const HelpTopic& t = *h.topic;
  constexpr int rows = 21, cols = 72, view = rows - 2, width = cols - 4;
  ScreenDef d;
  d.rows = rows + 1;
  d.cols = cols + 1;
  d.row = 2;
  d.col = 4;
  d.items = {area(1, 1, rows, cols, WhiteOnCyan), doubleBox(1, 1, rows, cols, YellowOnCyan),
             shadow(2, cols + 1, rows, 1, DarkGreyOnBlack), shadow(rows + 1, 2, 1, cols, DarkGreyOnBlack)};
  std::string title(1, ' ');
  title += fit(t.title.empty() ? id : t.title, static_cast<std::size_t>(cols - 8));
  title += ' ';
  d.items.push_back(rt::text(1, (cols - static_cast<int>(title.size())) / 2 + 1, title, YellowOnCyan));
  d.items.push_back(rt::text(rows, 3, " Esc Close ", YellowOnCyan));
  bool vis = cursor().visible;
  Screen s(d);
  hideCursor();
  int total = static_cast<int>(t.lines.size());
  int maxTop = std::max(0, total - view);
  int top = 0;
  for (;;) {
    for (int r = 0; r < view; ++r) {
      std::string line = top + r < total ? t.lines[static_cast<std::size_t>(top + r)] : std::string();
      line = fit(line, static_cast<std::size_t>(width));
      line.resize(static_cast<std::size_t>(width), ' ');
      s.show(2 + r, 3, line, WhiteOnCyan);
    }
    // " PgUp PgDn Scroll 100% " fits whole, with its blank before the border's corner.
    constexpr int moreWidth = 23;
    std::string more = maxTop == 0 ? std::string()
                                   : " PgUp PgDn Scroll " + std::to_string(top * 100 / maxTop) + "% ";
    more.resize(moreWidth, '\xCD');
    s.show(rows, cols - 2 - moreWidth, more, YellowOnCyan);
    int k = askKey();
    if (k == key::Esc || k == key::Enter || k == key::F1 || k == key::ShiftF1 || k == key::CtrlEsc) break;
    if (k == key::Down) top = std::min(top + 1, maxTop);
    if (k == key::Up) top = std::max(top - 1, 0);
    if (k == key::PgDn || k == ' ') top = std::min(top + view, maxTop);
    if (k == key::PgUp) top = std::max(top - view, 0);
    if (k == key::Home || k == key::CtrlHome || k == key::CtrlPgUp) top = 0;
    if (k == key::End || k == key::CtrlEnd || k == key::CtrlPgDn) top = maxTop;
  }
  if (vis) showCursor();
  setKeycode(keep);
}

}  // namespace rt
