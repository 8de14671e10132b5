// Keyed-file reads on 100,000 records of 690 bytes, side by side with a bare sqlite3 prepared
// statement over the same table and index: key-order reads, positioning and reads by record number;
// and what opening the file costs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "bench_fail.h"
#include "keyedfile_reads.h"
#include "runtime/keyed/keyedfile.h"

namespace {

using kz7bench::kLength;
using kz7bench::kRecords;

struct Data {
  std::string dir, path;
  rt::FileDef def;
  std::vector<std::string> names;

  Data() {
    char tmpl[] = "/tmp/kz7benchXXXXXX";
    if (!mkdtemp(tmpl)) kz7bench::failed("set-up: no temporary folder");
    dir = tmpl;
    path = dir + "/KZ7PNTR.DAT";
    def = rt::FileDef{"KZ7PNTR", path.c_str(), kLength, {{"ID", 0, 20, rt::FieldType::String}}, {{"PNTR_KEY", 0, 20, true}}};
    unsigned char buf[kLength] = {};
    rt::KeyedFile f(def, buf);
    f.create();
    if (rt::errorCode() != 0) kz7bench::failed("set-up: create " + path + ": " + rt::errorText());
    // Loaded in one transaction straight through SQLite: 100,000 single adds would each wait for a sync.
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO records(data, PNTR_KEY) VALUES(?1, ?2)", -1, &ins, nullptr) == SQLITE_OK;
    std::mt19937 gen(7);
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), gen);
    for (int i = 0; i < kRecords; ++i) {
      char name[21];
      std::snprintf(name, sizeof name, "Printer %06d      ", order[i]);
      std::memset(buf, ' ', kLength);
      std::memcpy(buf, name, 20);
      std::string key(name, 20);
      for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      names.push_back(key);
      ok = ok && sqlite3_bind_blob(ins, 1, buf, kLength, SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_bind_blob(ins, 2, key.data(), 20, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(ins) == SQLITE_DONE &&
           sqlite3_reset(ins) == SQLITE_OK;
    }
    ok = ok && sqlite3_finalize(ins) == SQLITE_OK && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) kz7bench::failed(std::string("set-up: load ") + path + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
  }
  ~Data() { std::filesystem::remove_all(dir); }
};

Data& data() {
  static Data d;
  return d;
}

struct Bare {
  sqlite3* db = nullptr;
  Bare() {
    if (sqlite3_open_v2(data().path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
      kz7bench::failed("set-up: open " + data().path);
  }
  ~Bare() { sqlite3_close(db); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      kz7bench::failed(std::string("set-up: prepare ") + sql + ": " + sqlite3_errmsg(db));
    return s;
  }
};

// One statement walking the whole index: the floor for reading in key order.
void KeyOrder_BareScan(benchmark::State& state) {
  Bare b;
  unsigned char buf[kLength] = {};
  sqlite3_stmt* s = b.prepare("SELECT recno, PNTR_KEY, data FROM records ORDER BY PNTR_KEY, recno");
  for (auto _ : state) {
    int n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::memcpy(buf, sqlite3_column_blob(s, 2), kLength);
      ++n;
    }
    sqlite3_reset(s);
    if (n != kRecords) kz7bench::failed("bare scan: " + std::to_string(n) + " records read");
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same keyset query the keyed file runs for each read, bare.
void KeyOrder_BareKeyset(benchmark::State& state) {
  Bare b;
  unsigned char buf[kLength] = {};
  sqlite3_stmt* s =
      b.prepare("SELECT recno, PNTR_KEY, data FROM records WHERE (PNTR_KEY, recno) > (?1, ?2) "
                "ORDER BY PNTR_KEY, recno LIMIT 1");
  for (auto _ : state) {
    std::vector<unsigned char> key;
    sqlite3_int64 recno = 0;
    int n = 0;
    for (;;) {
      if (key.empty()) sqlite3_bind_zeroblob(s, 1, 0);
      else sqlite3_bind_blob(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(s, 2, recno);
      if (sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_reset(s);
        break;
      }
      recno = sqlite3_column_int64(s, 0);
      auto* k = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
      key.assign(k, k + sqlite3_column_bytes(s, 1));
      std::memcpy(buf, sqlite3_column_blob(s, 2), kLength);
      sqlite3_reset(s);
      ++n;
    }
    if (n != kRecords) kz7bench::failed("bare key order: " + std::to_string(n) + " records read");
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Position_Bare(benchmark::State& state) {
  Bare b;
  unsigned char buf[kLength] = {};
  sqlite3_stmt* s = b.prepare(
      "SELECT recno, PNTR_KEY, data FROM records WHERE (PNTR_KEY, recno) > (?1, 0) ORDER BY PNTR_KEY, recno LIMIT 1");
  std::mt19937 gen(1);
  for (auto _ : state) {
    const std::string& k = data().names[gen() % kRecords];
    sqlite3_bind_blob(s, 1, k.data(), 20, SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) std::memcpy(buf, sqlite3_column_blob(s, 2), kLength);
    sqlite3_reset(s);
    benchmark::DoNotOptimize(buf[0]);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

void ByNumber_Bare(benchmark::State& state) {
  Bare b;
  unsigned char buf[kLength] = {};
  sqlite3_stmt* s = b.prepare("SELECT recno, x'', data FROM records WHERE recno = ?1");
  std::mt19937 gen(2);
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, 1 + gen() % kRecords);
    if (sqlite3_step(s) == SQLITE_ROW) std::memcpy(buf, sqlite3_column_blob(s, 2), kLength);
    sqlite3_reset(s);
    benchmark::DoNotOptimize(buf[0]);
  }
  sqlite3_finalize(s);
  state.SetItemsProcessed(state.iterations());
}

void KeyOrder_KeyedFile(benchmark::State& state) { kz7bench::keyOrder(state, data().def); }
void Position_KeyedFile(benchmark::State& state) { kz7bench::position(state, data().def, data().names); }
void ByNumber_KeyedFile(benchmark::State& state) { kz7bench::byNumber(state, data().def); }
void Open_KeyedFile(benchmark::State& state) { kz7bench::open(state, data().def); }
void Page_KeyedFile(benchmark::State& state) { kz7bench::page(state, data().def, data().names); }

}  // namespace

BENCHMARK(KeyOrder_KeyedFile)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyOrder_BareKeyset)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyOrder_BareScan)->Unit(benchmark::kMillisecond);
BENCHMARK(Position_KeyedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(Position_Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(ByNumber_KeyedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(ByNumber_Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(Page_KeyedFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(Open_KeyedFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
