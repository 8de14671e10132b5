#include "runtime/keyedstore.h"

#include "runtime/sqlite/store.h"

namespace rt::keyed {

// Chosen at the first open or create of the run and kept to its end, so that every data file of a
// run lives in the same kind of database.
BackEnd& backEnd() {
  static BackEnd& chosen = sqlite::backEnd();
  return chosen;
}

}  // namespace rt::keyed
