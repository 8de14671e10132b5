// Saving whole or not at all: the new file beside the target, what a save refuses, and what an
// unfinished save leaves behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "runtime/keyed/keyed_test_util.h"
#include "runtime/files/errors.h"
#include "runtime/files/savefile.h"
#include "runtime/files/station.h"
#include "support/bytes_compare.h"

using namespace kz7test;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(SaveFile, TheTargetChangesOnlyAtTheCommitAndKeepsItsPermissions) {
  ScratchDir dir;
  const std::string target = dir.path() + "/OLD.TXT";
  std::ofstream(target) << "old contents";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  rt::SaveFile save;
  ASSERT_TRUE(save.begin(target)) << rt::errorText();
  EXPECT_TRUE(save.write("new ", 4));
  EXPECT_TRUE(save.write("contents", 8));
  EXPECT_SAME_BYTES("old contents", slurp(target));  // nothing seen before the commit
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"OLD.TXT"});
  ASSERT_TRUE(save.commit()) << rt::errorText();
  EXPECT_SAME_BYTES("new contents", slurp(target));
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"OLD.TXT"});

  // A new file gets the permissions any new file of this user gets.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(save.begin(dir.path() + "/NEW.TXT"));
  ASSERT_TRUE(save.commit());
  EXPECT_EQ(modeOf(dir.path() + "/NEW.TXT"), 0644u);
  ::umask(mask);
}

TEST(SaveFile, ASaveThrownAwayLeavesTheTargetAndNothingElse) {
  ScratchDir dir;
  const std::string target = dir.path() + "/OLD.TXT";
  std::ofstream(target) << "old contents";
  {
    rt::SaveFile save;
    ASSERT_TRUE(save.begin(target));
    EXPECT_TRUE(save.write("half", 4));
  }  // gone without a commit
  rt::SaveFile save;
  ASSERT_TRUE(save.begin(dir.path() + "/NEW.TXT"));
  save.discard();
  EXPECT_SAME_BYTES("old contents", slurp(target));
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"OLD.TXT"});
}

TEST(SaveFile, RefusesLinksOddFilesAndTheFilesItIsToldOf) {
  ScratchDir dir;
  const std::string d = dir.path();
  std::ofstream(d + "/own.dat") << "own";
  std::ofstream(d + "/victim") << "victim";
  ASSERT_EQ(::link((d + "/own.dat").c_str(), (d + "/hard").c_str()), 0);
  ASSERT_EQ(::symlink((d + "/victim").c_str(), (d + "/soft").c_str()), 0);
  ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkdir((d + "/folder").c_str(), 0777), 0);
  const std::vector<std::string> own = {d + "/own.dat", d + "/own.dat-wal", d + "/folder/../absent.dat"};
  const struct {
    std::string target;
    int code;
  } cases[] = {
      {d + "/own.dat", rt::err::ProgramFile},
      {d + "/hard", rt::err::ProgramFile},          // the same file under another name
      {d + "/./own.dat-wal", rt::err::ProgramFile},  // not there yet: by folder and name
      {d + "/absent.dat", rt::err::ProgramFile},
      {d + "/soft", rt::err::NameIsLink},
      {d + "/fifo", rt::err::NotPlainFile},
      {d + "/folder", rt::err::NotPlainFile},
      {d + "/folder/", rt::err::NotPlainFile},
      {d + "/none/x", rt::err::PathNotFound},
  };
  const std::set<std::string> before = namesIn(d);
  for (const auto& c : cases) {
    rt::SaveFile save;
    EXPECT_FALSE(save.begin(c.target, own)) << c.target;
    EXPECT_EQ(rt::errorCode(), c.code) << c.target << ": " << rt::errorText();
    EXPECT_FALSE(save.isOpen());
  }
  EXPECT_EQ(namesIn(d), before);
  EXPECT_SAME_BYTES("own", slurp(d + "/own.dat"));
  EXPECT_SAME_BYTES("victim", slurp(d + "/victim"));
}

// Where a file system cannot make a file without a name, an unfinished save leaves one: the next save
// into that folder removes those of this user whose program has ended, and no other.
TEST(SaveFile, ALaterSaveRemovesWhatAnEndedSaveLeft) {
  ScratchDir dir;
  const std::string d = dir.path();
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const rt::StationId me = rt::thisStation();
  const std::string prefix = rt::kSaveTempPrefix;
  const std::string ended = prefix + std::to_string(gone) + ".12345.0";
  const std::string running = prefix + std::to_string(me.pid) + "." + std::to_string(me.start) + ".7";
  const std::string reused = prefix + std::to_string(me.pid) + ".1.0";  // this pid, another program
  const std::string foreign = prefix + std::to_string(gone) + ".12345.1";
  for (const std::string& n : {ended, running, reused, foreign}) std::ofstream(d + "/" + n) << "part";
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((d + "/" + foreign).c_str(), 65534, 65534), 0);
  }

  rt::SaveFile save;
  ASSERT_TRUE(save.begin(d + "/OUT.TXT"));
  ASSERT_TRUE(save.commit());
  std::set<std::string> left = {running, "OUT.TXT"};
  if (root) left.insert(foreign);  // another user's is left to them
  EXPECT_EQ(namesIn(d), left);
}

}  // namespace
