// Whole screen rows for screen tests: a row's text together with its colours, so that one
// comparison shows every cell of a layout and a failure shows the row as it is.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/headless.h"
#include "runtime/screen.h"

namespace kz7test {

// The colours of a screen row as runs of one attribute, left to right: "1F*6 1D*8 1F*66" (the
// attribute in hex, times the cells it covers).
inline std::string attrRuns(int row) {
  std::string out;
  for (int col = 1; col <= rt::COLS;) {
    const int attr = rt::screenAttr(row, col);
    int len = 1;
    while (col + len <= rt::COLS && rt::screenAttr(row, col + len) == attr) ++len;
    char run[16];
    std::snprintf(run, sizeof run, "%s%02X*%d", out.empty() ? "" : " ", attr, len);
    out += run;
    col += len;
  }
  return out;
}

struct ScreenRow {
  int row;
  std::string text;  // all 80 characters, as code page 437 bytes
  std::string runs;  // as attrRuns gives them
};

inline void expectRows(const std::vector<ScreenRow>& rows) {
  for (const ScreenRow& r : rows) {
    EXPECT_EQ(rt::screenRow(r.row), r.text) << "text of row " << r.row;
    EXPECT_EQ(attrRuns(r.row), r.runs) << "colours of row " << r.row;
  }
}

}  // namespace kz7test
