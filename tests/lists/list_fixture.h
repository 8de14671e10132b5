// A working directory with empty printer and port files, and readers for the window of the list on
// top of the screen.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "support/headless_fixture.h"

namespace kz7test {

// Where a list keeps its rows, relative to its window.
struct ListGeometry {
  int rows;       // rows per page
  int tableRow;   // first line of the table area
  int tableCol;   // first column of the bar
  int width;      // bar width
  int textCol;    // column of the row text
  int textWidth;  // characters of the row text
  int barAttr = 0x71;  // colour of the bar
};
inline constexpr ListGeometry SHOPNTR_GEOMETRY{10, 5, 5, 24, 9, 17};
inline constexpr ListGeometry SHOPNTR2_GEOMETRY{10, 5, 4, 24, 7, 17};
inline constexpr ListGeometry SHOPORT_GEOMETRY{6, 4, 4, 8, 6, 4};
inline constexpr ListGeometry VUPNTR_GEOMETRY{11, 6, 7, 22, 8, 20, 0x1F};
inline constexpr ListGeometry VUPORT_GEOMETRY{5, 5, 9, 6, 10, 4, 0x1F};

class ListTest : public WorkdirTest {
 protected:
  ListTest() {
    closeFiles();
    std::filesystem::create_directory("data");
    for (rt::KeyedFile* f : {&kz7::KZ7PNTR(), &kz7::KZ7PORT(), &kz7::KZ7CNFG()}) {
      f->create();
      f->open();
      EXPECT_EQ(rt::errorText(), "");
    }
    kz7::ACTION = 0;
  }
  ~ListTest() override { closeFiles(); }
  static void closeFiles() {
    kz7::KZ7PNTR().close();
    kz7::KZ7PORT().close();
    kz7::KZ7CNFG().close();
  }

  // Adds printers by name; returns their record numbers.
  std::vector<std::int64_t> printers(const std::vector<std::string>& names) {
    std::vector<std::int64_t> recnos;
    for (const std::string& n : names) {
      rt::clearRecord(kz7::KZ7PNTR().def(), kz7::KZ7PNTR().buffer(), rt::Clear::Blank);
      setText(kz7::PRN.ID, n);
      kz7::KZ7PNTR().add();
      EXPECT_EQ(rt::errorText(), "") << n;
      recnos.push_back(kz7::KZ7PNTR().pointer());
    }
    return recnos;
  }
  // "PRINTER 01" ... "PRINTER nn"
  static std::vector<std::string> numbered(int n, int from = 1) {
    std::vector<std::string> v;
    for (int i = from; i < from + n; ++i) {
      char b[24];
      std::snprintf(b, sizeof b, "PRINTER %02d", i);
      v.emplace_back(b);
    }
    return v;
  }
  void ports(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      setText(kz7::POR.NAME, n);
      kz7::KZ7PORT().add();
      EXPECT_EQ(rt::errorText(), "") << n;
    }
  }

  template <std::size_t N>
  static void setText(char (&field)[N], const std::string& s) {
    std::memset(field, ' ', N);
    std::memcpy(field, s.data(), std::min(N, s.size()));
  }
  template <std::size_t N>
  static std::string text(const char (&field)[N]) {
    std::string s(field, N);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // Window-relative readers of the list on top.
  static int top() { return rt::topScreen()->top(); }
  static int left() { return rt::topScreen()->left(); }
  static std::string at(int row, int col, int len) { return rt::screenText(top() + row - 1, left() + col - 1, len); }
  static bool painted(int row, int col, int len, int attr) {
    return rt::attrRun(top() + row - 1, left() + col - 1, len, attr);
  }
  // The row texts of the page, trailing blanks removed.
  static std::vector<std::string> page(const ListGeometry& g) {
    std::vector<std::string> v;
    for (int i = 0; i < g.rows; ++i) {
      std::string s = at(g.tableRow + i, g.textCol, g.textWidth);
      while (!s.empty() && s.back() == ' ') s.pop_back();
      v.push_back(s);
    }
    return v;
  }
  // The line of the bar (1-based), 0 when no line carries it.
  static int bar(const ListGeometry& g) {
    for (int i = 0; i < g.rows; ++i)
      if (painted(g.tableRow + i, g.tableCol, g.width, g.barAttr)) return i + 1;
    return 0;
  }
  // What a page of the given names looks like: the names, then blank lines.
  static std::vector<std::string> expectPage(const ListGeometry& g, std::vector<std::string> names) {
    for (std::string& n : names) n = n.substr(0, static_cast<std::size_t>(g.textWidth));
    names.resize(static_cast<std::size_t>(g.rows));
    return names;
  }
  static std::vector<std::string> slice(const std::vector<std::string>& v, int from, int count) {
    return {v.begin() + from, v.begin() + std::min<int>(from + count, static_cast<int>(v.size()))};
  }
};

}  // namespace kz7test
