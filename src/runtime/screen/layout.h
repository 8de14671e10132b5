// The layout of a screen as data: texts, areas, shadows and boxes; display slots and the variables
// they show through pictures; the fields the accept loop edits; and the ScreenDef that holds them,
// all with 1-based rows and columns relative to the window.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/display.h"

namespace rt {

// ---- Layout items --------------------------------------------------------------------------------
struct Item {
  enum Kind : std::uint8_t { Text, Repeat, Area, Shadow, Box, DoubleBox };
  Kind kind;
  int row, col;
  int rows, cols;       // Repeat: cols = count; Area/Shadow/Box: the rectangle
  std::string text;     // Text (a NUL byte leaves its cell unchanged)
  unsigned char ch;     // Repeat: the character
  int attr;             // KEEP or an attribute byte
};
Item text(int row, int col, std::string_view s, int attr = KEEP);
Item repeat(int row, int col, unsigned char ch, int count, int attr = KEEP);
Item area(int row, int col, int rows, int cols, int attr);     // blanks in a colour
Item shadow(int row, int col, int rows, int cols, int attr);   // recolours, characters kept
Item box(int row, int col, int rows, int cols, int attr = KEEP);        // single line, inside untouched
Item doubleBox(int row, int col, int rows, int cols, int attr = KEEP);  // double line

// ---- Variables bound to slots and fields -----------------------------------------------------------
// A text variable is a fixed-width, blank-padded byte field; a number variable is read and written
// through two small functions.
struct Var {
  enum Type : std::uint8_t { None, Text, Number } type = None;
  char* str = nullptr;
  int len = 0;
  std::function<double()> get;
  std::function<void(double)> set;
};
template <std::size_t N>
Var var(char (&a)[N]) { return Var{Var::Text, a, static_cast<int>(N), {}, {}}; }
inline Var var(char* p, int len) { return Var{Var::Text, p, len, {}, {}}; }
template <class T>
Var num(T& v) {
  return Var{Var::Number, nullptr, 0, [&v] { return static_cast<double>(v); },
             [&v](double d) { v = static_cast<T>(d); }};
}

// Pictures: "@s17" text of 17 characters, "@n3" whole number in 3 columns (too wide: "***"),
// "@n-6" with sign, "@n9.2" with decimals; a trailing "b" ("@n5b") shows the number 0 as blanks.
struct Picture {
  bool numeric = false;
  int width = 0;
  int decimals = 0;
  bool sign = false;
  bool blankZero = false;
};
Picture picture(std::string_view pic);
std::string format(const Picture& pic, const Var& v);  // the text a slot or field shows

// Display slot: shows a variable (or, without one, text put into it by the program).
struct Slot {
  int row, col;
  Picture pic;
  Var v;
  int attr = KEEP;
};
Slot slot(int row, int col, std::string_view pic, Var v, int attr = KEEP);

// ---- Fields ------------------------------------------------------------------------------------------
struct MenuItem {
  int row, col;
  std::string text;
};

struct Field {
  enum Kind : std::uint8_t { Entry, Hidden, Pause, Menu, Point };
  Kind kind = Entry;
  int row = 0, col = 0;
  Picture pic;          // Entry: its width is the field's width on screen (0 = zero-width)
  Var v;                // Entry: the variable edited
  int maxLen = 0;       // Entry: characters that can be typed (0 = the picture's width, at most the variable's)
  std::string help;     // help id of the field ("" = the screen's)
  std::string prompt;   // Pause: its prompt
  std::vector<MenuItem> items;  // Menu
  int* index = nullptr; // Point: current row (1..rows), also the menu's chosen item when set
  int rows = 0;         // Point: lines of the table area
  int width = 0;        // Point: width of the bar
  int attr = KEEP;      // normal colour (Menu items, Pause prompt); KEEP = what is on the screen
  int hiAttr = 0x70;    // highlight: selected entry field, menu bar, point bar
  // Menu: a line that shows the description of the highlighted item (one text per item), blank-filled
  // to its width; a width of 0 means the menu has none.
  std::vector<std::string> descriptions;
  int descRow = 0, descCol = 0, descWidth = 0, descAttr = KEEP;
};
Field entry(int row, int col, std::string_view pic, Var v, std::string_view help = "", int maxLen = 0);
Field zeroWidth(int row, int col);  // completes at once with the key that moved the cursor there
Field hidden(int row, int col);     // same behaviour; a step of the procedure, never shown
Field pause(int row, int col, std::string_view prompt, int attr = KEEP);
Field menu(std::vector<MenuItem> items, int attr, int hiAttr);
// The menu with a description line at row, col: texts[i] describes item i + 1.
Field describedMenu(Field menu, int row, int col, int width, std::vector<std::string> texts, int attr = KEEP);
Field point(int row, int col, int rows, int width, int* index, int hiAttr = 0x70);

// ---- Screen definitions ---------------------------------------------------------------------------
struct ScreenDef {
  int rows = ROWS, cols = COLS;
  int row = 0, col = 0;   // 0, 0: the default placement near the current position
  int attr = KEEP;        // colour the whole window is blanked with when it opens (KEEP: not blanked)
  std::string help;       // screen help id
  std::vector<Item> items;
  std::vector<Slot> slots;
  std::vector<Field> fields;
};

}  // namespace rt
