/*
 * Finds the first byte where two byte strings differ and builds a googletest failure message
 * giving both sizes, that offset in decimal and hex, and up to kBytesWindow bytes on either side
 * of it in each string. sameBytes and sameBytesFormat both use firstDifference, then describe,
 * which calls window once per side with the same bounds so that the two lines line up byte for
 * byte.
 */
#include "support/bytes_compare.h"

#include <algorithm>
#include <cstdio>

namespace kz7test {

namespace {

// One side's bytes from `from` to at most `to`, as hex with the byte at `at` in brackets, then the
// same bytes as text (a dot for what does not print); "<end>" where the side ends at or before `at`.
std::string window(std::string_view s, std::size_t from, std::size_t to, std::size_t at) {
  std::string hex, text;
  // Room for "[xx]" or " xx " plus the NUL.
  char b[8];
  for (std::size_t i = from; i < to && i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::snprintf(b, sizeof b, i == at ? "[%02x]" : " %02x ", c);
    hex += b;
    // Only printable ASCII shows as itself.
    text += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.';
  }
  // For example, expected "abcdef" against actual "abc" differ at 3: the actual line shows three
  // bytes, then "<end>".
  if (at >= s.size()) hex += "<end>";
  return hex + "  |" + text + "|";
}

std::string describe(const char* expectedExpr, const char* actualExpr, std::string_view expected,
                     std::string_view actual, std::size_t at) {
  // Clamped at zero so it cannot wrap: at 20 gives 4, at 3 gives 0.
  const std::size_t from = at > kBytesWindow ? at - kBytesWindow : 0;
  // The end is exclusive, so the byte at+16 is included; window stops at each side's own size.
  const std::size_t to = at + kBytesWindow + 1;
  char off[64];
  std::snprintf(off, sizeof off, "%zu (0x%zx)", at, at);
  std::string m;
  m += "the bytes differ\n";
  m += "  expected: " + std::string(expectedExpr) + ", " + std::to_string(expected.size()) + " bytes\n";
  m += "  actual:   " + std::string(actualExpr) + ", " + std::to_string(actual.size()) + " bytes\n";
  m += "  first difference at offset " + std::string(off) + "; bytes from offset " + std::to_string(from) + ":\n";
  m += "  expected: " + window(expected, from, to, at) + "\n";
  m += "  actual:   " + window(actual, from, to, at);
  return m;
}

}  // namespace

std::size_t firstDifference(std::string_view a, std::string_view b) {
  // The four-iterator form stops at the end of the shorter range and never reads past either.
  const auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  // Both ranges used up means the bytes are the same, two empty ones included.
  if (d.first == a.end() && d.second == b.end()) return std::string_view::npos;
  // When one begins the other this is the shorter size, for example 0 for "" against "abc".
  return static_cast<std::size_t>(d.first - a.begin());
}

::testing::AssertionResult sameBytesFormat(const char* expectedExpr, const char* actualExpr, std::string_view expected,
                                           std::string_view actual) {
  const std::size_t at = firstDifference(expected, actual);
  if (at == std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << describe(expectedExpr, actualExpr, expected, actual, at);
}

::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual) {
  return sameBytesFormat("expected", "actual", expected, actual);
}

}  // namespace kz7test
