// Several stations (processes) on one keyed file, on both back ends: holds, crashes and lost-update
// checks. Each station has a connection of its own to the database.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "keyed_test_util.h"
#include "support/eventually.h"

using namespace kz7test;

namespace {

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (fds_[0] >= 0) ::close(fds_[0]);
    fds_[0] = -1;
  }
  void closeWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  int readEnd() const { return fds_[0]; }
  // One line per call: short writes to a pipe are atomic, so lines of several writers never mix.
  void say(const std::string& line) {
    std::string l = line + "\n";
    (void)!::write(fds_[1], l.data(), l.size());
  }
  // Reads lines until the writers are gone or `until` returns true for a line. Bytes read past that
  // line are kept for the next call, so no line is ever lost between two calls.
  std::vector<std::string> lines(const std::function<bool(const std::string&)>& until = nullptr) {
    std::vector<std::string> out;
    for (;;) {
      for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        out.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
        if (until && until(out.back())) return out;
      }
      char buf[512];
      ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2];
  std::string pending_;  // read but not yet handed out
};

// Waits for a child for at most `seconds`; kills it when it takes longer (the test then fails on its
// exit status instead of hanging).
int waitAtMost(pid_t pid, double seconds) {
  int status = 0;
  if (!kz7test::eventually([&] { return waitpid(pid, &status, WNOHANG) != 0; },
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::int32_t counterOf(const Rec& r) {
  std::int32_t v;
  std::memcpy(&v, r.lg, 4);
  return v;
}
void setCounter(Rec& r, std::int32_t v) { std::memcpy(r.lg, &v, 4); }

class StationsTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    rt::setHoldTimeout(60);
    rt::KeyedFile f(def, buf(rec));
    f.create();
    ASSERT_EQ(rt::errorCode(), 0);
    f.open();
    fill(rec, "COUNTER");
    setCounter(rec, 0);
    f.add();
    counter = f.pointer();
    fill(rec, "HELD");
    f.add();
    heldRec = f.pointer();
  }
  void TearDown() override { rt::setHoldTimeout(60); }

  static unsigned char* buf(Rec& r) { return reinterpret_cast<unsigned char*>(&r); }

  // A station that holds the record HELD, says "H" on `held`, waits for a line on `go` and then
  // ends with what `then` does with its file and record buffer.
  pid_t holder(Pipe& held, Pipe& go, const std::function<int(rt::KeyedFile&, Rec&)>& then) {
    return spawn([&] {
      Rec r{};
      rt::KeyedFile f(def, buf(r));
      f.open();
      f.hold();
      f.get(heldRec);
      if (rt::errorCode()) return 10;
      held.say("H");
      go.lines([](const std::string&) { return true; });
      return then(f, r);
    });
  }
  void fill(Rec& r, const std::string& name, const std::string& note = "") {
    rt::clearRecord(def, buf(r), rt::Clear::Blank);
    setField(r.name, 8, name);
    setField(r.note, 9, note);
  }

  // The file's own checks after the stations are done: SQLite's page check, and no hold left.
  void expectSound(const char* holdsLeft = "0") {
    if (place.backend == Backend::Sqlite) {
      EXPECT_EQ(place.sql("PRAGMA integrity_check"), "ok");
    }
    EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), holdsLeft);
  }

  DataPlace place{GetParam()};
  std::string path = place.path;
  rt::FileDef def = makeDef(path.c_str());
  Rec rec{};
  std::int64_t counter = 0, heldRec = 0;
};
INSTANTIATE_TEST_SUITE_P(Backends, StationsTest, kBothBackends, backendName);

TEST_P(StationsTest, WorkersUnderHoldsLoseNoAcknowledgedWrite) {
  constexpr int kWorkers = 4, kRounds = 30;
  Pipe acks;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWorkers; ++w) {
    pids.push_back(spawn([&, w] {
      Rec r{};
      rt::KeyedFile f(def, buf(r));
      f.open();
      if (rt::errorCode()) return 10;
      std::vector<std::int64_t> mine;
      fill(r, "SHARED");
      f.add();
      if (rt::errorCode() == 0) acks.say("S");
      else if (rt::errorCode() != rt::err::DuplicateKey) return 11;
      for (int i = 0; i < kRounds; ++i) {
        fill(r, "W" + std::to_string(w) + "-" + std::to_string(i));
        f.add();
        if (rt::errorCode()) return 12;
        mine.push_back(f.pointer());
        acks.say("A " + std::to_string(f.pointer()));
        // Every worker adds this round's common name, in any letter case: one of them stores it.
        fill(r, (w % 2 ? "round" : "ROUND") + std::to_string(i));
        f.add();
        if (rt::errorCode() == 0) acks.say("R " + std::to_string(f.pointer()));
        else if (rt::errorCode() != rt::err::DuplicateKey) return 17;
        // The shared counter: read under a hold, add one, rewrite.
        f.hold();
        f.get(counter);
        if (rt::errorCode()) return 13;
        setCounter(r, counterOf(r) + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the others try in between
        f.put();
        if (rt::errorCode()) return 14;
        acks.say("C");
        if (i % 3 == 2) {  // delete the record added two rounds ago
          std::int64_t victim = mine[mine.size() - 3];
          f.hold();
          f.get(victim);
          f.erase();
          if (rt::errorCode()) return 15;
          acks.say("D " + std::to_string(victim));
        }
        if (i % 4 == 1) {  // rewrite this round's record
          f.hold();
          f.get(mine.back());
          setField(r.note, 9, "v" + std::to_string(i));
          f.put();
          if (rt::errorCode()) return 16;
          acks.say("P " + std::to_string(mine.back()) + " v" + std::to_string(i));
        }
      }
      f.close();
      return 0;
    }));
  }
  acks.closeWrite();
  auto lines = acks.lines();
  for (pid_t p : pids) EXPECT_EQ(waitAtMost(p, 120), 0);

  std::set<std::int64_t> live;
  std::map<std::int64_t, std::string> notes;
  int increments = 0, shared = 0, rounds = 0;
  for (const auto& l : lines) {
    std::istringstream in(l);
    std::string kind;
    std::int64_t recno = 0;
    in >> kind >> recno;
    if (kind == "A" || kind == "R") live.insert(recno);
    if (kind == "R") ++rounds;
    if (kind == "D") live.erase(recno), notes.erase(recno);
    if (kind == "C") ++increments;
    if (kind == "S") ++shared;
    if (kind == "P") in >> notes[recno];
  }
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(rounds, kRounds);  // each round's name stored once
  EXPECT_EQ(increments, kWorkers * kRounds);

  rt::KeyedFile f(def, buf(rec));
  f.open();
  ASSERT_EQ(rt::errorCode(), 0);
  f.get(counter);
  EXPECT_EQ(counterOf(rec), increments);
  EXPECT_EQ(f.records(0), static_cast<std::int64_t>(live.size()) + 3);  // + COUNTER, HELD, SHARED
  for (auto r : live) {
    f.get(r);
    EXPECT_EQ(rt::errorCode(), 0) << r;
    if (notes.count(r)) {
      EXPECT_EQ(trimmed(rec.note, 9), notes[r]);
    }
  }
  std::set<std::string> names;
  f.setStart(1);
  for (f.next(); rt::errorCode() == 0; f.next()) EXPECT_TRUE(names.insert(trimmed(rec.name, 8)).second);
  EXPECT_EQ(names.size(), live.size() + 3);
  f.close();
  expectSound();
}

TEST_P(StationsTest, KilledWriterLeavesEveryAcknowledgedWrite) {
  Pipe acks;
  pid_t pid = spawn([&] {
    Rec r{};
    rt::KeyedFile f(def, buf(r));
    f.open();
    if (rt::errorCode()) return 10;
    for (int i = 0;; ++i) {
      fill(r, "K" + std::to_string(i));
      f.add();
      if (rt::errorCode()) return 11;
      acks.say("A " + std::to_string(f.pointer()));
      f.hold();
      f.get(counter);
      setCounter(r, counterOf(r) + 1);
      f.put();
      if (rt::errorCode()) return 12;
      acks.say("C");
      f.hold();
      f.get(counter);  // killed, at some point, while holding this record
    }
  });
  acks.closeWrite();
  int seen = 0;
  auto lines = acks.lines([&](const std::string& l) { return l[0] == 'A' && ++seen == 150; });
  kill(pid, SIGKILL);
  EXPECT_EQ(waitExit(pid), 128 + SIGKILL);
  auto rest = acks.lines();
  lines.insert(lines.end(), rest.begin(), rest.end());

  rt::KeyedFile f(def, buf(rec));
  f.open();
  ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
  int increments = 0;
  for (const auto& l : lines) {
    if (l[0] == 'C') ++increments;
    if (l[0] != 'A') continue;
    f.get(std::stoll(l.substr(2)));
    EXPECT_EQ(rt::errorCode(), 0) << l;
  }
  f.get(counter);
  EXPECT_GE(counterOf(rec), increments);
  EXPECT_LE(counterOf(rec), increments + 1);  // the last rewrite may be done but not yet acknowledged
  f.close();
  if (place.backend == Backend::Sqlite) {
    EXPECT_EQ(place.sql("PRAGMA integrity_check"), "ok");
  }
}

TEST_P(StationsTest, HoldOfAKilledStationIsTakenOverAtOnce) {
  Pipe ready, never;  // killed while it waits
  pid_t holder = this->holder(ready, never, [](rt::KeyedFile&, Rec&) { return 0; });
  ready.closeWrite();
  ASSERT_EQ(ready.lines([](const std::string&) { return true; }), std::vector<std::string>{"H"});
  kill(holder, SIGKILL);
  waitExit(holder);
  EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "1");

  // With an hour's time-out, only the dead-holder rule lets this read through.
  pid_t reader = spawn([&] {
    rt::setHoldTimeout(3600);
    Rec r{};
    rt::KeyedFile f(def, buf(r));
    f.open();
    f.hold();
    f.get(heldRec);
    if (rt::errorCode()) return 10;
    setField(r.note, 9, "taken");
    f.put();
    return rt::errorCode();
  });
  EXPECT_EQ(waitAtMost(reader, 30), 0);
  rt::KeyedFile f(def, buf(rec));
  f.open();
  f.get(heldRec);
  EXPECT_EQ(trimmed(rec.note, 9), "taken");
}

// Opening checks the file's keys and its kept record count. A station that adds and deletes
// records all the while must never make a sound file look damaged to a station that opens it.
TEST_P(StationsTest, OpeningBesideAStationThatAddsAndDeletesFindsTheFileSound) {
  constexpr int kOpens = 300;
  Pipe started, stop;
  pid_t busy = spawn([&] {
    Rec r{};
    rt::KeyedFile f(def, buf(r));
    f.open();
    if (rt::errorCode()) return 10;
    started.say("S");
    stop.closeWrite();
    ::fcntl(stop.readEnd(), F_SETFL, O_NONBLOCK);
    for (int n = 0;; ++n) {
      char c;
      if (::read(stop.readEnd(), &c, 1) >= 0) return 0;  // a line, or the test's end of the pipe
      fill(r, "BUSY " + std::to_string(n % 50));
      f.add();
      if (rt::errorCode()) return 11;
      f.erase();
      if (rt::errorCode()) return 12;
    }
  });
  started.closeWrite();
  stop.closeRead();
  ASSERT_EQ(started.lines([](const std::string&) { return true; }), std::vector<std::string>{"S"});
  int damaged = 0;
  std::string why;
  for (int i = 0; i < kOpens; ++i) {
    rt::KeyedFile f(def, buf(rec));
    f.open();
    if (rt::errorCode()) {
      ++damaged;
      why = rt::errorText();
    }
    f.close();
  }
  stop.closeWrite();
  EXPECT_EQ(damaged, 0) << "opens that found the file damaged, the last with: " << why;
  EXPECT_EQ(waitAtMost(busy, 60), 0);
  expectSound();
}

TEST_P(StationsTest, StationEndingWithExitLeavesNoHold) {
  std::fflush(nullptr);
  pid_t pid = spawn([&] {
    Rec r{};
    rt::KeyedFile f(def, buf(r));  // never closed: the process ends with the file open
    f.open();
    f.hold();
    f.get(heldRec);
    if (rt::errorCode()) return 10;
    std::exit(0);
  });
  EXPECT_EQ(waitExit(pid), 0);
  EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "0");
}

TEST_P(StationsTest, LiveHolderLosesItsHoldAfterTheTimeOut) {
  Pipe ready, go;
  pid_t holder = this->holder(ready, go, [](rt::KeyedFile& f, Rec& r) {
    setField(r.note, 9, "holder");
    f.put();
    return rt::errorCode();
  });
  ready.closeWrite();
  go.closeRead();
  ASSERT_EQ(ready.lines([](const std::string&) { return true; }).size(), 1u);

  rt::setHoldTimeout(0.3);
  rt::KeyedFile f(def, buf(rec));
  f.open();
  EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "1");  // opening keeps a live station's hold
  fill(rec, "HELD");
  f.hold();
  f.getByKey(1);  // waits for the time-out, then clears the other station's hold
  ASSERT_EQ(rt::errorCode(), 0);
  setField(rec.note, 9, "waiter");
  f.put();
  EXPECT_EQ(rt::errorCode(), 0);
  go.say("go");
  EXPECT_EQ(waitAtMost(holder, 30), rt::err::RecordNotAvailable);
  f.get(heldRec);
  EXPECT_EQ(trimmed(rec.note, 9), "waiter");
}

// Stations that wait for a held record only look at it: the write lock stays free for the stations
// that write. A station with no patience at all (a busy time-out of 0, a try of the advisory lock)
// tries to begin a write over and over while seven stations wait for a record an eighth holds; not
// one of its tries may find the lock taken.
TEST_P(StationsTest, StationsWaitingForAHeldRecordLeaveTheWriteLockFree) {
  constexpr int kWaiters = 7, kTries = 3000;
  Pipe held, waiting, go;
  pid_t holder = this->holder(held, go, [](rt::KeyedFile& f, Rec&) {
    f.release();
    return rt::errorCode();
  });
  held.closeWrite();
  ASSERT_EQ(held.lines([](const std::string&) { return true; }), std::vector<std::string>{"H"});
  std::vector<pid_t> waiters;
  for (int w = 0; w < kWaiters; ++w) {
    waiters.push_back(spawn([&] {
      Rec r{};
      rt::KeyedFile f(def, buf(r));
      f.open();
      if (rt::errorCode()) return 10;
      waiting.say("W");
      f.hold();
      f.get(heldRec);  // waits until the holder releases the record
      return rt::errorCode();
    }));
  }
  waiting.closeWrite();
  go.closeRead();
  int seen = 0;
  waiting.lines([&](const std::string&) { return ++seen == kWaiters; });
  ASSERT_EQ(seen, kWaiters);

  int busy = 0;
  if (place.backend == Backend::Sqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 0);
    for (int i = 0; i < kTries; ++i) {
      if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      else
        ++busy;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    sqlite3_close(db);
  } else {
    const std::string lock = "(x'4B5A3753'::bigint << 32) | 'kz7test'::regclass::oid::bigint";
    for (int i = 0; i < kTries; ++i) {
      if (place.sql("SELECT pg_try_advisory_lock(" + lock + ")") == "t")
        place.sql("SELECT pg_advisory_unlock(" + lock + ")");
      else
        ++busy;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  go.say("go");
  EXPECT_EQ(busy, 0) << "tries that found the write lock taken";
  EXPECT_EQ(waitAtMost(holder, 60), 0);
  for (pid_t p : waiters) EXPECT_EQ(waitAtMost(p, 60), 0);
}

// Eight stations work on thirty records the way the forms do: each save holds its record, reads
// it, adds one to its counter and rewrites it; now and then a station adds a record and deletes it
// again without any hold. Stations that wait for a held record must only wait: no operation may
// give up with 32 "FILE IN USE BY ANOTHER STATION", and no acknowledged increment may be lost.
class Contention : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, Contention, kBothBackends, backendName);

TEST_P(Contention, StationsWaitingForHoldsNeverStarveTheWriters) {
  constexpr int kStations = 8, kKeys = 30, kRounds = 60;
  DataPlace place(GetParam());
  const std::string path = place.path;
  const rt::FileDef def = makeDef(path.c_str());
  auto keyName = [](int k) { return "K" + std::to_string(k); };
  {
    Rec r{};
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
    f.create();
    f.open();
    ASSERT_EQ(rt::errorCode(), 0);
    for (int k = 0; k < kKeys; ++k) {
      rt::clearRecord(def, reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
      setField(r.name, 8, keyName(k));
      f.add();
      ASSERT_EQ(rt::errorCode(), 0);
    }
  }
  Pipe acks;
  std::vector<pid_t> pids;
  for (int s = 0; s < kStations; ++s) {
    pids.push_back(spawn([&, s] {
      Rec r{};
      auto* b = reinterpret_cast<unsigned char*>(&r);
      rt::KeyedFile f(def, b);
      f.open();
      if (rt::errorCode()) return 10;
      std::mt19937 pick(static_cast<unsigned>(s) * 7919u + 1u);
      for (int i = 0; i < kRounds; ++i) {
        int k = static_cast<int>(pick() % kKeys);
        rt::clearRecord(def, b, rt::Clear::Blank);
        setField(r.name, 8, keyName(k));
        f.hold();
        f.getByKey(1);
        if (rt::errorCode()) {
          acks.say("F " + std::to_string(rt::errorCode()));
          continue;
        }
        setCounter(r, counterOf(r) + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the form compares, the others wait
        f.put();
        if (rt::errorCode()) {
          acks.say("F " + std::to_string(rt::errorCode()));
          f.release();
          continue;
        }
        acks.say("C " + std::to_string(k));
        if (i % 4 == 3) {
          rt::clearRecord(def, b, rt::Clear::Blank);
          setField(r.name, 8, "S" + std::to_string(s) + "-" + std::to_string(i));
          f.add();
          if (rt::errorCode() == 0) f.erase();
          if (rt::errorCode()) acks.say("F " + std::to_string(rt::errorCode()));
        }
      }
      f.close();
      return 0;
    }));
  }
  acks.closeWrite();
  auto lines = acks.lines();
  for (pid_t p : pids) EXPECT_EQ(waitAtMost(p, 240), 0);

  std::map<int, int> increments;
  std::map<int, int> failures;
  for (const auto& l : lines) {
    std::istringstream in(l);
    std::string kind;
    int n = 0;
    in >> kind >> n;
    if (kind == "C") ++increments[n];
    if (kind == "F") ++failures[n];
  }
  EXPECT_EQ(failures, (std::map<int, int>{})) << "failed operations by error code";
  int total = 0;
  Rec r{};
  rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
  f.open();
  ASSERT_EQ(rt::errorCode(), 0);
  for (int k = 0; k < kKeys; ++k) {
    rt::clearRecord(def, reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
    setField(r.name, 8, keyName(k));
    f.getByKey(1);
    ASSERT_EQ(rt::errorCode(), 0) << keyName(k);
    EXPECT_EQ(counterOf(r), increments[k]) << keyName(k);
    total += increments[k];
  }
  EXPECT_EQ(total, kStations * kRounds);  // every save was acknowledged
  EXPECT_EQ(f.records(0), kKeys);
  f.close();
  if (place.backend == Backend::Sqlite) {
    EXPECT_EQ(place.sql("PRAGMA integrity_check"), "ok");
  }
  EXPECT_EQ(place.sql("SELECT count(*) FROM {holds}"), "0");
}

}  // namespace
