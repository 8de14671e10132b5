// Which back end keeps the data files of this run, and a way for tests to choose another.
#pragma once
#include "runtime/keyed/store/keyedstore.h"

namespace rt::keyed {

// The back end of this run: PostgreSQL when the environment variable KZ7_DATABASE holds a
// connection URI (or any libpq connection string), else SQLite.
BackEnd& backEnd();

// The back end of the data folder (SQLite), whichever back end serves this run.
BackEnd& folderBackEnd();

// Serves every data file from `other` instead, until the object goes (tests use both back ends in
// one run). Files opened before stay with the back end that opened them.
class BackEndOverride {
 public:
  explicit BackEndOverride(BackEnd& other);
  ~BackEndOverride();
  BackEndOverride(const BackEndOverride&) = delete;
  BackEndOverride& operator=(const BackEndOverride&) = delete;

 private:
  BackEnd* previous_;
};

}  // namespace rt::keyed
