#include "runtime/keyed/sqlite/schema.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/sqlite/marks.h"

namespace rt::sqlite {

namespace {

// Network file systems break SQLite's locking (https://www.sqlite.org/useovernet.html).
// Magic numbers of statfs(2): NFS, SMB, CIFS, SMB2.
constexpr unsigned long kNetworkMagics[] = {0x6969, 0x517B, 0xFF534D42, 0xFE534D42};

enum class FileState { Usable, Leftover, Refused };

// Files up to this size (about 5,000 printers) have every page checked at every open, which costs a
// few milliseconds at most; a larger file has its pages checked in full only when asked for or after
// a station ended without closing it, and otherwise gets the checks of checkEdges.
constexpr long long kFullCheckBytes = 4LL << 20;

// Looks at the file itself before SQLite does: a missing, unreadable, foreign or cut-off file, or
// an empty one, which is what a creation killed before its first write leaves.
FileState checkFile(const std::string& path, int& code, long long& bytes) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    code = dosErrorFor(errno, path);
    return FileState::Refused;
  }
  code = S_ISDIR(st.st_mode) ? dosErrorFor(EISDIR) : !S_ISREG(st.st_mode) ? err::NotOurFile : 0;
  if (code == 0 && access(path.c_str(), R_OK | W_OK) != 0) code = dosErrorFor(errno, path);
  if (code) return FileState::Refused;
  if (st.st_size == 0) return FileState::Leftover;
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    code = dosErrorFor(errno, path);
    return FileState::Refused;
  }
  unsigned char head[100] = {};
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The database header: https://www.sqlite.org/fileformat.html#the_database_header
  if (n < 16 || std::memcmp(head, "SQLite format 3", 16) != 0) code = err::NotOurFile;
  else if (n < sizeof head) code = err::DamagedFile;
  if (code) return FileState::Refused;
  long long pageSize = (head[16] << 8) | head[17];
  if (pageSize == 1) pageSize = 65536;
  long long pages = (static_cast<long long>(head[28]) << 24) | (head[29] << 16) | (head[30] << 8) | head[31];
  bool sizeValid = std::memcmp(head + 24, head + 92, 4) == 0;
  struct stat wal {};
  bool walPresent = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  if (sizeValid && !walPresent && pages * pageSize > st.st_size) {
    code = err::DamagedFile;
    return FileState::Refused;
  }
  bytes = static_cast<long long>(st.st_size) + (walPresent ? static_cast<long long>(wal.st_size) : 0);
  return FileState::Usable;
}

// Whether the schema object of that type and name exists and was made by exactly this SQL.
bool sqlIs(sqlite3* db, const char* type, const std::string& name, const std::string& want, int& rc) {
  std::string sql;
  bool found = false;
  rc = queryText(db, "SELECT sql FROM sqlite_master WHERE type = ?1 AND name = ?2", {type, name}, sql, found);
  return rc == SQLITE_OK && found && sql == want;
}

// The record count: a table of one row that two triggers keep equal to the number of records, so
// that counting costs one short read whatever the size of the file.
struct SchemaObject {
  const char* type;
  const char* name;
  const char* sql;
};
constexpr SchemaObject kCountObjects[] = {
    {"table", "record_count", "CREATE TABLE record_count(n INTEGER NOT NULL)"},
    {"trigger", "record_added",
     "CREATE TRIGGER record_added AFTER INSERT ON records BEGIN UPDATE record_count SET n = n + 1; END"},
    {"trigger", "record_removed",
     "CREATE TRIGGER record_removed AFTER DELETE ON records BEGIN UPDATE record_count SET n = n - 1; END"},
};

// Every page of the file can be read and is well formed (https://www.sqlite.org/pragma.html#pragma_quick_check).
int checkPages(sqlite3* db) {
  std::string result;
  bool found = false;
  int rc = queryText(db, "PRAGMA quick_check(1)", {}, result, found);
  if (rc != SQLITE_OK) return codeFor(rc);
  return found && result == "ok" ? 0 : err::DamagedFile;
}

// The check of a large file at open: every tree of the file (the records and each key index) read
// from its root down to its first and its last entry. That finds a damaged root page (the whole
// table or index unreadable), a damaged page on either edge and a file cut off behind its last
// records; checkKeyFile then counts the records through the smallest key index, which reads every
// page of that index. A damaged page inside the records is found by the read that meets it (91),
// or at open by the full check.
int checkEdges(sqlite3* db, const FileDef& def) {
  std::int64_t unused = 0;
  int rc = queryInt(db,
                    "SELECT coalesce((SELECT min(recno) FROM records), 0) + "
                    "coalesce((SELECT max(recno) FROM records), 0)",
                    unused);
  if (rc != SQLITE_OK) return codeFor(rc);
  for (const KeyDef& k : def.keys) {
    // Through the index itself; a missing index (SQLITE_ERROR) is for checkKeyFile to report.
    const std::string column = quoted(k.name);
    const std::string edges = "SELECT coalesce(length((SELECT min(" + column + ") FROM records INDEXED BY " + column +
                              ")), 0) + coalesce(length((SELECT max(" + column + ") FROM records INDEXED BY " +
                              column + ")), 0)";
    rc = queryInt(db, edges.c_str(), unused);
    if (rc != SQLITE_OK && rc != SQLITE_ERROR) return codeFor(rc);
  }
  return 0;
}

// Whether the user asked for every page of every data file to be checked at open.
bool fullCheckAsked() {
  const char* v = std::getenv("KZ7_FULL_CHECK");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

// The key indexes, the key columns and the record count are as this program makes them.
int checkKeyFile(sqlite3* db, const FileDef& def) {
  std::set<std::string> columns;
  {
    Statement s(db, "SELECT name FROM pragma_table_info('records')");
    if (s.prepared() != SQLITE_OK) return codeFor(s.prepared());
    Statement::Run r = s.run();
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) columns.insert(r.text(0));
    if (rc != SQLITE_DONE) return codeFor(rc);
  }
  int rc = SQLITE_OK;
  for (const KeyDef& k : def.keys) {
    if (!columns.count(k.name)) return err::RebuildKeys;
    if (!sqlIs(db, "index", k.name, indexSql(k), rc)) return rc ? codeFor(rc) : err::RebuildKeys;
  }
  for (const SchemaObject& o : kCountObjects)
    if (!sqlIs(db, o.type, o.name, o.sql, rc)) return rc ? codeFor(rc) : err::RebuildKeys;
  // The kept count and the records are compared in one statement, so that both are read from the
  // same snapshot: another station's add committed between two statements would make a sound file
  // look as if its count were wrong.
  std::int64_t same = 0;
  if ((rc = queryInt(db,
                     "SELECT coalesce((SELECT count(*) FROM record_count) = 1 AND "
                     "(SELECT n FROM record_count) = (SELECT count(*) FROM records), 0)",
                     same)) != SQLITE_OK)
    return rc == SQLITE_ERROR ? err::RebuildKeys : codeFor(rc);
  return same == 1 ? 0 : err::RebuildKeys;
}

}  // namespace

std::string layoutSql(const FileDef& def) {
  std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                    "; PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                    "; CREATE TABLE records(recno INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL "
                    "CHECK(length(data) = " +
                    std::to_string(def.recordLength) + ")";
  for (const KeyDef& k : def.keys) sql += ", " + quoted(k.name) + " BLOB NOT NULL";
  sql += "); CREATE TABLE holds(recno INTEGER PRIMARY KEY, owner INTEGER NOT NULL, pid INTEGER NOT NULL,"
         " pstart INTEGER NOT NULL, since REAL NOT NULL);";
  for (const KeyDef& k : def.keys) sql += " " + indexSql(k) + ";";
  return sql + " " + countSql() + " INSERT INTO record_count VALUES(0);";
}

std::string indexSql(const KeyDef& key) {
  return "CREATE UNIQUE INDEX " + quoted(key.name) + " ON records(" + quoted(key.name) + ")";
}

std::string countSql() {
  std::string sql;
  for (const SchemaObject& o : kCountObjects) sql += std::string(o.sql) + ";";
  return sql;
}

std::string dropCountSql() {
  std::string sql;
  for (const SchemaObject& o : kCountObjects) sql += std::string("DROP ") + o.type + " IF EXISTS " + o.name + ";";
  return sql;
}

int checkFolder(const std::string& path) {
  std::string dir = folderOf(path);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return dosErrorFor(errno, path);  // ENOENT: 3, the folder is missing
  if (!S_ISDIR(st.st_mode)) return err::PathNotFound;
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) == 0) {
    // f_type is a signed word: compare its low 32 bits.
    unsigned long magic = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
    for (unsigned long m : kNetworkMagics)
      if (magic == m) return err::NetworkFolder;
  }
  return 0;
}

int useShared(Connection& db) {
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // WAL lets readers go on while a station writes; FULL makes every commit durable
  // (https://www.sqlite.org/wal.html, https://www.sqlite.org/pragma.html#pragma_synchronous).
  int rc = db.exec("PRAGMA journal_mode = WAL");
  if (rc == SQLITE_OK) rc = db.exec("PRAGMA synchronous = FULL");
  if (rc == SQLITE_OK) rc = db.exec("PRAGMA cache_size = -16384");
  return rc;
}

int openChecked(const FileDef& def, bool checkKeys, Connection& db) {
  const std::string path = def.path;
  if (int c = checkFolder(path)) return c;
  int code = 0;
  long long bytes = 0;
  FileState state = checkFile(path, code, bytes);
  if (state == FileState::Refused) return code;
  if (state == FileState::Leftover) return err::FileNotFound;
  int rc = db.open(path);
  if (rc != SQLITE_OK) return codeFor(rc);
  auto fail = [&](int c) {
    db.close();
    return c;
  };
  if (sqlite3_db_readonly(db.get(), "main") == 1) return fail(err::AccessDenied);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  std::int64_t appId = 0, version = 0;
  if ((rc = queryInt(db.get(), "PRAGMA application_id", appId)) != SQLITE_OK) return fail(codeFor(rc));
  if (appId != kApplicationId) return fail(err::NotOurFile);
  if ((rc = queryInt(db.get(), "PRAGMA user_version", version)) != SQLITE_OK) return fail(codeFor(rc));
  if (version != kSchemaVersion) return fail(err::NotOurFile);
  // The checks read each page they need once: a small page cache keeps them from holding a large
  // file's index in memory. useShared gives the connection its working cache afterwards.
  if ((rc = db.exec("PRAGMA cache_size = 32")) != SQLITE_OK) return fail(codeFor(rc));

  std::string tableSql, unused;
  bool found = false;
  const char* tableQuery = "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1";
  if ((rc = queryText(db.get(), tableQuery, {"records"}, tableSql, found)) != SQLITE_OK) return fail(codeFor(rc));
  if (!found) return fail(err::DamagedFile);
  if ((rc = queryText(db.get(), tableQuery, {"holds"}, unused, found)) != SQLITE_OK) return fail(codeFor(rc));
  if (!found) return fail(err::DamagedFile);
  const std::string lengthMark = "CHECK(length(data) = ";
  auto at = tableSql.find(lengthMark);
  if (at == std::string::npos) return fail(err::DamagedFile);
  if (std::atol(tableSql.c_str() + at + lengthMark.size()) != def.recordLength) return fail(err::BadRecordLength);

  // Every page is checked where that is cheap, when the user asks for it, and after a station ended
  // without closing the file; a check that passes clears the marks such stations left.
  const std::vector<std::string> left = marksLeft(path);
  const bool full = bytes <= kFullCheckBytes || !left.empty() || fullCheckAsked();
  if ((code = full ? checkPages(db.get()) : checkEdges(db.get(), def))) return fail(code);
  if (full) removeMarks(left);
  if (checkKeys && (code = checkKeyFile(db.get(), def))) return fail(code);
  if ((rc = useShared(db)) != SQLITE_OK) return fail(codeFor(rc));
  return 0;
}

bool isLeftover(const std::string& path) {
  int code = 0;
  long long bytes = 0;
  return checkFile(path, code, bytes) == FileState::Leftover;
}

}  // namespace rt::sqlite
