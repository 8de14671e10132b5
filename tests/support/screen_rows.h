// Whole-row readers for screen tests: a row's colours as runs, so that a test can compare the text
// and the colours of a row at once.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

#include "runtime/headless.h"

namespace kz7test {

// The colours of a screen row as runs, left to right: "07x17 1Dx47 07x16" is 17 cells of 07h, 47
// of 1Dh and 16 of 07h.
inline std::string attrRuns(int row) {
  std::string out;
  int col = 1;
  while (col <= 80) {
    const int attr = rt::screenAttr(row, col);
    int n = 1;
    while (col + n <= 80 && rt::screenAttr(row, col + n) == attr) ++n;
    char run[16];
    std::snprintf(run, sizeof run, "%s%02Xx%d", out.empty() ? "" : " ", attr, n);
    out += run;
    col += n;
  }
  return out;
}

// Runs written as (count, attribute) segments, neighbours of one colour merged: {{9, 0x07}, {3, 0x5F},
// {2, 0x5F}} gives "07x9 5Fx5".
struct Segment {
  int count;
  int attr;
};
inline std::string runsOf(std::initializer_list<Segment> segments) {
  std::string out;
  int attr = -1, count = 0;
  auto flush = [&] {
    if (count == 0) return;
    char run[16];
    std::snprintf(run, sizeof run, "%s%02Xx%d", out.empty() ? "" : " ", attr, count);
    out += run;
  };
  for (const Segment& s : segments) {
    if (s.attr != attr) {
      flush();
      attr = s.attr;
      count = 0;
    }
    count += s.count;
  }
  flush();
  return out;
}

// A row of the screen as text and colours, for one comparison with the expected row.
struct Row {
  std::string text;
  std::string runs;
  bool operator==(const Row&) const = default;
};
inline Row screenRowAt(int row) { return {rt::screenRow(row), attrRuns(row)}; }
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "\n  \"" << r.text << "\"\n  " << r.runs;
}

}  // namespace kz7test
