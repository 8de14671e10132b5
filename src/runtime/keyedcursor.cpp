// Keyed files: the sequential position and the reads that move it. The position is kept here as
// (key value, record number) and every read asks the back end for the records beyond it, so a read
// costs the same on 100 records and on 100,000. A read of one record asks for one record more: that
// one tells whether the end of the order was reached, so eof() and bof() after a read need no read
// of their own; so does a read of several that ends early.
#include <limits>

#include "runtime/errors.h"
#include "runtime/keyedimpl.h"

namespace rt {

void KeyedFile::Impl::positionStart(int key) {
  pos = keyed::Position{key, {}, 0, false};
  forgetEnds();
}

void KeyedFile::Impl::positionEnd(int key) {
  // One byte longer than any key and all 0xFF: above every key value in byte order.
  keyed::Bytes above(key == 0 ? 0 : static_cast<std::size_t>(def.keys[static_cast<std::size_t>(key - 1)].length) + 1,
                     0xFF);
  pos = keyed::Position{key, std::move(above), key == 0 ? std::numeric_limits<std::int64_t>::max() : 0, false};
  forgetEnds();
}

namespace {

// Up to `count` sequential reads; returns how many records were read.
int readOn(KeyedFile::Impl& m, bool forward, int count, const std::function<void()>* each) {
  if (!m.store) {
    setError(err::InvalidHandle);
    return 0;
  }
  if (count <= 0) {
    clearError();
    return 0;
  }
  int& beyond = forward ? m.ahead : m.behind;
  int& behind = forward ? m.behind : m.ahead;
  auto moveTo = [&](const KeyedFile::Impl::Found& f) {
    m.pos.value = m.pos.key == 0 ? keyed::Bytes{} : f.key;
    m.pos.recno = f.recno;
    m.pos.inclusive = false;
    behind = -1;
  };
  int done = 0;
  // A pending hold applies to the first record read; it is read on its own.
  if (m.holdNext) {
    int more = -1;
    auto query = [&](keyed::RowFn row) { return m.store->readOn(m.pos, forward, 2, row); };
    if (!m.read(query, err::RecordNotAvailable, &more)) {
      if (errorCode() == err::RecordNotAvailable) beyond = 0;
      return 0;
    }
    moveTo(m.scratch[0]);
    beyond = more;
    if (each) (*each)();
    if (++done == count) return done;
  }
  std::size_t n = 0;
  int more = -1;
  const int want = count - done;
  // A single read asks for one record more, to know whether it read the last one. A page asks for
  // exactly its records: whoever reads a page starts the next one from a position of its own, and
  // a record more would cost a look at another page of the file.
  const bool lookAhead = want == 1;
  int code = m.fetch([&](keyed::RowFn row) { return m.store->readOn(m.pos, forward, want + (lookAhead ? 1 : 0), row); },
                     static_cast<std::size_t>(want), n, more);
  for (std::size_t i = 0; i < n; ++i) {
    m.take(m.scratch[i]);
    moveTo(m.scratch[i]);
    if (each) (*each)();
  }
  done += static_cast<int>(n);
  if (code) {
    beyond = -1;
    setError(code);
  } else if (n < static_cast<std::size_t>(want)) {
    beyond = 0;  // the end of the order
    setError(done == 0 ? err::RecordNotAvailable : 0);
  } else {
    beyond = lookAhead ? more : -1;
    clearError();
  }
  return done;
}

// Whether a record lies beyond the position, from the last read when it saw that, else by asking.
// A failure to ask leaves its code and counts as no record.
bool noneBeyond(KeyedFile::Impl& m, bool forward) {
  if (!m.store) return true;
  const int known = forward ? m.ahead : m.behind;
  if (known >= 0) return known == 0;
  keyed::Position at;
  bool found = false, beyond = false;
  if (int code = m.store->locate(m.pos, forward, 0, at, found, beyond)) {
    setError(code);
    return true;
  }
  return !found;
}

}  // namespace

void KeyedFile::setStart(int key) {
  if (!impl_->store) return setError(err::InvalidHandle);
  if (!impl_->validKey(key)) return setError(err::RecordNotFound);
  impl_->positionStart(key);
  clearError();
}

void KeyedFile::setEnd(int key) {
  if (!impl_->store) return setError(err::InvalidHandle);
  if (!impl_->validKey(key)) return setError(err::RecordNotFound);
  impl_->positionEnd(key);
  clearError();
}

void KeyedFile::set(int key) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (!m.validKey(key)) return setError(err::RecordNotFound);
  if (key == 0) return setStart(0);
  // Record numbers start at 1: (value, 0) lies before every record with that value.
  m.pos = keyed::Position{key, m.bufferKey(key), 0, false};
  m.forgetEnds();
  clearError();
}

void KeyedFile::set(int key, std::int64_t recno) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (!m.validKey(key)) return setError(err::RecordNotFound);
  m.pos = keyed::Position{key, key == 0 ? keyed::Bytes{} : m.bufferKey(key), recno, true};
  m.forgetEnds();
  clearError();
}

void KeyedFile::setPhysical() { setStart(0); }

void KeyedFile::next() { readOn(*impl_, true, 1, nullptr); }
void KeyedFile::previous() { readOn(*impl_, false, 1, nullptr); }

int KeyedFile::readNext(int count, const std::function<void()>& each) { return readOn(*impl_, true, count, &each); }
int KeyedFile::readPrevious(int count, const std::function<void()>& each) {
  return readOn(*impl_, false, count, &each);
}

void KeyedFile::skip(int count) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (count == 0) return clearError();
  const bool forward = count > 0;
  const std::int64_t steps = forward ? count : -static_cast<std::int64_t>(count);
  keyed::Position at;
  bool found = false, beyond = false;
  if (int code = m.store->locate(m.pos, forward, steps - 1, at, found, beyond)) return setError(code);
  if (!found) {
    if (forward) m.positionEnd(m.pos.key);
    else m.positionStart(m.pos.key);
  } else {
    m.pos = keyed::Position{m.pos.key, m.pos.key == 0 ? keyed::Bytes{} : std::move(at.value), at.recno, false};
    m.forgetEnds();
  }
  // The skip saw whether records lie beyond where it stopped, in its own direction.
  (forward ? m.ahead : m.behind) = found && beyond ? 1 : 0;
  clearError();
}

bool KeyedFile::eof() { return noneBeyond(*impl_, true); }
bool KeyedFile::bof() { return noneBeyond(*impl_, false); }

}  // namespace rt
