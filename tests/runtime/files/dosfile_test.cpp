// DOS-style files and in-memory tables.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "runtime/keyed/keyed_test_util.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/table.h"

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
  EXPECT_EQ(slurp(name), std::string("hello, world\x07\x0C", 14));

  ASSERT_TRUE(f.open(name));
  EXPECT_EQ(f.size(), 14);
  unsigned char block[5];
  std::string got;
  for (int n; (n = f.read(block, sizeof block)) > 0;) got.append(reinterpret_cast<char*>(block), n);
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_EQ(got.size(), 14u);
  EXPECT_TRUE(f.seek(7));
  EXPECT_EQ(f.read(block, 5), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 5), "world");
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
