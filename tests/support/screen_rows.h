// Whole screen rows for assertions: a test states a row as its text and its colours, the way the
// screen shows it, so that any stray character or colour in the row fails.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/headless.h"

namespace kz7test {

// The colours of `len` cells of a row from column `col` as runs "column:attribute", each run going
// on to the next one, columns counted from `col` (1): "1:1F 13:1D 26:1F".
inline std::string colourRuns(int row, int col, int len) {
  std::string out;
  int last = -1;
  for (int i = 0; i < len; ++i) {
    const int attr = rt::screenAttr(row, col + i);
    if (attr == last) continue;
    char run[16];
    std::snprintf(run, sizeof run, "%s%d:%02X", out.empty() ? "" : " ", i + 1, attr);
    out += run;
    last = attr;
  }
  return out;
}

// One expected row of a window: its text and its colour runs, columns counted from the window's
// left edge.
struct Row {
  std::string text;
  std::string colours;
};

// Compares the rows of a window whose top left corner is at screen row `top`, column `left`; each
// expected row covers as many columns as its text.
inline void expectRows(int top, int left, const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int row = top + static_cast<int>(i);
    const int len = static_cast<int>(rows[i].text.size());
    EXPECT_EQ(rt::screenText(row, left, len), rows[i].text) << "window row " << i + 1;
    EXPECT_EQ(colourRuns(row, left, len), rows[i].colours) << "window row " << i + 1;
  }
}

// One expected row of the whole screen: its number, all 80 characters, and its colour runs.
struct ScreenRow {
  int row;
  std::string text;
  std::string colours;
};

inline void expectRows(const std::vector<ScreenRow>& rows) {
  for (const ScreenRow& r : rows) {
    EXPECT_EQ(rt::screenRow(r.row), r.text) << "text of row " << r.row;
    EXPECT_EQ(colourRuns(r.row, 1, 80), r.colours) << "colours of row " << r.row;
  }
}

}  // namespace kz7test
