// The setters and getters of blank-padded fields.
#include <gtest/gtest.h>

#include <string>

#include "runtime/text/fields.h"

namespace {

TEST(Fields, SetCutAndPadToTheWidth) {
  char f[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  rt::setField(f, "ab");
  EXPECT_EQ(rt::fieldBytes(f), "ab    ");
  rt::setField(f, "abcdefgh");
  EXPECT_EQ(rt::fieldBytes(f), "abcdef");
  EXPECT_EQ(rt::fieldText(f), "abcdef");
  rt::cutField(f, sizeof f, 2);
  EXPECT_EQ(rt::fieldBytes(f), "ab    ");
  rt::cutField(f, sizeof f, 9);  // keeping more than the width changes nothing
  EXPECT_EQ(rt::fieldBytes(f), "ab    ");
  rt::cutField(f, sizeof f, 0);
  EXPECT_TRUE(rt::blankField(f));
  rt::setField(f, "ab");
  rt::setField(f, std::string_view());  // an empty view without data blanks the field too
  EXPECT_TRUE(rt::blankField(f));
}

TEST(Fields, CopyKeepsEveryByteAndFitsTheTarget) {
  const char from[5] = {'a', '\0', 'b', ' ', 'c'};
  char same[5], shorter[3], longer[7];
  rt::copyField(same, from);
  EXPECT_EQ(rt::fieldBytes(same), std::string_view(from, 5));  // a NUL inside stays a NUL
  rt::copyField(shorter, from);
  EXPECT_EQ(rt::fieldBytes(shorter), std::string_view(from, 3));
  rt::copyField(longer, from);
  EXPECT_EQ(rt::fieldBytes(longer), std::string(from, 5) + "  ");
  // The text of a field ends at its last character that is neither a blank nor a NUL.
  const char low[4] = {'a', 'b', '\0', '\0'};
  EXPECT_EQ(rt::fieldText(low), "ab");
}

}  // namespace
