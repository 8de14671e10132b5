// What opening a large data file checks. A small file has every page read at every open (the
// damaged-page tests of G_OPENFILES); a large one has the trees of the records and of the key index
// read from their roots to their first and last entries and the whole key index counted, and every
// page only when KZ7_FULL_CHECK asks for it or when a station that had the file open ended without
// closing it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "keyed_test_util.h"

using namespace kz7test;
namespace fs = std::filesystem;

namespace {

constexpr int kRecordLength = 1000;
constexpr int kRecords = 6000;  // about 6 MB: beyond what is checked page by page at every open

// The marks of stations that have the file open, beside it.
int marks(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".open";
  return n;
}

class LargeFileOpen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sound_ = new ScratchDir;
    const std::string path = sound_->path() + "/KZ7TEST.DAT";
    rt::FileDef def = makeDef(path.c_str(), kRecordLength);
    rt::KeyedFile f(def, nullptr);
    f.create();
    ASSERT_EQ(rt::errorCode(), 0) << rt::errorText();
    sql(path, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(kRecords) +
                  ") INSERT INTO records(data, NAME_KEY) SELECT cast(printf('%-" + std::to_string(kRecordLength) +
                  "s', 'N' || i) AS BLOB), cast(printf('%-8s', 'N' || i) AS BLOB) FROM c; "
                  "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_GT(fs::file_size(path), 5u << 20);
    auto page = [&](const std::string& query) { return std::stoll(sql(path, query)); };
    const std::string leaves = "FROM dbstat WHERE pagetype = 'leaf' AND name = ";
    pages_ = new Pages{
        page("SELECT rootpage FROM sqlite_master WHERE name = 'records'"),
        page("SELECT rootpage FROM sqlite_master WHERE name = 'NAME_KEY'"),
        page("SELECT pageno " + leaves + "'NAME_KEY' ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 " + leaves +
             "'NAME_KEY')"),
        page("SELECT pageno " + leaves + "'records' ORDER BY path DESC LIMIT 1"),
        page("SELECT pageno " + leaves + "'records' ORDER BY path LIMIT 1 OFFSET (SELECT count(*) / 2 " + leaves +
             "'records')"),
        std::stoi(sql(path, "PRAGMA page_size"))};
  }
  static void TearDownTestSuite() {
    delete sound_;
    delete pages_;
  }

  LargeFileOpen() { fs::copy_file(sound_->path() + "/KZ7TEST.DAT", path); }
  ~LargeFileOpen() override { unsetenv("KZ7_FULL_CHECK"); }

  void damage(long long page) {
    std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>((page - 1) * pages_->size));
    const std::string junk(static_cast<std::size_t>(pages_->size), '\xA5');
    io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }

  int openCode() {
    f.open();
    const int code = rt::errorCode();
    f.close();
    return code;
  }

  // A station in another process that opens the file and is killed while it has it open.
  void killedStation() {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      Rec r{};
      rt::KeyedFile other(def, reinterpret_cast<unsigned char*>(&r));
      other.open();
      (void)!write(ready[1], rt::errorCode() == 0 ? "y" : "n", 1);
      for (;;) pause();
    }
    close(ready[1]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(opened, 'y');
  }

  struct Pages {
    long long recordsRoot, keyRoot, keyMiddle, recordsLast, recordsMiddle;
    int size;
  };
  static ScratchDir* sound_;
  static Pages* pages_;

  ScratchDir dir;
  std::string path = dir.path() + "/KZ7TEST.DAT";
  rt::FileDef def = makeDef(path.c_str(), kRecordLength);
  std::string record = std::string(kRecordLength, ' ');
  rt::KeyedFile f{def, reinterpret_cast<unsigned char*>(record.data())};
};

ScratchDir* LargeFileOpen::sound_ = nullptr;
LargeFileOpen::Pages* LargeFileOpen::pages_ = nullptr;

TEST_F(LargeFileOpen, DamageOnTheCheckedPagesStopsTheOpen) {
  EXPECT_EQ(openCode(), 0) << rt::errorText();
  const struct {
    const char* what;
    long long LargeFileOpen::Pages::*page;
  } cases[] = {
      {"root of the records", &Pages::recordsRoot},
      {"root of the key index", &Pages::keyRoot},
      {"a page in the middle of the key index", &Pages::keyMiddle},
      {"the last page of the records", &Pages::recordsLast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path);
    fs::copy_file(sound_->path() + "/KZ7TEST.DAT", path);
    damage(pages_->*c.page);
    EXPECT_EQ(openCode(), rt::err::DamagedFile) << rt::errorText();
  }
}

// A page in the middle of the records is not read at open: the file opens at once, and the read that
// meets the page fails with 91. The full check finds it at open.
TEST_F(LargeFileOpen, DamageInsideTheRecordsIsFoundByTheFullCheckWhenAskedFor) {
  damage(pages_->recordsMiddle);
  EXPECT_EQ(openCode(), 0) << rt::errorText();
  f.open();
  f.setPhysical();
  int read = 0;
  for (f.next(); rt::errorCode() == 0; f.next()) ++read;
  EXPECT_EQ(rt::errorCode(), rt::err::DamagedFile) << "after " << read << " records";
  f.close();
  setenv("KZ7_FULL_CHECK", "1", 1);
  EXPECT_EQ(openCode(), rt::err::DamagedFile);
  setenv("KZ7_FULL_CHECK", "0", 1);
  EXPECT_EQ(openCode(), 0);
}

TEST_F(LargeFileOpen, AStationThatEndedWithoutClosingTheFileHasTheNextOpenCheckEveryPage) {
  damage(pages_->recordsMiddle);
  killedStation();
  EXPECT_EQ(marks(dir.path()), 1);
  EXPECT_EQ(openCode(), rt::err::DamagedFile);
  EXPECT_EQ(openCode(), rt::err::DamagedFile) << "the mark stays until a full check passes";
  EXPECT_EQ(marks(dir.path()), 1);
}

TEST_F(LargeFileOpen, MarksComeAndGoWithTheStationsAndAPassedFullCheckClearsTheLeftOnes) {
  f.open();
  ASSERT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(marks(dir.path()), 1);
  {
    Rec r{};
    rt::KeyedFile second(def, reinterpret_cast<unsigned char*>(&r));
    second.open();
    EXPECT_EQ(marks(dir.path()), 2);
  }
  EXPECT_EQ(marks(dir.path()), 1);
  f.close();
  EXPECT_EQ(marks(dir.path()), 0);

  killedStation();
  EXPECT_EQ(marks(dir.path()), 1);
  EXPECT_EQ(openCode(), 0);
  EXPECT_EQ(marks(dir.path()), 0);
}

}  // namespace
