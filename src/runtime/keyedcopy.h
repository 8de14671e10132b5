// Copying data files between two back ends (moving an office's data from a data folder into a
// PostgreSQL database and back).
#pragma once
#include <cstdint>

#include "runtime/keyedstore.h"

namespace rt::keyed {

// Copies every record of the file `fromDef` of one back end into the new file `toDef` of another:
// the same bytes under the same record numbers, and the same highest number ever given. The new
// file must not exist yet (80); it is filled in one transaction, so a failed copy leaves it empty.
// The source is read as it is, keys not checked: the copy computes its keys afresh.
int copyDataFile(BackEnd& from, const FileDef& fromDef, BackEnd& to, const FileDef& toDef, std::int64_t& copied);

}  // namespace rt::keyed
