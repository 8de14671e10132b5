// ASK_OK: a question answered with Yes or No.
#include <string>

#include "output/output.h"
#include "output/texts.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

enum Field { START = 1, ANSWER };
enum Answer { YES = 1, NO = 2 };

// A window of 6 rows by 41 columns at row 10, column 20: the question on row 3, Yes and No on row 4.
rt::ScreenDef questionWindow() {
  rt::ScreenDef d;
  d.rows = 6;
  d.cols = 41;
  d.row = 10;
  d.col = 20;
  d.attr = rt::colour::WhiteOnBlue;
  d.help = "Route";
  d.items = {
      rt::doubleBox(1, 1, 6, 41, rt::colour::LightMagentaOnBlue),
      rt::text(4, 18, " ", rt::colour::WhiteOnBlue),
  };
  rt::Field answer = rt::menu({{4, 19, "Yes"}, {4, 23, "No"}}, rt::colour::WhiteOnBlue, 0x70);
  answer.row = 4;
  answer.col = 16;
  d.fields = {rt::zeroWidth(2, 4), answer};
  return d;
}

}  // namespace

int ASK_OK(const std::string& question) {
  rt::Screen s(questionWindow());
  rt::hideCursor();
  s.show(3, 3, centred(rt::trimmed(question) + "?", 37));
  for (;;) {
    s.clearAlerts();
    s.alert(rt::key::CtrlEnter);
    s.alert(rt::key::CtrlEsc);
    const int f = s.accept();
    const int k = rt::keycode();
    if (k == rt::key::CtrlEsc) return 0;
    if (f == START) {
      if (k == rt::key::Esc) return 0;
    } else if (f == ANSWER) {
      if (s.choice(ANSWER) == YES) return 1;
      if (s.choice(ANSWER) == NO) return 0;
    }
    s.select(ANSWER);
  }
}

}  // namespace kz7
