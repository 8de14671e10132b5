// The layout of a data file in SQLite (docs/STORAGE.md shows it to the user) and the checks a file
// passes before a station uses it.
#pragma once
#include <string>

#include "runtime/keyed/store/filedef.h"
#include "runtime/keyed/sqlite/statement.h"

namespace rt::sqlite {

// "KZ7S": marks a database as one of our data files (https://www.sqlite.org/pragma.html#pragma_application_id).
constexpr int kApplicationId = 0x4B5A3753;
constexpr int kSchemaVersion = 1;
// How long a write waits for the other stations' writes before it gives up with 32.
constexpr int kBusyTimeoutMs = 10000;

// The statements that lay out an empty data file, to run in one transaction.
std::string layoutSql(const FileDef& def);
// The key file of a data file: one index per key, and the record count kept by two triggers.
std::string indexSql(const KeyDef& key);
std::string countSql();
std::string dropCountSql();

// The check of a data file's folder (marks.h: folderOf): 3 when it is missing, 93 on a network
// file system.
[[nodiscard]] int checkFolder(const std::string& path);

// Opens a data file and checks it: its folder, that it is one of ours, its layout, its pages, and
// with checkKeys its key file (46 when it must be rebuilt). Every page is read (PRAGMA quick_check,
// about 35 ms for 100,000 printers) when the file is small, when KZ7_FULL_CHECK is set (not to 0),
// and when a station that had the file open ended without closing it (marks.h); otherwise the
// pages from the root of each tree to its first and last entries are read, and the key file check
// reads the whole key index. An empty file, which is what a creation killed before its first write
// leaves, is 2, as if it were not there: it holds no record.
[[nodiscard]] int openChecked(const FileDef& def, bool checkKeys, Connection& db);

// Whether the file at path is such an empty leftover.
[[nodiscard]] bool isLeftover(const std::string& path);

// Sets the journal, durability and waiting of a connection to a data file.
[[nodiscard]] int useShared(Connection& db);

}  // namespace rt::sqlite
