#include "runtime/screen/layout.h"

#include <cstdio>

namespace rt {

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
  Field f = zeroWidth(row, col);
  f.kind = Field::Hidden;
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

}  // namespace rt
