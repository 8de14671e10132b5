// Screens, windows and their layout items, drawn on the headless screen.
#include <gtest/gtest.h>

#include "support/headless_fixture.h"

using namespace rt;
using kz7test::HeadlessTest;

namespace {

class ScreenDraw : public HeadlessTest {};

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
  EXPECT_EQ(screenText(3, 5, 10), "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
  EXPECT_EQ(screenText(4, 5, 1), "\xB3");
  EXPECT_EQ(screenText(7, 5, 10), "\xC0\xDC\xDC\xDC\xC4\xC4\xC4\xC4\xC4\xD9");
  // Text over an area; the NUL leaves the area's blank and colour in its cell.
  EXPECT_EQ(screenText(4, 7, 3), "A C");
  EXPECT_EQ(screenAttr(4, 7), 0x1E);
  EXPECT_EQ(screenAttr(4, 8), 0x5F);
  // Inside the box, outside the area: the window colour.
  EXPECT_EQ(screenAttr(4, 12), 0x1F);
  // The repeat without a colour keeps the box's attribute.
  EXPECT_EQ(screenAttr(7, 6), 0x1D);
  // The shadow recolours the window's blanks, never changes characters.
  EXPECT_EQ(screenText(8, 6, 10), "          ");
  EXPECT_TRUE(attrRun(8, 6, 10, 0x08));
}

TEST_F(ScreenDraw, ClosingAWindowRestoresWhatLayUnderneath) {
  show(1, 1, "base line", 0x07);
  setCursor(20, 7);
  showCursor();
  Frame before = frame();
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
  EXPECT_TRUE(frame() == before);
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

TEST_F(ScreenDraw, ScrollMovesARectangleAndBlanksTheFreedLines) {
  show(1, 1, "aaaa", 0x10);
  show(2, 1, "bbbb", 0x20);
  show(3, 1, "cccc", 0x30);
  scroll(1, 2, 3, 2, 1);
  EXPECT_EQ(screenText(1, 1, 4), "abba");
  EXPECT_EQ(screenText(2, 1, 4), "bccb");
  EXPECT_EQ(screenText(3, 1, 4), "c  c");
  scroll(1, 2, 3, 2, -2);
  EXPECT_EQ(screenText(1, 1, 4), "a  a");
  EXPECT_EQ(screenText(2, 1, 4), "b  b");
  EXPECT_EQ(screenText(3, 1, 4), "cbbc");
}

}  // namespace
