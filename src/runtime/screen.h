// Screens and windows, their layout tables, fields and the accept loop.
//
// A procedure that owns a screen builds its ScreenDef (a table of items, display slots and fields,
// all 1-based rows and columns relative to the window), opens a Screen over whatever is showing and
// loops on accept(), acting by the number of the field that completed. Closing the Screen (leaving
// its scope) restores what lay underneath.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/backend.h"
#include "runtime/keys.h"

namespace rt {

constexpr int KEEP = -1;  // an item without a colour keeps the attribute on the screen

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

class Screen {
 public:
  explicit Screen(const ScreenDef& def);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Edits fields until one completes or an alerted key is pressed; returns the field's number
  // (from 1) and leaves the key in keycode().
  int accept();
  int field() const { return field_; }  // the field that completed last

  void alert(int key);
  void alert(int first, int last);
  void clearAlerts();

  void select(int n);       // the next accept starts at field n
  void selectCurrent();
  void selectPrevious();
  void selectNext();
  void complete();          // the selected field and each later one complete in turn, key code 0

  void update();                  // every field's screen text into its variable
  void update(int from, int to);
  void display();                 // every slot and field from its variable
  void display(int from, int to);
  int choice(int n) const;        // item chosen in a menu or point field

  // Drawing relative to the window (1-based); without a colour the colours on the screen stay.
  void show(int row, int col, std::string_view s, int attr = KEEP);
  void blank(int row, int col, int rows, int cols, int attr = KEEP);
  void scroll(int row, int col, int rows, int cols, int count);  // > 0 up, < 0 down
  void setCursor(int row, int col);
  int top() const { return top_; }    // the window's screen position
  int left() const { return left_; }
  int fieldRow(int n) const;          // a field's position relative to the window
  int fieldCol(int n) const;
  int fieldCount() const { return static_cast<int>(def_.fields.size()); }
  const ScreenDef& def() const { return def_; }
  std::string fieldText(int n) const;  // what an entry field shows now (its whole text)

  struct State;
 private:
  ScreenDef def_;
  int top_ = 1, left_ = 1;
  int field_ = 0;
  std::vector<Cell> under_;
  Cursor savedCursor_;
  State* st_;
  friend struct ScreenEngine;
};

// The screen on top, or nullptr.
Screen* topScreen();

// ---- Display and keys at screen positions ---------------------------------------------------------
void setColours(int attr);   // colours for texts shown without their own
int colours();
// At screen positions; without a colour, in the current colours (setColours).
void show(int row, int col, std::string_view s, int attr = KEEP);
void showCentred(int row, int col, int width, std::string_view s, int attr = KEEP);
void blank(int row, int col, int rows, int cols, int attr = KEEP);
void scroll(int row, int col, int rows, int cols, int count);
void setCursor(int row, int col);
void hideCursor();
void showCursor();
void beep();
Cell cellAt(int row, int col);
const Frame& frame();
const Cursor& cursor();

void flush();        // shows the screen now (it is shown anyway whenever the program waits for a key)
int askKey();        // waits for one key
int peekKey();       // the next waiting key without taking it, 0 when none
int keycode();       // the key that ended the last accept or askKey (0 right after a screen opened)
void setKeycode(int k);

// Operations on the screen on top (nothing when none is open), for procedures that edit the
// variables of whatever screen called them.
void selectCurrentField();
void displayCurrentField();
void displayAll();

// ---- Help and program stop ------------------------------------------------------------------------
void setHelpFile(std::string path);
void showHelp(const std::string& id);   // the help window (F1 and Shift-F1 call it from accept)

// Thrown to end the program; main() catches it, restores the terminal and exits with the code.
struct ProgramEnd {
  int code;
};
[[noreturn]] void halt(int code = 0);
// The program-stop window: the text and "Press Esc to quit program, Enter to continue". Esc ends the
// program; Enter returns to the caller.
void stop(std::string_view text);

// Resets every piece of run-time screen state (used between headless tests).
void resetScreens();

}  // namespace rt
