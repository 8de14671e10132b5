// The PostgreSQL back end's reads and writes. Each key is a bytea column holding the folded key
// field, with a unique index; bytea compares byte by byte (memcmp, then length), so the key order is
// that of the SQLite files. Sequential reads are keyset queries on row values
// (https://www.postgresql.org/docs/15/functions-comparisons.html#ROW-WISE-COMPARISON): the index
// scan starts at the key value and the row comparison passes over the records at or before the
// position. A key value belongs to one record only, so the key alone orders the rows.
//
// Writes: READ COMMITTED transactions that begin with the file's advisory write lock, so that the
// writes of all stations on one file follow one another as on SQLite (BEGIN IMMEDIATE), and every
// statement after the lock sees what the writes before it committed.
//
// Holds name the session that took them: its backend's pid and start time. A hold lives while that
// session lives (pg_stat_get_activity); the server ends the session of a station that dies,
// so its holds are taken over at once.
#include "runtime/postgres/store.h"

#include <unistd.h>

#include "runtime/errors.h"
#include "runtime/keyedsql.h"
#include "runtime/postgres/connection.h"
#include "runtime/postgres/schema.h"

namespace rt::postgres {

namespace {

enum Global {
  gGet, gInsert, gInsertAt, gUpdate, gDelete, gCount, gLast, gKeepLast,
  gHolder, gHolds, gHoldPut, gHoldClear, gHoldDrop, gHoldDropOwner, kGlobals
};

class PgStore final : public keyed::Store {
 public:
  explicit PgStore(const FileDef& def)
      : def_(def), names_(def), prepared_(static_cast<std::size_t>(def.keys.size() + 1) * keyed::kReadKinds + kGlobals) {}

  Connection db;
  std::int64_t lockKey = 0;

  int readNumber(std::int64_t recno, keyed::RowFn row) override {
    Result r;
    if (int code = run(global(gGet), Params().int8(recno), r)) return code;
    return rows(r, row);
  }

  int readKey(int key, const keyed::Bytes& value, keyed::RowFn row) override {
    Result r;
    if (int code = run(perKey(key, keyed::kByKey), Params().bytes(value.data(), value.size()), r)) return code;
    return rows(r, row);
  }

  int readOn(const keyed::Position& from, bool forward, int limit, keyed::RowFn row) override {
    const std::int64_t pass = forward ? from.pass : -from.pass;
    Params p;
    position(p, from).int8(limit).int8(pass > 0 ? pass : 0);
    Result r;
    int kind = forward ? (from.inclusive ? keyed::kReadIncl : keyed::kRead) : (from.inclusive ? keyed::kReadBackIncl : keyed::kReadBack);
    if (int code = run(perKey(from.key, kind), p, r)) return code;
    return rows(r, row);
  }

  int locate(const keyed::Position& from, bool forward, std::int64_t offset, keyed::Position& at, bool& found) override {
    found = false;
    Params p;
    position(p, from).int8(offset);
    Result r;
    int kind = forward ? (from.inclusive ? keyed::kLocateIncl : keyed::kLocate) : (from.inclusive ? keyed::kLocateBackIncl : keyed::kLocateBack);
    if (int code = run(perKey(from.key, kind), p, r)) return code;
    if (r.rows() == 0) return 0;
    at.key = from.key;
    at.value.assign(r.bytes(0, 0), r.bytes(0, 0) + r.length(0, 0));
    at.recno = r.int8(0, 1);
    found = true;
    return 0;
  }

  int count(std::int64_t& records) override {
    Result r;
    if (int code = run(global(gCount), Params(), r)) return code;
    if (r.rows() != 1) return err::DamagedFile;
    records = r.int8(0, 0);
    return 0;
  }

  int keyTaken(int key, const keyed::Bytes& value, std::int64_t except, bool& taken) override {
    Result r;
    if (int code = run(perKey(key, keyed::kTaken), Params().bytes(value.data(), value.size()).int8(except), r)) return code;
    taken = r.rows() > 0;
    return 0;
  }

  int begin() override { return beginWrite(db, lockKey); }
  int commit() override { return postgres::commit(db); }
  void rollback() override { postgres::rollback(db); }

  int insert(const unsigned char* record, const std::vector<keyed::Bytes>& keys, std::int64_t& recno) override {
    Params p;
    p.int8(0);
    record_(p, record, keys);
    Result r;
    if (int code = run(global(gInsert), p, r)) return code;
    if (r.rows() != 1) return err::DamagedFile;  // the count row is gone
    recno = r.int8(0, 0);
    return 0;
  }

  int update(std::int64_t recno, const unsigned char* record, const std::vector<keyed::Bytes>& keys, bool& found) override {
    Params p;
    p.int8(recno);
    record_(p, record, keys);
    Result r;
    if (int code = run(global(gUpdate), p, r)) return code;
    found = r.changed() > 0;
    return 0;
  }

  int remove(std::int64_t recno, bool& found) override {
    Result r;
    if (int code = run(global(gDelete), Params().int8(recno), r)) return code;
    found = r.changed() > 0;
    return 0;
  }

  int insertAt(std::int64_t recno, const unsigned char* record, const std::vector<keyed::Bytes>& keys) override {
    Params p;
    p.int8(recno);
    record_(p, record, keys);
    Result r;
    return run(global(gInsertAt), p, r);
  }

  int lastNumber(std::int64_t& last) override {
    Result r;
    if (int code = run(global(gLast), Params(), r)) return code;
    if (r.rows() != 1) return err::DamagedFile;
    last = r.int8(0, 0);
    return 0;
  }

  int keepLastNumber(std::int64_t last) override {
    Result r;
    return run(global(gKeepLast), Params().int8(last), r);
  }

  int holder(std::int64_t recno, keyed::Hold& hold, bool& held) override {
    Result r;
    if (int code = run(global(gHolder), Params().int8(recno), r)) return code;
    held = r.rows() == 1;
    if (held) hold = holdOf(r, 0, recno);
    return 0;
  }

  int holds(std::vector<keyed::Hold>& all) override {
    Result r;
    if (int code = run(global(gHolds), Params(), r)) return code;
    for (int i = 0; i < r.rows(); ++i) all.push_back(holdOf(r, i, r.int8(i, 4)));
    return 0;
  }

  int putHold(const keyed::Hold& h) override {
    Result r;
    return run(global(gHoldPut), Params().int8(h.recno).int8(h.owner).float8(h.since).int8(h.station.pid), r);
  }

  int clearHold(std::int64_t recno) override {
    Result r;
    return run(global(gHoldClear), Params().int8(recno), r);
  }

  int dropHold(std::int64_t recno, std::int64_t owner) override {
    Result r;
    return run(global(gHoldDrop), Params().int8(recno).int8(owner), r);
  }

  int dropHolds(std::int64_t owner) override {
    Result r;
    return run(global(gHoldDropOwner), Params().int8(owner), r);
  }

  int rebuildKeys(std::int64_t& setAside) override { return postgres::rebuildKeys(db, def_, lockKey, setAside); }

 private:
  // ---- the statements ---------------------------------------------------------------------------

  std::string perKeySql(int key, int kind) const {
    const std::string column = key == 0 ? std::string() : names_.column(def_.keys[static_cast<std::size_t>(key - 1)]);
    return keyed::readSql(keyed::Dialect{names_.records, "''::bytea", '$', false}, column, static_cast<keyed::ReadKind>(kind));
  }

  std::vector<Oid> perKeyTypes(int kind) const {
    switch (kind) {
      case keyed::kByKey: return {kBytea};
      case keyed::kTaken: return {kBytea, kInt8};
      case keyed::kLocate: case keyed::kLocateIncl: case keyed::kLocateBack: case keyed::kLocateBackIncl: return {kBytea, kInt8, kInt8};
      default: return {kBytea, kInt8, kInt8, kInt8};
    }
  }

  // The holding session lives while the server has a backend of that pid that started at that
  // moment. When the server hides the start (a station logged in as another role without
  // pg_read_all_stats), a backend of that pid counts as the holder: the time-out still clears it.
  static constexpr const char* kLive =
      "EXISTS(SELECT 1 FROM pg_stat_get_activity(h.backend) a "
      "WHERE a.backend_start IS NULL OR h.backend_start IS NULL OR a.backend_start = h.backend_start)";

  std::string globalSql(int g) const {
    const std::string& t = names_.records;
    const std::string& h = names_.holds;
    std::string columns, values, sets;
    for (std::size_t i = 0; i < def_.keys.size(); ++i) {
      const std::string column = names_.column(def_.keys[i]), param = "$" + std::to_string(i + 3);
      columns += ", " + column;
      values += ", " + param;
      sets += ", " + column + " = " + param;
    }
    switch (g) {
      case gGet: return "SELECT recno, ''::bytea, data FROM " + t + " WHERE recno = $1";
      // The record number: one above the highest ever given, which the count row keeps. The write
      // lock makes the inserts of a file follow one another.
      case gInsert:
        return "INSERT INTO " + t + "(recno, data" + columns + ") SELECT last + 1, $2" + values + " FROM " +
               names_.count + " RETURNING recno";
      case gInsertAt: return "INSERT INTO " + t + "(recno, data" + columns + ") VALUES($1, $2" + values + ")";
      case gLast: return "SELECT last FROM " + names_.count;
      case gKeepLast: return "UPDATE " + names_.count + " SET last = greatest(last, $1)";
      case gUpdate: return "UPDATE " + t + " SET data = $2" + sets + " WHERE recno = $1";
      case gDelete: return "DELETE FROM " + t + " WHERE recno = $1";
      case gCount: return "SELECT n FROM " + names_.count;
      case gHolder: return "SELECT h.owner, h.since, " + std::string(kLive) + ", h.backend FROM " + h + " h WHERE h.recno = $1";
      case gHolds: return "SELECT h.owner, h.since, " + std::string(kLive) + ", h.backend, h.recno FROM " + h + " h";
      case gHoldPut:
        return "INSERT INTO " + h +
               "(recno, owner, since, pid, backend, backend_start) SELECT $1, $2, $3, $4, pg_backend_pid(), "
               "(SELECT backend_start FROM pg_stat_get_activity(pg_backend_pid())) ON CONFLICT (recno) DO UPDATE SET "
               "owner = EXCLUDED.owner, since = EXCLUDED.since, pid = EXCLUDED.pid, backend = EXCLUDED.backend, "
               "backend_start = EXCLUDED.backend_start";
      case gHoldClear: return "DELETE FROM " + h + " WHERE recno = $1";
      case gHoldDrop: return "DELETE FROM " + h + " WHERE recno = $1 AND owner = $2";
      case gHoldDropOwner: return "DELETE FROM " + h + " WHERE owner = $1";
      default: return {};
    }
  }

  std::vector<Oid> globalTypes(int g) const {
    std::vector<Oid> record{kInt8, kBytea};
    record.insert(record.end(), def_.keys.size(), kBytea);
    switch (g) {
      case gInsert: case gInsertAt: case gUpdate: return record;
      case gCount: case gHolds: case gLast: return {};
      case gHoldPut: return {kInt8, kInt8, kFloat8, kInt8};
      case gHoldDrop: return {kInt8, kInt8};
      default: return {kInt8};
    }
  }

  // The name of a statement's slot, prepared on its first use on this connection; empty (and code_
  // set) when it cannot be prepared.
  std::string prepare(std::size_t slot, const std::string& sql, const std::vector<Oid>& types) {
    const std::string name = "s" + std::to_string(slot);
    if (!prepared_[slot]) {
      if ((code_ = db.prepare(name, sql, types))) return {};
      prepared_[slot] = true;
    }
    return name;
  }
  std::string perKey(int key, int kind) {
    const std::size_t slot = static_cast<std::size_t>(key) * keyed::kReadKinds + static_cast<std::size_t>(kind);
    return prepared_[slot] ? "s" + std::to_string(slot) : prepare(slot, perKeySql(key, kind), perKeyTypes(kind));
  }
  std::string global(int g) {
    const std::size_t slot = (def_.keys.size() + 1) * keyed::kReadKinds + static_cast<std::size_t>(g);
    return prepared_[slot] ? "s" + std::to_string(slot) : prepare(slot, globalSql(g), globalTypes(g));
  }

  int run(const std::string& name, const Params& p, Result& r) {
    if (name.empty()) return code_;
    return db.run(name, p, r);
  }

  static Params& position(Params& p, const keyed::Position& from) {
    return p.bytes(from.value.data(), from.value.size()).int8(from.recno);
  }

  void record_(Params& p, const unsigned char* record, const std::vector<keyed::Bytes>& keys) const {
    p.bytes(record, static_cast<std::size_t>(def_.recordLength));
    for (const keyed::Bytes& k : keys) p.bytes(k.data(), k.size());
  }

  static keyed::Hold holdOf(const Result& r, int i, std::int64_t recno) {
    keyed::Hold h;
    h.recno = recno;
    h.owner = r.int8(i, 0);
    h.since = r.float8(i, 1);
    h.live = r.boolean(i, 2);
    h.station = StationId{r.int4(i, 3), 0};
    return h;
  }

  static int rows(const Result& r, keyed::RowFn row) {
    for (int i = 0; i < r.rows(); ++i) {
      keyed::Row out{r.int8(i, 0), r.bytes(i, 1), r.length(i, 1), r.bytes(i, 2), r.length(i, 2)};
      if (!row(out)) break;
    }
    return 0;
  }

  FileDef def_;
  Names names_;
  std::vector<bool> prepared_;
  int code_ = 0;
};

class PgBackEnd final : public keyed::BackEnd {
 public:
  explicit PgBackEnd(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  int open(const FileDef& def, bool checkKeys, std::unique_ptr<keyed::Store>& store) override {
    auto s = std::make_unique<PgStore>(def);
    if (int code = s->db.connect(conninfo_)) return code;
    if (int code = openChecked(s->db, def, checkKeys, s->lockKey)) return code;
    store = std::move(s);
    return 0;
  }

  int create(const FileDef& def) override {
    Connection c;
    if (int code = c.connect(conninfo_)) return code;
    return createFile(c, def);
  }

  std::string place(const FileDef& def) const override { return "table " + Names(def).file + " of the database"; }
  bool inFolder() const override { return false; }

 private:
  std::string conninfo_;
};

}  // namespace

std::unique_ptr<keyed::BackEnd> makeBackEnd(const std::string& conninfo) { return std::make_unique<PgBackEnd>(conninfo); }

}  // namespace rt::postgres
