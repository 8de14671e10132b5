// The seam between keyed files and the database that keeps them. KeyedFile (keyedfile.h) keeps the
// program's side of the contract: the record buffer, the sequential position, holds, the error state.
// A back end stores the rows and answers the few questions those need. The back end is chosen once,
// at the first use in a run, and serves every data file to the end of the run: SQLite, one database
// per data file in the data folder (sqlite/), or, when KZ7_DATABASE names a PostgreSQL database, a
// set of tables per data file in that database (postgres/).
//
// Every call returns 0 or a run-time error code (errors.h); "found nothing" is not an error.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/keyed/store/filedef.h"
#include "runtime/files/station.h"

namespace rt::keyed {

using Bytes = std::vector<unsigned char>;

// A key's value for a record: the key field's bytes, ASCII letters folded to upper case when the
// key ignores case. Bytes beyond the end of the record count as blanks.
[[nodiscard]] Bytes foldedKey(const KeyDef& key, const unsigned char* record, int length);

// A place in the order of a key (key 0: record-number order, value empty). Records are ordered by
// the folded key value, then by record number. Reading forward from a position gives the records
// after it, backward the records before it; an inclusive position is read as well in either
// direction (when that record still exists). A read first passes over `pass` records when pass is
// positive and it reads forward, over -pass records when pass is negative and it reads backward
// (a skip not yet made); other reads and locate() ignore it.
struct Position {
  int key = 0;
  Bytes value;
  std::int64_t recno = 0;
  bool inclusive = false;
  std::int64_t pass = 0;
};

// A row handed over by a read; the pointers are valid only during the call that receives it.
struct Row {
  std::int64_t recno = 0;
  const unsigned char* key = nullptr;
  int keyLength = 0;
  const unsigned char* data = nullptr;
  int dataLength = 0;
};

// A reference to a callable, for callbacks that never outlive the call they are passed to.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // converts from any callable, as std::function does
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(a)...); }) {}
  R operator()(Args... a) const { return call_(object_, std::forward<Args>(a)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Receives the rows of a read in order; returns false to stop the read.
using RowFn = FunctionRef<bool(const Row&)>;

// A hold: which station holds a record, and since when (seconds since 1970). Each back end knows
// its stations its own way (a process on this machine, a database session) and tells whether the
// holding station still runs.
struct Hold {
  std::int64_t recno = 0;
  std::int64_t owner = 0;  // the holding KeyedFile object (random, never 0)
  StationId station;       // given by putHold()'s caller; the back end may name it its own way
  double since = 0;
  bool live = false;       // filled in by holder() and holds(): the holding station still runs
};

// One open data file.
class Store {
 public:
  virtual ~Store() = default;

  // Reads. Each may run outside a write transaction (then it sees the file as committed at that
  // moment) or inside one.
  [[nodiscard]] virtual int readNumber(std::int64_t recno, RowFn row) = 0;
  [[nodiscard]] virtual int readKey(int key, const Bytes& value, RowFn row) = 0;
  // Up to `limit` records from a position on, forward or backward.
  [[nodiscard]] virtual int readOn(const Position& from, bool forward, int limit, RowFn row) = 0;
  // The key value and record number of the record `offset` records beyond the position (offset 0:
  // the first one read from it); found is false when there are not that many.
  [[nodiscard]] virtual int locate(const Position& from, bool forward, std::int64_t offset, Position& at, bool& found) = 0;
  [[nodiscard]] virtual int count(std::int64_t& records) = 0;
  // Whether a record other than `except` has this value of the key.
  [[nodiscard]] virtual int keyTaken(int key, const Bytes& value, std::int64_t except, bool& taken) = 0;

  // Writes run between begin() and commit() or rollback(); begin() waits for the other stations'
  // writes. A commit that fails has rolled back.
  [[nodiscard]] virtual int begin() = 0;
  [[nodiscard]] virtual int commit() = 0;
  virtual void rollback() = 0;
  // `keys` holds the folded value of every key of the file, in key order.
  [[nodiscard]] virtual int insert(const unsigned char* record, const std::vector<Bytes>& keys, std::int64_t& recno) = 0;
  [[nodiscard]] virtual int update(std::int64_t recno, const unsigned char* record, const std::vector<Bytes>& keys, bool& found) = 0;
  [[nodiscard]] virtual int remove(std::int64_t recno, bool& found) = 0;
  // For copying a file between back ends: a record stored under the number it had, and the
  // highest record number ever given (a deleted record's number is never given again), which
  // keepLastNumber() raises to at least `last`.
  [[nodiscard]] virtual int insertAt(std::int64_t recno, const unsigned char* record, const std::vector<Bytes>& keys) = 0;
  [[nodiscard]] virtual int lastNumber(std::int64_t& last) = 0;
  [[nodiscard]] virtual int keepLastNumber(std::int64_t last) = 0;

  // Holds, one row per held record. holder() is a read; the changes belong in a write transaction,
  // except dropHolds(), which stands alone so that it can run at process exit.
  [[nodiscard]] virtual int holder(std::int64_t recno, Hold& hold, bool& held) = 0;
  [[nodiscard]] virtual int holds(std::vector<Hold>& all) = 0;
  [[nodiscard]] virtual int putHold(const Hold& hold) = 0;  // replaces whatever hold the record had
  [[nodiscard]] virtual int clearHold(std::int64_t recno) = 0;
  [[nodiscard]] virtual int dropHold(std::int64_t recno, std::int64_t owner) = 0;
  [[nodiscard]] virtual int dropHolds(std::int64_t owner) = 0;

  // Recomputes every key from the record bytes. A record whose key value a record with a lower
  // number already has is moved aside, unchanged, and counted in setAside.
  [[nodiscard]] virtual int rebuildKeys(std::int64_t& setAside) = 0;
};

class BackEnd {
 public:
  virtual ~BackEnd() = default;
  // Opens a data file shared. With checkKeys, keys that must be rebuilt are error 46; without, they
  // are no error (rebuilding them opens the file this way).
  [[nodiscard]] virtual int open(const FileDef& def, bool checkKeys, std::unique_ptr<Store>& store) = 0;
  // Creates a new, empty data file; 80 when the file is there already.
  [[nodiscard]] virtual int create(const FileDef& def) = 0;
  // Where the data file lives, for people: its path, or its table in the database.
  [[nodiscard]] virtual std::string place(const FileDef& def) const = 0;
  // Whether the data files live in the data folder (and not in a database).
  [[nodiscard]] virtual bool inFolder() const = 0;
};

}  // namespace rt::keyed
