// Rebuilding the key file of a data file: the key columns computed again from the record bytes, the
// key indexes and the record count made again, all in one transaction.
#include <set>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/keyed/store/keyedstore.h"
#include "runtime/keyed/sqlite/schema.h"
#include "runtime/keyed/sqlite/store.h"

namespace rt::sqlite {

namespace {

struct KeyedRow {
  std::int64_t recno;
  std::vector<keyed::Bytes> keys;
};

// Every record with its key values, in record-number order.
int readAll(sqlite3* db, const FileDef& def, std::vector<KeyedRow>& rows) {
  Statement s(db, "SELECT recno, data FROM records ORDER BY recno");
  if (s.prepared() != SQLITE_OK) return s.prepared();
  Statement::Run r = s.run();
  int rc;
  while ((rc = r.step()) == SQLITE_ROW) {
    KeyedRow row{r.integer(0), {}};
    for (const KeyDef& k : def.keys) row.keys.push_back(keyed::foldedKey(k, r.blob(1), r.bytes(1)));
    rows.push_back(std::move(row));
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Runs a statement with one integer parameter to its end.
int runWith(Statement& s, std::int64_t v) {
  Statement::Run r = s.run();
  r.bind(1, v);
  return r.done();
}

int rebuild(Connection& db, const FileDef& def, std::int64_t& setAside) {
  std::set<std::string> columns;
  {
    Statement s(db.get(), "SELECT name FROM pragma_table_info('records')");
    if (s.prepared() != SQLITE_OK) return s.prepared();
    Statement::Run r = s.run();
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) columns.insert(r.text(0));
    if (rc != SQLITE_DONE) return rc;
  }
  int rc = db.exec(dropCountSql());
  for (const KeyDef& k : def.keys) {
    if (rc == SQLITE_OK) rc = db.exec("DROP INDEX IF EXISTS " + quoted(k.name));
    if (rc == SQLITE_OK && !columns.count(k.name))
      rc = db.exec("ALTER TABLE records ADD COLUMN " + quoted(k.name) + " BLOB NOT NULL DEFAULT x''");
  }
  if (rc != SQLITE_OK) return rc;

  std::vector<KeyedRow> rows;
  if ((rc = readAll(db.get(), def, rows)) != SQLITE_OK) return rc;

  std::string sets;
  for (std::size_t k = 0; k < def.keys.size(); ++k)
    sets += std::string(k ? ", " : "") + quoted(def.keys[k].name) + " = ?" + std::to_string(k + 2);
  Statement update;
  if (!def.keys.empty()) {
    update = Statement(db.get(), "UPDATE records SET " + sets + " WHERE recno = ?1");
    if (update.prepared() != SQLITE_OK) return update.prepared();
  }
  Statement keep, remove;
  // The key values met so far, per key (as strings: g++ 12 at -O3 warns wrongly about sets of vectors).
  std::vector<std::set<std::string>> seen(def.keys.size());
  auto text = [](const keyed::Bytes& b) { return std::string(b.begin(), b.end()); };
  for (const KeyedRow& row : rows) {
    bool taken = false;
    for (std::size_t k = 0; k < row.keys.size(); ++k) taken = taken || seen[k].count(text(row.keys[k])) > 0;
    if (taken) {
      if (!keep) {
        rc = db.exec(
            "CREATE TABLE IF NOT EXISTS records_duplicate(id INTEGER PRIMARY KEY, recno INTEGER NOT NULL, "
            "data BLOB NOT NULL)");
        if (rc != SQLITE_OK) return rc;
        keep = Statement(db.get(), "INSERT INTO records_duplicate(recno, data) SELECT recno, data FROM records WHERE recno = ?1");
        remove = Statement(db.get(), "DELETE FROM records WHERE recno = ?1");
        if (keep.prepared() != SQLITE_OK) return keep.prepared();
        if (remove.prepared() != SQLITE_OK) return remove.prepared();
      }
      if ((rc = runWith(keep, row.recno)) != SQLITE_OK || (rc = runWith(remove, row.recno)) != SQLITE_OK) return rc;
      ++setAside;
      continue;
    }
    for (std::size_t k = 0; k < row.keys.size(); ++k) seen[k].insert(text(row.keys[k]));
    if (!update) continue;
    Statement::Run r = update.run();
    r.bind(1, row.recno);
    for (std::size_t k = 0; k < row.keys.size(); ++k) r.bindBlob(static_cast<int>(k + 2), row.keys[k].data(), row.keys[k].size());
    if ((rc = r.done()) != SQLITE_OK) return rc;
  }
  for (const KeyDef& k : def.keys)
    if ((rc = db.exec(indexSql(k))) != SQLITE_OK) return rc;
  return db.exec(countSql() + " INSERT INTO record_count SELECT count(*) FROM records;");
}

}  // namespace

int rebuildKeys(Connection& db, const FileDef& def, std::int64_t& setAside) {
  setAside = 0;
  int rc = db.exec("BEGIN IMMEDIATE");
  if (rc == SQLITE_OK) rc = rebuild(db, def, setAside);
  if (rc == SQLITE_OK) rc = db.exec("COMMIT");
  if (rc != SQLITE_OK) {
    (void)db.exec("ROLLBACK");  // the failure to report is the one before it
    setAside = 0;
  }
  return codeFor(rc);
}

}  // namespace rt::sqlite
