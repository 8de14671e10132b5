// How a data file lives in a PostgreSQL database (docs/STORAGE.md shows it to the user): a table of
// records per data file, its holds, its record count, and one row in the catalogue kz7_files that
// marks the tables as ours. Every name comes from the program's fixed file and key names.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/keyed/store/filedef.h"
#include "runtime/keyed/postgres/connection.h"

namespace rt::postgres {

// "KZ7S", the application id of the SQLite files, and the layout's version.
constexpr std::int64_t kApplicationId = 0x4B5A3753;
constexpr int kSchemaVersion = 1;

// The names of a data file's tables: the file's short name in lower case ("kz7pntr").
struct Names {
  explicit Names(const FileDef& def);
  std::string file;       // kz7pntr: the name in kz7_files
  std::string records;    // "kz7pntr"
  std::string holds;      // "kz7pntr_holds"
  std::string count;      // "kz7pntr_count"
  std::string counted;    // "kz7pntr_counted": the trigger and its function
  std::string duplicate;  // "kz7pntr_duplicate": records a key rebuild set aside
  std::string column(const KeyDef& k) const;  // "pntr_key"
  std::string index(const KeyDef& k) const;   // "kz7pntr_pntr_key"
};

// Opens the data file's tables on a connection and checks them: 2 when there is no such file, 90
// when the tables are not ours or of another layout version, 92 for another record length, 91 when
// a table is missing, and with checkKeys 46 when the key file must be rebuilt. lockKey receives the
// key of the file's write lock.
[[nodiscard]] int openChecked(Connection& c, const FileDef& def, bool checkKeys, std::int64_t& lockKey);

// Makes the tables of a new, empty data file in one transaction; 80 when the file is there already.
[[nodiscard]] int createFile(Connection& c, const FileDef& def);

// Recomputes the keys, the key indexes and the record count of an open data file in one
// transaction; records whose key value a lower-numbered record has move to the duplicate table.
[[nodiscard]] int rebuildKeys(Connection& c, const FileDef& def, std::int64_t lockKey, std::int64_t& setAside);

// BEGIN and the file's write lock: a transaction-level advisory lock, so that the writes of the
// stations on one file follow one another (https://www.postgresql.org/docs/15/explicit-locking.html#ADVISORY-LOCKS).
// xid, when given, receives the transaction's id, which tells a later session whether it committed
// (txid_status, https://www.postgresql.org/docs/15/functions-info.html).
[[nodiscard]] int beginWrite(Connection& c, std::int64_t lockKey, std::int64_t* xid = nullptr);
[[nodiscard]] int commit(Connection& c);
void rollback(Connection& c);

}  // namespace rt::postgres
