// Keyed files: the sequential position and the reads that move it. The position is kept here as
// (key value, record number) and every read asks the back end for the records beyond it, so a read
// costs the same on 100 records and on 100,000. A read that comes to the end of the order finds
// fewer records than it asked for; that sets the end indicator, so eof() or bof() after it needs no
// read of its own.
#include <limits>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedimpl.h"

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

// Makes a skip that is still to be made: the position moves onto the last record it passes over
// (or to the end of the order when there are not that many).
int settle(KeyedFile::Impl& m) {
  if (m.pos.pass == 0) return 0;
  const bool forward = m.pos.pass > 0;
  keyed::Position from = m.pos, at;
  from.pass = 0;
  bool found = false;
  if (int code = m.store->locate(from, forward, (forward ? m.pos.pass : -m.pos.pass) - 1, at, found)) return code;
  if (!found) {
    if (forward) m.positionEnd(m.pos.key);
    else m.positionStart(m.pos.key);
    (forward ? m.noneAhead : m.noneBehind) = true;
  } else {
    m.pos = keyed::Position{m.pos.key, m.pos.key == 0 ? keyed::Bytes{} : std::move(at.value), at.recno, false};
  }
  return 0;
}

// Up to `count` sequential reads; returns how many records were read. A skip towards the reads is
// made by the read itself.
int readOn(KeyedFile::Impl& m, bool forward, int count, const std::function<void()>* each) {
  if (!m.store) {
    setError(err::InvalidHandle);
    return 0;
  }
  if (count <= 0) {
    clearError();
    return 0;
  }
  if (m.pos.pass != 0 && (m.pos.pass > 0) != forward) {
    if (int code = settle(m)) {
      setError(code);
      return 0;
    }
  }
  bool& noneBeyond = forward ? m.noneAhead : m.noneBehind;
  // Each record read moves the position past it, and is handed to the caller.
  auto moved = [&](const keyed::Row& r) {
    if (m.pos.key != 0) m.pos.value.assign(r.key, r.key + r.keyLength);
    m.pos.recno = r.recno;
    m.pos.inclusive = false;
    m.pos.pass = 0;
    m.forgetEnds();
    if (each) (*each)();
  };
  auto query = [&](int limit) {
    return [&m, forward, limit](keyed::RowFn row) { return m.store->readOn(m.pos, forward, limit, row); };
  };
  int done = 0;
  // A pending hold applies to the first record read, which is read on its own.
  if (m.holdNext) {
    if (!m.read(query(1), err::RecordNotAvailable, moved)) {
      if (errorCode() == err::RecordNotAvailable) noneBeyond = true;
      return 0;
    }
    if (++done == count) return done;
  }
  const int want = count - done;
  std::size_t n = 0;
  int code = m.fetch(
      query(want), static_cast<std::size_t>(want),
      [&](const keyed::Row& r) {
        m.take(r);
        moved(r);
      },
      n);
  done += static_cast<int>(n);
  if (code) {
    setError(code);
    return done;
  }
  if (n < static_cast<std::size_t>(want)) noneBeyond = true;  // the end of the order
  setError(done == 0 ? err::RecordNotAvailable : 0);
  return done;
}

// Whether no record lies beyond the position: known after a read that came to the end, else asked.
// A failure to ask leaves its code and counts as no record.
bool noneBeyond(KeyedFile::Impl& m, bool forward) {
  if (!m.store) return true;
  int code = settle(m);
  if (code == 0 && (forward ? m.noneAhead : m.noneBehind)) return true;
  keyed::Position at;
  bool found = false;
  if (code == 0) code = m.store->locate(m.pos, forward, 0, at, found);
  if (code) {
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

// A skip only counts the records to pass over: the next read in its direction passes over them in
// the same read of the file (a step past the edge of a list's page followed by the page's reads costs
// one read); anything else makes the skip first.
void KeyedFile::skip(int count) {
  Impl& m = *impl_;
  if (!m.store) return setError(err::InvalidHandle);
  if (count == 0) return clearError();
  if (m.pos.pass != 0 && (m.pos.pass > 0) != (count > 0)) {
    if (int code = settle(m)) return setError(code);
  }
  m.pos.pass += count;
  m.forgetEnds();
  clearError();
}

bool KeyedFile::eof() { return noneBeyond(*impl_, true); }
bool KeyedFile::bof() { return noneBeyond(*impl_, false); }

}  // namespace rt
