// The SQLite connection and statement wrappers every part of the SQLite back end uses, and the one
// mapping from SQLite's result codes to the run time's error codes.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rt::sqlite {

// The run-time error code for an SQLite result code (extended codes included).
[[nodiscard]] int codeFor(int sqliteResult);

// A database connection, closed when it goes.
class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens an existing database for reading and writing; an SQLite result code.
  [[nodiscard]] int open(const std::string& path);
  void close();
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Runs SQL text of one or more statements that return no rows; an SQLite result code.
  [[nodiscard]] int exec(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when it goes. Each use is a Run, which resets the statement and
// clears its bindings when it ends: a statement left stepping would keep its read transaction, and
// with it an old view of the file, open.
class Statement {
 public:
  Statement() = default;
  // persistent: kept for many runs (https://www.sqlite.org/c3ref/c_prepare_normalize.html).
  Statement(sqlite3* db, std::string_view sql, bool persistent = false);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), rc_(other.rc_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] int prepared() const { return rc_; }  // SQLITE_OK when the statement is ready
  explicit operator bool() const { return stmt_ != nullptr; }

  class Run {
   public:
    explicit Run(Statement& s) : s_(s.stmt_) {}
    ~Run() {
      if (!s_) return;
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    Run& bind(int i, std::int64_t v) {
      sqlite3_bind_int64(s_, i, v);
      return *this;
    }
    Run& bind(int i, double v) {
      sqlite3_bind_double(s_, i, v);
      return *this;
    }
    // A blob; an empty one stays a blob (binding no bytes with sqlite3_bind_blob gives NULL).
    Run& bindBlob(int i, const unsigned char* p, std::size_t n);
    Run& bindText(int i, std::string_view text);

    [[nodiscard]] int step() { return sqlite3_step(s_); }  // SQLITE_ROW, SQLITE_DONE or an error
    // Steps to the end of a statement that returns no rows; an SQLite result code.
    [[nodiscard]] int done() {
      int rc = step();
      return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
    }

    std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
    double real(int col) const { return sqlite3_column_double(s_, col); }
    const unsigned char* blob(int col) const { return static_cast<const unsigned char*>(sqlite3_column_blob(s_, col)); }
    int bytes(int col) const { return sqlite3_column_bytes(s_, col); }
    std::string text(int col) const;

   private:
    sqlite3_stmt* s_;
  };

  Run run() { return Run(*this); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_MISUSE;
};

// The first column of the first row of a query with text parameters ?1, ?2 ...; found is false
// when there is no row. An SQLite result code.
[[nodiscard]] int queryText(sqlite3* db, std::string_view sql, std::initializer_list<std::string_view> args, std::string& out,
              bool& found);
// The first column of the first row of a query that always gives one.
[[nodiscard]] int queryInt(sqlite3* db, std::string_view sql, std::int64_t& out);

// A name quoted as an SQL identifier.
std::string quoted(std::string_view name);

}  // namespace rt::sqlite
