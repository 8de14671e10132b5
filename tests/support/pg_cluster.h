// The back ends the tests of the data files run on, and a fresh PostgreSQL schema per test in the
// throwaway cluster of pg_server.h: the tests of one program share the cluster without seeing each
// other's tables.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/keyed/backends.h"
#include "runtime/keyed/postgres/connection.h"
#include "support/pg_server.h"

namespace kz7test {

// The back ends a test of the data files runs on.
enum class Backend { Sqlite, Postgres };
inline const auto kBothBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);
inline const char* backendLabel(Backend b) { return b == Backend::Sqlite ? "Sqlite" : "Postgres"; }
inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return backendLabel(info.param); }
inline void PrintTo(Backend b, std::ostream* os) { *os << backendLabel(b); }

// A fresh, empty schema in the cluster's database, dropped when the object goes, and (while the
// object lives) the back end that serves every data file from it.
class PgSchema {
 public:
  PgSchema();  // fails the test (ADD_FAILURE) when there is no cluster
  ~PgSchema();
  PgSchema(const PgSchema&) = delete;
  PgSchema& operator=(const PgSchema&) = delete;

  bool ok() const { return !conninfo_.empty(); }
  // What a station sets KZ7_DATABASE to for this schema.
  const std::string& conninfo() const { return conninfo_; }
  // Runs SQL in the schema on a connection of the test's own; the first column of the last row,
  // or "error: " and the server's message.
  std::string sql(const std::string& statements);

 private:
  std::string name_, conninfo_;
  rt::postgres::Connection admin_;
  std::unique_ptr<rt::keyed::BackEnd> backEnd_;
  std::unique_ptr<rt::keyed::BackEndOverride> override_;
};

}  // namespace kz7test
