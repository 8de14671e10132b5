// The statements of the reads in the order of a key, which both back ends run in their own dialect.
// Each read is a keyset query on row values: the records after (value, record number) in the
// order, so a read costs the same on 100 records and on 100,000.
//
// Parameters: 1 the position's key value, 2 its record number; reads: 3 the limit, 4 the records
// to pass over; locate: 3 the records to pass over; by key: 1 the value; taken: 1 the value, 2 the
// record number that does not count.
#pragma once
#include <string>

namespace rt::keyed {

enum ReadKind {
  kRead, kReadIncl, kReadBack, kReadBackIncl,          // recno, key, data: forward or back, the position itself too or not
  kLocate, kLocateIncl, kLocateBack, kLocateBackIncl,  // key, recno of one record beyond the position
  kByKey,                                              // recno, key, data of the record with that value
  kTaken,                                              // 1 when a record other than $2 has that value
  kReadKinds
};

struct Dialect {
  std::string table;     // the records table, as it goes into SQL
  std::string emptyKey;  // an empty byte string: the key value of key 0, record-number order
  char param;            // '?' (SQLite) or '$' (PostgreSQL)
  bool orderByRecno;     // order by the key and the record number, or by the key alone (it is unique)
};

// The statement of a kind for a key column (empty: key 0, record-number order).
std::string readSql(const Dialect& d, const std::string& keyColumn, ReadKind kind);

}  // namespace rt::keyed
