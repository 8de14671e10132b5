// The SQLite back end: one database per data file, at the data file's own path.
#pragma once
#include <cstdint>

#include "runtime/keyed/store/keyedstore.h"
#include "runtime/keyed/sqlite/statement.h"

namespace rt::sqlite {

keyed::BackEnd& backEnd();

// Creates a new, empty data file without ever showing a half-made one (create.cpp).
[[nodiscard]] int createFile(const FileDef& def);

// Recomputes the key columns, the key indexes and the record count of an open data file in one
// transaction; records whose key value a lower-numbered record has move to records_duplicate
// (rebuild.cpp).
[[nodiscard]] int rebuildKeys(Connection& db, const FileDef& def, std::int64_t& setAside);

}  // namespace rt::sqlite
