// Saving and printing a 50 MB report with control-code markers, side by side with `cat` of the same
// file: to a file on the same disk, and into a FIFO that `cat` drains. Ours must reach at least half
// of cat's throughput (bytes of the report per second).
#include <benchmark/benchmark.h>
#include "bench_fail.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "output/output.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/screen/headless.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/ports/printer_port.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t REPORT_BYTES = 50u << 20;

// A working directory with a printer whose control strings are a few bytes each, and the report: lines
// of text with a marker pair in each, pages of 60 lines.
struct Workdir {
  fs::path path;
  std::int64_t size = 0;
  Workdir() {
    path = fs::temp_directory_path() / ("kz7printbench-" + std::to_string(::getpid()));
    fs::create_directories(path / "data");
    fs::current_path(path);
    kz7::PrnRecord r;
    rt::clearRecord(kz7::KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
    std::memcpy(r.ID, "BENCH", 5);
    for (const kz7::ControlString& c : kz7::CONTROL_STRINGS) std::memcpy(kz7::ctlText(r, c), "\x1B(s3B", 5);
    kz7::PRN = r;
    kz7::KZ7PNTR().create();
    kz7::KZ7PNTR().open();
    kz7::KZ7PNTR().add();
    if (rt::errorCode() != 0) kz7bench::failed("set-up: the printer file: " + rt::errorText());
    std::memset(kz7::CTL_PRINTER, ' ', sizeof kz7::CTL_PRINTER);
    std::memcpy(kz7::CTL_PRINTER, "BENCH", 5);
    std::string report;
    report.reserve(REPORT_BYTES + 200);
    for (int line = 0; report.size() < REPORT_BYTES; ++line) {
      report += "  Line " + std::to_string(line) + " of the report: Normal/\x07\x0F" "Example Text\x07\x10 and more\r\n";
      if (line % 60 == 59) report += "\f";
    }
    std::ofstream out("report.txt", std::ios::binary);
    out << report;
    out.close();
    if (!out) kz7bench::failed("set-up: cannot write report.txt");
    size = static_cast<std::int64_t>(report.size());
    if (::mkfifo("lpt1.fifo", 0600) != 0) kz7bench::failed("set-up: cannot make lpt1.fifo");
    ::setenv("KZ7_PORT_LPT1", (path / "lpt1.fifo").c_str(), 1);
  }
  ~Workdir() {
    kz7::KZ7PNTR().close();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path, ec);
  }
};

Workdir& workdir() {
  static Workdir w;
  return w;
}

pid_t spawn(const std::vector<std::string>& argv, const char* out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out != nullptr) posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void reap(pid_t pid) {
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
}

// `cat` of the report to a file on the same disk.
void BM_CatToFile(benchmark::State& state) {
  Workdir& w = workdir();
  for (auto _ : state) reap(spawn({"cat", "report.txt"}, "cat.prn"));
  state.SetBytesProcessed(state.iterations() * w.size);
}

// The disk route: the report saved with every marker replaced.
void BM_SaveReport(benchmark::State& state) {
  Workdir& w = workdir();
  rt::HeadlessConsole screen;
  for (auto _ : state) {
    kz7::PRINT_COPIES = 1;
    if (kz7::WRITE_FILE("report.txt", "saved.prn", 0) != 1) kz7bench::failed("the report was not saved");
  }
  state.SetBytesProcessed(state.iterations() * w.size);
}

// `cat` of the report into a FIFO that another `cat` drains.
void BM_CatToFifo(benchmark::State& state) {
  Workdir& w = workdir();
  for (auto _ : state) {
    const pid_t reader = spawn({"cat", "lpt1.fifo"}, "/dev/null");
    reap(spawn({"cat", "report.txt"}, "lpt1.fifo"));
    reap(reader);
  }
  state.SetBytesProcessed(state.iterations() * w.size);
}

// The printer route to LPT1, a FIFO that `cat` drains.
void BM_PrintToFifo(benchmark::State& state) {
  Workdir& w = workdir();
  rt::HeadlessConsole screen;
  for (auto _ : state) {
    const pid_t reader = spawn({"cat", "lpt1.fifo"}, "/dev/null");
    // The reader is up once the FIFO opens for writing without waiting.
    for (int i = 0; i < 1000; ++i) {
      const int fd = ::open("lpt1.fifo", O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      ::usleep(1000);
    }
    kz7::PRINT_COPIES = 1;
    const int printed = kz7::WRITE_FILE("report.txt", "LPT1", 1);
    reap(reader);
    if (printed != 1) kz7bench::failed("the report was not printed");
  }
  state.SetBytesProcessed(state.iterations() * w.size);
}

BENCHMARK(BM_CatToFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SaveReport)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CatToFifo)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PrintToFifo)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
