// DOS-style files and in-memory tables.
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "runtime/keyed/keyed_test_util.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/table.h"
#include "support/bounded_child.h"
#include "support/bytes_compare.h"

using namespace kz7test;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DosFile, ErrnoMapsToDosCodes) {
  ScratchDir dir;
  const std::string inFolder = dir.path() + "/x.txt", noFolder = dir.path() + "/none/x.txt";
  struct Case {
    int errnoValue;
    std::string path;
    int code;
  };
  const Case cases[] = {{ENOENT, inFolder, 2},  {ENOENT, noFolder, 3}, {ENOTDIR, "", 3}, {EACCES, "", 5},
                        {EPERM, "", 5},         {EROFS, "", 5},        {ENOSPC, "", 39}, {EDQUOT, "", 39},
                        {EEXIST, "", 80},       {EBUSY, "", 32},       {ETXTBSY, "", 32}, {EBADF, "", 6},
                        {EMFILE, "", 4},        {EIO, "", 94},         {EPROTO, "", 94}};
  for (const auto& c : cases) EXPECT_EQ(rt::dosErrorFor(c.errnoValue, c.path), c.code) << c.errnoValue;
  EXPECT_EQ(rt::errorTextFor(rt::dosErrorFor(ENOSPC)), "DISK FULL");
}

TEST(DosFile, CreateWriteSeekReadAndRemove) {
  ScratchDir dir;
  const std::string name = dir.path() + "/KZ70001.TMP";
  rt::DosFile f;
  ASSERT_TRUE(f.create(name));
  EXPECT_TRUE(f.write(std::string("hello, ")));
  EXPECT_TRUE(f.write("world\x07\x0C", 7));
  f.close();
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_SAME_BYTES(std::string_view("hello, world\x07\x0C", 14), slurp(name));

  ASSERT_TRUE(f.open(name));
  EXPECT_EQ(f.size(), 14);
  unsigned char block[5];
  std::string got;
  for (int n; (n = f.read(block, sizeof block)) > 0;) got.append(reinterpret_cast<char*>(block), n);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_SAME_BYTES(std::string_view("hello, world\x07\x0C", 14), got);
  EXPECT_TRUE(f.seek(7));
  EXPECT_EQ(f.read(block, 5), 5);
  EXPECT_SAME_BYTES("world", std::string_view(reinterpret_cast<char*>(block), 5));
  EXPECT_FALSE(f.write("x", 1));  // opened for reading
  EXPECT_NE(rt::errorCode(), 0);
  f.close();

  ASSERT_TRUE(f.openWrite(name));
  EXPECT_TRUE(f.write(std::string("!")));
  f.close();
  EXPECT_EQ(slurp(name).back(), '!');

  // Creating an existing file empties it.
  ASSERT_TRUE(f.create(name));
  f.close();
  EXPECT_EQ(std::filesystem::file_size(name), 0u);

  EXPECT_TRUE(rt::DosFile::remove(name));
  EXPECT_FALSE(rt::DosFile::remove(name));
  EXPECT_EQ(rt::errorCode(), 2);
  EXPECT_EQ(rt::errorText(), "FILE NOT FOUND");
}

TEST(DosFile, FailuresLeaveCodeAndText) {
  ScratchDir dir;
  rt::DosFile f;
  struct Case {
    const char* what;
    std::function<bool()> run;
    int code;
  };
  const Case cases[] = {
      {"open a missing file", [&] { return f.open(dir.path() + "/nofile"); }, 2},
      {"open in a missing folder", [&] { return f.open(dir.path() + "/nodir/nofile"); }, 3},
      {"create in a missing folder", [&] { return f.create(dir.path() + "/nodir/x"); }, 3},
      {"create over a folder", [&] { return f.create(dir.path()); }, 5},
      {"remove in a missing folder", [&] { return rt::DosFile::remove(dir.path() + "/nodir/x"); }, 3},
      {"read a closed file", [&] { unsigned char b; return f.read(&b, 1) >= 0; }, 6},
      {"write a closed file", [&] { return f.write("x", 1); }, 6},
      {"seek a closed file", [&] { return f.seek(0); }, 6},
  };
  for (const auto& c : cases) {
    rt::clearError();
    EXPECT_FALSE(c.run()) << c.what;
    EXPECT_EQ(rt::errorCode(), c.code) << c.what;
    EXPECT_EQ(rt::errorText(), rt::errorTextFor(c.code)) << c.what;
  }
  f.close();
  EXPECT_EQ(rt::errorCode(), 6);
}

TEST(DosFile, FullDiskIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  rt::DosFile f;
  ASSERT_TRUE(f.openWrite("/dev/full"));
  EXPECT_FALSE(f.write(std::string(100, 'x')));
  EXPECT_EQ(rt::errorCode(), 39);
  EXPECT_EQ(rt::errorText(), "DISK FULL");
}

TEST(DosFile, DescriptorsAreNotPassedToOtherPrograms) {
  ScratchDir dir;
  const std::string name = dir.path() + "/x";
  rt::DosFile f;
  ASSERT_TRUE(f.create(name));
  int found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec) != name) continue;
    ++found;
    EXPECT_TRUE(fcntl(std::stoi(e.path().filename().string()), F_GETFD) & FD_CLOEXEC);
  }
  EXPECT_EQ(found, 1);
}

// What may stand where a file is expected: a link to another file, a FIFO (with or without a program
// at its other end), a folder. Nothing is written through a link, nothing waits on a FIFO, and no
// file is emptied before it is known to be a plain one. The opens run in a child with a time limit,
// since one that waits on a FIFO would never return.
TEST(DosFile, OpensNeverFollowALinkForWritingNorWaitOnAFifo) {
  ScratchDir dir;
  const std::string victim = dir.path() + "/victim", link = dir.path() + "/link", fifo = dir.path() + "/fifo";
  std::ofstream(victim) << "keep me";
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  struct Case {
    const char* what;
    std::function<bool(rt::DosFile&)> open;
    int code;
  };
  const Case cases[] = {
      {"create through a link", [&](rt::DosFile& f) { return f.create(link); }, rt::err::NameIsLink},
      {"append through a link", [&](rt::DosFile& f) { return f.append(link); }, rt::err::NameIsLink},
      {"open a link for writing", [&](rt::DosFile& f) { return f.openWrite(link); }, rt::err::NameIsLink},
      {"create a FIFO nobody reads", [&](rt::DosFile& f) { return f.create(fifo); }, rt::err::NotPlainFile},
      {"append to a FIFO nobody reads", [&](rt::DosFile& f) { return f.append(fifo); }, rt::err::NotPlainFile},
      {"read a FIFO nobody writes", [&](rt::DosFile& f) { return f.open(fifo); }, rt::err::NotPlainFile},
      {"read a folder", [&](rt::DosFile& f) { return f.open(dir.path()); }, rt::err::NotPlainFile},
  };
  for (const Case& c : cases) {
    const kz7test::ChildOutcome o = kz7test::runBounded(
        [&] {
          rt::DosFile f;
          const bool opened = c.open(f);
          return opened ? 1 : rt::errorCode() == c.code ? 0 : 2;
        },
        5000);
    EXPECT_TRUE(o.ended) << c.what << ": still waiting";
    EXPECT_EQ(o.status, 0) << c.what;
  }
  // A program reading the FIFO does not make it a file.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  rt::DosFile f;
  EXPECT_FALSE(f.create(fifo));
  EXPECT_EQ(rt::errorCode(), rt::err::NotPlainFile);
  char b[8];
  EXPECT_LT(::read(reader, b, sizeof b), 1);  // nothing was written into it
  ::close(reader);
  EXPECT_SAME_BYTES("keep me", slurp(victim));
  // A link may still be read through: the report viewer's and copy's sources are only read.
  EXPECT_TRUE(f.open(link));
}

// A name claimed for the file this run made opens only that file: a file or a link that another
// program put there instead is neither read nor written nor emptied.
TEST(DosFile, AClaimedNameOpensOnlyTheFileThisRunMade) {
  ScratchDir dir;
  const std::string name = dir.path() + "/KZ75555.TMP", other = dir.path() + "/other";
  rt::DosFile f;
  ASSERT_TRUE(f.createNew(name));
  ASSERT_TRUE(rt::DosFile::claim(name, f));
  f.close();
  EXPECT_TRUE(rt::DosFile::claimed(name));
  ASSERT_TRUE(f.create(name));  // its own file: fine
  EXPECT_TRUE(f.write(std::string("mine")));
  f.close();

  std::ofstream(other) << "theirs";
  for (const bool asLink : {false, true}) {
    ASSERT_EQ(::unlink(name.c_str()), 0);
    if (asLink) {
      ASSERT_EQ(::symlink(other.c_str(), name.c_str()), 0);
    } else {
      std::ofstream(name) << "theirs";
    }
    EXPECT_FALSE(rt::DosFile::claimed(name)) << asLink;
    EXPECT_FALSE(f.create(name)) << asLink;
    EXPECT_EQ(rt::errorCode(), asLink ? rt::err::NameIsLink : rt::err::FileReplaced) << asLink;
    EXPECT_FALSE(f.append(name)) << asLink;
    EXPECT_FALSE(f.open(name)) << asLink;
    EXPECT_EQ(rt::errorCode(), rt::err::FileReplaced) << asLink;
    EXPECT_SAME_BYTES("theirs", slurp(name)) << asLink;
  }
  EXPECT_SAME_BYTES("theirs", slurp(other));
  rt::DosFile::unclaim(name);
  EXPECT_FALSE(rt::DosFile::claimed(name));
  EXPECT_TRUE(f.open(name));  // no longer held to one file
}

TEST(Table, AppendInsertGetPutEraseCount) {
  rt::Table<int> t;
  for (int v : {10, 30}) t.append(v);
  EXPECT_TRUE(t.insert(2, 20));
  EXPECT_TRUE(t.insert(1, 5));
  EXPECT_TRUE(t.insert(t.count() + 1, 40));
  EXPECT_EQ(t.count(), 5u);
  std::vector<int> all;
  for (std::size_t i = 1; i <= t.count(); ++i) {
    int v = 0;
    EXPECT_TRUE(t.get(i, v));
    all.push_back(v);
  }
  EXPECT_EQ(all, (std::vector<int>{5, 10, 20, 30, 40}));
  EXPECT_TRUE(t.put(3, 21));
  EXPECT_TRUE(t.erase(1));
  int v = 0;
  EXPECT_TRUE(t.get(2, v));
  EXPECT_EQ(v, 21);
  struct Bad {
    const char* what;
    std::function<bool()> run;
  };
  const Bad bad[] = {{"get 0", [&] { return t.get(0, v); }},
                     {"get past the end", [&] { return t.get(t.count() + 1, v); }},
                     {"insert past the end", [&] { return t.insert(t.count() + 2, 1); }},
                     {"insert at 0", [&] { return t.insert(0, 1); }},
                     {"put past the end", [&] { return t.put(t.count() + 1, 1); }},
                     {"erase 0", [&] { return t.erase(0); }}};
  for (const auto& b : bad) {
    v = -1;
    EXPECT_FALSE(b.run()) << b.what;
    EXPECT_EQ(rt::errorCode(), rt::err::RecordNotFound) << b.what;
  }
  EXPECT_EQ(t.count(), 4u);
  t.free();
  EXPECT_EQ(t.count(), 0u);
}

}  // namespace
