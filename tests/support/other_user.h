// Another user on the same machine: a child process that gives up root for the user "nobody".
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace kz7test {

constexpr uid_t NOBODY = 65534;

// Runs body in a child as the user and group 65534 and returns its exit code; -1 where this process
// is not root and so cannot become another user, 98 where giving up root failed.
inline int asNobody(const std::function<int()>& body) {
  if (::geteuid() != 0) return -1;
  std::fflush(nullptr);  // nothing buffered here is written twice, once by the child
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(98);
    const int code = body();
    std::fflush(nullptr);
    ::_exit(code);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

// Runs checks (gtest assertions) as a user without root's rights, so that permissions refuse what
// they say: here, when this process is not root; else in a child as nobody, whose failures are
// printed as they happen and fail the test here too. The folders on the way to what the checks use
// must let nobody through.
inline void withoutRootsRights(const std::function<void()>& checks) {
  if (::geteuid() != 0) {
    checks();
    return;
  }
  const int code = asNobody([&] {
    checks();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0) << (code == 1    ? "the checks failed as the user nobody (above)"
                         : code == 98 ? "cannot become the user nobody"
                                      : "the child ended abnormally");
}

}  // namespace kz7test
