#include "runtime/screen/stop.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/term/keys.h"
#include "runtime/screen/colours.h"
#include "runtime/screen/screen.h"

namespace rt {

[[noreturn]] void halt(int code) { throw ProgramEnd{code}; }

void stop(std::string_view text, std::string_view hint) {
  constexpr int w = 52;
  constexpr int attr = colour::WhiteOnRed;
  // The hint's lines go between the text and the keys; the window grows by as many rows.
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < hint.size();) {
    std::size_t end = hint.find('\n', from);
    if (end == std::string_view::npos) end = hint.size();
    lines.emplace_back(hint.substr(from, std::min<std::size_t>(end - from, 46)));
    from = end + 1;
  }
  const int extra = lines.empty() ? 0 : static_cast<int>(lines.size()) + 1;
  const int h = 7 + extra;  // the framed rows
  ScreenDef d;
  d.rows = h + 1;
  d.cols = w + 1;
  d.row = 9;
  d.col = (80 - w) / 2 + 1;
  d.items = {area(1, 1, h, w, attr), doubleBox(1, 1, h, w, colour::YellowOnRed),
             shadow(2, w + 1, h, 1, colour::DarkGreyOnBlack), shadow(h + 1, 2, 1, w, colour::DarkGreyOnBlack)};
  std::string t(text.substr(0, 46));
  d.items.push_back(rt::text(3, (w - static_cast<int>(t.size())) / 2 + 1, t, attr));
  for (std::size_t i = 0; i < lines.size(); ++i)
    d.items.push_back(
        rt::text(5 + static_cast<int>(i), (w - static_cast<int>(lines[i].size())) / 2 + 1, lines[i], attr));
  d.items.push_back(rt::text(5 + extra, 5, "Press Esc to quit program, Enter to continue", attr));
  bool vis = cursor().visible;
  Screen s(d);
  hideCursor();
  for (;;) {
    int k = askKey();
    if (k == key::Esc || k == key::CtrlEsc) halt(1);
    if (k == key::Enter) break;
    beep();
  }
  if (vis) showCursor();
}

}  // namespace rt
