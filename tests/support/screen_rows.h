// Whole screen rows for assertions: a test states a row as its text and its colours, the way the
// screen shows it, so that any stray character or colour in the row fails and a failure shows the
// whole row.
//
// Colours are written as runs "column:attribute", each run going on to the next one, with columns
// counted from the first cell compared (1): "1:1F 13:1D 26:1F".
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/screen/headless.h"

namespace kz7test {

// The colours of `len` cells of a screen row from column `col`.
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

// Runs written as (count, attribute) segments, for rows whose colours a test computes; neighbours of
// one colour merge: {{9, 0x07}, {3, 0x5F}, {2, 0x5F}} gives "1:07 10:5F".
struct Segment {
  int count;
  int attr;
};
inline std::string runsOf(std::initializer_list<Segment> segments) {
  std::string out;
  int col = 1, last = -1;
  for (const Segment& s : segments) {
    if (s.count > 0 && s.attr != last) {
      char run[16];
      std::snprintf(run, sizeof run, "%s%d:%02X", out.empty() ? "" : " ", col, s.attr);
      out += run;
      last = s.attr;
    }
    col += s.count;
  }
  return out;
}

// One expected row: its text and its colour runs.
struct Row {
  std::string text;
  std::string colours;
  bool operator==(const Row&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "\n  \"" << r.text << "\"\n  " << r.colours;
}

// A whole screen row as it is now.
inline Row screenRowAt(int row) { return {rt::screenRow(row), colourRuns(row, 1, rt::COLS)}; }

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
  for (const ScreenRow& r : rows) EXPECT_EQ(screenRowAt(r.row), (Row{r.text, r.colours})) << "screen row " << r.row;
}

}  // namespace kz7test
