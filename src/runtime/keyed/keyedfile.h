// Keyed data files. A keyed file holds fixed-length records, addressed by a stable record number and
// ordered by its keys. Several stations (processes) may open the same file at once. Every call leaves
// the run time's error state (errors.h): blank text = success.
//
// Sequential position: a key's order is the folded key value, then the record number. After a
// positioning call the next forward read returns the first record at or after the position and the
// next backward read the last record at or before it (for a value-only positioning: the last record
// whose key is below the value). After a read of record R, next() returns the record after R and
// previous() the one before it. skip(n) moves like n reads without touching the record buffer; the
// next read in its direction makes it in the same read of the file. eof() is true when no record
// lies ahead of the position, bof() when none lies behind it; after a read that came to the end of
// the order they answer without a read of their own.
//
// The records live in a database behind keyedstore.h; docs/STORAGE.md describes the SQLite files.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/keyed/store/filedef.h"

namespace rt {

// Clearing a record buffer: blanks (strings blank, numbers 0), lowest or highest values.
enum class Clear { Blank = 0, Low = -1, High = 1 };
void clearRecord(const FileDef& def, unsigned char* buffer, Clear how);

// Hold time-out in seconds: a read that waits for a record held elsewhere clears that hold after it.
void setHoldTimeout(double seconds);
double holdTimeout();

class KeyedFile {
 public:
  KeyedFile(const FileDef& def, unsigned char* buffer);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  const FileDef& def() const;
  unsigned char* buffer() const;
  [[nodiscard]] bool isOpen() const;

  void open();        // shared; 2, 3, 46, 90, 91, 92, 93, ... on failure; 91 also for damaged pages
  void create();      // a new, empty file (replaces nothing: 80 when it exists)
  void buildKeys();   // recompute the key index from the records (file closed or open); 40 when
                      // records with a key value that another record has were moved aside
  void close();
  [[nodiscard]] std::int64_t setAside() const;  // records the last buildKeys() moved aside

  // Reads fill the record buffer and make the record the current one.
  void get(std::int64_t recno);  // by record number (0: no current record, 35); keeps the sequential position
  void getByKey(int key);        // the record whose key equals the buffer's key field (35 when none)

  void setStart(int key);               // start of the key order
  void setEnd(int key);                 // end of the key order
  void set(int key);                    // at the buffer's key value
  void set(int key, std::int64_t recno);// at the buffer's key value and that record number
  void next();                          // 33 when there is none; buffer unchanged then
  void previous();                      // 33 when there is none
  void skip(int count);                 // signed
  [[nodiscard]] bool eof();                           // true also when the file cannot be read (error state set then)
  [[nodiscard]] bool bof();

  // Up to `count` reads forward (readNext) or backward (readPrevious), as that many next() or
  // previous() calls would make them, in one read of the file: each record in turn goes into the
  // record buffer and `each` is called while the file is still reading, so it must not use this
  // file. The reads stop early at the end of the order (eof() or bof() is then true and the error
  // state blank) or at an error, which they leave. Returns how many records were read; when none
  // was, the error state is 33 as for next().
  int readNext(int count, const std::function<void()>& each);
  int readPrevious(int count, const std::function<void()>& each);

  void add();         // stores the buffer as a new record; it becomes the current record
  void add(std::int64_t recno);  // the same under a given record number (40 when a record has it);
                                 // later adds still give numbers above every one given
  void put();         // rewrites the current record from the buffer
  void erase();       // deletes the current record
  void hold();        // the next read holds its record (waits while another station holds it)
  void release();     // 33 when nothing is held
  // Writes made together or not at all. Between beginWrites() and commitWrites() every add, put and
  // erase of this object goes into one write transaction, and this object's reads see those writes;
  // beginWrites() waits for the other stations' writes as a single write does, and they wait for
  // this one until it ends. commitWrites() makes them all (a commit that fails makes none);
  // rollbackWrites() makes none and leaves the error state as it was, so that it can follow the
  // failure it answers. After a write inside fails, rollbackWrites() is the only sound way on. A read
  // that is to hold a record another station holds is refused with 33 inside, instead of waiting.
  // close() rolls back what is not committed.
  void beginWrites();
  void commitWrites();
  void rollbackWrites();

  [[nodiscard]] std::int64_t pointer() const;      // current record number, 0 when none
  [[nodiscard]] std::int64_t records(int key);     // entries of the key (0 = whole file), in one short read
  [[nodiscard]] bool duplicate(int key);           // another record already has the buffer's key value

  // Physical order (record-number order): setPhysical() then next() until 33.
  void setPhysical();

  struct Impl;
 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rt
