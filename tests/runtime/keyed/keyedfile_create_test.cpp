// Creating a data file: a creation killed at any moment leaves nothing that stops a later start and
// loses nothing that was stored.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "keyed_test_util.h"

using namespace kz7test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// What a station does at start with a file it may create: open it; when it is not there, create
// it, close and open it again.
int startStation(rt::KeyedFile& f) {
  f.open();
  if (rt::errorCode() == rt::err::FileNotFound) {
    f.create();
    f.close();
    f.open();
  }
  return rt::errorCode();
}

bool addNamed(rt::KeyedFile& f, Rec& r, const rt::FileDef& def, const std::string& name) {
  rt::clearRecord(def, reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
  setField(r.name, sizeof r.name, name);
  f.add();
  return rt::errorCode() == 0;
}

bool hasRecord(rt::KeyedFile& f, Rec& r, const rt::FileDef& def, const std::string& name) {
  rt::clearRecord(def, reinterpret_cast<unsigned char*>(&r), rt::Clear::Blank);
  setField(r.name, sizeof r.name, name);
  f.getByKey(1);
  return rt::errorCode() == 0;
}

// The files in a folder other than the data file and SQLite's companions of it.
std::vector<std::string> strayFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n != "KZ7TEST.DAT" && n != "KZ7TEST.DAT-wal" && n != "KZ7TEST.DAT-shm") out.push_back(n);
  }
  return out;
}

TEST(Creation, AKillAtAnyMomentOfTheFirstStartNeverStopsALaterOne) {
  constexpr int kKills = 40;
  // How long a first start takes here (create, open, one record), so that the kills spread over it.
  double took = 0;
  for (int i = 0; i < 3; ++i) {
    ScratchDir dir;
    std::string path = dir.path() + "/KZ7TEST.DAT";
    rt::FileDef def = makeDef(path.c_str());
    Rec r{};
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
    auto start = Clock::now();
    ASSERT_EQ(startStation(f), 0) << rt::errorText();
    ASSERT_TRUE(addNamed(f, r, def, "FIRST"));
    took = std::max(took, std::chrono::duration<double>(Clock::now() - start).count());
  }

  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    ScratchDir dir;
    std::string path = dir.path() + "/KZ7TEST.DAT";
    rt::FileDef def = makeDef(path.c_str());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = spawn([&] {
      close(fds[0]);
      Rec r{};
      rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
      if (startStation(f) != 0 || !addNamed(f, r, def, "FIRST")) return 10;
      // The record is stored: say so, then wait to be killed.
      (void)!write(fds[1], "A", 1);
      for (;;) pause();
    });
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::duration<double>(took * 1.2 * i / kKills));
    kill(pid, SIGKILL);
    EXPECT_EQ(waitExit(pid), 128 + SIGKILL);
    char ack = 0;
    const bool stored = read(fds[0], &ack, 1) == 1;
    close(fds[0]);

    Rec r{};
    {
      rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
      ASSERT_EQ(startStation(f), 0) << rt::errorText();
      if (stored) {
        EXPECT_TRUE(hasRecord(f, r, def, "FIRST"));
      }
      ASSERT_TRUE(addNamed(f, r, def, "LATER"));
    }
    rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
    ASSERT_EQ(startStation(f), 0) << rt::errorText();
    EXPECT_TRUE(hasRecord(f, r, def, "LATER"));
    if (stored) {
      EXPECT_TRUE(hasRecord(f, r, def, "FIRST"));
    }
    f.close();
    EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(sql(path, "PRAGMA integrity_check"), "ok");
  }
}

// What older builds left when a creation was killed before its first write (an empty file), and
// the temporary files of a creation killed here, are all replaced by a new, working file.
TEST(Creation, LeftoversOfKilledCreationsAreMadeAfresh) {
  ScratchDir dir;
  std::string path = dir.path() + "/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str());
  std::ofstream(path).close();
  // A station that is gone: pid 1 never had this start time.
  const std::string temp = path + ".1-1.new";
  std::ofstream(temp) << "half made";
  std::ofstream(temp + "-wal") << "half made";
  Rec r{};
  rt::KeyedFile f(def, reinterpret_cast<unsigned char*>(&r));
  f.open();
  EXPECT_EQ(rt::errorCode(), rt::err::FileNotFound);
  ASSERT_EQ(startStation(f), 0) << rt::errorText();
  ASSERT_TRUE(addNamed(f, r, def, "NEW"));
  f.close();
  EXPECT_EQ(strayFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(sql(path, "SELECT count(*) FROM records"), "1");
  // A file that is there is never replaced.
  f.create();
  EXPECT_EQ(rt::errorCode(), rt::err::FileExists);
  EXPECT_EQ(sql(path, "SELECT count(*) FROM records"), "1");
}

}  // namespace
