#include "support/pg_cluster.h"

#include <unistd.h>

#include "runtime/keyed/postgres/store.h"

namespace kz7test {

namespace {

int g_schemas = 0;

}  // namespace

PgSchema::PgSchema() {
  std::string why;
  const std::string& base = pgCluster(why);
  if (base.empty()) {
    ADD_FAILURE() << "no PostgreSQL cluster for the tests: " << why;
    return;
  }
  name_ = "t" + std::to_string(getpid()) + "_" + std::to_string(++g_schemas);
  conninfo_ = base + " options='-c search_path=" + name_ + "'";
  if (admin_.connect(conninfo_) != 0 || admin_.exec("CREATE SCHEMA " + name_) != 0) {
    ADD_FAILURE() << "cannot make a schema in the test cluster: " << admin_.message();
    conninfo_.clear();
    return;
  }
  backEnd_ = rt::postgres::makeBackEnd(conninfo_);
  override_ = std::make_unique<rt::keyed::BackEndOverride>(*backEnd_);
}

PgSchema::~PgSchema() {
  override_.reset();
  if (ok()) sql("DROP SCHEMA " + name_ + " CASCADE");
}

std::string PgSchema::sql(const std::string& statements) {
  if (!ok()) return "error: no connection";
  // The test's own session, made again after a restart of the cluster or an ended session.
  if (!admin_.usable() || admin_.exec("SELECT 1") != 0)
    if (admin_.connect(conninfo_) != 0) return "error: " + admin_.message();
  rt::postgres::Result r(PQexec(admin_.get(), statements.c_str()));
  ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return std::string("error: ") + PQerrorMessage(admin_.get());
  return r.rows() > 0 && !r.null(r.rows() - 1, 0) ? PQgetvalue(r.get(), r.rows() - 1, 0) : "";
}

}  // namespace kz7test
