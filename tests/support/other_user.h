// Another user on the same machine: a child process that gives up root for the user "nobody".
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kz7test {

constexpr uid_t NOBODY = 65534;

// Runs body in a child as the user and group 65534 and returns its exit code; -1 where this process
// is not root and so cannot become another user, 98 where giving up root failed.
inline int asNobody(const std::function<int()>& body) {
  if (::geteuid() != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(98);
    ::_exit(body());
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 99;
}

}  // namespace kz7test
