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
// Holds name the session that took them: the pid and start time of its server process (the column
// names backend and backend_start are the server's own word for it). A hold lives while that
// session lives (pg_stat_get_activity); the server ends the session of a station that dies,
// so its holds are taken over at once.
//
// A lost session (the server restarted, an administrator ended it, the network broke) is replaced
// by a new one at the next call: a read or the start of a write that finds the session gone
// connects again and runs once more, since it had changed nothing. A write transaction that loses
// its session fails: the server rolled it back, so nothing of it was written. Only a COMMIT whose
// answer was lost has an unknown outcome; the transaction's id, taken when it began, tells the new
// session whether it committed (txid_status), so that it is neither reported as failed when it was
// written (and then written twice by a second try) nor as done when it was not. The holds of the
// lost session are removed when the new one begins: whatever they guarded is no longer guarded,
// so the object that held a record finds out when it writes (33) and reads the record afresh.
#include "runtime/keyed/postgres/store.h"

#include <unistd.h>

#include <cassert>
#include <chrono>
#include <thread>

#include "runtime/files/errors.h"
#include "runtime/keyed/store/keyedsql.h"
#include "runtime/keyed/postgres/connection.h"
#include "runtime/keyed/postgres/schema.h"

namespace rt::postgres {

namespace {

enum Global {
  gGet, gInsert, gInsertAt, gUpdate, gDelete, gCount, gLast, gKeepLast,
  gHolder, gHolds, gHoldPut, gHoldClear, gHoldDrop, gHoldDropOwner, kGlobals
};

// A session lost to the server's end, a broken connection or a server that no longer answers.
bool lost(int code) { return code == err::ConnectionLost || code == err::ServerShutDown; }

class PgStore final : public keyed::Store {
 public:
  PgStore(const FileDef& def, std::string conninfo)
      : def_(def), names_(def), conninfo_(std::move(conninfo)),
        prepared_(static_cast<std::size_t>(def.keys.size() + 1) * keyed::kReadKinds + kGlobals) {}

  Connection db;
  std::int64_t lockKey = 0;

  // Connects and checks the file's tables; remembers the session, whose holds a later session of
  // this object removes.
  int start(bool checkKeys) {
    if (int code = db.connect(conninfo_)) return code;
    pid_ = getpid();
    if (int code = openChecked(db, def_, checkKeys, lockKey)) return code;
    Result r;
    if (int code = db.query("SELECT pg_backend_pid()::bigint", Params(), r)) return code;
    serverPid_ = r.int8(0, 0);
    return 0;
  }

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

  int begin() override {
    int code = alive();
    if (code == 0) code = beginWrite(db, lockKey, &xid_);
    // Nothing was written yet: a session found lost here is replaced, and the write begins there.
    if (lost(code) && (code = reconnect()) == 0) code = beginWrite(db, lockKey, &xid_);
    inWrite_ = code == 0;
    bulk_ = false;
    return code;
  }

  int commit() override {
    int code = bulk_ ? endBulk() : 0;
    if (code) {
      rollback();
      return code;
    }
    inWrite_ = bulk_ = false;
    code = postgres::commit(db);
    return lost(code) ? outcome(code) : code;
  }

  void rollback() override {
    inWrite_ = bulk_ = false;
    postgres::rollback(db);
  }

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
    if (inWrite_ && !bulk_)
      if (int code = startBulk()) return code;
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
    owner_ = h.owner;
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

  int rebuildKeys(std::int64_t& setAside) override {
    int code = alive();
    if (code == 0) code = postgres::rebuildKeys(db, def_, lockKey, setAside);
    if (lost(code) && (code = reconnect()) == 0) code = postgres::rebuildKeys(db, def_, lockKey, setAside);
    return code;
  }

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

  // The holding session lives while the server has a process of that pid that started at that
  // moment. When the server hides the start (a station logged in as another role without
  // pg_read_all_stats), a server process of that pid counts as the holder: the time-out still clears it.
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

  // The name of a statement's slot, prepared on its first use on this session; empty (and code_
  // set) when it cannot be prepared.
  std::string prepare(std::size_t slot) {
    const std::string name = "s" + std::to_string(slot);
    const std::size_t perKeySlots = (def_.keys.size() + 1) * keyed::kReadKinds;
    if (slot < perKeySlots) {
      const int key = static_cast<int>(slot / keyed::kReadKinds), kind = static_cast<int>(slot % keyed::kReadKinds);
      code_ = db.prepare(name, perKeySql(key, kind), perKeyTypes(kind));
    } else {
      const int g = static_cast<int>(slot - perKeySlots);
      code_ = db.prepare(name, globalSql(g), globalTypes(g));
    }
    if (code_) return {};
    prepared_[slot] = true;
    return name;
  }
  std::size_t perKey(int key, int kind) const {
    return static_cast<std::size_t>(key) * keyed::kReadKinds + static_cast<std::size_t>(kind);
  }
  std::size_t global(int g) const { return (def_.keys.size() + 1) * keyed::kReadKinds + static_cast<std::size_t>(g); }

  // Runs the statement of a slot (prepared first if need be). Outside a write transaction a lost
  // session is replaced and the statement runs once more.
  int run(std::size_t slot, const Params& p, Result& r) {
    int code = alive();
    if (code == 0) code = runOnce(slot, p, r);
    if (lost(code) && !inWrite_ && (code = reconnect()) == 0) code = runOnce(slot, p, r);
    return code;
  }
  int runOnce(std::size_t slot, const Params& p, Result& r) {
    const std::string name = prepared_[slot] ? "s" + std::to_string(slot) : prepare(slot);
    if (name.empty()) return code_;
    return db.run(name, p, r);
  }

  // ---- a lost session ---------------------------------------------------------------------------

  // 0 when the session may be used; a session known to be lost is replaced first, unless a write
  // transaction was under way in it (that one is gone: the caller fails and rolls back).
  int alive() {
    if (db.usable()) return 0;
    if (inWrite_ || pid_ != getpid()) return err::ConnectionLost;
    return reconnect();
  }

  // A new session in place of the lost one. A server that is starting up or shutting down is
  // waited for a while; one that cannot be reached is an error now, and the next call tries again.
  int reconnect(bool dropLostHolds = true) {
    if (pid_ != getpid()) return err::ConnectionLost;  // a forked child never uses its parent's files
    const std::int64_t lostServerPid = serverPid_;
    std::fill(prepared_.begin(), prepared_.end(), false);
    inWrite_ = bulk_ = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code;
    while ((code = start(false)) == err::CannotConnect && std::chrono::steady_clock::now() < until &&
           (db.message().find("starting up") != std::string::npos || db.message().find("shutting down") != std::string::npos))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (code) {
      db.close();
      return code;
    }
    return dropLostHolds ? dropHoldsOf(lostServerPid) : 0;
  }
  int dropHoldsOf(std::int64_t lostServerPid) {
    if (owner_ == 0 || lostServerPid == 0) return 0;
    Result r;
    return db.query("DELETE FROM " + names_.holds + " WHERE owner = $1 AND backend = $2", Params().int8(owner_).int8(lostServerPid), r);
  }

  // A COMMIT that lost its session: what became of the transaction, asked in a new session. 0 when
  // it committed; the loss when it did not (nothing of it was written); the loss also when it
  // cannot be told, after waiting for a transaction still under way.
  int outcome(int loss) {
    if (xid_ == 0 || pid_ != getpid()) return loss;
    const std::int64_t xid = xid_, lostServerPid = serverPid_;
    xid_ = 0;
    if (reconnect(false) != 0) return loss;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code = loss;
    for (;;) {
      Result r;
      if (db.query("SELECT txid_status($1)", Params().int8(xid), r) != 0 || r.rows() != 1 || r.null(0, 0)) break;
      const std::string status = r.text(0, 0);
      if (status == "committed") code = 0;
      if (status != "in progress" || std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Once the transaction has ended either way, the holds of its session go (a hold it took
    // included).
    dropHoldsOf(lostServerPid);
    return code;
  }

  // ---- copying a whole file in ------------------------------------------------------------------

  // Records stored under given numbers (a copy of a file): the count trigger would update the count
  // row once per record, and in one transaction every update has to pass over the row versions of
  // all those before it. The trigger is switched off for this transaction only (no other session
  // ever sees it off) and the count is set once before the commit. Where the user may not alter the
  // table, the trigger stays on.
  int startBulk() {
    bulk_ = true;
    if (int code = db.exec("SAVEPOINT bulk")) return code;
    if (db.exec("ALTER TABLE " + names_.records + " DISABLE TRIGGER " + names_.counted) == 0) return db.exec("RELEASE SAVEPOINT bulk");
    bulk_ = false;
    return db.exec("ROLLBACK TO SAVEPOINT bulk");
  }
  int endBulk() {
    return db.exec("UPDATE " + names_.count + " SET n = (SELECT count(*) FROM " + names_.records +
                   "), last = greatest(last, (SELECT coalesce(max(recno), 0) FROM " + names_.records + ")); ALTER TABLE " +
                   names_.records + " ENABLE TRIGGER " + names_.counted);
  }

  static Params& position(Params& p, const keyed::Position& from) {
    return p.bytes(from.value.data(), from.value.size()).int8(from.recno);
  }

  void record_(Params& p, const unsigned char* record, const std::vector<keyed::Bytes>& keys) const {
    assert(keys.size() == def_.keys.size());  // the statements have a parameter per key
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
  std::string conninfo_;
  std::vector<bool> prepared_;
  int code_ = 0;
  pid_t pid_ = 0;            // the process that opened the file
  std::int64_t serverPid_ = 0;  // the server's process of this session
  std::int64_t owner_ = 0;    // the KeyedFile whose holds this store writes
  std::int64_t xid_ = 0;      // the write transaction under way, or the last one
  bool inWrite_ = false;     // between begin() and commit() or rollback()
  bool bulk_ = false;        // the count trigger is off in this transaction
};

class PgBackEnd final : public keyed::BackEnd {
 public:
  explicit PgBackEnd(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  int open(const FileDef& def, bool checkKeys, std::unique_ptr<keyed::Store>& store) override {
    auto s = std::make_unique<PgStore>(def, conninfo_);
    if (int code = s->start(checkKeys)) return code;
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
