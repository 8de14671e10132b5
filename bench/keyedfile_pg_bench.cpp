// Keyed-file reads on PostgreSQL: 100,000 records of 690 bytes in a throwaway cluster (Unix socket),
// side by side with bare libpq prepared statements on the same table: key-order reads, positioning
// and reads by record number. Every keyed-file read is one statement, so both sides pay one round
// trip per read; the bare side shows what the statement itself costs.
//
// And --import of 10,000 and 100,000 printers from a data folder, side by side with inserting the
// same rows one by one into a table without the count trigger: both must grow linearly.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "bench_fail.h"
#include "keyedfile_reads.h"
#include "runtime/keyed/keyedcopy.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/keyed/backends.h"
#include "runtime/keyed/postgres/connection.h"
#include "runtime/keyed/postgres/store.h"
#include "support/pg_server.h"

namespace {

using kz7bench::kLength;
using kz7bench::kRecords;

namespace pg = rt::postgres;

rt::FileDef printerDef() {
  return rt::FileDef{"KZ7PNTR", "data/KZ7PNTR.DAT", kLength, {{"ID", 0, 20, rt::FieldType::String}}, {{"PNTR_KEY", 0, 20, true}}};
}

struct Data {
  std::string conninfo;
  rt::FileDef def = printerDef();
  std::vector<std::string> names;
  std::unique_ptr<rt::keyed::BackEnd> backEnd;
  std::unique_ptr<rt::keyed::BackEndOverride> use;

  Data() {
    std::string why;
    const std::string& base = kz7test::pgCluster(why);
    if (base.empty()) kz7bench::failed("set-up: no PostgreSQL cluster: " + why);
    conninfo = base + " options='-c search_path=bench'";
    pg::Connection c;
    auto must = [&c](int code, const char* what) {
      if (code != 0) kz7bench::failed(std::string("set-up: ") + what + ": " + rt::errorTextFor(code) + " " + c.message());
    };
    must(c.connect(conninfo), "connect");
    must(c.exec("CREATE SCHEMA bench"), "schema");
    backEnd = pg::makeBackEnd(conninfo);
    use = std::make_unique<rt::keyed::BackEndOverride>(*backEnd);
    unsigned char buf[kLength] = {};
    rt::KeyedFile f(def, buf);
    f.create();
    must(rt::errorCode(), "create the file");
    // Loaded in one statement; the printer names in a shuffled order (7919 is prime to 100,000).
    // The count trigger is off for the load (once per row it would make the load quadratic), and
    // the count is set once, as an import does.
    must(c.exec("BEGIN; ALTER TABLE kz7pntr DISABLE TRIGGER kz7pntr_counted"), "begin the load");
    must(c.exec("INSERT INTO kz7pntr(recno, data, pntr_key) SELECT i, "
           "convert_to(rpad('Printer ' || lpad(((i * 7919) % 100000)::text, 6, '0'), 690), 'UTF8'), "
           "convert_to(rpad('PRINTER ' || lpad(((i * 7919) % 100000)::text, 6, '0'), 20), 'UTF8') "
           "FROM generate_series(1, 100000) i"), "load the records");
    must(c.exec("UPDATE kz7pntr_count SET n = 100000, last = 100000; ALTER TABLE kz7pntr ENABLE TRIGGER kz7pntr_counted; COMMIT"),
         "end the load");
    must(c.exec("VACUUM ANALYZE kz7pntr"), "vacuum");
    for (int i = 1; i <= kRecords; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "PRINTER %06d      ", (i * 7919) % kRecords);
      names.emplace_back(name, 20);
    }
  }
};

Data& data() {
  static Data d;
  return d;
}

// A connection of its own with one prepared statement.
struct Bare {
  pg::Connection c;
  explicit Bare(const char* sql, std::vector<Oid> types) {
    if (c.connect(data().conninfo) != 0 || c.prepare("q", sql, types) != 0) kz7bench::failed(std::string("set-up: prepare ") + sql + ": " + c.message());
  }
  // Runs the statement; copies the record of its first row, if any, into buf.
  bool run(const pg::Params& p, unsigned char* buf, std::string* key = nullptr, std::int64_t* recno = nullptr) {
    pg::Result r(PQexecPrepared(c.get(), "q", p.count(), p.values(), p.lengths(), p.formats(), 1));
    if (r.rows() == 0) return false;
    std::memcpy(buf, r.bytes(0, 2), kLength);
    if (key) key->assign(reinterpret_cast<const char*>(r.bytes(0, 1)), static_cast<std::size_t>(r.length(0, 1)));
    if (recno) *recno = r.int8(0, 0);
    return true;
  }
};

// The keyset query the keyed file runs for each read, bare.
void KeyOrder_BareKeyset(benchmark::State& state) {
  Bare b("SELECT recno, pntr_key, data FROM kz7pntr WHERE (pntr_key, recno) > ($1, $2) ORDER BY pntr_key LIMIT 1",
         {pg::kBytea, pg::kInt8});
  unsigned char buf[kLength] = {};
  for (auto _ : state) {
    std::string key;
    std::int64_t recno = 0;
    int n = 0;
    for (;;) {
      pg::Params p;
      p.bytes(reinterpret_cast<const unsigned char*>(key.data()), key.size()).int8(recno);
      if (!b.run(p, buf, &key, &recno)) break;
      ++n;
    }
    if (n != kRecords) kz7bench::failed("bare key order: " + std::to_string(n) + " records read");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One statement returning the whole file in key order: the floor, with no round trip per record.
void KeyOrder_BareScan(benchmark::State& state) {
  Bare b("SELECT recno, pntr_key, data FROM kz7pntr ORDER BY pntr_key", {});
  unsigned char buf[kLength] = {};
  for (auto _ : state) {
    pg::Result r(PQexecPrepared(b.c.get(), "q", 0, nullptr, nullptr, nullptr, 1));
    if (r.rows() != kRecords) kz7bench::failed("bare scan: " + std::to_string(r.rows()) + " records read");
    for (int i = 0; i < r.rows(); ++i) std::memcpy(buf, r.bytes(i, 2), kLength);
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void Position_Bare(benchmark::State& state) {
  Bare b("SELECT recno, pntr_key, data FROM kz7pntr WHERE (pntr_key, recno) > ($1, 0) ORDER BY pntr_key LIMIT 1",
         {pg::kBytea});
  unsigned char buf[kLength] = {};
  std::mt19937 gen(1);
  for (auto _ : state) {
    const std::string& k = data().names[gen() % kRecords];
    pg::Params p;
    p.bytes(reinterpret_cast<const unsigned char*>(k.data()), k.size());
    if (!b.run(p, buf)) kz7bench::failed("bare read found nothing");
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

void ByNumber_Bare(benchmark::State& state) {
  Bare b("SELECT recno, ''::bytea, data FROM kz7pntr WHERE recno = $1", {pg::kInt8});
  unsigned char buf[kLength] = {};
  std::mt19937 gen(2);
  for (auto _ : state) {
    pg::Params p;
    p.int8(1 + gen() % kRecords);
    if (!b.run(p, buf)) kz7bench::failed("bare read found nothing");
    benchmark::DoNotOptimize(buf[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- --import: a data folder's printers copied into the database ----------------------------------

[[noreturn]] void setUpFailed(const std::string& what) { kz7bench::failed("set-up: " + what); }

// A printer file of n records in a data folder (SQLite), loaded in one transaction.
struct Folder {
  std::string dir, path;
  rt::FileDef def;
  explicit Folder(int n) {
    char tmpl[] = "/tmp/kz7benchXXXXXX";
    if (!mkdtemp(tmpl)) setUpFailed("no temporary folder");
    dir = tmpl;
    path = dir + "/KZ7PNTR.DAT";
    def = printerDef();
    def.path = path.c_str();
    unsigned char buf[kLength] = {};
    if (int code = rt::keyed::folderBackEnd().create(def)) setUpFailed("create " + path + ": " + rt::errorTextFor(code));
    sqlite3* db = nullptr;
    sqlite3_stmt* ins = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO records(data, PNTR_KEY) VALUES(?1, ?2)", -1, &ins, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < n; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "PRINTER %06d      ", ((i * 7919) % n) % 1000000);
      std::memset(buf, 'x', kLength);
      std::memcpy(buf, name, 20);
      ok = sqlite3_bind_blob(ins, 1, buf, kLength, SQLITE_TRANSIENT) == SQLITE_OK &&
           sqlite3_bind_blob(ins, 2, name, 20, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(ins) == SQLITE_DONE &&
           sqlite3_reset(ins) == SQLITE_OK;
    }
    ok = ok && sqlite3_finalize(ins) == SQLITE_OK && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) setUpFailed(std::string("load ") + path + ": " + sqlite3_errmsg(db));
    sqlite3_close(db);
  }
  ~Folder() { std::filesystem::remove_all(dir); }
};

Folder& folder(int n) {
  static std::map<int, std::unique_ptr<Folder>> made;
  auto& f = made[n];
  if (!f) f = std::make_unique<Folder>(n);
  return *f;
}

// A fresh schema for one copy, and the back end on it.
struct Schema {
  std::string conninfo;
  pg::Connection admin;
  std::string name;
  explicit Schema(int i) {
    std::string why;
    const std::string& base = kz7test::pgCluster(why);
    if (base.empty()) setUpFailed("no PostgreSQL cluster: " + why);
    name = "import" + std::to_string(i);
    conninfo = base + " options='-c search_path=" + name + "'";
    if (admin.connect(base) != 0 || admin.exec("DROP SCHEMA IF EXISTS " + name + " CASCADE; CREATE SCHEMA " + name) != 0)
      setUpFailed("schema " + name + ": " + admin.message());
  }
  ~Schema() { (void)admin.exec("DROP SCHEMA " + name + " CASCADE"); }  // a tidy-up of a throwaway cluster
};

int g_schemas = 0;

// What --import does with the printer file: copyDataFile from the folder into the database.
void Import_KeyedCopy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Folder& f = folder(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Schema>(++g_schemas);
    auto target = pg::makeBackEnd(s->conninfo);
    state.ResumeTiming();
    std::int64_t copied = 0;
    const int code = rt::keyed::copyDataFile(rt::keyed::folderBackEnd(), f.def, *target, printerDef(), copied);
    state.PauseTiming();
    if (code != 0 || copied != n) setUpFailed("the copy failed: " + rt::errorTextFor(code));
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The same rows read from the same file and inserted one by one, each by a prepared statement, in
// one transaction, into a table with the same columns and index and no count trigger.
void Import_BareInserts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Folder& f = folder(n);
  for (auto _ : state) {
    state.PauseTiming();
    auto s = std::make_unique<Schema>(++g_schemas);
    state.ResumeTiming();
    pg::Connection c;
    sqlite3* db = nullptr;
    sqlite3_stmt* sel = nullptr;
    bool ok = c.connect(s->conninfo) == 0 &&
              c.exec("CREATE TABLE kz7pntr(recno bigint PRIMARY KEY, data bytea NOT NULL CHECK(length(data) = 690), "
                     "pntr_key bytea NOT NULL); CREATE UNIQUE INDEX kz7pntr_pntr_key ON kz7pntr(pntr_key)") == 0 &&
              c.prepare("ins", "INSERT INTO kz7pntr(recno, data, pntr_key) VALUES($1, $2, $3)", {pg::kInt8, pg::kBytea, pg::kBytea}) == 0 &&
              c.exec("BEGIN") == 0 && sqlite3_open_v2(f.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT recno, data FROM records ORDER BY recno", -1, &sel, nullptr) == SQLITE_OK;
    int rows = 0;
    while (ok && sqlite3_step(sel) == SQLITE_ROW) {
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(sel, 1));
      unsigned char key[20];
      for (int i = 0; i < 20; ++i) key[i] = static_cast<unsigned char>(std::toupper(bytes[i]));
      pg::Params p;
      p.int8(sqlite3_column_int64(sel, 0)).bytes(bytes, kLength).bytes(key, 20);
      pg::Result r;
      ok = c.run("ins", p, r) == 0;
      ++rows;
    }
    ok = ok && c.exec("COMMIT") == 0;
    sqlite3_finalize(sel);
    sqlite3_close(db);
    state.PauseTiming();
    if (!ok || rows != n) setUpFailed("the bare inserts failed: " + c.message());
    s.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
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
BENCHMARK(Import_KeyedCopy)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Import_BareInserts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
