#include "runtime/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/help.h"

namespace rt {

// ---- The screen and the keyboard ------------------------------------------------------------------
namespace {

Frame g_frame{};
Cursor g_cursor{};
int g_colours = 0x07;
int g_keycode = 0;
int g_lookahead = 0;
std::vector<Screen*> g_stack;

bool onScreen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }

void put(int row, int col, unsigned char ch, int attr) {
  if (!onScreen(row, col)) return;
  Cell& c = g_frame[row - 1][col - 1];
  c.ch = ch;
  if (attr != KEEP) c.attr = static_cast<unsigned char>(attr);
}

void recolour(int row, int col, int attr) {
  if (!onScreen(row, col) || attr == KEEP) return;
  g_frame[row - 1][col - 1].attr = static_cast<unsigned char>(attr);
}

int nextKey() {
  if (g_lookahead != 0) {
    int k = g_lookahead;
    g_lookahead = 0;
    return k;
  }
  backend().present(g_frame, g_cursor);
  for (;;) {
    int k = backend().readKey(-1);
    if (k != 0) return k;
  }
}

}  // namespace

void setColours(int attr) { g_colours = attr & 0xFF; }
int colours() { return g_colours; }

void show(int row, int col, std::string_view s, int attr) {
  int a = attr == KEEP ? g_colours : attr;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto ch = static_cast<unsigned char>(s[i]);
    if (ch == 0) continue;  // a NUL leaves its cell as it is
    put(row, col + static_cast<int>(i), ch, a);
  }
}

void showCentred(int row, int col, int width, std::string_view s, int attr) {
  std::string t(s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(width))));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  std::size_t lead = 0;
  while (lead < t.size() && t[lead] == ' ') ++lead;
  t.erase(0, lead);
  int pad = (width - static_cast<int>(t.size())) / 2;
  std::string line(static_cast<std::size_t>(pad), ' ');
  line += t;
  line.resize(static_cast<std::size_t>(width), ' ');
  show(row, col, line, attr);
}

void blank(int row, int col, int rows, int cols, int attr) {
  int a = attr == KEEP ? g_colours : attr;
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) put(r, c, ' ', a);
}

void scroll(int row, int col, int rows, int cols, int count) {
  if (count == 0 || rows <= 0 || cols <= 0) return;
  int r0 = std::max(row, 1), r1 = std::min(row + rows - 1, ROWS);
  int c0 = std::max(col, 1), c1 = std::min(col + cols - 1, COLS);
  if (r0 > r1 || c0 > c1) return;
  int n = std::abs(count);
  auto line = [&](int r) { return &g_frame[r - 1][0]; };
  if (count > 0) {
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (r + n <= r1)
          line(r)[c - 1] = line(r + n)[c - 1];
        else
          line(r)[c - 1].ch = ' ';  // the lines that come free keep their colour
      }
    }
  } else {
    for (int r = r1; r >= r0; --r) {
      for (int c = c0; c <= c1; ++c) {
        if (r - n >= r0)
          line(r)[c - 1] = line(r - n)[c - 1];
        else
          line(r)[c - 1].ch = ' ';
      }
    }
  }
}

void setCursor(int row, int col) {
  g_cursor.row = std::clamp(row, 1, ROWS);
  g_cursor.col = std::clamp(col, 1, COLS);
}
void hideCursor() { g_cursor.visible = false; }
void showCursor() { g_cursor.visible = true; }
void beep() { backend().beep(); }
Cell cellAt(int row, int col) { return onScreen(row, col) ? g_frame[row - 1][col - 1] : Cell{}; }
const Frame& frame() { return g_frame; }
const Cursor& cursor() { return g_cursor; }

void flush() { backend().present(g_frame, g_cursor); }

int askKey() {
  g_keycode = nextKey();
  return g_keycode;
}

int peekKey() {
  if (g_lookahead == 0) g_lookahead = backend().readKey(0);
  return g_lookahead;
}

int keycode() { return g_keycode; }
void setKeycode(int k) { g_keycode = k; }

Screen* topScreen() { return g_stack.empty() ? nullptr : g_stack.back(); }

void selectCurrentField() {
  if (Screen* s = topScreen()) s->selectCurrent();
}

void displayCurrentField() {
  if (Screen* s = topScreen(); s != nullptr && s->field() > 0) s->display(s->field(), s->field());
}

void displayAll() {
  if (Screen* s = topScreen()) s->display();
}

void resetScreens() {
  g_frame = Frame{};
  g_cursor = Cursor{};
  g_colours = 0x07;
  g_keycode = 0;
  g_lookahead = 0;
  g_stack.clear();
}

[[noreturn]] void halt(int code) { throw ProgramEnd{code}; }

// ---- Layout items -----------------------------------------------------------------------------
Item text(int row, int col, std::string_view s, int attr) {
  return Item{Item::Text, row, col, 1, static_cast<int>(s.size()), std::string(s), 0, attr};
}
Item repeat(int row, int col, unsigned char ch, int count, int attr) {
  return Item{Item::Repeat, row, col, 1, count, {}, ch, attr};
}
Item area(int row, int col, int rows, int cols, int attr) {
  return Item{Item::Area, row, col, rows, cols, {}, ' ', attr};
}
Item shadow(int row, int col, int rows, int cols, int attr) {
  return Item{Item::Shadow, row, col, rows, cols, {}, 0, attr};
}
Item box(int row, int col, int rows, int cols, int attr) {
  return Item{Item::Box, row, col, rows, cols, {}, 0, attr};
}
Item doubleBox(int row, int col, int rows, int cols, int attr) {
  return Item{Item::DoubleBox, row, col, rows, cols, {}, 0, attr};
}

// ---- Pictures and variables -------------------------------------------------------------------
Picture picture(std::string_view pic) {
  Picture p;
  if (pic.size() < 2 || pic[0] != '@') return p;
  char kind = static_cast<char>(pic[1] | 0x20);
  std::size_t i = 2;
  p.numeric = kind == 'n';
  if (p.numeric && i < pic.size() && pic[i] == '-') {
    p.sign = true;
    ++i;
  }
  int w = 0;
  while (i < pic.size() && pic[i] >= '0' && pic[i] <= '9') w = w * 10 + (pic[i++] - '0');
  p.width = w;
  if (p.numeric && i < pic.size() && pic[i] == '.') {
    ++i;
    int d = 0;
    while (i < pic.size() && pic[i] >= '0' && pic[i] <= '9') d = d * 10 + (pic[i++] - '0');
    p.decimals = d;
  }
  p.blankZero = p.numeric && i < pic.size() && (pic[i] | 0x20) == 'b';
  return p;
}

std::string format(const Picture& pic, const Var& v) {
  auto w = static_cast<std::size_t>(pic.width);
  if (v.type == Var::Number) {
    double d = v.get ? v.get() : 0.0;
    if (pic.blankZero && d == 0) return std::string(w, ' ');
    if (!pic.sign && d < 0) d = -d;  // an unsigned picture shows the magnitude
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", pic.decimals, d);
    std::string s(buf);
    if (s.size() > w) return std::string(w, '*');  // too wide for its picture
    return std::string(w - s.size(), ' ') + s;
  }
  std::string s;
  if (v.type == Var::Text && v.str != nullptr) s.assign(v.str, static_cast<std::size_t>(v.len));
  s.resize(w, ' ');
  return s;
}

Slot slot(int row, int col, std::string_view pic, Var v, int attr) {
  return Slot{row, col, picture(pic), std::move(v), attr};
}

// ---- Fields -------------------------------------------------------------------------------------
Field entry(int row, int col, std::string_view pic, Var v, std::string_view help, int maxLen) {
  Field f;
  f.kind = Field::Entry;
  f.row = row;
  f.col = col;
  f.pic = picture(pic);
  f.v = std::move(v);
  f.help = std::string(help);
  f.maxLen = maxLen;
  return f;
}

Field zeroWidth(int row, int col) {
  Field f;
  f.kind = Field::Entry;
  f.row = row;
  f.col = col;
  return f;
}

Field hidden(int row, int col) {
  Field f;
  f.kind = Field::Hidden;
  f.row = row;
  f.col = col;
  return f;
}

Field pause(int row, int col, std::string_view prompt, int attr) {
  Field f;
  f.kind = Field::Pause;
  f.row = row;
  f.col = col;
  f.prompt = std::string(prompt);
  f.attr = attr;
  return f;
}

Field menu(std::vector<MenuItem> items, int attr, int hiAttr) {
  Field f;
  f.kind = Field::Menu;
  if (!items.empty()) {
    f.row = items.front().row;
    f.col = items.front().col;
  }
  f.items = std::move(items);
  f.attr = attr;
  f.hiAttr = hiAttr;
  return f;
}

Field describedMenu(Field menu, int row, int col, int width, std::vector<std::string> texts, int attr) {
  menu.descriptions = std::move(texts);
  menu.descRow = row;
  menu.descCol = col;
  menu.descWidth = width;
  menu.descAttr = attr;
  return menu;
}

Field point(int row, int col, int rows, int width, int* index, int hiAttr) {
  Field f;
  f.kind = Field::Point;
  f.row = row;
  f.col = col;
  f.rows = rows;
  f.width = width;
  f.index = index;
  f.hiAttr = hiAttr;
  return f;
}

// ---- Screens -----------------------------------------------------------------------------------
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

namespace {

bool zeroWidthField(const Field& f) {
  return f.kind == Field::Hidden || (f.kind == Field::Entry && f.pic.width == 0);
}

int entryMax(const Field& f) {
  int m = f.maxLen > 0 ? f.maxLen : f.pic.width;
  if (f.v.type == Var::Text && f.v.len > 0 && f.maxLen == 0) m = std::min(m, f.v.len);
  return std::max(m, 0);
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Where a window goes when the procedure gives no position: below the current position when it
// fits, else above it, else centred.
void defaultPlacement(int rows, int cols, int& top, int& left) {
  int ar = g_cursor.row, ac = g_cursor.col;
  if (Screen* s = topScreen(); s != nullptr && s->fieldCount() > 0) {
    int n = std::max(s->field(), 1);
    int r = s->fieldRow(n), c = s->fieldCol(n);
    const Field& f = s->def().fields[static_cast<std::size_t>(n - 1)];
    if (f.kind == Field::Menu && s->choice(n) >= 1 && s->choice(n) <= static_cast<int>(f.items.size())) {
      r = f.items[static_cast<std::size_t>(s->choice(n) - 1)].row;  // the item the user chose
      c = f.items[static_cast<std::size_t>(s->choice(n) - 1)].col;
    }
    ar = s->top() + r - 1;
    ac = s->left() + c - 1;
  }
  left = std::clamp(ac, 1, std::max(1, COLS - cols + 1));
  if (ar + rows <= ROWS) {
    top = ar + 1;
  } else if (ar - rows >= 1) {
    top = ar - rows;
  } else {
    top = (ROWS - rows) / 2 + 1;
    left = (COLS - cols) / 2 + 1;
  }
}

}  // namespace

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

  void drawItem(const Item& it) {
    int r = absRow(it.row), c = absCol(it.col);
    switch (it.kind) {
      case Item::Text:
        for (std::size_t i = 0; i < it.text.size(); ++i) {
          auto ch = static_cast<unsigned char>(it.text[i]);
          if (ch != 0) put(r, c + static_cast<int>(i), ch, it.attr);
        }
        break;
      case Item::Repeat:
        for (int i = 0; i < it.cols; ++i) put(r, c + i, it.ch, it.attr);
        break;
      case Item::Area:
        for (int y = 0; y < it.rows; ++y)
          for (int x = 0; x < it.cols; ++x) put(r + y, c + x, ' ', it.attr);
        break;
      case Item::Shadow:
        for (int y = 0; y < it.rows; ++y)
          for (int x = 0; x < it.cols; ++x) recolour(r + y, c + x, it.attr);
        break;
      case Item::Box:
      case Item::DoubleBox: {
        bool dbl = it.kind == Item::DoubleBox;
        unsigned char tl = dbl ? 0xC9 : 0xDA, tr = dbl ? 0xBB : 0xBF, bl = dbl ? 0xC8 : 0xC0,
                      br = dbl ? 0xBC : 0xD9, hz = dbl ? 0xCD : 0xC4, vt = dbl ? 0xBA : 0xB3;
        int b = r + it.rows - 1, e = c + it.cols - 1;
        for (int x = c + 1; x < e; ++x) {
          put(r, x, hz, it.attr);
          put(b, x, hz, it.attr);
        }
        for (int y = r + 1; y < b; ++y) {
          put(y, c, vt, it.attr);
          put(y, e, vt, it.attr);
        }
        put(r, c, tl, it.attr);
        put(r, e, tr, it.attr);
        put(b, c, bl, it.attr);
        put(b, e, br, it.attr);
        break;
      }
    }
  }

  // Entry field: the part of its text that fits its width, from the first character shown.
  void drawEntry(int i, bool selected) {
    const Field& f = fld(i);
    if (zeroWidthField(f)) return;
    const std::string& t = st.text[static_cast<std::size_t>(i)];
    int off = selected ? st.offset : 0;
    int attr = selected ? f.hiAttr : st.normal[static_cast<std::size_t>(i)];
    for (int x = 0; x < f.pic.width; ++x) {
      std::size_t p = static_cast<std::size_t>(off + x);
      unsigned char ch = p < t.size() ? static_cast<unsigned char>(t[p]) : ' ';
      put(absRow(f.row), absCol(f.col) + x, ch, attr);
    }
  }

  void drawMenu(int i) {
    const Field& f = fld(i);
    int chosen = st.menuChoice[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      const MenuItem& m = f.items[k];
      int attr = static_cast<int>(k) + 1 == chosen ? f.hiAttr : f.attr;
      for (std::size_t x = 0; x < m.text.size(); ++x)
        put(absRow(m.row), absCol(m.col) + static_cast<int>(x), static_cast<unsigned char>(m.text[x]), attr);
    }
    if (f.descWidth > 0) {
      std::string d = chosen >= 1 && chosen <= static_cast<int>(f.descriptions.size())
                          ? f.descriptions[static_cast<std::size_t>(chosen - 1)]
                          : std::string();
      d.resize(static_cast<std::size_t>(f.descWidth), ' ');
      for (int x = 0; x < f.descWidth; ++x)
        put(absRow(f.descRow), absCol(f.descCol) + x, static_cast<unsigned char>(d[static_cast<std::size_t>(x)]),
            f.descAttr);
    }
  }

  void drawPause(int i, bool selected) {
    const Field& f = fld(i);
    int attr = selected ? f.hiAttr : (f.attr == KEEP ? st.normal[static_cast<std::size_t>(i)] : f.attr);
    for (std::size_t x = 0; x < f.prompt.size(); ++x)
      put(absRow(f.row), absCol(f.col) + static_cast<int>(x), static_cast<unsigned char>(f.prompt[x]), attr);
  }

  void loadEntry(int i) {
    const Field& f = fld(i);
    std::string t;
    int m = entryMax(f);
    if (f.v.type == Var::Text && f.v.str != nullptr) {
      t.assign(f.v.str, static_cast<std::size_t>(std::min(m, f.v.len)));
    } else if (f.v.type == Var::Number) {
      t = trimRight(format(f.pic, f.v));
      std::size_t lead = t.find_first_not_of(' ');
      t = lead == std::string::npos ? std::string() : t.substr(lead);
    }
    t.resize(static_cast<std::size_t>(m), ' ');
    st.text[static_cast<std::size_t>(i)] = t;
  }

  void storeEntry(int i) {
    const Field& f = fld(i);
    if (f.kind != Field::Entry || zeroWidthField(f)) return;
    const std::string& t = st.text[static_cast<std::size_t>(i)];
    if (f.v.type == Var::Text && f.v.str != nullptr) {
      std::memset(f.v.str, ' ', static_cast<std::size_t>(f.v.len));
      std::memcpy(f.v.str, t.data(), std::min(t.size(), static_cast<std::size_t>(f.v.len)));
    } else if (f.v.type == Var::Number && f.v.set) {
      f.v.set(std::strtod(t.c_str(), nullptr));
    }
  }

  void displayField(int i) {
    const Field& f = fld(i);
    switch (f.kind) {
      case Field::Entry:
        loadEntry(i);
        drawEntry(i, false);
        break;
      case Field::Menu:
        if (f.index != nullptr) st.menuChoice[static_cast<std::size_t>(i)] = std::clamp(*f.index, 1, std::max<int>(1, static_cast<int>(f.items.size())));
        drawMenu(i);
        break;
      case Field::Pause:
        drawPause(i, false);
        break;
      case Field::Hidden:
      case Field::Point:
        break;
    }
  }

  void displaySlot(const Slot& sl) {
    std::string t = format(sl.pic, sl.v);
    for (std::size_t x = 0; x < t.size(); ++x)
      put(absRow(sl.row), absCol(sl.col) + static_cast<int>(x), static_cast<unsigned char>(t[x]), sl.attr);
  }

  // ---- editing ----
  enum class Exit { Complete, Back, Alert };
  struct Outcome {
    Exit how;
    int key;
  };

  int readFieldKey(int i) {
    for (;;) {
      int k = nextKey();
      g_keycode = k;
      if (!alerted(k) && (k == key::F1 || k == key::ShiftF1)) {
        const std::string& id = fld(i).help.empty() ? s.def_.help : fld(i).help;
        showHelp(id);
        continue;
      }
      return k;
    }
  }

  void keepCursorVisible(int i) {
    const Field& f = fld(i);
    int w = f.pic.width;
    int m = entryMax(f);
    int p = std::min(st.pos, std::max(m - 1, 0));
    if (p < st.offset) st.offset = p;
    if (p >= st.offset + w) st.offset = p - w + 1;
    st.offset = std::max(0, std::min(st.offset, std::max(0, m - w)));
  }

  Outcome editEntry(int i) {
    const Field& f = fld(i);
    std::string& t = st.text[static_cast<std::size_t>(i)];
    int m = static_cast<int>(t.size());
    st.pos = std::min(static_cast<int>(trimRight(t).size()), std::max(m - 1, 0));
    st.offset = 0;
    bool wasVisible = g_cursor.visible;
    Outcome out{Exit::Complete, 0};
    for (;;) {
      keepCursorVisible(i);
      drawEntry(i, true);
      setCursor(absRow(f.row), absCol(f.col) + std::min(st.pos, std::max(m - 1, 0)) - st.offset);
      g_cursor.visible = true;
      int k = readFieldKey(i);
      if (alerted(k)) {
        out = {Exit::Alert, k};
        break;
      }
      int used = static_cast<int>(trimRight(t).size());
      // Codes 1..31 arrive only when the user types or pastes one of the code page's glyphs for them
      // (a control string in ASCII form may hold any byte); control keys have codes from 0x100.
      if (key::isChar(k) || (k > 0 && k < 32)) {
        if (used < m && st.pos < m) {
          t.insert(static_cast<std::size_t>(st.pos), 1, static_cast<char>(k));
          t.resize(static_cast<std::size_t>(m));
          ++st.pos;
        } else {
          beep();
        }
      } else if (k == key::Backspace) {
        if (st.pos > 0) {
          t.erase(static_cast<std::size_t>(st.pos - 1), 1);
          t.push_back(' ');
          --st.pos;
        }
      } else if (k == key::Del) {
        if (st.pos < m) {
          t.erase(static_cast<std::size_t>(st.pos), 1);
          t.push_back(' ');
        }
      } else if (k == key::CtrlBackspace) {
        t.assign(static_cast<std::size_t>(m), ' ');
        st.pos = 0;
      } else if (k == key::Left) {
        if (st.pos > 0) --st.pos;
      } else if (k == key::Right) {
        if (st.pos < std::min(used, m - 1)) ++st.pos;
      } else if (k == key::Home) {
        st.pos = 0;
      } else if (k == key::End) {
        st.pos = std::min(used, std::max(m - 1, 0));
      } else if (k == key::CtrlLeft) {
        while (st.pos > 0 && t[static_cast<std::size_t>(st.pos - 1)] == ' ') --st.pos;
        while (st.pos > 0 && t[static_cast<std::size_t>(st.pos - 1)] != ' ') --st.pos;
      } else if (k == key::CtrlRight) {
        while (st.pos < used && t[static_cast<std::size_t>(st.pos)] != ' ') ++st.pos;
        while (st.pos < used && t[static_cast<std::size_t>(st.pos)] == ' ') ++st.pos;
        st.pos = std::min(st.pos, std::max(m - 1, 0));
      } else if (k == key::Enter || k == key::Tab || k == key::Down) {
        out = {Exit::Complete, k};
        break;
      } else if (k == key::Esc || k == key::Up || k == key::ShiftTab) {
        out = {Exit::Back, k};
        break;
      }
    }
    storeEntry(i);
    st.offset = 0;
    drawEntry(i, false);
    // Leaving the field hides the cursor; an alerted key leaves it as the procedure had it.
    g_cursor.visible = out.how == Exit::Alert && wasVisible;
    return out;
  }

  Outcome runMenu(int i) {
    const Field& f = fld(i);
    int n = static_cast<int>(f.items.size());
    int& c = st.menuChoice[static_cast<std::size_t>(i)];
    for (;;) {
      c = std::clamp(c, 1, std::max(n, 1));
      if (f.index != nullptr) *f.index = c;
      drawMenu(i);
      int k = readFieldKey(i);
      if (alerted(k)) return {Exit::Alert, k};
      if (k == key::Up || k == key::ShiftTab) {
        if (c > 1) --c;
      } else if (k == key::Down || k == key::Tab) {
        if (c < n) ++c;
      } else if (k == key::Home) {
        c = 1;
      } else if (k == key::End) {
        c = n;
      } else if (k == key::Enter) {
        return {Exit::Complete, k};
      } else if (k == key::Esc) {
        return {Exit::Back, k};
      } else if (key::isChar(k)) {
        // A letter moves the bar to the next item that starts with it.
        auto up = [](int ch) { return ch >= 'a' && ch <= 'z' ? ch - 32 : ch; };
        for (int step = 1; step <= n; ++step) {
          int cand = (c - 1 + step) % n + 1;
          std::string t = f.items[static_cast<std::size_t>(cand - 1)].text;
          std::size_t p = t.find_first_not_of(' ');
          if (p != std::string::npos && up(static_cast<unsigned char>(t[p])) == up(k)) {
            c = cand;
            break;
          }
        }
      }
    }
  }

  Outcome runPause(int i) {
    for (;;) {
      drawPause(i, true);
      int k = readFieldKey(i);
      drawPause(i, false);
      if (alerted(k)) return {Exit::Alert, k};
      if (k == key::Esc || k == key::Up || k == key::ShiftTab) return {Exit::Back, k};
      return {Exit::Complete, k};
    }
  }

  bool lineBlank(const Field& f, int line) const {
    int r = absRow(f.row) + line - 1;
    for (int x = 0; x < f.width; ++x)
      if (cellAt(r, absCol(f.col) + x).ch != ' ') return false;
    return true;
  }

  // The point bar: moves within the table area and completes on the keys that need the list.
  Outcome runPoint(int i) {
    const Field& f = fld(i);
    int n = f.rows;
    int dummy = 1;
    int& cur = f.index != nullptr ? *f.index : dummy;
    auto firstLine = [&]() {
      for (int l = 1; l <= n; ++l)
        if (!lineBlank(f, l)) return l;
      return 0;
    };
    if (firstLine() == 0) return {Exit::Complete, g_keycode};
    cur = std::clamp(cur, 1, n);
    if (lineBlank(f, cur)) cur = firstLine();
    auto prevLine = [&](int from) {
      for (int l = from - 1; l >= 1; --l)
        if (!lineBlank(f, l)) return l;
      return 0;
    };
    auto nextLine = [&](int from) {
      for (int l = from + 1; l <= n; ++l)
        if (!lineBlank(f, l)) return l;
      return 0;
    };
    std::vector<unsigned char> saved(static_cast<std::size_t>(f.width));
    auto bar = [&](bool on) {
      int r = absRow(f.row) + cur - 1;
      for (int x = 0; x < f.width; ++x) {
        int c = absCol(f.col) + x;
        if (!onScreen(r, c)) continue;
        Cell& cell = g_frame[r - 1][c - 1];
        if (on) {
          saved[static_cast<std::size_t>(x)] = cell.attr;
          cell.attr = static_cast<unsigned char>(f.hiAttr);
        } else {
          cell.attr = saved[static_cast<std::size_t>(x)];
        }
      }
    };
    for (;;) {
      bar(true);
      int k = readFieldKey(i);
      bar(false);
      if (alerted(k)) return {Exit::Alert, k};
      switch (k) {
        case key::Up: {
          int l = prevLine(cur);
          if (cur == 1 || l == 0) {
            cur = 1;
            return {Exit::Complete, k};
          }
          cur = l;
          break;
        }
        case key::Down: {
          int l = nextLine(cur);
          if (cur == n || l == 0) {
            cur = n;
            return {Exit::Complete, k};
          }
          cur = l;
          break;
        }
        case key::Home:
          cur = firstLine();
          break;
        case key::End:
          for (int l = n; l >= 1; --l)
            if (!lineBlank(f, l)) {
              cur = l;
              break;
            }
          break;
        case key::Tab: {
          int l = nextLine(cur);
          if (l == 0) return {Exit::Complete, k};
          cur = l;
          break;
        }
        case key::ShiftTab: {
          int l = prevLine(cur);
          if (l == 0) return {Exit::Back, k};
          cur = l;
          break;
        }
        case key::Esc:
          return {Exit::Back, k};
        case key::Enter:
        case key::Backspace:
        case key::PgUp:
        case key::PgDn:
        case key::Ins:
        case key::Del:
        case key::CtrlPgUp:
        case key::CtrlPgDn:
        case key::CtrlEnter:
          return {Exit::Complete, k};
        default:
          if (key::isChar(k)) return {Exit::Complete, k};
          break;
      }
    }
  }

  int finish(int i, int k, bool advance) {
    g_keycode = k;
    st.cur = i;
    st.advance = advance;
    s.field_ = i + 1;
    return s.field_;
  }

  int accept() {
    int n = count();
    if (n == 0) return s.field_ = 0;
    int i;
    if (st.next >= 0) {
      i = st.next;
      st.next = -1;
    } else if (!st.started) {
      i = 0;
    } else if (st.advance) {
      i = std::min(st.cur + 1, n - 1);  // moving on from the last field stays on it
    } else {
      i = st.cur;
    }
    st.started = true;
    for (;;) {
      i = std::clamp(i, 0, n - 1);
      st.cur = i;
      const Field& f = fld(i);
      if (st.completing) {
        if (i == n - 1) {
          st.completing = false;
          st.next = i;
        } else {
          st.next = i + 1;
        }
        if (f.kind == Field::Entry) storeEntry(i);
        return finish(i, 0, false);
      }
      if (zeroWidthField(f)) return finish(i, g_keycode, true);
      Outcome o{Exit::Complete, 0};
      switch (f.kind) {
        case Field::Entry: o = editEntry(i); break;
        case Field::Menu: o = runMenu(i); break;
        case Field::Pause: o = runPause(i); break;
        case Field::Point: o = runPoint(i); break;
        case Field::Hidden: break;
      }
      if (o.how == Exit::Back) {
        g_keycode = o.key;
        if (i > 0) --i;
        continue;
      }
      return finish(i, o.key, o.how == Exit::Complete);
    }
  }
};

Screen::Screen(const ScreenDef& def) : def_(def), st_(new State) {
  int rows = std::clamp(def_.rows, 1, ROWS), cols = std::clamp(def_.cols, 1, COLS);
  def_.rows = rows;
  def_.cols = cols;
  if (def_.row > 0 && def_.col > 0) {
    top_ = def_.row;
    left_ = def_.col;
  } else {
    defaultPlacement(rows, cols, top_, left_);
  }
  top_ = std::clamp(top_, 1, ROWS - rows + 1);
  left_ = std::clamp(left_, 1, COLS - cols + 1);
  under_.reserve(static_cast<std::size_t>(rows * cols));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) under_.push_back(g_frame[top_ + r - 1][left_ + c - 1]);
  savedCursor_ = g_cursor;
  ScreenEngine e{*this, *st_};
  if (def_.attr != KEEP) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) put(top_ + r, left_ + c, ' ', def_.attr);
  }
  for (const Item& it : def_.items) e.drawItem(it);
  std::size_t n = def_.fields.size();
  st_->text.assign(n, std::string());
  st_->normal.assign(n, 0x07);
  st_->menuChoice.assign(n, 1);
  for (std::size_t i = 0; i < n; ++i) {
    const Field& f = def_.fields[i];
    st_->normal[i] = f.attr != KEEP ? f.attr : cellAt(top_ + f.row - 1, left_ + f.col - 1).attr;
  }
  g_keycode = 0;
  g_stack.push_back(this);
  display();
}

Screen::~Screen() {
  std::size_t k = 0;
  for (int r = 0; r < def_.rows; ++r)
    for (int c = 0; c < def_.cols; ++c) g_frame[top_ + r - 1][left_ + c - 1] = under_[k++];
  g_cursor = savedCursor_;
  auto it = std::find(g_stack.begin(), g_stack.end(), this);
  if (it != g_stack.end()) g_stack.erase(it);
  delete st_;
}

int Screen::accept() { return ScreenEngine{*this, *st_}.accept(); }

void Screen::alert(int key) { alert(key, key); }
void Screen::alert(int first, int last) {
  if (st_->alerts.size() < 16) st_->alerts.emplace_back(first, last);
}
void Screen::clearAlerts() { st_->alerts.clear(); }

void Screen::select(int n) {
  st_->completing = false;
  st_->next = std::clamp(n, 1, std::max(fieldCount(), 1)) - 1;
}
void Screen::selectCurrent() { select(st_->cur + 1); }
void Screen::selectPrevious() { select(st_->cur); }
void Screen::selectNext() { select(st_->cur + 2); }

void Screen::complete() {
  if (st_->next < 0) st_->next = st_->cur;
  st_->completing = true;
}

void Screen::update() { update(1, fieldCount()); }
void Screen::update(int from, int to) {
  ScreenEngine e{*this, *st_};
  for (int i = std::max(from, 1); i <= std::min(to, fieldCount()); ++i) e.storeEntry(i - 1);
}

void Screen::display() {
  ScreenEngine e{*this, *st_};
  for (const Slot& sl : def_.slots) e.displaySlot(sl);
  display(1, fieldCount());
}

void Screen::display(int from, int to) {
  ScreenEngine e{*this, *st_};
  for (int i = std::max(from, 1); i <= std::min(to, fieldCount()); ++i) e.displayField(i - 1);
}

int Screen::choice(int n) const {
  if (n < 1 || n > fieldCount()) return 0;
  const Field& f = def_.fields[static_cast<std::size_t>(n - 1)];
  if (f.kind == Field::Menu) return st_->menuChoice[static_cast<std::size_t>(n - 1)];
  if (f.kind == Field::Point && f.index != nullptr) return *f.index;
  return 0;
}

// Inside a window, text without a colour of its own keeps the colours on the screen.
void Screen::show(int row, int col, std::string_view s, int attr) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto ch = static_cast<unsigned char>(s[i]);
    if (ch != 0) put(top_ + row - 1, left_ + col - 1 + static_cast<int>(i), ch, attr);
  }
}
void Screen::blank(int row, int col, int rows, int cols, int attr) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) put(top_ + row - 1 + r, left_ + col - 1 + c, ' ', attr);
}
void Screen::scroll(int row, int col, int rows, int cols, int count) {
  rt::scroll(top_ + row - 1, left_ + col - 1, rows, cols, count);
}
void Screen::setCursor(int row, int col) { rt::setCursor(top_ + row - 1, left_ + col - 1); }

int Screen::fieldRow(int n) const {
  return n >= 1 && n <= fieldCount() ? def_.fields[static_cast<std::size_t>(n - 1)].row : 1;
}
int Screen::fieldCol(int n) const {
  return n >= 1 && n <= fieldCount() ? def_.fields[static_cast<std::size_t>(n - 1)].col : 1;
}

std::string Screen::fieldText(int n) const {
  if (n < 1 || n > fieldCount()) return {};
  return st_->text[static_cast<std::size_t>(n - 1)];
}

}  // namespace rt
