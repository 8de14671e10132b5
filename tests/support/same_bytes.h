// Compares two byte strings of any size: on a difference the failure names both sizes and the first
// offset where they differ, with a few bytes from there on each side, never the whole strings.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace kz7test {

inline std::string bytesAt(const std::string& s, std::size_t at) {
  std::string shown;
  for (std::size_t i = at; i < s.size() && i < at + 16; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(s[i]));
    shown += hex;
  }
  return shown.empty() ? "(end)" : shown;
}

inline ::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at offset " << at << ": got " << bytesAt(got, at)
                                       << "| want " << bytesAt(want, at);
}

}  // namespace kz7test
