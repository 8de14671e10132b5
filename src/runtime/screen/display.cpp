#include "runtime/screen/display.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace rt {

namespace {

Cursor g_cursor{};
int g_colours = 0x07;

}  // namespace

namespace detail {

Grid cells{};

Cursor& cursorRef() { return g_cursor; }

void resetDisplay() {
  cells = Grid{};
  g_cursor = Cursor{};
  g_colours = 0x07;
}

}  // namespace detail

void setColours(int attr) { g_colours = attr & 0xFF; }
int colours() { return g_colours; }

void show(int row, int col, std::string_view s, int attr) {
  int a = attr == KEEP ? g_colours : attr;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto ch = static_cast<unsigned char>(s[i]);
    if (ch == 0) continue;  // a NUL leaves its cell as it is
    detail::put(row, col + static_cast<int>(i), ch, a);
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
    for (int c = col; c < col + cols; ++c) detail::put(r, c, ' ', a);
}

void scroll(int row, int col, int rows, int cols, int count) {
  if (count == 0 || rows <= 0 || cols <= 0) return;
  int r0 = std::max(row, 1), r1 = std::min(row + rows - 1, ROWS);
  int c0 = std::max(col, 1), c1 = std::min(col + cols - 1, COLS);
  if (r0 > r1 || c0 > c1) return;
  int n = std::abs(count);
  auto line = [](int r) { return &detail::cells[static_cast<std::size_t>(r - 1)][0]; };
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
void beep() { console().beep(); }
Cell cellAt(int row, int col) {
  const Cell* c = detail::cellRef(row, col);
  return c != nullptr ? *c : Cell{};
}
const Grid& grid() { return detail::cells; }
const Cursor& cursor() { return g_cursor; }

void flush() { console().present(detail::cells, g_cursor); }

}  // namespace rt
