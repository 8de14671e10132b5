// A data file's definition: its record length, its fields and its keys. The keyed files, the stores
// below them and the program's record definitions share it.
#pragma once
#include <vector>

namespace rt {

enum class FieldType { String, Byte, Short, Long };

struct FieldDef {
  const char* name;
  int offset;
  int length;
  FieldType type;
};

struct KeyDef {
  const char* name;       // index name, e.g. "PNTR_KEY"
  int offset;             // key field within the record
  int length;
  bool ignoreCase;        // ASCII letters folded to upper case for ordering and equality
};

struct FileDef {
  const char* shortName;  // "KZ7PNTR"
  const char* path;       // "data/KZ7PNTR.DAT", relative to the working directory
  int recordLength;
  std::vector<FieldDef> fields;
  std::vector<KeyDef> keys;  // key numbers are 1-based positions in this list
};

}  // namespace rt
