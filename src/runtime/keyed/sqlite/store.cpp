// The SQLite back end's reads and writes. Each key is a BLOB column holding the folded key field,
// with a UNIQUE index of the key's own name. BLOBs compare with memcmp
// (https://www.sqlite.org/datatype3.html#sort_order), so the key order is plain byte order, bytes 0
// and above 127 included. Every sequential read is a keyset query on row values
// (https://www.sqlite.org/rowvalue.html): the records after (value, recno) in the index order.
//
// Statements are prepared once, on first use, and kept for the life of the open file.
#include "runtime/keyed/sqlite/store.h"

#include <cassert>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/keyed/store/keyedsql.h"
#include "runtime/keyed/sqlite/marks.h"
#include "runtime/keyed/sqlite/schema.h"

namespace rt::sqlite {

namespace {

// Statements of the whole file.
enum Global {
  gBegin, gCommit, gRollback, gGet, gInsert, gInsertAt, gUpdate, gDelete, gCount, gLast, gKeepLast, gStartLast,
  gHolder, gHolds, gHoldPut, gHoldClear, gHoldDrop, gHoldOwned, gHoldDropOwner, kGlobals
};

class SqliteStore final : public keyed::Store {
 public:
  explicit SqliteStore(const FileDef& def)
      : def_(def), cache_(static_cast<std::size_t>(def.keys.size() + 1) * keyed::kReadKinds + kGlobals) {}

  OpenMark mark;  // while this station has the file open; removed after the connection is closed
  Connection db;

  int readNumber(std::int64_t recno, keyed::RowFn row) override {
    Statement* s = global(gGet);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    return rows(r, row);
  }

  int readKey(int key, const keyed::Bytes& value, keyed::RowFn row) override {
    Statement* s = perKey(key, keyed::kByKey);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bindBlob(1, value.data(), value.size());
    return rows(r, row);
  }

  int readOn(const keyed::Position& from, bool forward, int limit, keyed::RowFn row) override {
    Statement* s = perKey(from.key, forward ? (from.inclusive ? keyed::kReadIncl : keyed::kRead) : (from.inclusive ? keyed::kReadBackIncl : keyed::kReadBack));
    if (!s) return code_;
    Statement::Run r = s->run();
    bindPosition(r, from);
    const std::int64_t pass = forward ? from.pass : -from.pass;
    r.bind(3, static_cast<std::int64_t>(limit)).bind(4, pass > 0 ? pass : std::int64_t{0});
    return rows(r, row);
  }

  int locate(const keyed::Position& from, bool forward, std::int64_t offset, keyed::Position& at, bool& found) override {
    found = false;
    Statement* s =
        perKey(from.key, forward ? (from.inclusive ? keyed::kLocateIncl : keyed::kLocate) : (from.inclusive ? keyed::kLocateBackIncl : keyed::kLocateBack));
    if (!s) return code_;
    Statement::Run r = s->run();
    bindPosition(r, from);
    r.bind(3, offset);
    int rc = r.step();
    if (rc == SQLITE_ROW) {
      at.key = from.key;
      at.value.assign(r.blob(0), r.blob(0) + r.bytes(0));
      at.recno = r.integer(1);
      found = true;
      return 0;
    }
    return rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int count(std::int64_t& records) override {
    Statement* s = global(gCount);
    if (!s) return code_;
    Statement::Run r = s->run();
    int rc = r.step();
    if (rc == SQLITE_ROW) records = r.integer(0);
    return rc == SQLITE_ROW ? 0 : rc == SQLITE_DONE ? err::DamagedFile : codeFor(rc);
  }

  int keyTaken(int key, const keyed::Bytes& value, std::int64_t except, bool& taken) override {
    Statement* s = perKey(key, keyed::kTaken);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bindBlob(1, value.data(), value.size()).bind(2, except);
    int rc = r.step();
    taken = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int begin() override { return exec(gBegin); }

  int commit() override {
    int code = exec(gCommit);
    if (code != 0) rollback();
    return code;
  }

  void rollback() override {
    if (!sqlite3_get_autocommit(db.get())) exec(gRollback);
  }

  int insert(const unsigned char* record, const std::vector<keyed::Bytes>& keys, std::int64_t& recno) override {
    Statement* s = global(gInsert);
    if (!s) return code_;
    Statement::Run r = s->run();
    bindRecord(r, record, keys);
    if (int rc = r.done(); rc != SQLITE_OK) return codeFor(rc);
    recno = sqlite3_last_insert_rowid(db.get());
    return 0;
  }

  int update(std::int64_t recno, const unsigned char* record, const std::vector<keyed::Bytes>& keys,
             bool& found) override {
    Statement* s = global(gUpdate);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    bindRecord(r, record, keys);
    return changed(r, found);
  }

  int remove(std::int64_t recno, bool& found) override {
    Statement* s = global(gDelete);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    return changed(r, found);
  }

  int insertAt(std::int64_t recno, const unsigned char* record, const std::vector<keyed::Bytes>& keys) override {
    Statement* s = global(gInsertAt);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    bindRecord(r, record, keys);
    return codeFor(r.done());
  }

  int lastNumber(std::int64_t& last) override {
    Statement* s = global(gLast);
    if (!s) return code_;
    Statement::Run r = s->run();
    int rc = r.step();
    last = rc == SQLITE_ROW ? r.integer(0) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int keepLastNumber(std::int64_t last) override {
    for (int g : {gStartLast, gKeepLast}) {
      Statement* s = global(g);
      if (!s) return code_;
      Statement::Run r = s->run();
      r.bind(1, last);
      if (int rc = r.done(); rc != SQLITE_OK) return codeFor(rc);
    }
    return 0;
  }

  int holder(std::int64_t recno, keyed::Hold& hold, bool& held) override {
    Statement* s = global(gHolder);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    int rc = r.step();
    held = rc == SQLITE_ROW;
    if (held) hold = alive(keyed::Hold{recno, r.integer(0), StationId{r.integer(1), r.integer(2)}, r.real(3)});
    return held || rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int holds(std::vector<keyed::Hold>& all) override {
    Statement* s = global(gHolds);
    if (!s) return code_;
    Statement::Run r = s->run();
    int rc;
    while ((rc = r.step()) == SQLITE_ROW)
      all.push_back(alive(keyed::Hold{r.integer(0), r.integer(1), StationId{r.integer(2), r.integer(3)}, r.real(4)}));
    return rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int putHold(const keyed::Hold& h) override {
    Statement* s = global(gHoldPut);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, h.recno).bind(2, h.owner).bind(3, static_cast<std::int64_t>(h.station.pid));
    r.bind(4, static_cast<std::int64_t>(h.station.start)).bind(5, h.since);
    return codeFor(r.done());
  }

  int clearHold(std::int64_t recno) override {
    Statement* s = global(gHoldClear);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno);
    return codeFor(r.done());
  }

  int dropHold(std::int64_t recno, std::int64_t owner) override {
    Statement* s = global(gHoldDrop);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, recno).bind(2, owner);
    return codeFor(r.done());
  }

  int dropHolds(std::int64_t owner) override {
    // A DELETE takes the write lock even when it matches nothing: look first, so that closing a
    // file that holds nothing never waits for the other stations' writes.
    Statement* owned = global(gHoldOwned);
    if (!owned) return code_;
    {
      Statement::Run r = owned->run();
      r.bind(1, owner);
      const int rc = r.step();
      if (rc != SQLITE_ROW) return codeFor(rc);
      if (r.integer(0) == 0) return 0;
    }
    Statement* s = global(gHoldDropOwner);
    if (!s) return code_;
    Statement::Run r = s->run();
    r.bind(1, owner);
    return codeFor(r.done());
  }

  int rebuildKeys(std::int64_t& setAside) override {
    // The layout changes under the statements: prepare them again when they are next used.
    for (Statement& s : cache_) s = Statement();
    return sqlite::rebuildKeys(db, def_, setAside);
  }

 private:
  // A station is a process on this machine: its hold lives while the process runs.
  static keyed::Hold alive(keyed::Hold h) {
    h.live = stationAlive(h.station);
    return h;
  }

  // ---- the statements ---------------------------------------------------------------------------

  // The index holds the record number (the rowid) after the key: ordering by both walks it as it is.
  std::string perKeySql(int key, int kind) const {
    const std::string column = key == 0 ? std::string() : quoted(def_.keys[static_cast<std::size_t>(key - 1)].name);
    return keyed::readSql(keyed::Dialect{"records", "x''", '?', true}, column, static_cast<keyed::ReadKind>(kind));
  }

  std::string globalSql(int g) const {
    std::string columns, values, sets;
    for (std::size_t i = 0; i < def_.keys.size(); ++i) {
      const std::string column = quoted(def_.keys[i].name), param = "?" + std::to_string(i + 3);
      columns += ", " + column;
      values += ", " + param;
      sets += ", " + column + " = " + param;
    }
    switch (g) {
      case gBegin: return "BEGIN IMMEDIATE";
      case gCommit: return "COMMIT";
      case gRollback: return "ROLLBACK";
      case gGet: return "SELECT recno, x'', data FROM records WHERE recno = ?1";
      case gInsert: return "INSERT INTO records(data" + columns + ") VALUES(?2" + values + ")";
      case gInsertAt: return "INSERT INTO records(recno, data" + columns + ") VALUES(?1, ?2" + values + ")";
      // AUTOINCREMENT keeps the highest number given in sqlite_sequence (https://www.sqlite.org/autoinc.html).
      case gLast: return "SELECT seq FROM sqlite_sequence WHERE name = 'records'";
      case gStartLast:
        return "INSERT INTO sqlite_sequence(name, seq) SELECT 'records', 0 WHERE NOT EXISTS "
               "(SELECT 1 FROM sqlite_sequence WHERE name = 'records')";
      case gKeepLast: return "UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = 'records'";
      case gUpdate: return "UPDATE records SET data = ?2" + sets + " WHERE recno = ?1";
      case gDelete: return "DELETE FROM records WHERE recno = ?1";
      case gCount: return "SELECT n FROM record_count";
      case gHolder: return "SELECT owner, pid, pstart, since FROM holds WHERE recno = ?1";
      case gHolds: return "SELECT recno, owner, pid, pstart, since FROM holds";
      case gHoldPut: return "INSERT OR REPLACE INTO holds(recno, owner, pid, pstart, since) VALUES(?1, ?2, ?3, ?4, ?5)";
      case gHoldClear: return "DELETE FROM holds WHERE recno = ?1";
      case gHoldDrop: return "DELETE FROM holds WHERE recno = ?1 AND owner = ?2";
      case gHoldOwned: return "SELECT EXISTS(SELECT 1 FROM holds WHERE owner = ?1)";
      case gHoldDropOwner: return "DELETE FROM holds WHERE owner = ?1";
      default: return {};
    }
  }

  // The statement of a slot, prepared on its first use; nullptr (and code_ set) when it cannot be
  // prepared, for example when another program changed the layout.
  Statement* slot(std::size_t i, keyed::FunctionRef<std::string()> sql) {
    Statement& s = cache_[i];
    if (!s) {
      s = Statement(db.get(), sql(), true);
      if (s.prepared() != SQLITE_OK) {
        code_ = codeFor(s.prepared());
        s = Statement();
        return nullptr;
      }
    }
    return &s;
  }
  Statement* perKey(int key, int kind) {
    return slot(static_cast<std::size_t>(key) * keyed::kReadKinds + static_cast<std::size_t>(kind),
                [&] { return perKeySql(key, kind); });
  }
  Statement* global(int g) {
    return slot((def_.keys.size() + 1) * keyed::kReadKinds + static_cast<std::size_t>(g), [&] { return globalSql(g); });
  }

  int exec(int g) {
    Statement* s = global(g);
    if (!s) return code_;
    Statement::Run r = s->run();
    return codeFor(r.done());
  }

  static void bindPosition(Statement::Run& r, const keyed::Position& p) {
    if (p.key != 0) r.bindBlob(1, p.value.data(), p.value.size());
    r.bind(2, p.recno);
  }

  // The record and its key columns: parameters 2, 3, ...
  void bindRecord(Statement::Run& r, const unsigned char* record, const std::vector<keyed::Bytes>& keys) {
    assert(keys.size() == def_.keys.size());  // the statements have a parameter per key
    r.bindBlob(2, record, static_cast<std::size_t>(def_.recordLength));
    for (std::size_t k = 0; k < keys.size(); ++k) r.bindBlob(static_cast<int>(k + 3), keys[k].data(), keys[k].size());
  }

  static int rows(Statement::Run& r, keyed::RowFn row) {
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) {
      keyed::Row out{r.integer(0), r.blob(1), r.bytes(1), r.blob(2), r.bytes(2)};
      if (!row(out)) return 0;
    }
    return rc == SQLITE_DONE ? 0 : codeFor(rc);
  }

  int changed(Statement::Run& r, bool& found) {
    int rc = r.done();
    found = sqlite3_changes(db.get()) > 0;
    return codeFor(rc);
  }

  FileDef def_;
  std::vector<Statement> cache_;
  int code_ = 0;
};

class SqliteBackEnd final : public keyed::BackEnd {
 public:
  int open(const FileDef& def, bool checkKeys, std::unique_ptr<keyed::Store>& store) override {
    auto s = std::make_unique<SqliteStore>(def);
    if (int code = openChecked(def, checkKeys, s->db)) return code;
    s->mark = OpenMark(def.path);
    store = std::move(s);
    return 0;
  }

  int create(const FileDef& def) override { return createFile(def); }
  std::string place(const FileDef& def) const override { return def.path; }
  bool inFolder() const override { return true; }
};

}  // namespace

keyed::BackEnd& backEnd() {
  static SqliteBackEnd b;
  return b;
}

}  // namespace rt::sqlite
