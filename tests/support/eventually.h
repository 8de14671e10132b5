// Waits for something another process, thread or program brings about: the condition is looked at
// again and again until it holds or the time is up, never by a fixed sleep and never without bound.
//
//   ASSERT_TRUE(kz7test::eventually([&] { return fs::exists(path); }, 10s)) << path;
//   kz7test::eventually([&] { return (status = port->status()) == 0x90; }, 1s, 5ms);
//
// A condition that itself waits (a poll() with a time-out) is given `every` = 0.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kz7test {

// Looks at `holds` every `every` until it returns true or `timeout` has passed; the last look is at
// the deadline, so a condition that holds by then counts. Success when it held.
template <class Condition>
::testing::AssertionResult eventually(Condition&& holds, std::chrono::milliseconds timeout,
                                      std::chrono::milliseconds every = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (holds()) return ::testing::AssertionSuccess();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ::testing::AssertionFailure() << "not so within " << timeout.count() << " ms";
    if (every.count() > 0) std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(every, deadline - now));
  }
}

}  // namespace kz7test
