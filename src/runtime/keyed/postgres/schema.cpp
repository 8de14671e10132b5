/*
 * Creates, checks and rebuilds the PostgreSQL tables behind one keyed file: a records table with
 * one bytea column per key, a holds table, a one-row count table kept by a trigger, and a row in
 * the shared catalogue kz7_files. openChecked reads the catalogue row, checks the tables and
 * record lengths, and derives the file's advisory lock key. createFile and rebuildKeys work inside
 * a transaction begun by beginWrite, which holds an advisory lock until commit or rollback.
 * Transaction rolls back on every early return.
 */
#include "runtime/keyed/postgres/schema.h"

#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/keyed/store/rebuildplan.h"

namespace rt::postgres {

namespace {

// Folds only A to Z, so the names built here match the lower-case relname and attname that
// checkKeyFile compares them with.
std::string lower(const char* s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One creation of a data file at a time in a database: the advisory lock of this key, taken for
// the creation's transaction.
constexpr std::int64_t kCreateLock = kApplicationId << 32;

// One row per file, by its lower-case short name; openChecked checks application, version and
// record_length against the program's own.
constexpr const char* kCatalogueSql =
    "CREATE TABLE IF NOT EXISTS kz7_files(name text PRIMARY KEY, application bigint NOT NULL, "
    "version integer NOT NULL, record_length integer NOT NULL)";

// The record count and the highest record number ever given: one row that a trigger keeps right
// for every insert and delete, also those made with psql.
std::string countSql(const Names& n) {
  // An insert adds 1 to n and raises last to the new recno; a delete subtracts 1 and leaves last.
  // Example: records 1 to 3, then 3 deleted, gives n 2 and last 3. An UPDATE changes neither.
  return "CREATE TABLE " + n.count + "(n bigint NOT NULL, last bigint NOT NULL); "
         "CREATE FUNCTION " + n.counted + "() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
         "IF TG_OP = 'INSERT' THEN UPDATE " + n.count + " SET n = n + 1, last = greatest(last, NEW.recno); "
         "ELSE UPDATE " + n.count + " SET n = n - 1; END IF; RETURN NULL; END$$; "
         "CREATE TRIGGER " + n.counted + " AFTER INSERT OR DELETE ON " + n.records +
         " FOR EACH ROW EXECUTE FUNCTION " + n.counted + "();";
}

// The index is named file_key; checkKeyFile looks for it by that name.
std::string indexSql(const Names& n, const KeyDef& k) {
  return "CREATE UNIQUE INDEX " + n.index(k) + " ON " + n.records + "(" + n.column(k) + ")";
}

// Whether a table of that (quoted) name is there, on the connection's search path.
int tableExists(Connection& c, const std::string& name, bool& exists) {
  Result r;
  // to_regclass yields NULL for a missing name instead of failing, so the query answers false.
  if (int code = c.query("SELECT to_regclass($1) IS NOT NULL", Params().text(name), r)) return code;
  exists = r.rows() == 1 && r.boolean(0, 0);
  return 0;
}

// Runs a query that answers one boolean.
int ask(Connection& c, const std::string& sql, const Params& p, bool& yes) {
  Result r;
  if (int code = c.query(sql, p, r)) return code;
  // A NULL answer counts as no.
  yes = r.rows() == 1 && !r.null(0, 0) && r.boolean(0, 0);
  return 0;
}

// The key file: each key's column with its unique index on it alone, the count table with its
// trigger, and a count equal to the records.
int checkKeyFile(Connection& c, const FileDef& def, const Names& n) {
  // Any mismatch answers RebuildKeys, since rebuildKeys can remake every checked part from the
  // records alone.
  bool ok = false;
  for (const KeyDef& k : def.keys) {
    // Only a unique, valid index on exactly that one column, with no predicate or expression,
    // passes; a partial index of the right name fails.
    int code = ask(c,
                   "SELECT EXISTS(SELECT 1 FROM pg_index i JOIN pg_class x ON x.oid = i.indexrelid "
                   "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0] "
                   "WHERE i.indrelid = to_regclass($1) AND x.relname = $2 AND a.attname = $3 AND NOT a.attisdropped "
                   "AND i.indisunique AND i.indisvalid AND i.indnatts = 1 AND i.indpred IS NULL AND i.indexprs IS NULL)",
                   Params().text(n.records).text(n.file + "_" + lower(k.name)).text(lower(k.name)), ok);
    if (code) return code;
    if (!ok) return err::RebuildKeys;
  }
  int code = ask(c,
                 "SELECT to_regclass($1) IS NOT NULL AND EXISTS(SELECT 1 FROM pg_trigger "
                 "WHERE tgrelid = to_regclass($2) AND tgname = $3 AND tgenabled <> 'D')",
                 Params().text(n.count).text(n.records).text(n.file + "_counted"), ok);
  if (code) return code;
  if (!ok) return err::RebuildKeys;
  // The count table must have exactly one row, and its n must equal the real number of records.
  code = ask(c,
             "SELECT (SELECT count(*) FROM " + n.count + ") = 1 AND (SELECT n FROM " + n.count +
                 ") = (SELECT count(*) FROM " + n.records + ")",
             Params(), ok);
  // A query on a count table without the expected columns fails with a 42 state, which codeFor
  // maps to DamagedFile.
  if (code == err::DamagedFile) return err::RebuildKeys;  // a count table of another layout
  if (code) return code;
  return ok ? 0 : err::RebuildKeys;
}

// A transaction that rolls back unless it was committed.
class Transaction {
 public:
  // Begins nothing: beginWrite must have begun the transaction. The rollback in the destructor
  // does nothing once the connection is idle.
  explicit Transaction(Connection& c) : c_(c) {}
  ~Transaction() {
    if (!done_) rollback(c_);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  int commit() {
    done_ = true;
    return postgres::commit(c_);
  }

 private:
  Connection& c_;
  bool done_ = false;
};

}  // namespace

Names::Names(const FileDef& def)
    : file(lower(def.shortName)),
      records(quoted(file)),
      holds(quoted(file + "_holds")),
      count(quoted(file + "_count")),
      counted(quoted(file + "_counted")),
      duplicate(quoted(file + "_duplicate")) {}

std::string Names::column(const KeyDef& k) const { return quoted(lower(k.name)); }
std::string Names::index(const KeyDef& k) const { return quoted(file + "_" + lower(k.name)); }

// The advisory lock lasts until the transaction ends, so writers using the same key run one at a
// time. xid receives 0 when no row comes back. On failure the transaction is rolled back, so none
// is left open.
int beginWrite(Connection& c, std::int64_t lockKey, std::int64_t* xid) {
  if (int code = c.exec("BEGIN")) return code;
  Result r;
  int code = c.query("SELECT txid_current() FROM (SELECT pg_advisory_xact_lock($1)) locked", Params().int8(lockKey), r);
  if (code == 0 && xid) *xid = r.rows() == 1 ? r.int8(0, 0) : 0;
  if (code) rollback(c);
  return code;
}

int commit(Connection& c) {
  if (!c.usable()) return err::ConnectionLost;
  Result r(PQexec(c.get(), "COMMIT"));
  int code = codeFor(c.get(), r.get());
  // COMMIT of a transaction that failed answers ROLLBACK: nothing was written.
  if (code == 0 && std::string(PQcmdStatus(r.get())) != "COMMIT") code = err::IoError;
  if (code) rollback(c);
  return code;
}

void rollback(Connection& c) {
  // A ROLLBACK that fails leaves a lost connection, which the next call reports.
  if (c.usable() && PQtransactionStatus(c.get()) != PQTRANS_IDLE) (void)c.exec("ROLLBACK");
}

int openChecked(Connection& c, const FileDef& def, bool checkKeys, std::int64_t& lockKey) {
  const Names n(def);
  bool catalogue = false, records = false;
  if (int code = tableExists(c, "kz7_files", catalogue)) return code;
  if (int code = tableExists(c, n.records, records)) return code;
  Result mark;
  if (catalogue) {
    int code = c.query("SELECT application, version, record_length FROM kz7_files WHERE name = $1", Params().text(n.file), mark);
    if (code) return code;
  }
  // No catalogue row: a records table of that name belongs to something else; with no table
  // either, the file does not exist.
  if (mark.rows() != 1) return records ? err::NotOurFile : err::FileNotFound;
  if (mark.int8(0, 0) != kApplicationId || mark.int4(0, 1) != kSchemaVersion) return err::NotOurFile;
  if (mark.int4(0, 2) != def.recordLength) return err::BadRecordLength;
  bool holds = false;
  if (int code = tableExists(c, n.holds, holds)) return code;
  if (!records || !holds) return err::DamagedFile;
  // Every record has the file's length (the table's CHECK says so unless someone dropped it): a
  // look at each row's length, which the server keeps beside the bytes.
  bool lengths = false;
  if (int code = ask(c, "SELECT NOT EXISTS(SELECT 1 FROM " + n.records + " WHERE length(data) <> $1)",
                     Params().int8(def.recordLength), lengths))
    return code;
  if (!lengths) return err::DamagedFile;
  Result oid;
  if (int code = c.query("SELECT to_regclass($1)::oid::bigint", Params().text(n.records), oid)) return code;
  // The high 32 bits carry the application id and the low 32 the records table's oid, so each
  // file's writes lock apart from other files' and from creations.
  lockKey = (kApplicationId << 32) | (oid.int8(0, 0) & 0xFFFFFFFF);
  return checkKeys ? checkKeyFile(c, def, n) : 0;
}

int createFile(Connection& c, const FileDef& def) {
  const Names n(def);
  // beginWrite rolls back its own failure, so tx is made only after it succeeds, and from then on
  // covers every early return.
  if (int code = beginWrite(c, kCreateLock)) return code;
  Transaction tx(c);
  // Made inside the creation lock, so two stations creating their first file do not race on it.
  if (int code = c.exec(kCatalogueSql)) return code;
  Result mark;
  if (int code = c.query("SELECT 1 FROM kz7_files WHERE name = $1", Params().text(n.file), mark)) return code;
  bool records = false;
  if (int code = tableExists(c, n.records, records)) return code;
  // Either a catalogue row or a table of the name counts as an existing file.
  if (mark.rows() > 0 || records) return err::FileExists;
  std::string sql = "CREATE TABLE " + n.records + "(recno bigint PRIMARY KEY, data bytea NOT NULL CHECK(length(data) = " +
                    std::to_string(def.recordLength) + ")";
  for (const KeyDef& k : def.keys) sql += ", " + n.column(k) + " bytea NOT NULL";
  sql += "); CREATE TABLE " + n.holds +
         "(recno bigint PRIMARY KEY, owner bigint NOT NULL, backend integer NOT NULL, "
         "backend_start timestamptz, pid bigint NOT NULL, since double precision NOT NULL); ";
  for (const KeyDef& k : def.keys) sql += indexSql(n, k) + "; ";
  // Starts the count at the single row (0, 0) that checkKeyFile requires.
  sql += countSql(n) + " INSERT INTO " + n.count + " VALUES(0, 0);";
  if (int code = c.exec(sql)) return code;
  Result r;
  // Text parameters carry type 0, so the server converts them to the column types.
  int code = c.query("INSERT INTO kz7_files VALUES($1, $2, $3, $4)",
                     Params().text(n.file).text(std::to_string(kApplicationId)).text(std::to_string(kSchemaVersion))
                         .text(std::to_string(def.recordLength)),
                     r);
  return code ? code : tx.commit();
}

namespace {

int rebuild(Connection& c, const FileDef& def, std::int64_t& setAside) {
  const Names n(def);
  // The highest record number ever given stays, so that no number is given twice.
  std::int64_t last = 0;
  // When the count table is missing or damaged the SELECT aborts the transaction; rolling back to
  // the savepoint keeps it usable, and last stays 0.
  if (int code = c.exec("SAVEPOINT last_given")) return code;
  {
    Result r;
    if (c.query("SELECT coalesce(max(last), 0) FROM " + n.count, Params(), r) == 0 && r.rows() == 1) last = r.int8(0, 0);
    else if (int code = c.exec("ROLLBACK TO SAVEPOINT last_given")) return code;
  }
  // CASCADE on the function also drops the trigger that calls it.
  if (int code = c.exec("DROP TABLE IF EXISTS " + n.count + "; DROP FUNCTION IF EXISTS " + n.counted + "() CASCADE")) return code;
  for (const KeyDef& k : def.keys) {
    bool column = false;
    if (int code = ask(c,
                       "SELECT EXISTS(SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) AND attname = $2 "
                       "AND NOT attisdropped)",
                       Params().text(n.records).text(lower(k.name)), column))
      return code;
    std::string sql = "DROP INDEX IF EXISTS " + n.index(k);
    // A new key column gets an empty default so that NOT NULL holds for existing rows; the UPDATE
    // below fills in the real keys.
    if (!column) sql += "; ALTER TABLE " + n.records + " ADD COLUMN " + n.column(k) + " bytea NOT NULL DEFAULT ''::bytea";
    if (int code = c.exec(sql)) return code;
  }
  Result all;
  if (int code = c.query("SELECT recno, data FROM " + n.records + " ORDER BY recno", Params(), all)) return code;
  std::vector<keyed::StoredRecord> records;
  // The bytes point into all, which lives until rebuild returns.
  for (int i = 0; i < all.rows(); ++i) records.push_back({all.int8(i, 0), all.bytes(i, 1), all.length(i, 1)});
  const keyed::RebuildPlan plan = keyed::planKeyRebuild(def, std::move(records));
  if (!plan.setAside.empty())
    if (int code = c.exec("CREATE TABLE IF NOT EXISTS " + n.duplicate +
                          "(id bigserial PRIMARY KEY, recno bigint NOT NULL, data bytea NOT NULL)"))
      return code;
  for (std::int64_t recno : plan.setAside) {
    Result r;
    // Moves each record into the duplicate table in one statement, keeping its number; the trigger
    // is already gone, and the count is rebuilt below.
    if (int code = c.query("WITH gone AS (DELETE FROM " + n.records + " WHERE recno = $1 RETURNING recno, data) INSERT INTO " +
                               n.duplicate + "(recno, data) SELECT recno, data FROM gone",
                           Params().int8(recno), r))
      return code;
    ++setAside;
  }
  std::string sets;
  // $1 is recno, so key k takes parameter k + 2: two keys give "a = $2, b = $3". The values are
  // added in row.keys order, which must follow def.keys.
  for (std::size_t k = 0; k < def.keys.size(); ++k)
    sets += std::string(k ? ", " : "") + n.column(def.keys[k]) + " = $" + std::to_string(k + 2);
  // With no keys sets is empty and the UPDATE would be invalid SQL.
  if (!def.keys.empty()) {
    for (const keyed::RebuildPlan::Kept& row : plan.kept) {
      Params p;
      p.int8(row.recno);
      for (const keyed::Bytes& key : row.keys) p.bytes(key.data(), key.size());
      Result r;
      if (int code = c.query("UPDATE " + n.records + " SET " + sets + " WHERE recno = $1", p, r)) return code;
    }
  }
  std::string sql;
  // The unique indexes come after the duplicates left and the keys were filled, so building them
  // cannot fail on a duplicate.
  for (const KeyDef& k : def.keys) sql += indexSql(n, k) + "; ";
  sql += countSql(n);
  if (int code = c.exec(sql)) return code;
  Result r;
  // last becomes the larger of the old last and the highest recno: old last 10 and highest recno 7
  // give 10.
  return c.query("INSERT INTO " + n.count + " SELECT count(*), greatest($1, coalesce(max(recno), 0)) FROM " + n.records,
                 Params().int8(last), r);
}

}  // namespace

// setAside is reported only for a rebuild that committed; any failure leaves it 0.
int rebuildKeys(Connection& c, const FileDef& def, std::int64_t lockKey, std::int64_t& setAside) {
  setAside = 0;
  if (int code = beginWrite(c, lockKey)) return code;
  Transaction tx(c);
  int code = rebuild(c, def, setAside);
  if (code == 0) code = tx.commit();
  if (code) setAside = 0;
  return code;
}

}  // namespace rt::postgres
