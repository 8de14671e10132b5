/*
 * Forks a child that runs a function with its standard output and error sent into two
 * close-on-exec pipes, while the parent drains both pipes with poll until each reaches end of file
 * or a deadline passes. A child whose pipes are still open at the deadline is killed with SIGKILL;
 * in every case after a successful fork the parent reaps it and turns its wait status into a
 * single number. runProgramBounded goes through runBounded, with a body that replaces the child by
 * another program.
 */
#include "support/bounded_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace kz7test {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // On failure both ends are -1, which runBounded detects by looking at fd[0].
    if (::pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // The parent closes its write ends so that its reads see end of file once the child's copies
  // close; otherwise its own write end would keep each pipe open and the loop would wait for the
  // deadline.
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// For example, a child ended by SIGKILL (9) gives 137; a status that is neither an exit nor a
// signal gives -1.
int statusOf(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1; }

}  // namespace

ChildOutcome runBounded(const std::function<int()>& body, int limitMs) {
  ChildOutcome o;
  Pipe out, err;
  // With no pipes the outcome keeps ended false and status -1, and its err names the cause.
  if (out.fd[0] < 0 || err.fd[0] < 0) {
    o.err = "no pipe";
    return o;
  }
  // Buffered output of the test process is flushed before the fork so that it is not written
  // twice, once by each process.
  std::fflush(nullptr);
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid < 0) {
    o.err = "no fork";
    return o;
  }
  if (pid == 0) {
    ::dup2(out.fd[1], STDOUT_FILENO);
    ::dup2(err.fd[1], STDERR_FILENO);
    // The child must end here whatever happens, never go back into the test program's own run.
    int code = 97;
    // An escaping exception is reported on the captured standard error and the child exits with
    // 97.
    try {
      code = body();
    } catch (...) {
      std::fputs("the child ended by an exception\n", stderr);
    }
    std::cout.flush();
    std::cerr.flush();
    // The streams are flushed by hand because _exit does not flush them.
    std::fflush(nullptr);
    ::_exit(code);  // no exit handlers: they belong to the test process
  }
  out.closeEnd(1);
  err.closeEnd(1);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    const int n = ::poll(fds, 2, static_cast<int>(left));
    // An interrupted poll recomputes the time left before trying again.
    if (n < 0 && errno == EINTR) continue;
    // A timeout (0) or any other poll error ends the reading; the child then counts as not ended
    // unless both outputs had closed.
    if (n <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // Closed outputs are skipped; a hang-up also sets revents, and its read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        into[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;  // the end of that output
        --open;
      }
    }
  }
  // Both outputs ended: the child has ended or is about to. Otherwise the time is up.
  o.ended = open == 0;
  if (!o.ended) ::kill(pid, SIGKILL);
  int st = 0;
  // waitpid is retried only on EINTR.
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  o.status = statusOf(st);
  return o;
}

ChildOutcome runProgramBounded(const std::vector<std::string>& argv, int limitMs) {
  return runBounded(
      [&argv] {
        std::vector<char*> args;
        // execv takes non-const char pointers; the strings stay alive for the call because argv is
        // captured by reference.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        // Reached only when execv fails; the child then exits with 127.
        std::perror(args[0]);
        return 127;
      },
      limitMs);
}

}  // namespace kz7test
