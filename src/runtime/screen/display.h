// The screen the program draws on: 25 x 80 cells, the cursor, the colours for texts shown without
// their own, and drawing at screen positions (1-based rows and columns). What is drawn reaches the
// terminal when the program waits for a key, or at once with flush().
#pragma once
#include <cstddef>
#include <string_view>

#include "runtime/term/console.h"

namespace rt {

constexpr int KEEP = -1;  // an item without a colour keeps the attribute on the screen

void setColours(int attr);   // colours for texts shown without their own
int colours();
// At screen positions; without a colour, in the current colours (setColours). A NUL character
// leaves its cell as it is.
void show(int row, int col, std::string_view s, int attr = KEEP);
void showCentred(int row, int col, int width, std::string_view s, int attr = KEEP);
void blank(int row, int col, int rows, int cols, int attr = KEEP);
void scroll(int row, int col, int rows, int cols, int count);  // > 0 up, < 0 down
void setCursor(int row, int col);
void hideCursor();
void showCursor();
void beep();
Cell cellAt(int row, int col);
const Grid& grid();
const Cursor& cursor();

void flush();  // shows the screen now (it is shown anyway whenever the program waits for a key)

// The cells and the cursor themselves, for the run time's own windows, fields and menus. Drawing a
// cell is the innermost step of every screen, so it is inline.
namespace detail {
extern Grid cells;  // [row 0..24][col 0..79]
inline bool onScreen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }
// KEEP keeps the cell's colour; off screen: nothing.
inline void put(int row, int col, unsigned char ch, int attr) {
  if (!onScreen(row, col)) return;
  Cell& c = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  c.ch = ch;
  if (attr != KEEP) c.attr = static_cast<unsigned char>(attr);
}
// KEEP or off screen: nothing.
inline void recolour(int row, int col, int attr) {
  if (!onScreen(row, col) || attr == KEEP) return;
  cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)].attr = static_cast<unsigned char>(attr);
}
// nullptr off screen.
inline Cell* cellRef(int row, int col) {
  return onScreen(row, col) ? &cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] : nullptr;
}
Cursor& cursorRef();
void resetDisplay();  // a blank screen in the default colours, the cursor home and hidden
}  // namespace detail

}  // namespace rt
