// A throwaway PostgreSQL cluster for the tests: made with initdb in a temporary folder on the first
// test that needs it, reached only through a Unix socket in that folder, and stopped and removed
// when the test program ends, however it ends. When the program runs as root, the server runs as
// the unprivileged user "postgres" (made by the Debian package) or else "nobody": initdb refuses root.
//
// Each test works in a schema of its own (PgSchema), so the tests of one program share the cluster
// without seeing each other's tables.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/keyedstore.h"
#include "runtime/postgres/connection.h"

namespace kz7test {

// The back ends a test of the data files runs on.
enum class Backend { Sqlite, Postgres };
inline const auto kBothBackends = ::testing::Values(Backend::Sqlite, Backend::Postgres);
inline const char* backendLabel(Backend b) { return b == Backend::Sqlite ? "Sqlite" : "Postgres"; }
inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) { return backendLabel(info.param); }
inline void PrintTo(Backend b, std::ostream* os) { *os << backendLabel(b); }

// The connection string of the cluster's test database; empty when no cluster could be started,
// and then `why` says what is missing.
const std::string& pgCluster(std::string& why);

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
