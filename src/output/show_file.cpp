// The report viewer: the screen around the text, the keys turned into the module's commands, and the
// search and jump prompts. The text itself is the text display module's (SHOWTEXT).
#include <algorithm>
#include <cstring>
#include <string>

#include "loader/lem_manager.h"
#include "output/output.h"
#include "output/viewer.h"
#include "runtime/files/errors.h"
#include "runtime/screen/help.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

using namespace rt::colour;  // the window colours by name

ViewBlock VIEW_BLOCK = initialViewBlock();

void SHOWTEXT(unsigned char* viewBlock) {
  static constexpr lem::Stub kReport{"REPORT  ", "SHOWTEXT", sizeof(ViewBlock)};
  lem::call(kReport, viewBlock);
}

namespace {

namespace key = rt::key;
namespace cmd = viewcmd;

char g_message[20];              // the status line's message slot
std::int32_t g_lineShown = 0;    // its line number slot
std::int16_t g_columnShown = 0;  // its column slot

void setMessage(std::string_view text) {
  std::memset(g_message, ' ', sizeof g_message);
  const std::size_t n = std::min(text.size(), sizeof g_message);
  std::memcpy(g_message + (sizeof g_message - n) / 2, text.data(), n);
}

// Full screen: rows 2 to 25, the last of them the status line.
rt::ScreenDef fullScreen() {
  rt::ScreenDef d;
  d.rows = 24;
  d.cols = 80;
  d.row = 2;
  d.col = 1;
  d.attr = 0x70;
  d.help = "Showfil";
  d.items = {
      rt::area(24, 1, 1, 1, 0x1F), rt::area(24, 2, 1, 78, 0x17),     rt::area(24, 80, 1, 1, 0x1F),
      rt::text(24, 2, "F1", 0x1F), rt::text(24, 5, "Help", LightMagentaOnBlue),  rt::text(24, 47, "Line", 0x1F),
      rt::text(24, 59, " ", 0x1E), rt::text(24, 62, "Col", 0x1F),    rt::text(24, 72, "ESC", 0x1F),
      rt::text(24, 75, " ", 0x1E), rt::text(24, 76, "Quit", LightMagentaOnBlue),
  };
  d.slots = {rt::slot(24, 15, "@s20", rt::var(g_message), 0x9F),
             rt::slot(24, 53, "@n6", rt::num(g_lineShown), LightMagentaOnBlue),
             rt::slot(24, 66, "@n3", rt::num(g_columnShown), LightMagentaOnBlue)};
  return d;
}

// Window: 15 rows by 67 columns at row 6, column 8, its status line on row 14.
rt::ScreenDef windowScreen() {
  rt::ScreenDef d;
  d.rows = 15;
  d.cols = 67;
  d.row = 6;
  d.col = 8;
  d.attr = WhiteOnBlue;
  d.help = "Showfil";
  d.items = {
      rt::doubleBox(1, 1, 15, 67, LightMagentaOnBlue),
      rt::text(14, 3, "F1 ", WhiteOnBlue),
      rt::text(14, 6, "Help", LightMagentaOnBlue),
      rt::text(14, 10, " ", WhiteOnBlue),
      rt::text(14, 33, "Line", WhiteOnBlue),
      rt::text(14, 38, " ", WhiteOnBlue),
      rt::text(14, 47, "Col", WhiteOnBlue),
      rt::text(14, 51, " ", WhiteOnBlue),
      rt::text(14, 55, "  ESC", WhiteOnBlue),
      rt::text(14, 62, "Quit", LightMagentaOnBlue),
  };
  d.slots = {rt::slot(14, 11, "@s20", rt::var(g_message), WhiteOnBlue),
             rt::slot(14, 39, "@n6", rt::num(g_lineShown), WhiteOnBlue),
             rt::slot(14, 52, "@n3", rt::num(g_columnShown), WhiteOnBlue)};
  return d;
}

// The box that shows what went wrong, until a key is pressed.
void errorBox(const std::string& text) {
  char slotText[40];
  std::memset(slotText, ' ', sizeof slotText);
  // The text is centred in 20 characters; a longer one is shown whole rather than cut.
  const std::size_t n = std::min(text.size(), sizeof slotText);
  const std::size_t at = n < 20 ? (20 - n) / 2 : 0;
  std::memcpy(slotText + at, text.data(), n);
  rt::ScreenDef d;
  d.rows = 9;
  d.cols = 45;
  d.row = 7;
  d.col = 18;
  d.attr = 0x4F;
  d.items = {rt::area(2, 2, 7, 43, 0x1E), rt::doubleBox(1, 1, 9, 45, 0x1C), rt::text(3, 17, "** Error ** ", 0x1C),
             rt::text(7, 9, "Press any key to continue...", 0x1C)};
  d.slots = {rt::slot(5, 3, "@s40", rt::var(slotText), 0x1F)};
  rt::Screen box(d);
  rt::askKey();
}

// The command for a key of the viewer and the message shown while the module works on it; 0x7FFF when
// the key means nothing here.
constexpr std::int16_t kNone = 0x7FFF;
struct KeyCommand {
  int key;
  std::int16_t command;
  const char* message;
};
constexpr KeyCommand kKeys[] = {
    {key::Esc, cmd::Finish, ""},
    {key::Up, cmd::Up, ""},
    {key::Down, cmd::Down, ""},
    {key::PgUp, cmd::PageUp, ""},
    {key::PgDn, cmd::PageDown, ""},
    {key::Home, cmd::Home, ""},
    {key::CtrlPgUp, cmd::Home, ""},
    {key::End, cmd::End, ""},
    {key::CtrlPgDn, cmd::End, ""},
    {key::Left, cmd::Left, ""},
    {key::Right, cmd::Right, ""},
    {key::CtrlLeft, cmd::FarLeft, ""},
    {key::CtrlRight, cmd::FarRight, ""},
    {key::ctrl('S'), cmd::Search, "Searching File"},
    {key::ctrl('N'), cmd::SearchNext, "Searching Forward"},
    {key::ctrl('P'), cmd::SearchPrevious, "Searching Backward"},
    {key::ctrl('J'), cmd::Jump, ""},
};

const KeyCommand* commandFor(int k) {
  for (const KeyCommand& c : kKeys)
    if (c.key == k) return &c;
  return nullptr;
}

}  // namespace

void SHOW_FILE(const std::string& name, unsigned char mode) {
  if (mode != 2) mode = 1;
  ViewBlock& b = VIEW_BLOCK;
  rt::Screen s(mode == 1 ? fullScreen() : windowScreen());
  rt::hideCursor();
  if (mode == 1) {
    b.VIEW_TOP = static_cast<std::int16_t>(s.top());
    b.VIEW_LEFT = static_cast<std::int16_t>(s.left());
    b.VIEW_ROWS = static_cast<std::int16_t>(s.def().rows - 1);
    b.VIEW_COLS = static_cast<std::int16_t>(s.def().cols);
  } else {
    b.VIEW_TOP = static_cast<std::int16_t>(s.top() + 1);
    b.VIEW_LEFT = static_cast<std::int16_t>(s.left() + 2);
    b.VIEW_ROWS = static_cast<std::int16_t>(s.def().rows - 3);
    b.VIEW_COLS = static_cast<std::int16_t>(s.def().cols - 4);
  }
  const int attr = rt::cellAt(b.VIEW_TOP, b.VIEW_LEFT).attr;
  b.VIEW_FORE = static_cast<std::int16_t>((attr & 0x0F) + ((attr & 0x80) != 0 ? 16 : 0));
  b.VIEW_BACK = static_cast<std::int16_t>((attr >> 4) & 7);
  // The prompts open near the text's first line.
  rt::setCursor(b.VIEW_TOP, b.VIEW_LEFT);

  rt::setField(b.VIEW_FILE, name);
  rt::setField(b.VIEW_FIND, "");
  b.VIEW_CASE = 0;
  b.VIEW_BASE = 1;
  b.VIEW_CMD = cmd::Start;
  // Messages show while the module works: the screen is shown before each call.
  auto callModule = [&](const char* message) {
    setMessage(message);
    s.display();
    rt::flush();
    SHOWTEXT(reinterpret_cast<unsigned char*>(&b));
    setMessage("");
  };
  callModule("Reading File");

  while (b.VIEW_CMD != cmd::Finish && rt::errorText().empty()) {
    g_lineShown = b.VIEW_LINE + b.VIEW_BASE - 1;
    g_columnShown = b.VIEW_COLUMN;
    setMessage("");
    s.display();
    const int k = rt::askKey();
    if (k == key::F1 || k == key::ShiftF1) {
      rt::showHelp("Showfil");
      continue;
    }
    const KeyCommand* c = commandFor(k);
    if (c == nullptr) {
      rt::beep();
      continue;
    }
    // Up at the top and Down at the bottom are left alone, without a beep.
    if ((c->command == cmd::Up && b.VIEW_LINE == b.VIEW_BASE) ||
        (c->command == cmd::Down && b.VIEW_LINE == b.VIEW_LAST))
      continue;
    if (c->command == cmd::Search) {
      std::int16_t caseSensitive = b.VIEW_CASE;
      GET_SEARCH(b.VIEW_FIND, caseSensitive);
      b.VIEW_CASE = caseSensitive;
      if (rt::keycode() == key::Esc) continue;
    } else if (c->command == cmd::Jump) {
      std::int32_t line = b.VIEW_LINE;
      GET_JUMP(line);
      const std::int32_t lines = b.VIEW_LINES;  // a copy: the block's fields are not aligned
      b.VIEW_LINE = std::clamp(line, std::int32_t{1}, std::max(lines, std::int32_t{1}));
    }
    b.VIEW_CMD = c->command;
    callModule(c->message);
  }
  if (!rt::errorText().empty()) errorBox(rt::errorText());
}

void GET_SEARCH(char (&text)[50], std::int16_t& caseSensitive) {
  // Both keep their values from one call to the next: the prompt offers the last search.
  static char entryText[50];
  static bool started = false;
  static int caseItem = 1;  // 1 "No", 2 "Yes"
  if (!started) {
    std::memset(entryText, ' ', sizeof entryText);
    started = true;
  }
  rt::ScreenDef d;
  d.rows = 8;
  d.cols = 44;
  d.attr = WhiteOnBlue;
  d.help = "GET_SEAR";
  d.items = {rt::box(1, 1, 8, 44, WhiteOnBlue), rt::text(7, 5, "F1"), rt::text(7, 8, "Help", LightMagentaOnBlue),
             rt::text(3, 5, "Search for", LightMagentaOnBlue), rt::text(5, 5, "Case Sensitive", LightMagentaOnBlue)};
  rt::Field textField = rt::entry(3, 17, "@s25", rt::var(entryText), "", 50);
  textField.hiAttr = BlackOnLightGrey;
  rt::Field caseField = rt::menu({{5, 23, "No"}, {5, 26, "Yes"}}, WhiteOnBlue, BlackOnLightGrey);
  caseField.row = 5;
  caseField.col = 21;
  caseField.index = &caseItem;
  d.fields = {rt::zeroWidth(3, 16), textField, caseField};
  rt::Screen s(d);
  auto cancel = [&] {
    std::memset(text, ' ', sizeof text);
    caseSensitive = 0;
  };
  for (;;) {
    s.clearAlerts();
    s.alert(key::CtrlEsc);
    s.alert(key::CtrlEnter);
    const int f = s.accept();
    const int k = rt::keycode();
    if (k == key::CtrlEsc) return cancel();
    if (k == key::CtrlEnter) {
      s.completeAll();
      continue;
    }
    if (f == 1) {
      if (k == key::Esc) return cancel();
    } else if (f == 2) {
      std::memcpy(text, entryText, sizeof text);
    } else if (f == 3) {
      caseSensitive = s.choice(3) == 2 ? 1 : 0;  // the item's first letter: "Y" or "N"
      return;
    }
  }
}

void GET_JUMP(std::int32_t& line) {
  static std::int32_t entryLine = 0;  // the number entered last time
  rt::ScreenDef d;
  d.rows = 5;
  d.cols = 24;
  d.attr = 0x2F;
  d.help = "GET_JUMP";
  d.items = {rt::box(1, 1, 5, 24), rt::text(3, 4, "Jump to:")};
  rt::Field number = rt::entry(3, 13, "@n6", rt::num(entryLine));
  number.attr = 0x20;
  number.hiAttr = BlackOnLightGrey;
  d.fields = {rt::zeroWidth(3, 16), number};
  rt::Screen s(d);
  for (;;) {
    s.clearAlerts();
    s.alert(key::CtrlEsc);
    s.alert(key::CtrlEnter);
    const int f = s.accept();
    const int k = rt::keycode();
    if (k == key::CtrlEsc) return;
    if (f == 1 && k == key::Esc) return;
    if (f == 2) {
      line = entryLine;
      return;
    }
  }
}

}  // namespace kz7
