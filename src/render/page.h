// The page model every interpreter fills and every writer draws: a page is a sheet of paper with the
// characters placed on it as cells. Lengths are in points (1/72 inch), measured from the top-left
// corner of the sheet, y growing downwards.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace render {

// What a character looks like. A printer's pitch gives the cell's advance; the double-width modes
// double it; super- and subscript make the glyph smaller and move it off the base line.
enum CellFlags : std::uint8_t {
  BOLD = 1,         // emphasized / stroke weight bold
  DOUBLE_STRIKE = 2,  // printed twice (drawn with the bold face)
  ITALIC = 4,
  UNDERLINE = 8,
  NO_GLYPH = 16,    // a blank that only carries its underline
};

struct Cell {
  float x = 0;        // left edge of the cell
  float y = 0;        // top of the line the cell stands on
  float advance = 0;  // width of the cell
  float size = 0;     // height of the glyph (font size)
  float rise = 0;     // how far the base line is raised (superscript > 0, subscript < 0)
  char32_t ch = 0;    // the Unicode character the printer's character table gives
  std::uint8_t flags = 0;
};

// The base line of a cell lies this far below the top of its line, in units of the line's font size.
constexpr float BASELINE = 0.8f;

struct Page {
  double width = 0;   // the sheet
  double height = 0;
  std::vector<Cell> cells;
  bool marked = false;  // something was printed on it (text or graphics, which are not drawn)
};

// Where finished pages go; each page is handed over once, then dropped by the caller.
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void page(const Page& page) = 0;
};

// A sheet size, in points, with its PWG self-describing media name (iso_a4_210x297mm).
struct Paper {
  std::string name;
  double width = 0;
  double height = 0;
};

Paper a4();
Paper letter();
// A PWG media name such as "iso_a4_210x297mm" or "na_letter_8.5x11in" (its size is the last part of
// the name), or the short names "a4" and "letter". Nothing for a name without a readable size.
std::optional<Paper> paperByName(std::string_view name);
// Letter where the locale's paper (LC_PAPER, else LC_ALL or LANG) is Letter, else A4.
Paper paperForLocale();

}  // namespace render
