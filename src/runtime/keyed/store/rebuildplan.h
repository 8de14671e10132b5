// The decision of a key rebuild, apart from any database: which records keep their place, with the
// values of their keys computed again from their bytes, and which are set aside because a record
// with a lower number already has one of their key values. Each back end reads its records, asks
// this, and carries out the answer in its own tables.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/keyed/store/filedef.h"
#include "runtime/keyed/store/keyedstore.h"

namespace rt::keyed {

// A stored record as a rebuild reads it; the bytes need to stay valid only while the plan is made.
struct StoredRecord {
  std::int64_t recno = 0;
  const unsigned char* data = nullptr;
  int length = 0;
};

struct RebuildPlan {
  struct Kept {
    std::int64_t recno = 0;
    std::vector<Bytes> keys;  // the folded value of every key of the file, in key order
  };
  std::vector<Kept> kept;              // in record-number order
  std::vector<std::int64_t> setAside;  // in record-number order
};

// The records in any order; the lowest record number keeps a key value, every later record that
// has it (on any of the keys, letter case folded where the key ignores it) is set aside.
RebuildPlan planKeyRebuild(const FileDef& def, std::vector<StoredRecord> records);

}  // namespace rt::keyed
