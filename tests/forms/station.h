// Another station on the same data folder: a child process that opens the data files itself and
// changes them while a form of this process is open.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "forms/form_fixture.h"
#include "support/eventually.h"

namespace kz7test {

// The other station: forked before this process opens the data files, so that no database
// connection crosses the fork. It waits until told to do its part, then opens the files, does it
// and ends with _exit, never returning into the test program.
class Station {
 public:
  explicit Station(std::function<bool()> part) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[1]);
      char c = 0;
      bool ok = false;
      if (read(fds[0], &c, 1) == 1) {
        try {
          openDataFiles();
          ok = rt::errorCode() == 0 && part();
          closeDataFiles();
        } catch (...) {
          ok = false;
        }
      }
      _exit(ok ? 0 : 1);
    }
    close(fds[0]);
    go_ = fds[1];
  }
  ~Station() {
    if (go_ >= 0) close(go_);  // the child reads end of file and ends
    if (pid_ > 0) reap(pid_);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Lets the station do its part and waits until it has ended; true when its part succeeded.
  bool run() {
    if (pid_ <= 0 || go_ < 0) return false;
    const char c = 1;
    const bool sent = write(go_, &c, 1) == 1;
    close(go_);
    go_ = -1;
    const bool ended = reap(pid_);
    pid_ = -1;
    return sent && ended;
  }

 private:
  // Waits for the child, at most 10 seconds: a station that hangs is killed and counts as failed.
  static bool reap(pid_t pid) {
    int status = 0;
    if (kz7test::eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10)))
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  pid_t pid_ = -1;
  int go_ = -1;
};

}  // namespace kz7test
