// Screens, windows and their layout items, drawn on the headless screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/headless_fixture.h"
#include "support/screen_rows.h"

using namespace rt;
using kz7test::expectRows;
using kz7test::HeadlessTest;

namespace {

class ScreenDraw : public HeadlessTest {};

std::string pad(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

TEST_F(ScreenDraw, ItemsDrawTextsAreasShadowsAndBoxes) {
  ScreenDef d;
  d.row = 3;
  d.col = 5;
  d.rows = 6;
  d.cols = 12;
  d.attr = 0x1F;
  d.items = {area(2, 2, 2, 3, 0x5F), box(1, 1, 5, 10, 0x1D), text(2, 3, std::string("A\0C", 3), 0x1E),
             shadow(6, 2, 1, 10, 0x08), repeat(5, 2, 0xDC, 3, KEEP)};
  show(8, 6, "xyzxyzxyzxyz", 0x47);  // what lies under the window's shadow row
  Screen s(d);
  expectRows({
      // The box, and the window's blanks right of it.
      {3, pad("    \xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF"), "1:07 5:1D 15:1F 17:07"},
      // Text over the area; its NUL leaves the area's blank and colour in its cell.
      {4, pad("    \xB3 A C    \xB3"), "1:07 5:1D 6:5F 7:1E 8:5F 9:1E 10:1F 14:1D 15:1F 17:07"},
      {5, pad("    \xB3        \xB3"), "1:07 5:1D 6:5F 9:1F 14:1D 15:1F 17:07"},
      {6, pad("    \xB3        \xB3"), "1:07 5:1D 6:1F 14:1D 15:1F 17:07"},
      // The repeat without a colour keeps the box's.
      {7, pad("    \xC0\xDC\xDC\xDC\xC4\xC4\xC4\xC4\xC4\xD9"), "1:07 5:1D 15:1F 17:07"},
      // The shadow recolours the window's blanks and never changes characters; outside the
      // window what lay there stays.
      {8, pad("                z"), "1:07 5:1F 6:08 16:1F 17:47 18:07"},
  });
}

TEST_F(ScreenDraw, ClosingAWindowRestoresWhatLayUnderneath) {
  show(1, 1, "base line", 0x07);
  setCursor(20, 7);
  showCursor();
  Grid before = grid();
  {
    ScreenDef d;
    d.row = 1;
    d.col = 1;
    d.rows = 5;
    d.cols = 20;
    d.attr = 0x4F;
    d.items = {text(1, 1, "over")};
    Screen s(d);
    hideCursor();
    EXPECT_EQ(screenText(1, 1, 4), "over");
    {
      ScreenDef d2 = d;
      d2.row = 2;
      d2.attr = 0x2F;
      Screen inner(d2);
      EXPECT_EQ(screenAttr(2, 1), 0x2F);
    }
    EXPECT_EQ(screenAttr(2, 1), 0x4F);
  }
  EXPECT_TRUE(grid() == before);
  EXPECT_TRUE(cursor().visible);
  EXPECT_EQ(cursor().row, 20);
}

struct PlacementCase {
  int anchorRow, rows, wantTop;
};

class DefaultPlacement : public HeadlessTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(DefaultPlacement, BelowElseAboveElseCentred) {
  const PlacementCase& c = GetParam();
  ScreenDef base;
  base.row = 1;
  base.col = 1;
  base.fields = {zeroWidth(c.anchorRow, 10)};
  Screen caller(base);
  caller.accept();  // the caller's current field is the anchor
  ScreenDef w;
  w.rows = c.rows;
  w.cols = 30;
  Screen win(w);
  EXPECT_EQ(win.top(), c.wantTop);
}

INSTANTIATE_TEST_SUITE_P(Rows, DefaultPlacement,
                         ::testing::Values(PlacementCase{5, 10, 6},     // fits below
                                           PlacementCase{20, 10, 10},   // above
                                           PlacementCase{12, 18, 4}));  // neither: centred

TEST_F(ScreenDraw, NumberTooWideForItsPictureFillsWithStars) {
  double total = 1000;
  int small = 42;
  ScreenDef d;
  d.row = 1;
  d.col = 1;
  d.slots = {slot(1, 1, "@n3", num(total)), slot(2, 1, "@n3", num(small)), slot(3, 1, "@s4", Var{})};
  Screen s(d);
  EXPECT_EQ(screenText(1, 1, 3), "***");
  EXPECT_EQ(screenText(2, 1, 3), " 42");
  total = 999;
  s.display();
  EXPECT_EQ(screenText(1, 1, 3), "999");
}

TEST_F(ScreenDraw, ScrollMovesARectangleAndBlanksTheFreedLinesInTheirColours) {
  show(1, 1, "aaaa", 0x10);
  show(2, 1, "bbbb", 0x20);
  show(3, 1, "cccc", 0x30);
  scroll(1, 2, 3, 2, 1);
  expectRows({
      {1, pad("abba"), "1:10 2:20 4:10 5:07"},
      {2, pad("bccb"), "1:20 2:30 4:20 5:07"},
      {3, pad("c  c"), "1:30 5:07"},
  });
  scroll(1, 2, 3, 2, -2);
  expectRows({
      {1, pad("a  a"), "1:10 2:20 4:10 5:07"},
      {2, pad("b  b"), "1:20 2:30 4:20 5:07"},
      {3, pad("cbbc"), "1:30 2:20 4:30 5:07"},
  });
}

}  // namespace
