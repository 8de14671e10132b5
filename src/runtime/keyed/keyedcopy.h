// Copying data files between two back ends (moving an office's data from a data folder into a
// PostgreSQL database and back).
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/keyed/store/keyedstore.h"

namespace rt::keyed {

// Copies every record of the file `fromDef` of one back end into the new file `toDef` of another:
// the same bytes under the same record numbers, and the same highest number ever given. The new
// file must not exist yet (80); it is filled in one transaction, so a failed copy leaves it as it
// was. The source is read as it is, keys not checked: the copy computes its keys afresh.
//
// With `fresh`, a file that is there already is filled too when it holds exactly these records as
// numbers 1, 2 ... and nothing else (none: an empty file), which is what setting up a new place
// for the data put there; they are replaced by the copy in the same transaction. A file holding
// anything else is never touched (80).
[[nodiscard]] int copyDataFile(BackEnd& from, const FileDef& fromDef, BackEnd& to, const FileDef& toDef, std::int64_t& copied,
                 const std::vector<Bytes>* fresh = nullptr);

}  // namespace rt::keyed
