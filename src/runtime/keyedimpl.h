// What a KeyedFile keeps between calls. Shared by the files that implement it: keyedfile.cpp (open,
// create, reads by number and key, writes), keyedcursor.cpp (positioning and sequential reads) and
// keyedholds.cpp (holds and the wait for them).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/keyedfile.h"
#include "runtime/keyedstore.h"

namespace rt {

struct KeyedFile::Impl {
  Impl(const FileDef& d, unsigned char* b);

  FileDef def;
  unsigned char* buffer;
  std::unique_ptr<keyed::Store> store;  // null while the file is closed
  std::int64_t owner;                   // this object's name in the holds

  std::int64_t current = 0;  // pointer()
  std::int64_t held = 0;     // the record this object holds, 0 when none
  bool holdNext = false;
  std::int64_t setAside = 0;  // records the last key rebuild moved aside

  // The sequential position and what the reads told about the records beyond it: whether one
  // lies ahead (after a forward read) or behind (after a backward read). -1: not known.
  keyed::Position pos;
  int ahead = -1;
  int behind = -1;

  // A record a read found, copied, so that a read that fails or waits leaves the buffer alone.
  struct Found {
    std::int64_t recno = 0;
    keyed::Bytes key;
    keyed::Bytes data;
  };
  // Runs a read through the store and copies up to `limit` of its records into scratch[0, n).
  // more: 1 when the read saw a record beyond them, 0 when it saw none, -1 when it could not tell.
  using Query = keyed::FunctionRef<int(keyed::RowFn)>;
  int fetch(Query query, std::size_t limit, std::size_t& n, int& more);
  // A read of one record into the buffer, which becomes the current record; with a pending hold the
  // record is held first. notFound is the error code when the read finds nothing.
  bool read(Query query, int notFound, int* more = nullptr);
  void take(const Found& f);
  std::vector<Found> scratch;  // the records of the last read, kept to reuse their memory

  keyed::Bytes bufferKey(int key) const;
  std::vector<keyed::Bytes> bufferKeys() const;
  bool validKey(int key) const { return key >= 0 && key <= static_cast<int>(def.keys.size()); }

  // Positions (keyedcursor.cpp).
  void positionStart(int key);
  void positionEnd(int key);
  void forgetEnds() { ahead = behind = -1; }

  // Holds (keyedholds.cpp).
  bool readHolding(Query query, int notFound, int& more);
  bool heldElsewhere(std::int64_t recno, int& code);
  bool mayWrite(std::int64_t recno);
  void sweepHolds();
  void dropOwnHolds();
  void linkOpen();
  void unlinkOpen();
  Impl* nextOpen = nullptr;
  Impl* prevOpen = nullptr;

  void closeStore();
};

// A write transaction that rolls back unless it was committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(keyed::Store& store) : store_(store), code_(store.begin()) {}
  ~WriteTransaction() {
    if (code_ == 0 && !ended_) store_.rollback();
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  int code() const { return code_; }  // 0 when the transaction began
  int commit() {
    ended_ = true;
    return store_.commit();
  }

 private:
  keyed::Store& store_;
  int code_;
  bool ended_ = false;
};

}  // namespace rt
