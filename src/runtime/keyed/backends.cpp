#include "runtime/keyed/backends.h"

#include <cstdlib>
#include <memory>

#include "runtime/keyed/postgres/store.h"
#include "runtime/keyed/sqlite/store.h"

namespace rt::keyed {

namespace {

BackEnd* g_override = nullptr;

// Chosen at the first open or create of the run and kept to its end, so that every data file of a
// run lives in the same kind of database.
BackEnd& chosen() {
  static std::unique_ptr<BackEnd> postgres = [] {
    const char* database = std::getenv("KZ7_DATABASE");
    return database && *database ? postgres::makeBackEnd(database) : nullptr;
  }();
  return postgres ? *postgres : sqlite::backEnd();
}

}  // namespace

BackEnd& backEnd() { return g_override ? *g_override : chosen(); }

BackEnd& folderBackEnd() { return sqlite::backEnd(); }

BackEndOverride::BackEndOverride(BackEnd& other) : previous_(g_override) { g_override = &other; }
BackEndOverride::~BackEndOverride() { g_override = previous_; }

}  // namespace rt::keyed
