// Keyed-file reads on PostgreSQL: 100,000 records of 690 bytes in a throwaway cluster (Unix socket),
// side by side with bare libpq prepared statements on the same table: key-order reads, positioning
// and reads by record number. Every keyed-file read is one statement, so both sides pay one round
// trip per read; the bare side shows what the statement itself costs.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "keyedfile_reads.h"
#include "runtime/keyedfile.h"
#include "runtime/keyedstore.h"
#include "runtime/postgres/connection.h"
#include "runtime/postgres/store.h"
#include "support/pg_server.h"

namespace {

using kz7bench::kLength;
using kz7bench::kRecords;

namespace pg = rt::postgres;

struct Data {
  std::string conninfo;
  rt::FileDef def{"KZ7PNTR", "data/KZ7PNTR.DAT", kLength, {{"ID", 0, 20, rt::FieldType::String}}, {{"PNTR_KEY", 0, 20, true}}};
  std::vector<std::string> names;
  std::unique_ptr<rt::keyed::BackEnd> backEnd;
  std::unique_ptr<rt::keyed::BackEndOverride> use;

  Data() {
    std::string why;
    const std::string& base = kz7test::pgCluster(why);
    if (base.empty()) {
      std::fprintf(stderr, "no PostgreSQL cluster: %s\n", why.c_str());
      std::exit(1);
    }
    conninfo = base + " options='-c search_path=bench'";
    pg::Connection c;
    c.connect(conninfo);
    c.exec("CREATE SCHEMA bench");
    backEnd = pg::makeBackEnd(conninfo);
    use = std::make_unique<rt::keyed::BackEndOverride>(*backEnd);
    unsigned char buf[kLength] = {};
    rt::KeyedFile f(def, buf);
    f.create();
    // Loaded in one statement; the printer names in a shuffled order (7919 is prime to 100,000).
    c.exec("INSERT INTO kz7pntr(recno, data, pntr_key) SELECT i, "
           "convert_to(rpad('Printer ' || lpad(((i * 7919) % 100000)::text, 6, '0'), 690), 'UTF8'), "
           "convert_to(rpad('PRINTER ' || lpad(((i * 7919) % 100000)::text, 6, '0'), 20), 'UTF8') "
           "FROM generate_series(1, 100000) i");
    c.exec("VACUUM ANALYZE kz7pntr");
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
    c.connect(data().conninfo);
    c.prepare("q", sql, types);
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
    if (n != kRecords) state.SkipWithError("not every record read");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One statement returning the whole file in key order: the floor, with no round trip per record.
void KeyOrder_BareScan(benchmark::State& state) {
  Bare b("SELECT recno, pntr_key, data FROM kz7pntr ORDER BY pntr_key", {});
  unsigned char buf[kLength] = {};
  for (auto _ : state) {
    pg::Result r(PQexecPrepared(b.c.get(), "q", 0, nullptr, nullptr, nullptr, 1));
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
    b.run(p, buf);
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
    b.run(p, buf);
    benchmark::DoNotOptimize(buf[0]);
  }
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
