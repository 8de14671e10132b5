// Time per key press of the printer chooser (SHOPNTR2) on the headless screen over a printer file of
// 1,000 and of 100,000 printers: opening the list, PgDn, Down on the bottom line, and a locator search
// (the typed name with its search when the typing pauses), and the time to open Setup Printers
// (SHOPNTR, which also counts the printers). Every movement re-positions the file from a row of the
// page, so these times must not grow with the file. The same key presses in the printer lookup list
// (VUPNTR), which moves by reads and relative skips from the page's last row.
//
// Each size comes as two files: one filled in name order (record numbers follow the key order, the
// kindest case for the page cache) and one filled in random name order (neighbours in the list lie
// on different pages of the file), the second argument of every benchmark: 0 name order, 1 random.
#include <benchmark/benchmark.h>
#include "bench_fail.h"
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/globals.h"
#include "lists/lists.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/screen/headless.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"

namespace {

namespace fs = std::filesystem;
// The process's CPU time: the presses neither sleep nor wait for the disk (the file is in the
// system's cache), so CPU time measures them without the noise of other programs on the machine.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string printerName(int i) {
  char b[24];
  std::snprintf(b, sizeof b, "PRINTER %06d", i);
  return b;
}

// A working directory per file size with its printer file, filled in one transaction straight through
// SQLite (the documented schema: the record bytes and the key folded to upper case). Both stay on
// disk for the whole run; switching sizes closes the printer file and opens the other one.
fs::path makeWorkdir(int printers, bool randomOrder) {
  fs::path path = fs::temp_directory_path() / ("kz7listbench-" + std::to_string(getpid()) + "-" +
                                               std::to_string(printers) + (randomOrder ? "-random" : "-ordered"));
  fs::create_directories(path / "data");
  fs::current_path(path);
  kz7::KZ7PNTR().create();
  if (rt::errorCode() != 0) kz7bench::failed("set-up: create the printer file: " + rt::errorText());
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_open("data/KZ7PNTR.DAT", &db) == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "INSERT INTO records(data, \"PNTR_KEY\") VALUES (?, ?)", -1, &st, nullptr) == SQLITE_OK;
  std::vector<int> order(static_cast<std::size_t>(printers));
  std::iota(order.begin(), order.end(), 1);
  if (randomOrder) std::shuffle(order.begin(), order.end(), std::mt19937(11));
  kz7::PrnRecord r;
  for (int i : order) {
    rt::clearRecord(kz7::KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
    std::string n = printerName(i);
    std::memcpy(r.ID, n.data(), n.size());
    ok = ok && sqlite3_bind_blob(st, 1, &r, sizeof r, SQLITE_TRANSIENT) == SQLITE_OK &&
         sqlite3_bind_blob(st, 2, r.ID, sizeof r.ID, SQLITE_TRANSIENT) == SQLITE_OK &&  // already upper case
         sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  ok = ok && sqlite3_finalize(st) == SQLITE_OK && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) kz7bench::failed(std::string("set-up: load the printers: ") + sqlite3_errmsg(db));
  sqlite3_close(db);
  return path;
}

using FileKind = std::pair<int, bool>;  // printers, random order

struct Workdirs {
  std::map<FileKind, fs::path> paths;
  FileKind open{0, false};
  ~Workdirs() {
    kz7::KZ7PNTR().close();
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    for (auto& [n, p] : paths) fs::remove_all(p, ec);
  }
};

void useFile(const benchmark::State& state) {
  static Workdirs dirs;
  FileKind kind{static_cast<int>(state.range(0)), state.range(1) != 0};
  if (dirs.open == kind) return;
  kz7::KZ7PNTR().close();
  auto it = dirs.paths.find(kind);
  if (it == dirs.paths.end()) it = dirs.paths.emplace(kind, makeWorkdir(kind.first, kind.second)).first;
  fs::current_path(it->second);
  kz7::KZ7PNTR().open();
  if (!rt::errorText().empty()) kz7bench::failed("set-up: open the printer file: " + rt::errorText());
  dirs.open = kind;
}

// Runs the list once per iteration; the CPU time between the two checks, divided by the presses, is
// the iteration's time. The keys of `before` come ahead of the first check, untimed.
template <class Script>
void perPress(benchmark::State& state, int presses, Script script, void (*list)() = kz7::SHOPNTR2,
              void (*before)(rt::HeadlessConsole&) = nullptr) {
  useFile(state);
  for (auto _ : state) {
    rt::resetScreens();
    rt::HeadlessConsole hb;
    double start = 0, stop = 0;
    if (before != nullptr) before(hb);
    hb.check([&] { start = cpuSeconds(); });
    script(hb);
    hb.check([&] { stop = cpuSeconds(); });
    hb.key(rt::key::CtrlEsc);
    kz7::ACTION = 0;
    try {
      list();
    } catch (const rt::ScriptEnd&) {
    }
    state.SetIterationTime((stop - start) / presses);
  }
}

// A list opened and closed at once with Ctrl-Esc, once per iteration.
void openAndClose(benchmark::State& state, void (*list)()) {
  useFile(state);
  for (auto _ : state) {
    rt::resetScreens();
    rt::HeadlessConsole hb;
    hb.key(rt::key::CtrlEsc);
    kz7::ACTION = 0;
    list();
  }
}

void BM_Open(benchmark::State& state) { openAndClose(state, kz7::SHOPNTR2); }

// Setup Printers from the main menu: the window, the printer count and the first page.
void BM_OpenShopntr(benchmark::State& state) { openAndClose(state, kz7::SHOPNTR); }

void BM_OpenSelectMode(benchmark::State& state) {
  useFile(state);
  for (auto _ : state) {
    rt::resetScreens();
    rt::HeadlessConsole hb;
    hb.key(rt::key::Esc);
    kz7::KZ7PNTR().get(0);
    std::string n = printerName(static_cast<int>(state.range(0)) / 2);
    std::memcpy(kz7::PRN.ID, n.data(), n.size());
    kz7::ACTION = 4;
    kz7::SHOPNTR2();
  }
}

void BM_PgDn(benchmark::State& state) {
  perPress(state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::PgDn, 50); });
}

void BM_DownOnTheBottomLine(benchmark::State& state) {
  perPress(state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::End).key(rt::key::Down, 50); });
}

void BM_CtrlPgDn(benchmark::State& state) {
  perPress(state, 20, [](rt::HeadlessConsole& hb) {
    for (int i = 0; i < 10; ++i) hb.key(rt::key::CtrlPgDn).key(rt::key::CtrlPgUp);
  });
}

// One search: the name of a printer in the middle of the file typed fast, then a pause.
void BM_LocatorSearch(benchmark::State& state) {
  std::string name = printerName(static_cast<int>(state.range(0)) / 2);
  perPress(state, 1, [name](rt::HeadlessConsole& hb) { hb.type(name).pause(); });
}

// The printer lookup list of the printer assignment form (VUPNTR): its page is held as record
// numbers with the file's position on its last row, and every key moves from there.
void BM_VupntrPgDn(benchmark::State& state) {
  perPress(state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::PgDn, 50); }, kz7::VUPNTR);
}

void BM_VupntrPgUp(benchmark::State& state) {
  perPress(
      state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::PgUp, 50); }, kz7::VUPNTR,
      [](rt::HeadlessConsole& hb) { hb.key(rt::key::CtrlPgDn); });
}

void BM_VupntrDownOnTheBottomLine(benchmark::State& state) {
  perPress(
      state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::Down, 50); }, kz7::VUPNTR,
      [](rt::HeadlessConsole& hb) { hb.key(rt::key::End); });
}

void BM_VupntrUpOnTheTopLine(benchmark::State& state) {
  perPress(
      state, 50, [](rt::HeadlessConsole& hb) { hb.key(rt::key::Up, 50); }, kz7::VUPNTR,
      [](rt::HeadlessConsole& hb) { hb.key(rt::key::CtrlPgDn).key(rt::key::Home); });
}

void BM_VupntrCtrlPgDn(benchmark::State& state) {
  perPress(
      state, 20,
      [](rt::HeadlessConsole& hb) {
        for (int i = 0; i < 10; ++i) hb.key(rt::key::CtrlPgDn).key(rt::key::CtrlPgUp);
      },
      kz7::VUPNTR);
}

void BM_VupntrLocatorSearch(benchmark::State& state) {
  std::string name = printerName(static_cast<int>(state.range(0)) / 2);
  perPress(state, 1, [name](rt::HeadlessConsole& hb) { hb.type(name).pause(); }, kz7::VUPNTR);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"printers", "random"});
  for (int order : {0, 1})
    for (int printers : {1000, 100000}) b->Args({printers, order});
}

BENCHMARK(BM_Open)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenShopntr)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSelectMode)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PgDn)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownOnTheBottomLine)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CtrlPgDn)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocatorSearch)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrPgDn)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrPgUp)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrDownOnTheBottomLine)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrUpOnTheTopLine)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrCtrlPgDn)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VupntrLocatorSearch)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
