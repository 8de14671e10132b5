#include "runtime/keyed/postgres/connection.h"

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "runtime/files/errors.h"

namespace rt::postgres {

namespace {

std::uint64_t networkOrder(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

std::string networkBytes(std::uint64_t v) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
  return out;
}

bool startsWith(const char* s, const char* prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// SQLSTATE codes (https://www.postgresql.org/docs/15/errcodes-appendix.html) and what the program
// makes of them: the first row whose code is a prefix of the state wins.
struct StateCode {
  const char* state;
  int code;
};
constexpr StateCode kStates[] = {
    {"23505", err::DuplicateKey},      // unique_violation: a key value another record has
    {"23514", err::BadRecordLength},   // check_violation: a record of another length
    {"55P03", err::SharingViolation},  // lock_not_available: the other stations' writes took too long
    {"40P01", err::SharingViolation},  // deadlock_detected
    {"40001", err::SharingViolation},  // serialization_failure
    {"57014", err::ServerTimeOut},     // query_canceled: the statement time limit
    {"57P01", err::ServerShutDown},    // admin_shutdown: server stopped, or the session ended by an administrator
    {"57P02", err::ServerShutDown},    // crash_shutdown
    {"57P05", err::ServerShutDown},    // idle_session_timeout
    {"57P03", err::CannotConnect},     // cannot_connect_now: starting or stopping
    {"08", err::ConnectionLost},       // connection_exception
    {"28", err::LoginRefused},         // invalid_authorization_specification, invalid password
    {"3D000", err::NoSuchDatabase},    // invalid_catalog_name
    {"53300", err::ServerBusy},        // too_many_connections
    {"53100", err::DiskFull},          // disk_full
    {"53", err::ServerBusy},           // insufficient_resources
    {"42501", err::AccessDenied},      // insufficient_privilege
    {"42", err::DamagedFile},          // syntax_error_or_access_rule_violation: tables not as we made them
    {"XX001", err::DamagedFile},       // data_corrupted
    {"XX002", err::DamagedFile},       // index_corrupted
};

}  // namespace

std::int64_t Result::int8(int row, int col) const {
  return length(row, col) == 8 ? static_cast<std::int64_t>(networkOrder(bytes(row, col))) : 0;
}

std::int32_t Result::int4(int row, int col) const {
  if (length(row, col) != 4) return 0;
  const unsigned char* p = bytes(row, col);
  return static_cast<std::int32_t>((std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3]);
}

double Result::float8(int row, int col) const {
  if (length(row, col) != 8) return 0;
  std::uint64_t bits = networkOrder(bytes(row, col));
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

long Result::changed() const { return r_ ? std::atol(PQcmdTuples(r_)) : 0; }

void Params::add(const char* p, int n, int format, Oid type) {
  types_.push_back(type);
  values_.push_back(p);
  lengths_.push_back(n);
  formats_.push_back(format);
}

Params& Params::int8(std::int64_t v) {
  numbers_.push_back(networkBytes(static_cast<std::uint64_t>(v)));
  add(numbers_.back().data(), 8, 1, kInt8);
  return *this;
}

Params& Params::float8(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  numbers_.push_back(networkBytes(bits));
  add(numbers_.back().data(), 8, 1, kFloat8);
  return *this;
}

Params& Params::bytes(const unsigned char* p, std::size_t n) {
  // A zero-length value still needs a non-null pointer: libpq takes a null pointer for SQL NULL.
  static const char none = 0;
  add(n ? reinterpret_cast<const char*>(p) : &none, static_cast<int>(n), 1, kBytea);
  return *this;
}

Params& Params::text(const std::string& s) {
  add(s.c_str(), static_cast<int>(s.size()), 0, 0);
  return *this;
}

int codeFor(PGconn* conn, const PGresult* r) {
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return 0;
  const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  if (state)
    for (const StateCode& s : kStates)
      if (startsWith(state, s.state)) return s.code;
  // No state: libpq's own failure, which is a lost connection when the connection says so. When the
  // server ended the session it said why first (a FATAL 57P01, 57P02 or 57P05, all "terminating
  // connection ..."); libpq keeps only the text of that message.
  if (!conn || PQstatus(conn) == CONNECTION_BAD) {
    const char* message = conn ? PQerrorMessage(conn) : "";
    return std::strstr(message, "terminating connection") ? err::ServerShutDown : err::ConnectionLost;
  }
  return err::IoError;
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

int Connection::connect(const std::string& conninfo) {
  close();
  // Our defaults come first: what the connection string sets wins over them
  // (https://www.postgresql.org/docs/15/libpq-connect.html, PQconnectdbParams and expand_dbname).
  // keepalives find a server that went away within about 30 seconds; tcp_user_timeout bounds a
  // write that the server never acknowledges.
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "tcp_user_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {"10", "1", "10", "5", "4", "30000", "kz7setup", conninfo.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  owner_ = getpid();
  if (!conn_) return err::CannotConnect;
  // The server's notices and warnings (a cancelled wait, say) would land on the terminal, in the
  // middle of the screen: the program reports what it needs through its error codes.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  if (PQstatus(conn_) != CONNECTION_OK) {
    message_ = PQerrorMessage(conn_);
    // The server's refusal carries no SQLSTATE on this path: read its reason from the message.
    int code = err::CannotConnect;
    if (message_.find("does not exist") != std::string::npos && message_.find("database") != std::string::npos)
      code = err::NoSuchDatabase;
    else if (message_.find("authentication failed") != std::string::npos ||
             message_.find("no pg_hba.conf entry") != std::string::npos ||
             message_.find("password") != std::string::npos || message_.find("role") != std::string::npos)
      code = err::LoginRefused;
    else if (message_.find("too many clients") != std::string::npos)
      code = err::ServerBusy;
    else if (message_.find("shutting down") != std::string::npos || message_.find("starting up") != std::string::npos)
      code = err::CannotConnect;
    close();
    return code;
  }
  // On the server: a write waits for the other stations' writes at most 10 seconds (as on SQLite),
  // no statement runs longer than a minute, and a station that hangs inside a transaction loses it
  // (and its locks) after a minute. The server's keepalives end the session of a station whose
  // machine went away without a word within about 30 seconds, and with it the station's holds
  // (https://www.postgresql.org/docs/15/runtime-config-client.html, runtime-config-connection.html;
  // on a Unix socket the keepalive settings do nothing). The prepared statements keep one plan:
  // with the read's limit a parameter, the server would otherwise plan every read afresh, which
  // costs as much as the read itself
  // (https://www.postgresql.org/docs/15/runtime-config-query.html#GUC-PLAN-CACHE-MODE). A server
  // older than 14 lacks the last setting: set it apart.
  int code = exec(
      "SET lock_timeout = '10s'; SET statement_timeout = '60s'; "
      "SET idle_in_transaction_session_timeout = '60s'; SET client_min_messages = warning; "
      "SET tcp_keepalives_idle = 10; SET tcp_keepalives_interval = 5; SET tcp_keepalives_count = 4; "
      "SET plan_cache_mode = force_generic_plan");
  if (code == 0) (void)exec("SET client_connection_check_interval = '5s'");  // may be unknown: no error
  if (code) close();
  return code;
}

void Connection::close() {
  if (!conn_) return;
  // In a child made by fork() the session is the parent's: close the socket first, so that
  // PQfinish cannot tell the server that the session ends.
  if (owner_ != getpid()) {
    int fd = PQsocket(conn_);
    if (fd >= 0) ::close(fd);
  }
  PQfinish(conn_);
  conn_ = nullptr;
}

bool Connection::usable() const { return conn_ && owner_ == getpid() && PQstatus(conn_) == CONNECTION_OK; }

int Connection::check(Result& r) {
  int code = codeFor(conn_, r.get());
  if (code) message_ = conn_ ? PQerrorMessage(conn_) : "";
  return code;
}

int Connection::exec(const std::string& sql) {
  if (!usable()) return err::ConnectionLost;
  Result r(PQexec(conn_, sql.c_str()));
  return check(r);
}

int Connection::query(const std::string& sql, const Params& p, Result& out) {
  if (!usable()) return err::ConnectionLost;
  out = Result(PQexecParams(conn_, sql.c_str(), p.count(), p.types(), p.values(), p.lengths(), p.formats(), 1));
  return check(out);
}

int Connection::prepare(const std::string& name, const std::string& sql, const std::vector<Oid>& types) {
  if (!usable()) return err::ConnectionLost;
  Result r(PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(types.size()), types.data()));
  return check(r);
}

int Connection::run(const std::string& name, const Params& p, Result& out) {
  if (!usable()) return err::ConnectionLost;
  out = Result(PQexecPrepared(conn_, name.c_str(), p.count(), p.values(), p.lengths(), p.formats(), 1));
  return check(out);
}

}  // namespace rt::postgres
