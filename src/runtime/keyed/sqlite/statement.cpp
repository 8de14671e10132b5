#include "runtime/keyed/sqlite/statement.h"

#include "runtime/files/errors.h"

namespace rt::sqlite {

int codeFor(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK: return 0;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return err::SharingViolation;
    case SQLITE_FULL: return err::DiskFull;
    case SQLITE_CORRUPT: return err::DamagedFile;
    case SQLITE_NOTADB: return err::NotOurFile;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return err::AccessDenied;
    // The file itself was found before SQLite is asked; what it cannot open is its journal beside it.
    case SQLITE_CANTOPEN: return err::AccessDenied;
    // The UNIQUE key indexes are the only constraints a write can break: the record length is
    // always right from the buffer.
    case SQLITE_CONSTRAINT: return err::DuplicateKey;
    default: return err::IoError;
  }
}

int Connection::open(const std::string& path) {
  close();
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) close();
  return rc;
}

void Connection::close() {
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Connection::exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

Statement::Statement(sqlite3* db, std::string_view sql, bool persistent) {
  rc_ = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                           &stmt_, nullptr);
  if (rc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = other.stmt_;
    rc_ = other.rc_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::Run& Statement::Run::bindBlob(int i, const unsigned char* p, std::size_t n) {
  if (n == 0) sqlite3_bind_zeroblob(s_, i, 0);
  else sqlite3_bind_blob(s_, i, p, static_cast<int>(n), SQLITE_TRANSIENT);
  return *this;
}

Statement::Run& Statement::Run::bindText(int i, std::string_view text) {
  sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

std::string Statement::Run::text(int col) const {
  const unsigned char* t = sqlite3_column_text(s_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
           : std::string();
}

int queryText(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> args, std::string& out,
              bool& found) {
  found = false;
  Statement s(db, sql);
  if (s.prepared() != SQLITE_OK) return s.prepared();
  Statement::Run r = s.run();
  int i = 0;
  for (std::string_view a : args) r.bindText(++i, a);
  int rc = r.step();
  if (rc == SQLITE_ROW) {
    out = r.text(0);
    found = true;
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int queryInt(sqlite3* db, std::string_view sql, std::int64_t& out) {
  Statement s(db, sql);
  if (s.prepared() != SQLITE_OK) return s.prepared();
  Statement::Run r = s.run();
  int rc = r.step();
  if (rc == SQLITE_ROW) {
    out = r.integer(0);
    return SQLITE_OK;
  }
  return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

std::string quoted(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace rt::sqlite
