// What a KeyedFile keeps between calls. Shared by the files that implement it: keyedfile.cpp (open,
// create, reads by number and key, writes), keyedcursor.cpp (positioning and sequential reads) and
// keyedholds.cpp (holds and the wait for them).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/keyed/keyedfile.h"
#include "runtime/keyed/store/keyedstore.h"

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
  bool writing = false;       // between beginWrites() and commitWrites() or rollbackWrites()
  std::int64_t setAside = 0;  // records the last key rebuild moved aside

  // The sequential position, and whether a read from it came to the end of the order (forward) or
  // to its start (backward): then no record lies beyond it in that direction.
  keyed::Position pos;
  bool noneAhead = false;
  bool noneBehind = false;

  // Runs a read through the store and hands its records, at most `limit`, to `each`; n counts
  // them. A record of the wrong length ends the read with 92.
  using Query = keyed::FunctionRef<int(keyed::RowFn)>;
  using Each = keyed::FunctionRef<void(const keyed::Row&)>;
  [[nodiscard]] int fetch(Query query, std::size_t limit, Each each, std::size_t& n);
  // A read of one record into the buffer, which becomes the current record, and then to `also`;
  // with a pending hold the record is held first. notFound is the error code when the read finds
  // nothing; a read that fails leaves the buffer as it was.
  [[nodiscard]] bool read(Query query, int notFound, Each also);
  void take(const keyed::Row& r);

  keyed::Bytes bufferKey(int key) const;
  std::vector<keyed::Bytes> bufferKeys() const;
  bool validKey(int key) const { return key >= 0 && key <= static_cast<int>(def.keys.size()); }

  // Positions (keyedcursor.cpp).
  void positionStart(int key);
  void positionEnd(int key);
  void forgetEnds() { noneAhead = noneBehind = false; }

  // Holds (keyedholds.cpp).
  [[nodiscard]] bool readHolding(Query query, int notFound, Each also);
  [[nodiscard]] bool heldElsewhere(std::int64_t recno, int& code);
  [[nodiscard]] bool mayWrite(std::int64_t recno);
  void sweepHolds();
  void dropOwnHolds();
  void linkOpen();
  void unlinkOpen();
  Impl* nextOpen = nullptr;
  Impl* prevOpen = nullptr;

  void closeStore();
};

// A write transaction that rolls back unless it was committed. Inside the transaction of
// beginWrites() it is that one: it neither begins nor ends anything, and what it wrote stays until
// the outer transaction commits or rolls back.
class WriteTransaction {
 public:
  explicit WriteTransaction(KeyedFile::Impl& m)
      : store_(*m.store), inner_(m.writing), code_(inner_ ? 0 : store_.begin()) {}
  ~WriteTransaction() {
    if (!inner_ && code_ == 0 && !ended_) store_.rollback();
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  [[nodiscard]] int code() const { return code_; }  // 0 when the transaction began
  [[nodiscard]] int commit() {
    ended_ = true;
    return inner_ ? 0 : store_.commit();
  }

 private:
  keyed::Store& store_;
  bool inner_;
  int code_;
  bool ended_ = false;
};

}  // namespace rt
