// The report engine: page breaks, the empty lines and page end at the close, appending, closing
// without the page end, and file errors in the error state.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/files/errors.h"
#include "runtime/report/report.h"
#include "support/bytes_compare.h"
#include "support/headless_fixture.h"
#include "support/other_user.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReportTest : public ::testing::Test {
 protected:
  kz7test::TempDir dir;
  char name[30];
  std::int16_t page = -1;
  std::int16_t line = -1;

  void setName(const std::string& n) {
    std::string padded = n;
    padded.resize(sizeof name, ' ');
    padded.copy(name, sizeof name);
  }
  // Pages of `length` lines, the header "P<page>" and the page end "=": both one line of their own.
  rt::ReportDef paged(int length) {
    rt::ReportDef d;
    d.fileName = rt::var(name);
    d.pageLength = length;
    d.header = {rt::bytes("P"), rt::reportSlot("@n1", rt::num(page)), rt::bytes("\n")};
    d.pageEnd = {rt::bytes("=\n")};
    d.page = rt::num(page);
    d.line = rt::num(line);
    return d;
  }
};

struct PagingCase {
  const char* name;
  int pageLength;
  std::vector<std::string> blocks;
  std::string expected;
  int pages;  // the page counter at the end
};
void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }

class ReportPaging : public ReportTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(ReportPaging, WritesTheBlocksWithHeadersEmptyLinesAndPageEnds) {
  const PagingCase& c = GetParam();
  setName("R.TXT");
  rt::Report r(paged(c.pageLength));
  ASSERT_TRUE(r.open());
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 1);
  for (const std::string& b : c.blocks) EXPECT_TRUE(r.print({rt::bytes(b)})) << b;
  EXPECT_TRUE(r.close());
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_SAME_BYTES(c.expected, slurp("R.TXT"));
  EXPECT_EQ(page, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, ReportPaging,
    ::testing::Values(
        // Five lines: 2 + 3 fill the page exactly, so the close adds no empty line.
        PagingCase{"ExactFit", 5, {"a\nb\n", "c\nd\ne\n"}, "P1\na\nb\nc\nd\ne\n=\n", 1},
        // 3 + 3 do not fit: the page is filled with two empty lines and ended before the second.
        PagingCase{"Overflow", 5, {"a\nb\nc\n", "d\ne\nf\n"}, "P1\na\nb\nc\n\n\n=\nP2\nd\ne\nf\n\n\n=\n", 2},
        // A block without a line feed never moves to a new page.
        PagingCase{"NoLineFeed", 2, {"a\nb\n", "\r", "c"}, "P1\na\nb\n\rc=\n", 1},
        // A block longer than a page goes on a fresh page whole, and no empty page comes before it.
        PagingCase{"LongerThanAPage", 2, {"a\nb\nc\n", "d\n"}, "P1\na\nb\nc\n=\nP2\nd\n\n=\n", 2},
        // No paging: no empty lines at the close, the page end all the same.
        PagingCase{"NoPaging", 0, {"a\nb\nc\n", "d\n"}, "P1\na\nb\nc\nd\n=\n", 1},
        // An empty report: the whole page is empty lines.
        PagingCase{"Empty", 3, {}, "P1\n\n\n\n=\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, ALineFeedInsideASlotIsDataAndNotALine) {
  setName("R.TXT");
  char marker[2] = {'\x07', '\x0A'};  // the marker of control string 10
  rt::Report r(paged(2));
  ASSERT_TRUE(r.open());
  EXPECT_TRUE(r.print({rt::bytes("a"), rt::reportSlot("@s2", rt::var(marker)), rt::bytes("\n")}));
  EXPECT_EQ(line, 2);
  EXPECT_TRUE(r.print({rt::bytes("b\n")}));
  EXPECT_TRUE(r.close());
  EXPECT_SAME_BYTES("P1\na\x07\n\nb\n=\n", slurp("R.TXT"));
}

TEST_F(ReportTest, SlotsShowTheirVariablesWhenTheBlockIsPrinted) {
  setName("R.TXT");
  char text[5];
  std::int32_t number = 7;
  const rt::ReportBlock block = {rt::reportSlot("@s3", rt::var(text)), rt::bytes("|"),
                                 rt::reportSlot("@n3", rt::num(number)), rt::bytes("\n")};
  rt::ReportDef d;
  d.fileName = rt::var(name);
  rt::Report r(d);
  ASSERT_TRUE(r.open());
  std::memcpy(text, "ABCDE", 5);
  r.print(block);
  std::memcpy(text, "X    ", 5);
  number = 1234;  // too wide for its picture
  r.print(block);
  EXPECT_TRUE(r.close());
  EXPECT_SAME_BYTES("ABC|  7\nX  |***\n", slurp("R.TXT"));
}

struct MarkCase {
  const char* name;
  const char* fileName;
  const char* before;    // the file's contents before the report; nullptr: no file
  std::string expected;  // after a report with the block "a\n" on pages of 3 lines
};
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class ReportMarks : public ReportTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(ReportMarks, PlusAppendsAndStarLeavesOutThePageEnd) {
  const MarkCase& c = GetParam();
  if (c.before != nullptr) std::ofstream("R.TXT", std::ios::binary) << c.before;
  setName(c.fileName);
  rt::Report r(paged(3));
  ASSERT_TRUE(r.open()) << rt::errorText();
  EXPECT_TRUE(r.print({rt::bytes("a\n")}));
  EXPECT_TRUE(r.close());
  EXPECT_EQ(rt::errorCode(), 0);
  EXPECT_SAME_BYTES(c.expected, slurp("R.TXT"));
  EXPECT_EQ(std::vector<std::filesystem::path>{"./R.TXT"},
            std::vector<std::filesystem::path>(std::filesystem::directory_iterator("."), {}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReportMarks,
    ::testing::Values(MarkCase{"CreatesAMissingFile", "R.TXT", nullptr, "P1\na\n\n\n=\n"},
                      MarkCase{"EmptiesAnExistingFile", "R.TXT", "old\n", "P1\na\n\n\n=\n"},
                      MarkCase{"PlusCreatesAMissingFile", "+R.TXT", nullptr, "P1\na\n\n\n=\n"},
                      MarkCase{"PlusAppendsToAnExistingFile", "+R.TXT", "\r", "\rP1\na\n\n\n=\n"},
                      MarkCase{"StarClosesWithoutThePageEnd", "*R.TXT", "old\n", "P1\na\n"},
                      MarkCase{"PlusAndStar", "+*R.TXT", "\r", "\rP1\na\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every later operation gives the first failure again, and the close never reports success.
void expectFailureSticks(rt::Report& r, int code) {
  EXPECT_EQ(rt::errorCode(), code);
  EXPECT_FALSE(r.print({rt::bytes("b\n")}));
  EXPECT_EQ(rt::errorCode(), code);
  rt::clearError();
  EXPECT_FALSE(r.close());
  EXPECT_EQ(rt::errorCode(), code);
  EXPECT_EQ(rt::errorText(), rt::errorTextFor(code));
}

TEST_F(ReportTest, AFolderThatIsMissingLandsInTheErrorState) {
  setName("+none/R.TXT");
  rt::Report r(paged(3));
  EXPECT_FALSE(r.open());
  expectFailureSticks(r, rt::err::PathNotFound);
  EXPECT_FALSE(std::filesystem::exists("none"));
}

TEST_F(ReportTest, AReadOnlyFolderLandsInTheErrorState) {
  std::filesystem::create_directory("ro");
  ASSERT_EQ(::chmod("ro", 0555), 0);
  ASSERT_EQ(::chmod(".", 0755), 0);  // the folder lets everyone through
  setName("+ro/R.TXT");
  // Root writes into every folder: the report is made by a user without root's rights.
  kz7test::withoutRootsRights([&] {
    rt::Report r(paged(3));
    EXPECT_FALSE(r.open());
    expectFailureSticks(r, rt::err::AccessDenied);
  });
  ::chmod("ro", 0755);
  EXPECT_FALSE(std::filesystem::exists("ro/R.TXT"));
}

TEST_F(ReportTest, AFailedWriteIsNeverAFinishedReport) {
  // A file that may not grow: opening works, every write fails as on a full disk (setrlimit(2),
  // RLIMIT_FSIZE: EFBIG, and SIGXFSZ, which is ignored here).
  struct NoGrowth {
    rlimit old{};
    void (*oldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
    NoGrowth() {
      ::getrlimit(RLIMIT_FSIZE, &old);
      rlimit none = old;
      none.rlim_cur = 0;
      ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoGrowth() {
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, oldHandler);
    }
  };
  setName("R.TXT");
  rt::ReportDef d;
  d.fileName = rt::var(name);
  rt::Report r(d);
  NoGrowth full;
  ASSERT_TRUE(r.open()) << rt::errorText();
  EXPECT_FALSE(r.print({rt::bytes("a\n")}));
  expectFailureSticks(r, rt::err::DiskFull);
}

// Another program in a shared folder puts something in the place of the report file: a FIFO (with a
// reader, or none) or a link to someone's file. The report is never written into it, and never waits.
TEST_F(ReportTest, AReportIsNeverWrittenThroughALinkOrIntoAFifo) {
  std::ofstream("victim") << "victim";
  ASSERT_EQ(::symlink("victim", "LINK.TXT"), 0);
  ASSERT_EQ(::mkfifo("FIFO.TXT", 0666), 0);
  const int reader = ::open("FIFO.TXT", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    const char* name;
    int code;
  } cases[] = {{"LINK.TXT", rt::err::NameIsLink}, {"+LINK.TXT", rt::err::NameIsLink},
               {"FIFO.TXT", rt::err::NotPlainFile}, {"+FIFO.TXT", rt::err::NotPlainFile}};
  for (const auto& c : cases) {
    setName(c.name);
    rt::Report r(paged(3));
    EXPECT_FALSE(r.open()) << c.name;
    EXPECT_EQ(rt::errorCode(), c.code) << c.name;
  }
  char b[8];
  EXPECT_LT(::read(reader, b, sizeof b), 1);
  ::close(reader);
  EXPECT_SAME_BYTES("victim", slurp("victim"));
}

TEST_F(ReportTest, OpeningAgainStartsAfresh) {
  setName("R.TXT");
  rt::Report r(paged(3));
  ASSERT_TRUE(r.open());
  r.print({rt::bytes("a\nb\nc\nd\n")});
  EXPECT_TRUE(r.close());
  ASSERT_TRUE(r.open());
  EXPECT_EQ(page, 1);
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(r.close());
  EXPECT_SAME_BYTES("P1\n\n\n\n=\n", slurp("R.TXT"));
}

}  // namespace
