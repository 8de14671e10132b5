// The report viewer on a 100 MB text file, side by side with less on the same file.
//
// Pty_*: each viewer runs as a real program in a pseudo-terminal of 80 x 25 (TERM=xterm): ours is the
// viewer as the program runs it (the loader, SHOW_FILE and the text display module REPORT.BIX), less is
// /usr/bin/less. Each iteration starts the viewer afresh and times, from the key that asks for it to the
// moment its output shows the result:
//   FirstScreen  starting the program until the first screen is out (ours: the status line, less:
//                its prompt);
//   End          the last screen (ours: "End of Report"; less: "(END)"), from the first screen;
//   Search       a text 30 lines before the end, searched from the first screen (ours: Ctrl-S,
//                text, Enter, Enter; less: /text Enter), until the lines after it are shown.
// Module_*: the same three on the module alone, called through its entry in this process.
#include <benchmark/benchmark.h>
#include "bench_fail.h"
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "loader/lem_manager.h"
#include "output/viewer.h"
#include "runtime/screen/headless.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kNeedle = "NEEDLE-XYZ";

// A working directory with the 100 MB file and the module's body, removed at the end.
struct Workdir {
  fs::path dir;
  fs::path file;
  Workdir() {
    dir = fs::temp_directory_path() / ("kz7bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "BIG.TXT";
    std::ofstream out(file, std::ios::binary);
    if (!out) kz7bench::failed("set-up: cannot make " + file.string());
    std::string block;
    const char* words[] = {"printer", "report", "control", "string", "example", "text", "normal", "page"};
    std::int64_t size = 0;
    for (int n = 1; size < (std::int64_t{100} << 20); ++n) {
      char line[128];
      const int len = std::snprintf(line, sizeof line, "%09d %s %s %s %s %s %s\n", n, words[n % 8], words[(n / 8) % 8],
                                    words[(n / 64) % 8], words[(n / 3) % 8], words[(n / 5) % 8], words[(n / 7) % 8]);
      block.append(line, static_cast<std::size_t>(len));
      size += len;
      if (block.size() > (1 << 20)) {
        out << block;
        block.clear();
      }
    }
    block += std::string(kNeedle) + " here\n";
    for (int i = 0; i < 30; ++i) block += "tail line " + std::to_string(i) + "\n";
    out << block;
    out.close();
    if (!out) kz7bench::failed("set-up: cannot write " + file.string());
    // Written back before anything is timed, so no page of it is still on its way to the disk.
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    std::error_code ec;
    fs::copy_file(KZ7_MODULE_BODY, dir / "REPORT.BIX", fs::copy_options::overwrite_existing, ec);
    if (ec) kz7bench::failed("set-up: cannot copy the module body " KZ7_MODULE_BODY ": " + ec.message());
    fs::permissions(dir / "REPORT.BIX", fs::perms::owner_read | fs::perms::owner_write);
  }
  ~Workdir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Workdir& workdir() {
  static Workdir w;
  return w;
}

// A program in a pseudo-terminal; its output is read until a text appears.
class PtyProgram {
 public:
  explicit PtyProgram(const std::vector<std::string>& argv) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      ::setenv("TERM", "xterm", 1);
      ::setenv("LESS", "", 1);
      if (::chdir(workdir().dir.c_str()) != 0) ::_exit(127);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~PtyProgram() { stop(); }

  // Ends the program and gives the processor time it used, in seconds.
  double stop() {
    if (pid_ < 0) return 0;
    ::kill(pid_, SIGTERM);
    rusage ru{};
    for (;;) {
      // Drain the output so the program is never blocked writing while it ends.
      int st = 0;
      if (::wait4(pid_, &st, WNOHANG, &ru) == pid_) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[65536];
        if (::read(fd_, buf, sizeof buf) <= 0) {
        }
      }
    }
    ::close(fd_);
    pid_ = -1;
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  void send(const std::string& keys) {
    if (::write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) throw std::runtime_error("write");
  }
  // Reads output until text has come (the output read before is forgotten first).
  void waitFor(const std::string& text) {
    seen_.clear();
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (seen_.find(text) == std::string::npos) {
      if (Clock::now() > end) throw std::runtime_error("no \"" + text + "\" in time");
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("the program ended");
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
};

struct Step {
  std::string keys;   // sent
  std::string shown;  // and waited for
};

struct Viewer {
  std::vector<std::string> argv;
  std::string firstScreen;        // what the first screen ends with
  Step end;                       // the key for the end, and what shows it
  std::vector<Step> searchSetUp;  // opening the search and typing the text (not timed)
  std::string searchGo;           // the key that starts the search
};

Viewer ours() {
  return {{KZ7_VIEWER, "BIG.TXT"},
          "000000023",
          {"\x1b[F", "End of Report"},
          // Typed keys are echoed one cell at a time; the whole text shows when Enter takes it.
          {{"\x13", "Case Sensitive"}, {std::string(kNeedle) + "\r", kNeedle}},
          "\r"};
}
Viewer less() {
  // less echoes each typed character as "c BS c": the last one shows the text is typed.
  return {{"less", "BIG.TXT"}, "BIG.TXT\x1b[27m", {"G", "(END)"}, {{std::string("/") + kNeedle, "Z\bZ"}}, "\r"};
}

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

void firstScreen(benchmark::State& state, const Viewer& v) {
  workdir();
  {
    PtyProgram warmUp(v.argv);  // the program's own pages are read in before anything is timed
    warmUp.waitFor(v.firstScreen);
  }
  double cpu = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    PtyProgram p(v.argv);
    p.waitFor(v.firstScreen);
    state.SetIterationTime(seconds(t0));
    cpu += p.stop();
  }
  // The processor time the viewer itself used up to its first screen (and its end), which the load
  // of the machine does not stretch.
  state.counters["viewer_cpu_ms"] = benchmark::Counter(cpu * 1000 / static_cast<double>(state.iterations()));
}

void end(benchmark::State& state, const Viewer& v) {
  workdir();
  for (auto _ : state) {
    PtyProgram p(v.argv);
    p.waitFor(v.firstScreen);
    const auto t0 = Clock::now();
    p.send(v.end.keys);
    p.waitFor(v.end.shown);
    state.SetIterationTime(seconds(t0));
  }
}

void search(benchmark::State& state, const Viewer& v) {
  workdir();
  for (auto _ : state) {
    PtyProgram p(v.argv);
    p.waitFor(v.firstScreen);
    for (const Step& step : v.searchSetUp) {
      p.send(step.keys);
      p.waitFor(step.shown);
    }
    const auto t0 = Clock::now();
    p.send(v.searchGo);
    p.waitFor("tail line 20");
    state.SetIterationTime(seconds(t0));
  }
}

void Pty_FirstScreen_Ours(benchmark::State& s) { firstScreen(s, ours()); }
void Pty_FirstScreen_Less(benchmark::State& s) { firstScreen(s, less()); }
void Pty_End_Ours(benchmark::State& s) { end(s, ours()); }
void Pty_End_Less(benchmark::State& s) { end(s, less()); }
void Pty_Search_Ours(benchmark::State& s) { search(s, ours()); }
void Pty_Search_Less(benchmark::State& s) { search(s, less()); }

// ---- the module alone ----

struct Module {
  rt::HeadlessConsole screen;
  kz7::ViewBlock b = kz7::initialViewBlock();
  Module() {
    fs::current_path(workdir().dir);
    unsigned char param[2] = {0, 0};
    kz7::LEM_MANAGER(param);
    b.VIEW_TOP = 2;
    b.VIEW_LEFT = 1;
    b.VIEW_ROWS = 23;
    b.VIEW_COLS = 80;
    b.VIEW_FORE = 0;
    b.VIEW_BACK = 7;
    b.VIEW_BASE = 1;
    std::memcpy(b.VIEW_FILE, "BIG.TXT", 7);
    std::memcpy(b.VIEW_FIND, kNeedle, std::strlen(kNeedle));
  }
  ~Module() { kz7::lem::release(); }
  void send(std::int16_t c) {
    b.VIEW_CMD = c;
    kz7::SHOWTEXT(reinterpret_cast<unsigned char*>(&b));
  }
};

void Module_FirstScreen(benchmark::State& state) {
  Module m;
  for (auto _ : state) {
    m.send(kz7::viewcmd::Start);
    m.send(kz7::viewcmd::Finish);
  }
}

// A command timed on a file just opened, so that nothing of the file is known yet.
void moduleCommand(benchmark::State& state, std::int16_t command) {
  Module m;
  for (auto _ : state) {
    state.PauseTiming();
    m.send(kz7::viewcmd::Start);
    state.ResumeTiming();
    m.send(command);
  }
  m.send(kz7::viewcmd::Finish);
}

void Module_End(benchmark::State& state) { moduleCommand(state, kz7::viewcmd::End); }
void Module_Search(benchmark::State& state) { moduleCommand(state, kz7::viewcmd::Search); }

}  // namespace

// Starting a program in a pty varies a lot from one start to the next: medians of three runs.
BENCHMARK(Pty_FirstScreen_Ours)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(Pty_FirstScreen_Less)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(Pty_End_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Pty_End_Less)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Pty_Search_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Pty_Search_Less)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Module_FirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(Module_End)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Module_Search)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
