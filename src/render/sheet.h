// The moving print position on the current sheet, shared by the interpreters: characters are placed
// as cells, line feeds move down the form and a full form (or a form feed) ejects the sheet to the sink.
#pragma once
#include <algorithm>
#include <cstdint>

#include "render/page.h"

namespace render {

// How the next character is drawn.
struct Pen {
  double advance = 7.2;  // the cell width: 72 / characters per inch, doubled for double width
  double size = 10.5;    // the glyph height in points
  double rise = 0;       // the base line's shift (superscript up, subscript down)
  std::uint8_t flags = 0;
};

class Sheet {
 public:
  // A page holds at most this many cells; more (only a hostile stream writes them: characters struck
  // over each other) are not kept, so a page's memory stays bounded.
  static constexpr std::size_t MAX_CELLS = 1'000'000;

  Sheet(PageSink& sink, const Paper& paper) : sink_(sink), paperWidth_(paper.width), paperHeight_(paper.height) {
    page_.cells.reserve(4096);
  }

  // The sheet's size; a change applies from the next sheet on unless nothing is on this one.
  void setPaper(double width, double height) {
    paperWidth_ = width;
    paperHeight_ = height;
  }
  double paperWidth() const { return paperWidth_; }
  double paperHeight() const { return paperHeight_; }

  // Geometry of the form, in points from the sheet's top-left corner.
  double top = 18;            // top of the form on the sheet, as far as the form leaves room below it
  double formLength = 792;    // from top of form to the next top of form
  double textTop = 0;         // first line's top, below the top of form
  double textLength = 0;      // lines below textTop + textLength go to the next form; 0: the whole form
  double left = 18;           // left margin
  double right = 0;           // right margin: a character that would end beyond it goes to the next line; 0: none
  // Without a right margin a line may be as long as on the widest printers' carriage (13.6 inches);
  // a page wider than its sheet is drawn smaller. Only a line longer than that goes on below.
  double lineEnd = 18 + 13.6 * 72;

  bool blankSheets = true;  // a form that ends with nothing on it still ejects a sheet (paper moves)

  double x = 18;  // left edge of the next cell
  double y = 0;   // top of the current line, from the top of form

  bool marked() const { return page_.marked; }
  void mark() { page_.marked = true; }
  std::uint64_t pages() const { return pages_; }

  // Places one character (a blank that is not underlined takes its room only).
  void put(char32_t ch, const Pen& pen) {
    const double end = right > 0 ? right : lineEnd;
    if (x + pen.advance > end + 0.01 && x > left + 0.01) {
      x = left;
      lineFeed(lastSpacing_);
    }
    const bool blank = ch == U' ' || ch == 0;
    if (!blank || (pen.flags & UNDERLINE) != 0) {
      if (page_.cells.size() < MAX_CELLS) {
        Cell c;
        c.x = static_cast<float>(x);
        c.y = static_cast<float>(formTop() + y);
        c.advance = static_cast<float>(pen.advance);
        c.size = static_cast<float>(pen.size);
        c.rise = static_cast<float>(pen.rise);
        c.ch = blank ? U' ' : ch;
        c.flags = static_cast<std::uint8_t>(pen.flags | (blank ? NO_GLYPH : 0));
        page_.cells.push_back(c);
      }
      page_.marked = true;
    }
    x += pen.advance;
  }

  // Moves down by `spacing`; a line that would not fit above the end of the text area starts the
  // next form.
  void lineFeed(double spacing) {
    lastSpacing_ = spacing;
    y += spacing;
    const double bottom = textLength > 0 ? std::min(textTop + textLength, formLength) : formLength;
    if (y + std::max(spacing, 0.01) > bottom + 0.01) nextForm();
  }

  void setLineSpacing(double spacing) { lastSpacing_ = spacing; }

  // Ends the form: the sheet is ejected (an empty one too when `always`), the position goes to the
  // first line of the next one.
  void formFeed(bool always) {
    if (always || page_.marked) eject(true);
    y = textTop;
  }

  // Ejects the sheet when something is on it (the end of the stream, a printer reset).
  void flush() {
    if (page_.marked) eject(true);
    y = textTop;
  }

 private:
  // An 11-inch form on Letter paper starts at the sheet's top edge.
  double formTop() const { return std::clamp(paperHeight_ - formLength, 0.0, top); }

  void nextForm() {
    if (blankSheets || page_.marked) eject(true);
    y = textTop;
  }

  void eject(bool) {
    page_.width = paperWidth_;
    page_.height = std::max(paperHeight_, formTop() + formLength);
    sink_.page(page_);
    ++pages_;
    page_.cells.clear();
    if (page_.cells.capacity() > 65536) page_.cells.shrink_to_fit();
    page_.marked = false;
  }

  PageSink& sink_;
  double paperWidth_, paperHeight_;
  double lastSpacing_ = 12;
  Page page_;
  std::uint64_t pages_ = 0;
};

}  // namespace render
