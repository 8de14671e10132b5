// A benchmark that cannot do what it measures stops the whole program with a message and exit
// code 1: figures of a set-up that failed, or of reads that did not read, would look like results.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kz7bench {

[[noreturn]] inline void failed(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "benchmark failed: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace kz7bench
