#include "runtime/screen/stop.h"

#include <string>

#include "runtime/term/keys.h"
#include "runtime/screen/colours.h"
#include "runtime/screen/screen.h"

namespace rt {

[[noreturn]] void halt(int code) { throw ProgramEnd{code}; }

void stop(std::string_view text) {
  constexpr int w = 52;
  constexpr int attr = colour::WhiteOnRed;
  ScreenDef d;
  d.rows = 8;
  d.cols = w + 1;
  d.row = 9;
  d.col = (80 - w) / 2 + 1;
  d.items = {area(1, 1, 7, w, attr), doubleBox(1, 1, 7, w, colour::YellowOnRed),
             shadow(2, w + 1, 7, 1, colour::DarkGreyOnBlack), shadow(8, 2, 1, w, colour::DarkGreyOnBlack)};
  std::string t(text.substr(0, 46));
  d.items.push_back(rt::text(3, (w - static_cast<int>(t.size())) / 2 + 1, t, attr));
  d.items.push_back(rt::text(5, 5, "Press Esc to quit program, Enter to continue", attr));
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
