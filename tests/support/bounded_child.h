// Runs a piece of a test in a child process with a time limit, for what may never return on its
// own (a loop without end, another program): the test fails instead of hanging the suite.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace kz7test {

struct ChildOutcome {
  bool ended = false;  // false: still running at the time limit, and killed
  int status = -1;     // the exit code, or 128 + the signal that ended it
  std::string out;     // what it wrote to standard output
  std::string err;     // what it wrote to standard error
};

// Runs body in a forked child whose standard output and error are captured; the child exits with
// what body returns. A child still running after limitMs is killed.
ChildOutcome runBounded(const std::function<int()>& body, int limitMs = 10000);

// Runs a program with its arguments, bounded the same way.
ChildOutcome runProgramBounded(const std::vector<std::string>& argv, int limitMs = 10000);

}  // namespace kz7test
