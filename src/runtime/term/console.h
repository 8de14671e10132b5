// The screen the program draws on (25 x 80 cells of code page 437 byte + attribute) and the device
// that shows it and supplies keys: a real terminal or, in tests, the headless console.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

namespace rt {

constexpr int ROWS = 25;
constexpr int COLS = 80;

// Attribute byte: background x 16 + foreground; foreground 0-15, background 0-7, bit 7 = blink.
struct Cell {
  unsigned char ch = ' ';
  unsigned char attr = 0x07;
  bool operator==(const Cell&) const = default;
};

using Grid = std::array<std::array<Cell, COLS>, ROWS>;  // [row 0..24][col 0..79]

struct Cursor {
  int row = 1;  // 1-based screen position
  int col = 1;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

class Console {
 public:
  virtual ~Console() = default;
  // Shows the grid and the cursor. Called before every wait for a key.
  virtual void present(const Grid& grid, const Cursor& cursor) = 0;
  // The next key code (keys.h). Waits at most timeoutMs milliseconds; a negative value waits for ever.
  // Returns 0 when no key came in time.
  virtual int readKey(int timeoutMs) = 0;
  virtual void beep() = 0;
};

// The console the run time uses; the program installs one at start (terminal or headless).
Console& console();
void setConsole(Console* b);

// Code page 437 byte -> Unicode code point, with the code page's glyphs for 0..31 and 127.
char32_t cp437ToUnicode(unsigned char c);
// Unicode code point -> code page 437 byte, 0 when the character has none (then not typeable).
unsigned char unicodeToCp437(char32_t u);

}  // namespace rt
