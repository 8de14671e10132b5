// The screen the program draws on: 25 x 80 cells, the cursor, the colours for texts shown without
// their own, and drawing at screen positions (1-based rows and columns). What is drawn reaches the
// terminal when the program waits for a key, or at once with flush().
#pragma once
#include <string_view>

#include "runtime/backend.h"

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
const Frame& frame();
const Cursor& cursor();

void flush();  // shows the screen now (it is shown anyway whenever the program waits for a key)

// The cells and the cursor themselves, for the run time's own windows, fields and menus.
namespace detail {
void put(int row, int col, unsigned char ch, int attr);  // KEEP keeps the cell's colour; off screen: nothing
void recolour(int row, int col, int attr);               // KEEP or off screen: nothing
Cell* cellRef(int row, int col);                         // nullptr off screen
Cursor& cursorRef();
void resetDisplay();  // a blank screen in the default colours, the cursor home and hidden
}  // namespace detail

}  // namespace rt
