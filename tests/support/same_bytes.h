// Compares two byte strings and, where they differ, says where: the first differing offset, the
// sizes and a few bytes around it in hex, instead of printing two large texts side by side.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace kz7test {

inline std::string bytesAround(std::string_view s, std::size_t at) {
  const std::size_t from = at < 8 ? 0 : at - 8, to = std::min(s.size(), at + 8);
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, i == at ? "[%02X]" : " %02X", static_cast<unsigned char>(s[i]));
    out += hex;
  }
  return out.empty() ? "(end)" : out;
}

inline ::testing::AssertionResult sameBytes(std::string_view got, std::string_view want) {
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  if (diff.first == got.end() && diff.second == want.end()) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(diff.first - got.begin());
  return ::testing::AssertionFailure() << "first difference at byte " << at << " (sizes " << got.size() << " and "
                                       << want.size() << ")\n  got: " << bytesAround(got, at)
                                       << "\n want: " << bytesAround(want, at);
}

}  // namespace kz7test
