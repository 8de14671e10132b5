// The PostgreSQL back end: the data files as tables in the database that a libpq connection string
// names (schema.h). Each open data file has a connection of its own.
#pragma once
#include <memory>
#include <string>

#include "runtime/keyed/store/keyedstore.h"

namespace rt::postgres {

// A back end on the database of this connection string (a URI such as
// "postgresql://office-server/kz7?user=kz7", or "host=... dbname=...").
[[nodiscard]] std::unique_ptr<keyed::BackEnd> makeBackEnd(const std::string& conninfo);

}  // namespace rt::postgres
