// Starting the program until its opening screen shows, and the peak memory of the whole process,
// with 1,000 and with 100,000 printers on file, side by side with a bare one-screen program
// (bench/bare/one_screen.cpp: raw mode, one screen of text, one key, nothing else).
//
// Each start runs in a pseudo-terminal of 80 x 25 and is timed from fork() until the opening
// screen's text has come out; then the shared libraries the process has mapped (/proc/PID/maps) and
// its peak resident memory so far (VmHWM) are read, and Esc ends it; its processor time comes from
// wait4(). The three programs start in turn, round after round (bare, 1,000, 100,000, bare, ...),
// so that a drift in the machine's speed touches all of them alike; the figures are medians over
// the rounds, and the ratios are taken round by round before their median is taken. On a busy
// machine the wall times scatter widely; the processor times hardly do.
//
//   startup_bench [--rounds N] [--program PATH] [--bare PATH]
//
// The printer files are made straight through SQLite (the documented schema), checkpointed, and
// opened once by the program before anything is timed, as a station would find them.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/records.h"
#include "runtime/files/errors.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The opening screen of both programs ends with this text.
constexpr const char* kSplashText = "in the printer manual.";

struct Start {
  double ms = 0;       // fork() until the opening screen is out
  double cpuMs = 0;    // processor time of the whole process, start to end (the load of the machine
                       // does not stretch it)
  long peakKb = 0;     // peak resident memory of the process until the opening screen was out
  int libraries = 0;   // shared objects mapped when the opening screen is out
};

// VmHWM of /proc/PID/status: the process's peak resident memory since its exec (wait4's ru_maxrss
// would also count the pages of this benchmark that the child had before its exec).
long peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  throw std::runtime_error("no VmHWM in /proc/" + std::to_string(pid) + "/status");
}

int countLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos) files.insert(path);
  }
  return static_cast<int>(files.size());
}

// Starts argv in dir inside a pseudo-terminal, waits for the opening screen, ends it with Esc.
Start startOnce(const std::vector<std::string>& argv, const fs::path& dir) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int fd = -1;
  const auto t0 = Clock::now();
  const pid_t pid = ::forkpty(&fd, nullptr, nullptr, &ws);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Start s;
  std::string seen;
  const auto deadline = t0 + std::chrono::seconds(30);
  while (seen.find(kSplashText) == std::string::npos) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      throw std::runtime_error(argv[0] + " showed no opening screen in 30 s; it wrote: " + seen);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      ::waitpid(pid, nullptr, 0);
      throw std::runtime_error(argv[0] + " ended before its opening screen; it wrote: " + seen);
    }
    seen.append(buf, static_cast<std::size_t>(n));
  }
  s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  s.libraries = countLibraries(pid);
  s.peakKb = peakKb(pid);
  if (::write(fd, "\x1b", 1) != 1) throw std::runtime_error("cannot send Esc");
  rusage ru{};
  int status = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(30);;) {
    if (::wait4(pid, &status, WNOHANG, &ru) == pid) break;
    if (Clock::now() > end) {
      ::kill(pid, SIGKILL);
      throw std::runtime_error(argv[0] + " did not end on Esc");
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) > 0) {
      char buf[65536];
      if (::read(fd, buf, sizeof buf) <= 0) {
      }
    }
  }
  ::close(fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " ended with status " + std::to_string(status));
  s.cpuMs = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  return s;
}

void run(const std::vector<std::string>& argv, const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
}

// A working directory (--init) whose printer file holds `printers` printers.
fs::path makeWorkdir(const fs::path& root, const std::string& program, int printers) {
  const fs::path dir = root / std::to_string(printers);
  fs::create_directories(dir);
  run({program, "--init", dir.string()}, fs::current_path());
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  kz7::KZ7PNTR().create();
  if (rt::errorCode() != 0) throw std::runtime_error("cannot create the printer file: " + rt::errorText());
  fs::current_path(back);
  sqlite3* db = nullptr;
  if (sqlite3_open((dir / "data/KZ7PNTR.DAT").c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(data, \"PNTR_KEY\") VALUES (?, ?)", -1, &st, nullptr);
  kz7::PrnRecord r;
  for (int i = 1; i <= printers; ++i) {
    std::memset(&r, ' ', sizeof r);
    char name[24];
    std::snprintf(name, sizeof name, "PRINTER %06d", i);
    std::memcpy(r.ID, name, std::strlen(name));
    sqlite3_bind_blob(st, 1, &r, sizeof r, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, r.ID, sizeof r.ID, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  if (sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("commit: ") + sqlite3_errmsg(db));
  sqlite3_close(db);
  return dir;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Case {
  std::string name;
  std::vector<std::string> argv;
  fs::path dir;
  std::vector<Start> starts;

  std::vector<double> figure(double Start::*f) const {
    std::vector<double> v;
    for (const Start& s : starts) v.push_back(s.*f);
    return v;
  }
  std::vector<double> ms() const { return figure(&Start::ms); }
  std::vector<double> cpuMs() const { return figure(&Start::cpuMs); }
  std::vector<double> peakKb() const {
    std::vector<double> v;
    for (const Start& s : starts) v.push_back(static_cast<double>(s.peakKb));
    return v;
  }
};

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::string program = KZ7_BINARY, bare = KZ7_BARE_PROGRAM;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    if (o == "--rounds") rounds = std::max(5, std::atoi(argv[i + 1]));
    else if (o == "--program") program = fs::absolute(argv[i + 1]).string();
    else if (o == "--bare") bare = fs::absolute(argv[i + 1]).string();
    else {
      std::fprintf(stderr, "usage: startup_bench [--rounds N] [--program PATH] [--bare PATH]\n");
      return 2;
    }
  }
  const fs::path root = fs::temp_directory_path() / ("kz7startbench-" + std::to_string(::getpid()));
  int code = 0;
  try {
    std::vector<Case> cases = {{"bare one-screen program", {bare}, root, {}},
                               {"kz7setup, 1,000 printers", {program}, makeWorkdir(root, program, 1000), {}},
                               {"kz7setup, 100,000 printers", {program}, makeWorkdir(root, program, 100000), {}}};
    // The first start of each makes the files a first start makes (ports, configuration) and reads
    // the programs and the data into the system's cache; it is not counted.
    for (Case& c : cases) startOnce(c.argv, c.dir);
    for (int r = 0; r < rounds; ++r)
      for (Case& c : cases) c.starts.push_back(startOnce(c.argv, c.dir));

    std::printf("Start-up to the opening screen, %d rounds (medians; min - max)\n\n", rounds);
    std::printf("%-28s %10s %18s %8s %14s %10s\n", "", "wall ms", "", "cpu ms", "peak memory KB", "libraries");
    for (const Case& c : cases) {
      const auto ms = c.ms();
      std::printf("%-28s %10.2f   (%6.2f - %6.2f) %8.2f %14.0f %10d\n", c.name.c_str(), median(ms),
                  *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                  median(c.cpuMs()), median(c.peakKb()), c.starts.back().libraries);
    }
    std::printf("\nRatios, round by round (medians; min - max)\n\n");
    auto line = [](const char* what, const std::vector<double>& r) {
      std::printf("%-40s %6.2f   (%5.2f - %5.2f)\n", what, median(r), *std::min_element(r.begin(), r.end()),
                  *std::max_element(r.begin(), r.end()));
    };
    line("time 1,000 printers / bare", ratios(cases[1].ms(), cases[0].ms()));
    line("time 100,000 printers / bare", ratios(cases[2].ms(), cases[0].ms()));
    line("time 100,000 / 1,000 printers", ratios(cases[2].ms(), cases[1].ms()));
    line("cpu 1,000 printers / bare", ratios(cases[1].cpuMs(), cases[0].cpuMs()));
    line("cpu 100,000 printers / bare", ratios(cases[2].cpuMs(), cases[0].cpuMs()));
    line("cpu 100,000 / 1,000 printers", ratios(cases[2].cpuMs(), cases[1].cpuMs()));
    line("peak memory 1,000 printers / bare", ratios(cases[1].peakKb(), cases[0].peakKb()));
    line("peak memory 100,000 printers / bare", ratios(cases[2].peakKb(), cases[0].peakKb()));
    line("peak memory 100,000 / 1,000 printers", ratios(cases[2].peakKb(), cases[1].peakKb()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    code = 1;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return code;
}
