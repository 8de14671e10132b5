#include "support/tmux_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "support/eventually.h"

namespace kz7test {

namespace fs = std::filesystem;

namespace {

// The tmux folders of this process and the watchdog that cleans them up. A forked child that makes a
// server of its own gets a folder and a watchdog of its own: the parent's outlives the child.
struct Run {
  pid_t owner = -1;
  fs::path dir;
  int keep = -1;  // our end of the watchdog's pipe: its end reads end-of-file once we have ended
  pid_t watchdog = -1;
  int serial = 0;
  bool atExit = false;  // inherited by a forked child together with the handler
};
Run g_run;

// Every descriptor but stdin, stdout, stderr and `keep`, closed: the watchdog holds no other
// program's pipe open (the PostgreSQL test cluster's watchdog waits for its pipe to close).
void closeAllBut(int keep) {
  std::vector<int> fds;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) fds.push_back(std::stoi(name));
  }
  for (int fd : fds)
    if (fd > 2 && fd != keep) ::close(fd);
}

void cleanUp(const fs::path& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (fs::exists(socketIn(it->path()))) killTmuxServer(socketIn(it->path()));
  fs::remove_all(dir, ec);
}

// At the process's end: lets the watchdog do its work and waits for it, so that no server of this
// process outlives it.
void stopAtExit() {
  if (g_run.owner != ::getpid() || g_run.keep < 0) return;  // a forked child's exit leaves the parent's alone
  ::close(g_run.keep);
  g_run.keep = -1;
  while (::waitpid(g_run.watchdog, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void startRun() {
  char tmpl[] = "/tmp/kz7tmuxXXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("cannot make a folder for the tmux servers");
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe for the tmux watchdog");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("no fork for the tmux watchdog");
  if (pid == 0) {
    ::setsid();  // a Ctrl-C at the terminal, or a kill of the process group, does not end it first
    closeAllBut(fds[0]);
    char c;
    for (ssize_t n; (n = ::read(fds[0], &c, 1)) != 0;)
      if (n < 0 && errno != EINTR) break;
    cleanUp(tmpl);
    ::_exit(0);
  }
  ::close(fds[0]);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // tmux and the programs the tests start do not keep it open
  if (g_run.keep >= 0) ::close(g_run.keep);  // the parent's, inherited by this forked child
  g_run = Run{::getpid(), tmpl, fds[1], pid, 0, g_run.atExit};
  if (!g_run.atExit) {
    std::atexit(stopAtExit);
    g_run.atExit = true;
  }
}

}  // namespace

std::vector<pid_t> processesNaming(const std::string& text) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid()) continue;
    std::ifstream in(it->path() / "cmdline", std::ios::binary);
    std::string cmd(std::istreambuf_iterator<char>(in), {});
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (cmd.find(text) != std::string::npos) out.push_back(pid);
  }
  return out;
}

fs::path newTmuxFolder() {
  if (g_run.owner != ::getpid()) startRun();
  const fs::path d = g_run.dir / std::to_string(++g_run.serial);
  fs::create_directories(d);
  return d;
}

void killTmuxServer(const fs::path& socket) {
  using namespace std::chrono_literals;
  const pid_t client = ::fork();
  if (client == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    ::unsetenv("TMUX");
    ::execlp("tmux", "tmux", "-S", socket.c_str(), "kill-server", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (client > 0 && !eventually([&] { return ::waitpid(client, nullptr, WNOHANG) != 0; }, 5s)) {
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
  }
  // A server that did not go: killed by its process id.
  if (!eventually([&] { return processesNaming(socket.string()).empty(); }, 3s))
    for (pid_t p : processesNaming(socket.string())) ::kill(p, SIGKILL);
}

}  // namespace kz7test
