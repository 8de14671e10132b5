// Screens and windows: opening one over what is showing (placed where the procedure says or near the
// current position), drawing its layout, its variables in and out, and closing it again.
#include "runtime/screen/screen.h"

#include <algorithm>
#include <memory>

#include "runtime/screen/screen_engine.h"

namespace rt {

namespace {

std::vector<Screen*> g_stack;  // the open screens, the top one last

// Where a window goes when the procedure gives no position: below the current position when it
// fits, else above it, else centred.
void defaultPlacement(int rows, int cols, int& top, int& left) {
  int ar = cursor().row, ac = cursor().col;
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
  detail::resetDisplay();
  detail::resetKeyboard();
  g_stack.clear();
}

void ScreenEngine::drawItem(const Item& it) {
  int r = absRow(it.row), c = absCol(it.col);
  switch (it.kind) {
    case Item::Text:
      for (std::size_t i = 0; i < it.text.size(); ++i) {
        auto ch = static_cast<unsigned char>(it.text[i]);
        if (ch != 0) detail::put(r, c + static_cast<int>(i), ch, it.attr);
      }
      break;
    case Item::Repeat:
      for (int i = 0; i < it.cols; ++i) detail::put(r, c + i, it.ch, it.attr);
      break;
    case Item::Area:
      for (int y = 0; y < it.rows; ++y)
        for (int x = 0; x < it.cols; ++x) detail::put(r + y, c + x, ' ', it.attr);
      break;
    case Item::Shadow:
      for (int y = 0; y < it.rows; ++y)
        for (int x = 0; x < it.cols; ++x) detail::recolour(r + y, c + x, it.attr);
      break;
    case Item::Box:
    case Item::DoubleBox: {
      bool dbl = it.kind == Item::DoubleBox;
      unsigned char tl = dbl ? 0xC9 : 0xDA, tr = dbl ? 0xBB : 0xBF, bl = dbl ? 0xC8 : 0xC0,
                    br = dbl ? 0xBC : 0xD9, hz = dbl ? 0xCD : 0xC4, vt = dbl ? 0xBA : 0xB3;
      int b = r + it.rows - 1, e = c + it.cols - 1;
      for (int x = c + 1; x < e; ++x) {
        detail::put(r, x, hz, it.attr);
        detail::put(b, x, hz, it.attr);
      }
      for (int y = r + 1; y < b; ++y) {
        detail::put(y, c, vt, it.attr);
        detail::put(y, e, vt, it.attr);
      }
      detail::put(r, c, tl, it.attr);
      detail::put(r, e, tr, it.attr);
      detail::put(b, c, bl, it.attr);
      detail::put(b, e, br, it.attr);
      break;
    }
  }
}

void ScreenEngine::displayField(int i) {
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

void ScreenEngine::displaySlot(const Slot& sl) {
  std::string t = format(sl.pic, sl.v);
  for (std::size_t x = 0; x < t.size(); ++x)
    detail::put(absRow(sl.row), absCol(sl.col) + static_cast<int>(x), static_cast<unsigned char>(t[x]), sl.attr);
}

Screen::Screen(const ScreenDef& def) : def_(def), st_(std::make_unique<State>()) {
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
    for (int c = 0; c < cols; ++c) under_.push_back(cellAt(top_ + r, left_ + c));
  savedCursor_ = cursor();
  ScreenEngine e{*this, *st_};
  if (def_.attr != KEEP) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) detail::put(top_ + r, left_ + c, ' ', def_.attr);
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
  setKeycode(0);
  g_stack.push_back(this);
  display();
}

Screen::~Screen() {
  std::size_t k = 0;
  for (int r = 0; r < def_.rows; ++r)
    for (int c = 0; c < def_.cols; ++c) *detail::cellRef(top_ + r, left_ + c) = under_[k++];
  detail::cursorRef() = savedCursor_;
  auto it = std::find(g_stack.begin(), g_stack.end(), this);
  if (it != g_stack.end()) g_stack.erase(it);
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

void Screen::completeAll() {
  update();
  selectCurrent();
  complete();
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
    if (ch != 0) detail::put(top_ + row - 1, left_ + col - 1 + static_cast<int>(i), ch, attr);
  }
}
void Screen::blank(int row, int col, int rows, int cols, int attr) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) detail::put(top_ + row - 1 + r, left_ + col - 1 + c, ' ', attr);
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
