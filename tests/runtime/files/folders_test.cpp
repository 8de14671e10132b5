// Making folders and working inside one for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/files/errors.h"
#include "runtime/files/folders.h"
#include "support/headless_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(Folders, MakeFoldersMakesWhatIsMissingAndNamesWhatIsInTheWay) {
  kz7test::TempDir dir;
  fs::create_directory("there");
  std::ofstream("file") << "not a folder";
  struct Case {
    std::string path;
    int code;  // 0: made, or there already
  };
  const Case cases[] = {
      {"new", 0},          {"a/b/c", 0}, {"there", 0},      {"there/", 0},  {"there//x/./y", 0},
      {dir.path().string() + "/abs/z", 0}, {"file", 3},    {"file/data", 3}, {"there/../file/x", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rt::makeFolders(c.path), c.code == 0) << c.path;
    EXPECT_EQ(rt::errorCode(), c.code) << c.path;
    EXPECT_EQ(fs::is_directory(c.path), c.code == 0) << c.path;
  }
}

TEST(Folders, InFolderReturnsToWhereItCameFromEvenAfterARename) {
  kz7test::TempDir dir;
  fs::create_directories("home/inner");
  fs::current_path("home");
  {
    rt::InFolder in("inner");
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(fs::current_path().filename(), "inner");
    fs::rename(dir.path() / "home", dir.path() / "moved");
  }
  EXPECT_EQ(fs::current_path(), dir.path() / "moved");
  {
    rt::InFolder in("none");
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(rt::errorText(), "PATH NOT FOUND");
  }
  EXPECT_EQ(fs::current_path(), dir.path() / "moved");
}

}  // namespace
