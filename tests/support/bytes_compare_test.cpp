// The byte comparison the tests use for files, ports and reports: what its failures say, and that
// they stay short whatever the size of what is compared.
#include "support/bytes_compare.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using kz7test::sameBytes;

// message() gives a C string; a std::string allows find and size in the checks.
std::string message(const ::testing::AssertionResult& r) { return r.message(); }

// A megabyte of varied bytes.
std::string big() {
  std::string s(1 << 20, '\0');
  // The letters cycle every 26 bytes, so the contents are not all one byte.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(SameBytes, EqualBytesPass) {
  EXPECT_TRUE(sameBytes("", ""));
  // An explicit length of 3 keeps the NUL and the byte after it.
  EXPECT_TRUE(sameBytes(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_TRUE(sameBytes(big(), big()));
  EXPECT_EQ(kz7test::firstDifference(big(), big()), std::string::npos);
}

TEST(SameBytes, AFailureNamesSizesOffsetAndTheBytesAroundIt) {
  struct Case {
    const char* what;
    std::string expected, actual;
    std::size_t at;
    std::string needles[3];
  };
  std::string middle = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
  std::string changed = middle;
  // Offset 20 is 'k' (0x6b); the expected window brackets it, and the ESC prints as a dot in the
  // actual text.
  changed[20] = '\x1b';
  const Case cases[] = {
      {"at the start", "xbc", "abc", 0, {"[78]", "[61]", "|xbc|"}},
      // 16 bytes either side of offset 20, the differing one in brackets, a dot for ESC.
      {"in the middle", middle, changed, 20, {"bytes from offset 4:", "[6b]", "|456789abcdefghij.lmnopqrstuvwxyzA|"}},
      {"at the last byte", "abcd", "abcD", 3, {"[64]", "[44]", "|abcD|"}},
      {"the actual is shorter", "abcdef", "abc", 3, {"6 bytes", "3 bytes", "<end>"}},
      {"the actual is longer", "", "abc", 0, {"0 bytes", "3 bytes", "<end>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kz7test::firstDifference(c.expected, c.actual), c.at);
    const auto r = sameBytes(c.expected, c.actual);
    ASSERT_FALSE(r);
    const std::string m = message(r);
    // The trailing space stops an offset such as 2 from matching 20.
    EXPECT_NE(m.find("first difference at offset " + std::to_string(c.at) + " "), std::string::npos) << m;
    EXPECT_NE(m.find(std::to_string(c.expected.size()) + " bytes"), std::string::npos) << m;
    EXPECT_NE(m.find(std::to_string(c.actual.size()) + " bytes"), std::string::npos) << m;
    for (const std::string& n : c.needles) EXPECT_NE(m.find(n), std::string::npos) << "no \"" << n << "\" in\n" << m;
  }
}

TEST(SameBytes, AFailureOnAMegabyteStaysShort) {
  const std::string want = big();
  // The first, middle and last bytes each differ once.
  for (std::size_t at : {std::size_t{0}, want.size() / 2, want.size() - 1}) {
    std::string got = want;
    got[at] = '#';
    const auto r = sameBytes(want, got);
    ASSERT_FALSE(r);
    // The window holds at most 33 bytes per side, so the message stays short whatever the input
    // size.
    EXPECT_LT(message(r).size(), 600u) << message(r);
    EXPECT_NE(message(r).find("offset " + std::to_string(at) + " "), std::string::npos) << message(r);
  }
  // One byte shorter: the actual side ends at the last offset.
  const auto r = sameBytes(want, want.substr(0, want.size() - 1));
  ASSERT_FALSE(r);
  EXPECT_LT(message(r).size(), 600u) << message(r);
}

TEST(SameBytes, TheMacrosNameTheExpressions) {
  const std::string want = "report", got = "repast";
  // The macro passes the expression texts, so the failure names want and got as written.
  EXPECT_NONFATAL_FAILURE(EXPECT_SAME_BYTES(want, got), "expected: want, 6 bytes");
  EXPECT_NONFATAL_FAILURE(EXPECT_SAME_BYTES(want, got), "actual:   got, 6 bytes");
  EXPECT_FATAL_FAILURE(ASSERT_SAME_BYTES("report", "re"), "first difference at offset 2");
  // A passing use adds no failure.
  EXPECT_SAME_BYTES(want, "report");
}

}  // namespace
