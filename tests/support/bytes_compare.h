// Compares the bytes of a file, a port's take or a report. A failure says the two sizes, the offset
// of the first byte that differs and a short hex window around it in both, never the whole contents:
// a report of a megabyte that differs costs a few lines of output, not a line diff.
//
//   EXPECT_SAME_BYTES(expand(report), printer.received);
//   ASSERT_SAME_BYTES("victim", slurp("victim"));
//   EXPECT_TRUE(kz7test::sameBytes(want, got)) << "job " << j;
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kz7test {

// Bytes shown either side of the first difference.
constexpr std::size_t kBytesWindow = 16;

// The offset of the first byte in which a and b differ (the shorter size when one begins the other);
// std::string_view::npos when they are the same.
std::size_t firstDifference(std::string_view a, std::string_view b);

// Success when expected and actual hold the same bytes; otherwise the sizes, the first differing
// offset and the window of bytes around it in both.
::testing::AssertionResult sameBytes(std::string_view expected, std::string_view actual);

// The same for EXPECT_PRED_FORMAT2, naming the two expressions.
::testing::AssertionResult sameBytesFormat(const char* expectedExpr, const char* actualExpr, std::string_view expected,
                                           std::string_view actual);

}  // namespace kz7test

#define EXPECT_SAME_BYTES(expected, actual) EXPECT_PRED_FORMAT2(::kz7test::sameBytesFormat, expected, actual)
#define ASSERT_SAME_BYTES(expected, actual) ASSERT_PRED_FORMAT2(::kz7test::sameBytesFormat, expected, actual)
