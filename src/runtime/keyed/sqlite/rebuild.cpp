// Rebuilding the key file of a data file: the key columns computed again from the record bytes, the
// key indexes and the record count made again, all in one transaction. Which records keep their
// keys and which are set aside is decided by planKeyRebuild (rebuildplan.h).
#include <set>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/keyed/store/rebuildplan.h"
#include "runtime/keyed/sqlite/schema.h"
#include "runtime/keyed/sqlite/store.h"

namespace rt::sqlite {

namespace {

// Every record's number and bytes, in record-number order.
int readAll(sqlite3* db, std::vector<std::int64_t>& recnos, std::vector<keyed::Bytes>& data) {
  Statement s(db, "SELECT recno, data FROM records ORDER BY recno");
  if (s.prepared() != SQLITE_OK) return s.prepared();
  Statement::Run r = s.run();
  int rc;
  while ((rc = r.step()) == SQLITE_ROW) {
    recnos.push_back(r.integer(0));
    const unsigned char* bytes = r.blob(1);
    data.emplace_back(bytes, bytes + r.bytes(1));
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

  keyed::RebuildPlan plan;
  {
    std::vector<std::int64_t> recnos;
    std::vector<keyed::Bytes> data;
    if ((rc = readAll(db.get(), recnos, data)) != SQLITE_OK) return rc;
    std::vector<keyed::StoredRecord> records;
    for (std::size_t i = 0; i < recnos.size(); ++i)
      records.push_back({recnos[i], data[i].data(), static_cast<int>(data[i].size())});
    plan = keyed::planKeyRebuild(def, std::move(records));
  }

  std::string sets;
  for (std::size_t k = 0; k < def.keys.size(); ++k)
    sets += std::string(k ? ", " : "") + quoted(def.keys[k].name) + " = ?" + std::to_string(k + 2);
  Statement update;
  if (!def.keys.empty()) {
    update = Statement(db.get(), "UPDATE records SET " + sets + " WHERE recno = ?1");
    if (update.prepared() != SQLITE_OK) return update.prepared();
  }
  if (!plan.setAside.empty()) {
    rc = db.exec(
        "CREATE TABLE IF NOT EXISTS records_duplicate(id INTEGER PRIMARY KEY, recno INTEGER NOT NULL, "
        "data BLOB NOT NULL)");
    if (rc != SQLITE_OK) return rc;
    Statement keep(db.get(), "INSERT INTO records_duplicate(recno, data) SELECT recno, data FROM records WHERE recno = ?1");
    Statement remove(db.get(), "DELETE FROM records WHERE recno = ?1");
    if (keep.prepared() != SQLITE_OK) return keep.prepared();
    if (remove.prepared() != SQLITE_OK) return remove.prepared();
    for (std::int64_t recno : plan.setAside) {
      if ((rc = runWith(keep, recno)) != SQLITE_OK || (rc = runWith(remove, recno)) != SQLITE_OK) return rc;
      ++setAside;
    }
  }
  if (update) {
    for (const keyed::RebuildPlan::Kept& row : plan.kept) {
      Statement::Run r = update.run();
      r.bind(1, row.recno);
      for (std::size_t k = 0; k < row.keys.size(); ++k) r.bindBlob(static_cast<int>(k + 2), row.keys[k].data(), row.keys[k].size());
      if ((rc = r.done()) != SQLITE_OK) return rc;
    }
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
