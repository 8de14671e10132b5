// A second user in a shared working folder (writable by all, no sticky bit) tries to make the program,
// run as root, write somewhere else: links and FIFOs in the place of the report text file and of the
// disk files it saves to. The program writes only its own files, never waits, and says what it
// refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frame/globals.h"
#include "output/print_fixture.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/report/report.h"
#include "support/bytes_compare.h"
#include "support/other_user.h"

using namespace kz7;
using namespace kz7test;

namespace {

std::string errorWindowText() {
  std::string t = rt::screenText(11, 16, 50);
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

struct Snapshot {
  std::string bytes;
  struct timespec mtime {};
};
Snapshot snapshot(const std::string& path) {
  Snapshot s{slurp(path), {}};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) s.mtime = st.st_mtim;
  return s;
}
// The file at path is as it was: the same bytes, not written since.
::testing::AssertionResult unchanged(const Snapshot& before, const std::string& path) {
  const Snapshot now = snapshot(path);
  if (auto same = kz7test::sameBytes(before.bytes, now.bytes); !same) return same;
  if (now.mtime.tv_sec != before.mtime.tv_sec || now.mtime.tv_nsec != before.mtime.tv_nsec)
    return ::testing::AssertionFailure() << "the same bytes, but written since";
  return ::testing::AssertionSuccess();
}

class SecondUser : public PrintTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the second user (nobody)";
    ASSERT_EQ(::chmod(".", 0777), 0);  // a shared folder without the sticky bit
    // Root's own file elsewhere, which the second user wants overwritten.
    ASSERT_EQ(::mkdir("vault", 0700), 0);
    writeFile("vault/secret", "root's secret");
    ASSERT_EQ(::chmod("vault/secret", 0600), 0);
    secret = snapshot("vault/secret");
    std::memset(REPORT_NAME, ' ', sizeof REPORT_NAME);
  }
  void TearDown() override {
    if (::geteuid() == 0) releaseReportFile();
    PrintTest::TearDown();
  }

  // The second user puts `what` in the place of `name`: "link" to the secret, or "fifo".
  static void plant(const std::string& name, const std::string& what) {
    const std::string secretPath = std::filesystem::absolute("vault/secret").string();
    ASSERT_EQ(asNobody([&] {
                ::unlink(name.c_str());
                const int rc = what == "link" ? ::symlink(secretPath.c_str(), name.c_str())
                                              : ::mkfifo(name.c_str(), 0666);
                return rc == 0 ? 0 : 1;
              }),
              0)
        << "the second user could not plant " << what << " as " << name;
  }

  // Writes a report into the report text file as the printer test does; false when it was refused.
  static bool writeReport(const std::string& text) {
    rt::ReportDef d;
    d.fileName = rt::var(REPORT_NAME);
    rt::Report r(d);
    return r.open() && r.print({rt::bytes(text)}) && r.close();
  }

  // A disk save of the report: its result and, when it is refused, the error window's text.
  std::string save(const std::string& target, bool refused = true) {
    PRINT_COPIES = 1;
    std::string shown;
    if (refused) hb.check([&] { shown = errorWindowText(); }).key(rt::key::Enter);
    int r = -1;
    run([&] { r = WRITE_FILE(reportFileName(), target, 0); });
    return std::to_string(r) + " " + shown;
  }

  Snapshot secret;
};

TEST_F(SecondUser, CannotRedirectTheReportTextFile) {
  for (const std::string what : {"link", "fifo"}) {
    ASSERT_TRUE(reserveReportFile());
    const std::string mine = reportFileName();
    ASSERT_TRUE(writeReport("first report\f"));
    // A FIFO with a reader at its other end: writing into it would not even wait.
    plant(mine, what);
    const int reader = what == "fifo" ? ::open(mine.c_str(), O_RDONLY | O_NONBLOCK) : -1;

    // The report of this run is no longer there: the next one is written under a new name.
    EXPECT_FALSE(writeReport("second report\f")) << what;
    EXPECT_EQ(rt::errorCode(), what == "link" ? rt::err::NameIsLink : rt::err::NotPlainFile) << what;
    ASSERT_TRUE(reserveReportFile()) << what;
    EXPECT_NE(reportFileName(), mine) << what;
    EXPECT_TRUE(writeReport("second report\f")) << what;
    ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(reportFileName()))) << what;
    EXPECT_SAME_BYTES("second report\f", slurp(reportFileName())) << what;

    // What the second user put there is theirs: it is neither written nor removed.
    releaseReportFile();
    struct stat st {};
    EXPECT_EQ(::lstat(mine.c_str(), &st), 0) << what;
    EXPECT_EQ(st.st_uid, NOBODY) << what;
    if (reader >= 0) {
      char b[8];
      EXPECT_LT(::read(reader, b, sizeof b), 1) << "the FIFO was written";
      ::close(reader);
    }
    EXPECT_TRUE(unchanged(secret, "vault/secret")) << what << ": root's file was written";
  }
}

// Replaced after the report was written and before it is saved: the save copies nothing of what the
// second user put there into a file of the user's choosing.
TEST_F(SecondUser, CannotSwapTheReportBeforeASave) {
  ASSERT_TRUE(reserveReportFile());
  const std::string mine = reportFileName();
  ASSERT_TRUE(writeReport("the report\f"));
  plant(mine, "link");
  EXPECT_EQ(save("OUT.TXT"), "0 CANNOT READ " + mine + ": FILE WAS REPLACED");
  EXPECT_FALSE(std::filesystem::exists("OUT.TXT"));
}

TEST_F(SecondUser, CannotRedirectADiskSave) {
  ASSERT_TRUE(reserveReportFile());
  ASSERT_TRUE(writeReport("the report\f"));
  plant("SAVED.TXT", "link");
  plant("PIPE.TXT", "fifo");
  const int reader = ::open("PIPE.TXT", O_RDONLY | O_NONBLOCK);
  EXPECT_EQ(save("SAVED.TXT"), "0 CANNOT WRITE SAVED.TXT: NAME IS A LINK");
  EXPECT_EQ(save("PIPE.TXT"), "0 CANNOT WRITE PIPE.TXT: NOT A PLAIN FILE");
  char b[8];
  EXPECT_LT(::read(reader, b, sizeof b), 1) << "the FIFO was written";
  ::close(reader);
  EXPECT_TRUE(unchanged(secret, "vault/secret")) << "root's file was written";
  EXPECT_EQ(std::filesystem::read_symlink("SAVED.TXT"), std::filesystem::absolute("vault/secret"));

  // A name of the user's own is saved to as ever.
  EXPECT_EQ(save("MINE.TXT", false), "1 ");
  EXPECT_SAME_BYTES("the report\f", slurp("MINE.TXT"));
}

}  // namespace
