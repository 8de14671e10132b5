// Inside a Screen: the state its fields are edited in and the engine that draws and runs them. Only
// the run time's screen files include this: screen.cpp (opening, drawing, the window's operations),
// accept.cpp (the accept loop, entry and pause fields) and menus.cpp (menus and point bars).
#pragma once
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime/screen/screen.h"

namespace rt {

struct Screen::State {
  std::vector<std::string> text;  // entry fields: the text being edited (maxLen characters)
  std::vector<int> normal;        // entry fields: colour when not selected
  std::vector<int> menuChoice;    // menus: highlighted item (1-based)
  std::vector<std::pair<int, int>> alerts;
  int next = -1;           // field (0-based) the next accept starts at; -1: carry on
  bool started = false;    // the first accept has run
  bool advance = false;    // the last accept ended by a completion: move on
  bool completing = false; // a completion request is running
  int cur = 0;             // current field (0-based)
  int offset = 0;          // entry field being edited: first character shown
  int pos = 0;             // entry field being edited: cursor position in the text
};

struct ScreenEngine {
  Screen& s;
  Screen::State& st;

  const Field& fld(int i) const { return s.def_.fields[static_cast<std::size_t>(i)]; }
  int count() const { return static_cast<int>(s.def_.fields.size()); }
  int absRow(int r) const { return s.top_ + r - 1; }
  int absCol(int c) const { return s.left_ + c - 1; }
  bool alerted(int k) const {
    return std::any_of(st.alerts.begin(), st.alerts.end(),
                       [k](const auto& a) { return k >= a.first && k <= a.second; });
  }

  // Drawing and the variables (screen.cpp).
  void drawItem(const Item& it);
  void displayField(int i);
  void displaySlot(const Slot& sl);

  // The accept loop and the fields it edits (accept.cpp).
  enum class Exit { Complete, Back, Alert };
  struct Outcome {
    Exit how;
    int key;
  };
  int accept();
  int finish(int i, int k, bool advance);
  int readFieldKey(int i);  // F1 and Shift-F1 show help here, unless alerted
  void drawEntry(int i, bool selected);
  void loadEntry(int i);
  void storeEntry(int i);
  void keepCursorVisible(int i);
  Outcome editEntry(int i);
  void drawPause(int i, bool selected);
  Outcome runPause(int i);

  // Menus and point bars (menus.cpp).
  void drawMenu(int i);
  Outcome runMenu(int i);
  bool lineBlank(const Field& f, int line) const;
  Outcome runPoint(int i);
};

}  // namespace rt
