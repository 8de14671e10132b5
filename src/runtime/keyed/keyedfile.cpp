// Keyed files: opening, creating and closing, reads by record number and by key, and the writes.
// Positioning and sequential reads are in keyedcursor.cpp, holds in keyedholds.cpp; the rows
// themselves are kept by the back end of keyedstore.h.
#include <cassert>
#include <cstring>
#include <limits>
#include <random>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedimpl.h"
#include "runtime/keyed/backends.h"

namespace rt {

namespace {

double g_holdTimeout = 60.0;

// An object's name in the holds: random, so that two KeyedFile objects of one process, or two
// processes forked from one parent, never share it.
std::int64_t newOwner() {
  std::random_device rd;
  std::int64_t v;
  do v = static_cast<std::int64_t>(((static_cast<std::uint64_t>(rd()) << 32) ^ rd()) >> 1);
  while (v == 0);
  return v;
}

void putLittleEndian(unsigned char* p, int length, std::int64_t v) {
  for (int i = 0; i < length; ++i) p[i] = static_cast<unsigned char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
}

}  // namespace

void setHoldTimeout(double seconds) { g_holdTimeout = seconds; }
double holdTimeout() { return g_holdTimeout; }

void clearRecord(const FileDef& def, unsigned char* buffer, Clear how) {
  const unsigned char fill = how == Clear::Blank ? ' ' : how == Clear::Low ? 0x00 : 0xFF;
  std::memset(buffer, fill, def.recordLength);
  for (const FieldDef& f : def.fields) {
    if (f.offset < 0 || f.length <= 0 || f.offset + f.length > def.recordLength) continue;
    std::int64_t lo = 0, hi = 0;
    switch (f.type) {
      case FieldType::String: continue;
      case FieldType::Byte: lo = 0; hi = 0xFF; break;
      case FieldType::Short: lo = std::numeric_limits<std::int16_t>::min(); hi = std::numeric_limits<std::int16_t>::max(); break;
      case FieldType::Long: lo = std::numeric_limits<std::int32_t>::min(); hi = std::numeric_limits<std::int32_t>::max(); break;
    }
    putLittleEndian(buffer + f.offset, f.length, how == Clear::Blank ? 0 : how == Clear::Low ? lo : hi);
  }
}

// ---- the object's own state --------------------------------------------------------------------

KeyedFile::Impl::Impl(const FileDef& d, unsigned char* b) : def(d), buffer(b), owner(newOwner()) {}

keyed::Bytes KeyedFile::Impl::bufferKey(int key) const {
  assert(key >= 1 && validKey(key));  // key 0 (record-number order) has no field
  return keyed::foldedKey(def.keys[static_cast<std::size_t>(key - 1)], buffer, def.recordLength);
}

std::vector<keyed::Bytes> KeyedFile::Impl::bufferKeys() const {
  std::vector<keyed::Bytes> keys;
  for (std::size_t k = 0; k < def.keys.size(); ++k) keys.push_back(bufferKey(static_cast<int>(k + 1)));
  return keys;
}

int KeyedFile::Impl::fetch(Query query, std::size_t limit, Each each, std::size_t& n) {
  n = 0;
  bool badLength = false;
  int code = query([&](const keyed::Row& r) {
    if (r.dataLength != def.recordLength) {
      badLength = true;
      return false;
    }
    each(r);
    return ++n < limit;
  });
  return badLength ? err::BadRecordLength : code;
}

void KeyedFile::Impl::take(const keyed::Row& r) {
  assert(r.dataLength == def.recordLength);  // fetch() lets no other length through
  std::memcpy(buffer, r.data, static_cast<std::size_t>(def.recordLength));
  current = r.recno;
}

bool KeyedFile::Impl::read(Query query, int notFound, Each also) {
  const bool holding = holdNext;
  holdNext = false;
  if (holding) return readHolding(query, notFound, also);
  std::size_t n = 0;
  auto each = [&](const keyed::Row& r) {
    take(r);
    also(r);
  };
  if (int code = fetch(query, 1, each, n)) {
    setError(code);
    return false;
  }
  if (n == 0) {
    setError(notFound);
    return false;
  }
  clearError();
  return true;
}

// Leaves the error state alone: a file closed on the way out of a failure keeps its text.
void KeyedFile::Impl::closeStore() {
  if (!store) return;
  if (writing) {
    writing = false;
    store->rollback();
  }
  dropOwnHolds();
  store.reset();
  unlinkOpen();
}

// ---- KeyedFile ----------------------------------------------------------------------------------

KeyedFile::KeyedFile(const FileDef& def, unsigned char* buffer) : impl_(std::make_unique<Impl>(def, buffer)) {}

KeyedFile::~KeyedFile() { impl_->closeStore(); }

const FileDef& KeyedFile::def() const { return impl_->def; }
unsigned char* KeyedFile::buffer() const { return impl_->buffer; }
bool KeyedFile::isOpen() const { return impl_->store != nullptr; }
std::int64_t KeyedFile::pointer() const { return impl_->current; }
std::int64_t KeyedFile::setAside() const { return impl_->setAside; }

void KeyedFile::open() {
  Impl& m = *impl_;
  m.closeStore();
  if (int code = keyed::backEnd().open(m.def, true, m.store)) return setError(code);
  m.linkOpen();
  m.sweepHolds();
  m.current = 0;
  m.held = 0;
  m.holdNext = false;
  m.positionStart(0);
  clearError();
}

void KeyedFile::create() { setError(keyed::backEnd().create(impl_->def)); }

void KeyedFile::buildKeys() {
  Impl& m = *impl_;
  m.setAside = 0;
  std::unique_ptr<keyed::Store> closed;
  keyed::Store* store = m.store.get();
  if (!store) {
    if (int code = keyed::backEnd().open(m.def, false, closed)) return setError(code);
    store = closed.get();
  }
  int code = store->rebuildKeys(m.setAside);
  m.forgetEnds();
  setError(code != 0 ? code : m.setAside > 0 ? err::DuplicateKey : 0);
}

void KeyedFile::close() {
  impl_->closeStore();
  impl_->current = 0;
  clearError();
}

void KeyedFile::get(std::int64_t recno) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (recno <= 0) {
    m.holdNext = false;
    m.current = 0;
    return setError(err::RecordNotFound);
  }
  // The outcome is in the error state, the caller's answer.
  (void)m.read([&](keyed::RowFn row) { return m.store->readNumber(recno, row); }, err::RecordNotFound,
               [](const keyed::Row&) {});
}

void KeyedFile::getByKey(int key) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (key < 1 || !m.validKey(key)) return setError(err::RecordNotFound);
  keyed::Bytes value = m.bufferKey(key);
  // The outcome is in the error state, the caller's answer.
  (void)m.read([&](keyed::RowFn row) { return m.store->readKey(key, value, row); }, err::RecordNotFound,
               [](const keyed::Row&) {});
}

void KeyedFile::add() {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  WriteTransaction tx(m);
  if (tx.code()) return setError(tx.code());
  std::int64_t recno = 0;
  if (int code = m.store->insert(m.buffer, m.bufferKeys(), recno)) return setError(code);
  if (int code = tx.commit()) return setError(code);
  m.current = recno;
  m.forgetEnds();
  clearError();
}

void KeyedFile::add(std::int64_t recno) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (recno <= 0) return setError(err::RecordNotFound);
  WriteTransaction tx(m);
  if (tx.code()) return setError(tx.code());
  // The number given last is kept at least as high as this one, so that a later add() never
  // comes upon it.
  std::int64_t last = 0;
  int code = m.store->insertAt(recno, m.buffer, m.bufferKeys());
  if (code == 0) code = m.store->lastNumber(last);
  if (code == 0 && last < recno) code = m.store->keepLastNumber(recno);
  if (code == 0) code = tx.commit();
  if (code) return setError(code);
  m.current = recno;
  m.forgetEnds();
  clearError();
}

namespace {

// A rewrite or delete of the current record, in one write transaction: refused when another station
// holds the record or this one lost its hold (33), 35 when the record is gone; this object's hold on
// it ends with the write.
void writeCurrent(KeyedFile::Impl& m, bool erase) {
  if (!m.store) return setError(err::InvalidHandle);
  if (m.current == 0) return setError(err::RecordNotFound);
  WriteTransaction tx(m);
  if (tx.code()) return setError(tx.code());
  if (!m.mayWrite(m.current)) return;
  bool found = false;
  int code = erase ? m.store->remove(m.current, found) : m.store->update(m.current, m.buffer, m.bufferKeys(), found);
  if (code == 0 && !found) code = err::RecordNotFound;
  if (code == 0) code = m.store->dropHold(m.current, m.owner);
  if (code == 0) code = tx.commit();
  if (code) return setError(code);
  if (m.held == m.current) m.held = 0;
  if (erase) m.current = 0;
  m.forgetEnds();
  clearError();
}

}  // namespace

void KeyedFile::put() { writeCurrent(*impl_, false); }

void KeyedFile::erase() { writeCurrent(*impl_, true); }

void KeyedFile::hold() {
  if (!impl_->store) return setError(err::InvalidHandle);
  impl_->holdNext = true;
  clearError();
}

void KeyedFile::release() {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  m.holdNext = false;
  if (m.held == 0) return setError(err::RecordNotAvailable);
  WriteTransaction tx(m);
  int code = tx.code();
  if (code == 0) code = m.store->dropHold(m.held, m.owner);
  if (code == 0) code = tx.commit();
  if (code) return setError(code);
  m.held = 0;
  clearError();
}

void KeyedFile::beginWrites() {
  Impl& m = *impl_;
  if (!m.store || m.writing) return setError(err::InvalidHandle);
  if (int code = m.store->begin()) return setError(code);
  m.writing = true;
  clearError();
}

void KeyedFile::commitWrites() {
  Impl& m = *impl_;
  if (!m.store || !m.writing) return setError(err::InvalidHandle);
  m.writing = false;
  m.forgetEnds();
  // A commit that fails has rolled back: the records written inside are gone again.
  if (int code = m.store->commit()) {
    m.current = 0;
    return setError(code);
  }
  clearError();
}

void KeyedFile::rollbackWrites() {
  Impl& m = *impl_;
  if (!m.store || !m.writing) return;
  m.writing = false;
  m.store->rollback();
  m.current = 0;
  m.forgetEnds();
}

std::int64_t KeyedFile::records(int key) {
  Impl& m = *impl_;
  if (!m.store) {
    setError(err::InvalidHandle);
    return 0;
  }
  (void)key;  // every record has an entry in every key
  std::int64_t n = 0;
  int code = m.store->count(n);
  setError(code);
  return code ? 0 : n;
}

bool KeyedFile::duplicate(int key) {
  Impl& m = *impl_;
  if (!m.store) {
    setError(err::InvalidHandle);
    return false;
  }
  if (key < 1 || !m.validKey(key)) {
    clearError();
    return false;
  }
  bool taken = false;
  int code = m.store->keyTaken(key, m.bufferKey(key), m.current, taken);
  setError(code);
  return code == 0 && taken;
}

}  // namespace rt
