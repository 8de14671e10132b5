// Keyed files: holds. A hold is a row in the file's holds (one per held record) naming the holding
// object and its station. A read that is to hold its record waits while another live station holds
// it; a hold whose station has ended is taken over at once, and one the reader has waited for longer
// than the hold time-out is cleared.
//
// Waiting costs the other stations nothing: the waiter looks at the hold with plain reads, which
// never block a writer, and takes the write lock only for the short write that takes the hold once
// it is free. (Polling inside a write transaction instead starves every station that wants to write.)
#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedimpl.h"

namespace rt {

namespace {

constexpr auto kHoldPoll = std::chrono::milliseconds(20);

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool KeyedFile::Impl::heldElsewhere(std::int64_t recno, int& code) {
  keyed::Hold h;
  bool held = false;
  code = store->holder(recno, h, held);
  return code == 0 && held && h.owner != owner && h.live;
}

bool KeyedFile::Impl::readHolding(Query query, int notFound, Each also) {
  using Clock = std::chrono::steady_clock;
  bool waiting = false;
  Clock::time_point waitStart{};
  auto fail = [](int code) {
    setError(code);
    return false;
  };
  // The record is copied, so that a read that waits or fails leaves the buffer as it was.
  std::int64_t recno = 0;
  keyed::Bytes key, data;
  auto copy = [&](const keyed::Row& r) {
    recno = r.recno;
    key.assign(r.key, r.key + r.keyLength);
    data.assign(r.data, r.data + r.dataLength);
  };
  for (;;) {
    const bool timedOut = waiting && holdTimeout() > 0 &&
                          std::chrono::duration<double>(Clock::now() - waitStart).count() >= holdTimeout();
    std::size_t n = 0;
    int code = 0;
    // Look: which record does the read find, and does another station hold it?
    if ((code = fetch(query, 1, copy, n))) return fail(code);
    if (n == 0) return fail(notFound);
    bool elsewhere = !timedOut && heldElsewhere(recno, code);
    if (code) return fail(code);
    // Inside the transaction of beginWrites() this object has the file's write lock: waiting there
    // would keep the holder from ever writing, so the read is refused at once.
    if (elsewhere && writing) return fail(err::RecordNotAvailable);
    if (!elsewhere) {
      // Take: the same read again in a short write, and the hold, unless another station took it
      // in between.
      WriteTransaction tx(*this);
      if (tx.code()) return fail(tx.code());
      if ((code = fetch(query, 1, copy, n))) return fail(code);
      if (n == 0) return fail(notFound);
      elsewhere = !timedOut && heldElsewhere(recno, code);
      if (code) return fail(code);
      if (!elsewhere) {
        if (held != 0 && held != recno && (code = store->dropHold(held, owner))) return fail(code);
        keyed::Hold mine{recno, owner, thisStation(), wallClock()};
        if ((code = store->putHold(mine)) || (code = tx.commit())) return fail(code);
        held = recno;
        const keyed::Row row{recno, key.data(), static_cast<int>(key.size()), data.data(), static_cast<int>(data.size())};
        take(row);
        also(row);
        clearError();
        return true;
      }
    }
    if (!waiting) {
      waiting = true;
      waitStart = Clock::now();
    }
    std::this_thread::sleep_for(kHoldPoll);
  }
}

// Inside a write transaction, before a rewrite or delete of recno: may this object write it? Not
// when another live station holds it, nor when this object held it and lost the hold.
bool KeyedFile::Impl::mayWrite(std::int64_t recno) {
  keyed::Hold h;
  bool isHeld = false;
  if (int code = store->holder(recno, h, isHeld)) {
    setError(code);
    return false;
  }
  if (held == recno) {
    if (isHeld && h.owner == owner) return true;
    held = 0;  // a station that waited too long cleared our hold
    setError(err::RecordNotAvailable);
    return false;
  }
  if (isHeld && h.owner != owner && h.live) {
    setError(err::RecordNotAvailable);
    return false;
  }
  return true;
}

// At open: removes the holds of stations that have ended, and this object's own.
void KeyedFile::Impl::sweepHolds() {
  std::vector<keyed::Hold> all;
  if (store->holds(all) != 0) return;
  std::vector<std::int64_t> stale;
  for (const keyed::Hold& h : all)
    if (h.owner == owner || !h.live) stale.push_back(h.recno);
  if (stale.empty()) return;
  WriteTransaction tx(*this);
  if (tx.code()) return;
  for (std::int64_t recno : stale)
    if (store->clearHold(recno) != 0) return;
  // A tidy-up: a hold left behind is of an ended station, which no read takes as live.
  (void)tx.commit();
}

void KeyedFile::Impl::dropOwnHolds() {
  if (!store) return;
  // Best effort: a hold left behind ends with this station, and a station that waits for it clears
  // it after the hold time-out.
  (void)store->dropHolds(owner);
  held = 0;
}

// ---- the open files, for the holds left at process exit ----------------------------------------

namespace {

KeyedFile::Impl* g_openFiles = nullptr;
bool g_exitHookSet = false;

// At process exit, a best effort to leave no holds behind. Only deletes rows; the files are closed
// by their owners.
void dropHoldsAtExit() {
  for (auto* f = g_openFiles; f; f = f->nextOpen) f->dropOwnHolds();
}

}  // namespace

void KeyedFile::Impl::linkOpen() {
  if (!g_exitHookSet) {
    g_exitHookSet = true;
    std::atexit(dropHoldsAtExit);
  }
  nextOpen = g_openFiles;
  prevOpen = nullptr;
  if (g_openFiles) g_openFiles->prevOpen = this;
  g_openFiles = this;
}

void KeyedFile::Impl::unlinkOpen() {
  if (prevOpen) prevOpen->nextOpen = nextOpen;
  else if (g_openFiles == this) g_openFiles = nextOpen;
  if (nextOpen) nextOpen->prevOpen = prevOpen;
  nextOpen = prevOpen = nullptr;
}

}  // namespace rt
