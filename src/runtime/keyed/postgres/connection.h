// The libpq connection and result wrappers of the PostgreSQL back end, and the one mapping from the
// server's SQLSTATE codes to the run time's error codes.
//
// Every value travels in binary form (https://www.postgresql.org/docs/15/protocol-overview.html):
// bytea as its bytes, bigint and double precision as 8 bytes in network order. So a key or a record
// is never turned into text on the way, and no value is ever part of the SQL text.
#pragma once
#include <libpq-fe.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace rt::postgres {

// Type oids of the parameters (pg_type.dat).
constexpr Oid kBytea = 17, kInt8 = 20, kFloat8 = 701;

// A result, cleared when it goes.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      PQclear(r_);
      r_ = o.r_;
      o.r_ = nullptr;
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  PGresult* get() const { return r_; }
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  const unsigned char* bytes(int row, int col) const {
    return reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col));
  }
  int length(int row, int col) const { return PQgetlength(r_, row, col); }
  std::int64_t int8(int row, int col) const;  // a bigint column
  std::int32_t int4(int row, int col) const;  // an integer column
  double float8(int row, int col) const;      // a double precision column
  bool boolean(int row, int col) const { return length(row, col) == 1 && bytes(row, col)[0] != 0; }
  std::string text(int row, int col) const { return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(length(row, col))); }
  // Rows a command changed (UPDATE, DELETE, INSERT).
  [[nodiscard]] long changed() const;

 private:
  PGresult* r_ = nullptr;
};

// Parameters of one statement, in binary form. The pointers given must stay valid until the
// statement has run.
class Params {
 public:
  Params& int8(std::int64_t v);
  Params& float8(double v);
  Params& bytes(const unsigned char* p, std::size_t n);
  Params& text(const std::string& s);  // sent as text

  int count() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  const int* formats() const { return formats_.data(); }
  const Oid* types() const { return types_.data(); }  // 0 for a text value: the server infers it

 private:
  void add(const char* p, int n, int format, Oid type);
  std::deque<std::string> numbers_;  // the network-order bytes of the numbers given (never moved)
  std::vector<const char*> values_;
  std::vector<int> lengths_, formats_;
  std::vector<Oid> types_;
};

// The run-time error code for a failed result (its SQLSTATE) on this connection; 0 for success.
[[nodiscard]] int codeFor(PGconn* conn, const PGresult* r);

// A connection to the database of KZ7_DATABASE, closed when it goes. It belongs to the process that
// opened it: a child made by fork() neither uses nor ends it (the parent's session goes on).
class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with the stations' settings: a time limit on connecting, keepalives, and server-side
  // limits on lock waits, statements and idle transactions, so that a lost server or a hung station
  // ends in an error instead of a hang. Returns a run-time code.
  [[nodiscard]] int connect(const std::string& conninfo);
  void close();
  // Connected, in this process, and the connection not known to be lost.
  [[nodiscard]] bool usable() const;
  PGconn* get() const { return conn_; }

  // A command without parameters (BEGIN, DDL ...); returns a run-time code.
  [[nodiscard]] int exec(const std::string& sql);
  // A statement with parameters, binary results; returns a run-time code.
  [[nodiscard]] int query(const std::string& sql, const Params& p, Result& out);
  // A named prepared statement: prepared on the first call and kept by the session.
  [[nodiscard]] int prepare(const std::string& name, const std::string& sql, const std::vector<Oid>& types);
  [[nodiscard]] int run(const std::string& name, const Params& p, Result& out);

  // The server's message of the last failure (for the tools' output; the program shows the code).
  const std::string& message() const { return message_; }

 private:
  int check(Result& r);
  PGconn* conn_ = nullptr;
  pid_t owner_ = 0;
  std::string message_;
};

// Puts a name (a table, a column) into SQL text as a quoted identifier. Only the program's own fixed
// names ever go this way; values never do.
std::string quoted(const std::string& name);

}  // namespace rt::postgres
