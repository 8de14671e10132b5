// Screens and windows: a procedure that owns a screen builds its ScreenDef (layout.h), opens a
// Screen over whatever is showing and loops on accept(), acting by the number of the field that
// completed. Closing the Screen (leaving its scope) restores what lay underneath.
//
// This header gives such a procedure everything it works with: the layout (layout.h), drawing at
// screen positions (display.h), keys (keyboard.h, keys.h), help (help.h) and the program stop
// (stop.h).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/console.h"
#include "runtime/screen/display.h"
#include "runtime/screen/help.h"
#include "runtime/screen/keyboard.h"
#include "runtime/term/keys.h"
#include "runtime/screen/layout.h"
#include "runtime/screen/stop.h"

namespace rt {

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
  void completeAll();       // Ctrl-Enter: every field into its variable (update()), then the
                            // current field and each later one complete in turn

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
  std::unique_ptr<State> st_;
  friend struct ScreenEngine;
};

// The screen on top, or nullptr.
Screen* topScreen();

// Operations on the screen on top (nothing when none is open), for procedures that edit the
// variables of whatever screen called them.
void selectCurrentField();
void displayCurrentField();
void displayAll();

// Resets every piece of run-time screen state (used between headless tests).
void resetScreens();

}  // namespace rt
