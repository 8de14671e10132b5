// The bounded wait the tests use in place of sleeps.
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using kz7test::eventually;

TEST(Eventually, HoldsAtOnceOrAfterSomeLooks) {
  int looks = 0;
  EXPECT_TRUE(eventually([&] { return ++looks > 0; }, 0ms));
  EXPECT_EQ(looks, 1);
  looks = 0;
  EXPECT_TRUE(eventually([&] { return ++looks == 5; }, 10s, 1ms));
  EXPECT_EQ(looks, 5);
  looks = 0;
  EXPECT_TRUE(eventually([&] { return ++looks == 3; }, 10s, 0ms));  // a condition that waits itself
  EXPECT_EQ(looks, 3);
}

TEST(Eventually, GivesUpAtTheDeadlineHavingLookedThere) {
  int looks = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto r = eventually([&] { return ++looks < 0; }, 50ms, 20ms);
  EXPECT_FALSE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_GE(looks, 2);  // the first look, and the last one at the deadline
  EXPECT_EQ(std::string(r.message()), "not so within 50 ms");
  // A condition that holds only at the deadline counts.
  const auto until = std::chrono::steady_clock::now() + 30ms;
  EXPECT_TRUE(eventually([&] { return std::chrono::steady_clock::now() >= until; }, 30ms, 1s));
}

}  // namespace
