// The text display module (REPORT.BIX), loaded by the loader and driven through its entry SHOWTEXT
// with a control block, as the viewer drives it. Its text area here is 6 rows by 20 columns at screen
// row 3, column 5, black on light grey.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output/viewer.h"
#include "output/viewer_fixture.h"
#include "runtime/files/errors.h"

using namespace rt;
using namespace kz7test;
namespace cmd = kz7::viewcmd;

namespace {

constexpr int kTop = 3, kLeft = 5, kRows = 6, kCols = 20;
constexpr int kText = 0x70, kMatch = 0x07;

// A rule across the area with a text in its middle.
std::string rule(const std::string& text = "", char ch = '\xC4', int cols = kCols) {
  std::string r(static_cast<std::size_t>(cols), ch);
  const std::size_t n = std::min(text.size(), r.size());
  r.replace((r.size() - n) / 2, n, text.substr(0, n));
  return r;
}
const std::string kEnd = rule("\xB4 End of Report \xC3");

class ShowText : public LoaderTest {
 protected:
  ShowText() {
    installBody(KZ7_MODULE_BODY);
    kz7::LEM_MANAGER(param);
    b = kz7::initialViewBlock();
    b.VIEW_TOP = kTop;
    b.VIEW_LEFT = kLeft;
    b.VIEW_ROWS = kRows;
    b.VIEW_COLS = kCols;
    b.VIEW_FORE = 0;
    b.VIEW_BACK = 7;
    b.VIEW_BASE = 1;
  }
  ~ShowText() override {
    if (opened) send(cmd::Finish);
  }

  void send(std::int16_t c) {
    b.VIEW_CMD = c;
    kz7::SHOWTEXT(reinterpret_cast<unsigned char*>(&b));
  }
  // Opens a file of these bytes.
  void open(const std::string& bytes, const std::string& name = "REPORT.TXT") {
    writeFile(name, bytes);
    openNamed(name);
  }
  void openNamed(const std::string& name) {
    std::memset(b.VIEW_FILE, ' ', sizeof b.VIEW_FILE);
    std::memcpy(b.VIEW_FILE, name.data(), name.size());
    send(cmd::Start);
    ASSERT_EQ(errorText(), "");
    opened = true;
  }
  void find(const std::string& text, bool caseSensitive, std::int16_t how = cmd::Search) {
    std::memset(b.VIEW_FIND, ' ', sizeof b.VIEW_FIND);
    std::memcpy(b.VIEW_FIND, text.data(), text.size());
    b.VIEW_CASE = caseSensitive ? 1 : 0;
    send(how);
  }
  // The text area's rows as shown, and each whole screen row compared with them (blank elsewhere).
  static std::vector<std::string> area() {
    std::vector<std::string> rows;
    for (int r = kTop; r < kTop + kRows; ++r) {
      EXPECT_EQ(screenText(r, 1, kLeft - 1), std::string(kLeft - 1, ' '));
      EXPECT_EQ(screenText(r, kLeft + kCols, rt::COLS - kLeft - kCols + 1),
                std::string(rt::COLS - kLeft - kCols + 1, ' '));
      rows.push_back(screenText(r, kLeft, kCols));
    }
    return rows;
  }
  // Expected rows: the given ones, padded to the width, blank rows after them.
  static std::vector<std::string> want(std::vector<std::string> rows) {
    for (auto& r : rows) r.resize(kCols, ' ');
    while (rows.size() < kRows) rows.emplace_back(kCols, ' ');
    return rows;
  }
  void expectPosition(int line, int column, int last, int lines) const {
    EXPECT_EQ(viewLine(b), line);
    EXPECT_EQ(viewColumn(b), column);
    EXPECT_EQ(viewLast(b), last);
    EXPECT_EQ(viewLines(b), lines);
    EXPECT_EQ(viewBase(b), 1);
  }
  static std::string numbered(int n, const char* prefix = "line ") {
    std::string s;
    for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\r\n";
    return s;
  }

  kz7::ViewBlock b{};
  bool opened = false;
};

TEST_F(ShowText, LinesAsOnPaperLineFeedsCarriageReturnsFormFeedsAndMarkers) {
  struct Case {
    const char* name;
    std::string bytes;
    int lines;
    std::vector<std::string> rows;
  };
  const std::string R = rule();
  const std::vector<Case> cases = {
      {"LF", "a\nb\n", 2, {"a", "b", kEnd}},
      {"CR LF", "a\r\nb\r\n", 2, {"a", "b", kEnd}},
      {"no line end at the end", "a\r\nb", 2, {"a", "b", kEnd}},
      {"lone CR is not shown", "a\rb\n", 1, {"ab", kEnd}},
      {"FF after a line end", "a\r\n\fb\r\n", 3, {"a", R, "b", kEnd}},
      {"FF inside a line", "a\fb", 3, {"a", R, "b", kEnd}},
      {"FF then CR LF: an empty first line", "a\r\n\f\r\nb\r\n", 4, {"a", R, "", "b", kEnd}},
      {"FF alone", "\f", 1, {R, kEnd}},
      {"a page end: CR LF CR FF CR", "a\r\n\r\f\r", 2, {"a", R, kEnd}},
      {"carriage returns alone at the end", "a\r\n\r\r", 1, {"a", kEnd}},
      {"carriage returns alone", "\r\r", 1, {kEnd}},
      {"two FFs", "\f\f", 2, {R, R, kEnd}},
      {"empty line", "a\n\nb\n", 3, {"a", "", "b", kEnd}},
      {"empty file", "", 1, {kEnd}},
      {"marker with a line feed code", "\x07\nX\n", 1, {"\x07\nX", kEnd}},
      {"marker with a form feed code", "a\x07\fb\n", 1, {"a\x07\fb", kEnd}},
      {"marker with a carriage return code", "a\x07\rb\n", 1, {"a\x07\rb", kEnd}},
      {"marker with a BEL code, then a line feed", "x\x07\x07\ny", 2, {"x\x07\x07", "y", kEnd}},
      {"glyphs and a NUL shown blank", std::string("a\tb\0c\x1b\n", 7), 1, {"a\tb c\x1b", kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.bytes);
    EXPECT_EQ(area(), want(c.rows));
    send(cmd::End);
    EXPECT_EQ(viewLines(b), c.lines);
  }
}

// The lines of a file as on paper, worked out byte by byte: what the module must show, with where
// each line starts.
struct PaperLine {
  std::string text;  // as shown (a rule: empty, see isRule)
  bool isRule;
  std::size_t start;
};
std::vector<PaperLine> onPaper(const std::string& bytes) {
  std::vector<PaperLine> out;
  std::string cur;
  bool visible = false, code = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!code && c == '\n') {
      out.push_back({cur, false, start});
    } else if (!code && c == '\f') {
      if (visible) out.push_back({cur, false, start});
      out.push_back({"", true, i});
    } else {
      if (code || c != '\r') {
        cur += c == '\0' ? ' ' : c;
        visible = true;
      }
      code = !code && c == '\x07';
      continue;
    }
    cur.clear();
    visible = false;
    code = false;
    start = i + 1;
  }
  if (visible) out.push_back({cur, false, start});
  return out;
}

TEST_F(ShowText, RandomFilesShowTheirLinesAcrossBlockBoundaries) {
  // Long stretches of plain text (counted a block at a time), markers, form feeds and carriage returns
  // everywhere, and lines longer than a block.
  struct Mix {
    const char* name;
    std::string specials;
    int everyN;  // one special byte in about this many
  };
  const Mix mixes[] = {
      {"plain text", "\n\n\n\r", 12}, {"report bytes", "\n\n\r\r\f\x07\x07", 9}, {"long lines", "\n\f\x07", 40000}};
  for (const Mix& mix : mixes) {
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(mix.name) + " seed " + std::to_string(seed));
      std::mt19937 gen(seed);
      std::string bytes;
      while (bytes.size() < 300000) {
        if (gen() % static_cast<unsigned>(mix.everyN) == 0)
          bytes += mix.specials[gen() % mix.specials.size()];
        else
          bytes += static_cast<char>((seed % 2 == 1 && gen() % 8 == 0 ? 'A' : 'a') + gen() % 26);
      }
      const auto paper = onPaper(bytes);
      open(bytes);
      send(cmd::End);
      const int n = static_cast<int>(paper.size());
      ASSERT_EQ(viewLines(b), std::max(n, 1));
      const int last = std::max(1, n + 2 - kRows);
      auto expectView = [&](int top, int left = 1) {
        ASSERT_EQ(viewLine(b), top);
        ASSERT_EQ(viewColumn(b), left);
        std::vector<std::string> rows;
        for (int r = top; r < top + kRows; ++r) {
          const PaperLine& l = paper[static_cast<std::size_t>(std::min(r, n) - 1)];
          if (r <= n)
            rows.push_back(l.isRule ? rule()
                           : l.text.size() < static_cast<std::size_t>(left)
                               ? ""
                               : l.text.substr(static_cast<std::size_t>(left - 1), kCols));
          else if (r == n + 1)
            rows.push_back(kEnd);
        }
        EXPECT_EQ(area(), want(rows)) << "top " << top;
      };
      for (int i = 0; i < 40; ++i) {
        const int line = 1 + static_cast<int>(gen() % static_cast<unsigned>(n));
        b.VIEW_LINE = line;
        send(cmd::Jump);
        expectView(std::min(line, last));
      }
      // A text taken from somewhere in the file is found on its line, in capitals too when the case
      // does not matter (a few capitals in the file, from the odd seed on).
      std::string folded = bytes;
      for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      for (int i = 0; i < 10; ++i) {
        const std::size_t at = gen() % (bytes.size() - 8);
        std::string needle = bytes.substr(at, 6);
        if (needle.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
          continue;
        const bool caseSensitive = i % 2 == 0;
        if (!caseSensitive)
          for (char& c : needle) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        const std::size_t first = caseSensitive ? bytes.find(needle) : folded.find(folded.substr(at, 6));
        int line = 0;
        while (line < n && paper[static_cast<std::size_t>(line)].start <= first) ++line;
        // Its column: the bytes before it on its line that show.
        int column = 1;
        bool code = false;
        for (std::size_t k = paper[static_cast<std::size_t>(line - 1)].start; k < first; ++k) {
          if (!code && bytes[k] == '\r') continue;
          code = !code && bytes[k] == '\x07';
          ++column;
        }
        if (column + 5 > 32767) continue;  // past the last column shown: see the long-line test
        send(cmd::Home);
        find(needle, caseSensitive);
        expectView(line <= kRows ? 1 : std::min(line, last), std::max(1, column + 6 - kCols));
      }
      // Backward from the last screen: the last match that starts before its first line.
      for (int i = 0; i < 10; ++i) {
        const std::string needle = bytes.substr(gen() % (bytes.size() - 8), 3);
        if (needle.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) continue;
        std::size_t match = paper[static_cast<std::size_t>(last - 1)].start;
        int line = 0, column = 0;
        do {  // matches past column 32767 cannot be shown and are passed over
          match = match == 0 ? std::string::npos : bytes.rfind(needle, match - 1);
          if (match == std::string::npos) break;
          line = 0;
          while (line < n && paper[static_cast<std::size_t>(line)].start <= match) ++line;
          column = 1;
          bool code = false;
          for (std::size_t k = paper[static_cast<std::size_t>(line - 1)].start; k < match; ++k) {
            if (!code && bytes[k] == '\r') continue;
            code = !code && bytes[k] == '\x07';
            ++column;
          }
        } while (column + 2 > 32767);
        send(cmd::Start);  // no last match: the search starts from the view
        send(cmd::End);
        find(needle, true, cmd::SearchPrevious);
        if (match == std::string::npos)
          expectView(last);
        else
          expectView(line, std::max(1, column + 3 - kCols));
      }
    }
  }
}

TEST_F(ShowText, TextInTheBlocksColoursTheMatchReversed) {
  b.VIEW_FORE = 15 + 16;  // blinking white
  b.VIEW_BACK = 1;
  open("one Underline two\r\n");
  EXPECT_EQ(colourRuns(kTop, kLeft, kCols), "1:9F");
  find("underline", false);
  EXPECT_EQ(colourRuns(kTop, kLeft, kCols), "1:9F 5:71 14:9F");
  EXPECT_EQ(colourRuns(kTop + 1, kLeft, kCols), "1:9F");  // the end rule
}

TEST_F(ShowText, MovingThroughTheFileStopsAtItsEnds) {
  open(numbered(30));
  expectPosition(1, 1, 26, 30);  // Down stops when the end rule reaches the bottom row
  struct Step {
    std::int16_t command;
    int jumpTo;
    int line;
  };
  const Step steps[] = {{cmd::Down, 0, 2},      {cmd::PageDown, 0, 8}, {cmd::End, 0, 26},   {cmd::Down, 0, 26},
                        {cmd::PageDown, 0, 26}, {cmd::PageUp, 0, 20},  {cmd::Up, 0, 19},    {cmd::Home, 0, 1},
                        {cmd::Up, 0, 1},        {cmd::PageUp, 0, 1},   {cmd::Jump, 10, 10}, {cmd::Jump, 29, 26},
                        {cmd::Jump, 0, 1},      {cmd::Jump, 1000, 26}};
  for (const Step& s : steps) {
    b.VIEW_LINE = s.jumpTo;
    send(s.command);
    EXPECT_EQ(viewLine(b), s.line) << "command " << s.command << " to " << s.jumpTo;
  }
  EXPECT_EQ(area(), want({"line 26", "line 27", "line 28", "line 29", "line 30", kEnd}));
}

TEST_F(ShowText, VeryLongLinesMoveSidewaysOneColumnOrHalfTheWidth) {
  std::string longLine;
  for (int i = 0; i < 100000; ++i) longLine += static_cast<char>('a' + i % 26);
  open(longLine + "\r\nshort\r\n");
  EXPECT_EQ(area(), want({"abcdefghijklmnopqrst", "short", kEnd}));
  send(cmd::Right);
  EXPECT_EQ(area(), want({"bcdefghijklmnopqrstu", "hort", kEnd}));
  send(cmd::FarRight);
  EXPECT_EQ(viewColumn(b), 12);
  EXPECT_EQ(area(), want({"lmnopqrstuvwxyzabcde", "", kEnd}));  // rules span the area wherever the view is
  send(cmd::FarLeft);
  send(cmd::Left);
  send(cmd::Left);
  EXPECT_EQ(viewColumn(b), 1);
  // Far right the view stops where VIEW_COLUMN ends: column 32767 is the last one shown.
  for (int i = 0; i < 3300; ++i) send(cmd::FarRight);
  EXPECT_EQ(viewColumn(b), 32748);
  std::string expect;
  for (int i = 32747; i < 32767; ++i) expect += static_cast<char>('a' + i % 26);
  EXPECT_EQ(area()[0], expect);
  send(cmd::Right);
  EXPECT_EQ(viewColumn(b), 32748);
  send(cmd::Home);
  EXPECT_EQ(viewColumn(b), 1);
}

TEST_F(ShowText, SearchForwardBackwardWithAndWithoutCase) {
  std::string text;
  for (int i = 1; i <= 20; ++i) {
    std::string line = "l" + std::to_string(i);
    if (i == 2) line += " Underline";
    if (i == 4) line += " xx underline";
    if (i == 20) line += " UNDERLINE";
    text += line + "\r\n";
  }
  open(text);
  find("underline", false);  // on screen already: the view stays, the match is lit
  EXPECT_EQ(viewLine(b), 1);
  EXPECT_EQ(colourRuns(kTop + 1, kLeft, kCols), "1:70 4:07 13:70");
  find("underline", false, cmd::SearchNext);
  EXPECT_EQ(viewLine(b), 1);
  EXPECT_EQ(colourRuns(kTop + 1, kLeft, kCols), "1:70");
  EXPECT_EQ(colourRuns(kTop + 3, kLeft, kCols), "1:70 7:07 16:70");
  find("underline", false, cmd::SearchNext);  // below the view: it moves, down to the last screen
  EXPECT_EQ(viewLine(b), 16);
  EXPECT_EQ(area(), want({"l16", "l17", "l18", "l19", "l20 UNDERLINE", kEnd}));
  EXPECT_EQ(colourRuns(kTop + 4, kLeft, kCols), "1:70 5:07 14:70");
  const int beeps = hb.beeps();
  find("underline", false, cmd::SearchNext);  // no more: a beep, nothing moves
  EXPECT_EQ(hb.beeps(), beeps + 1);
  EXPECT_EQ(viewLine(b), 16);
  EXPECT_EQ(colourRuns(kTop + 4, kLeft, kCols), "1:70 5:07 14:70");
  find("underline", false, cmd::SearchPrevious);
  EXPECT_EQ(viewLine(b), 4);
  EXPECT_EQ(colourRuns(kTop, kLeft, kCols), "1:70 7:07 16:70");
  find("underline", false, cmd::SearchPrevious);
  EXPECT_EQ(viewLine(b), 2);

  send(cmd::Home);
  find("underline", true);  // case-sensitive: only the line with small letters
  EXPECT_EQ(viewLine(b), 1);
  EXPECT_EQ(colourRuns(kTop + 3, kLeft, kCols), "1:70 7:07 16:70");
  find("underline", true, cmd::SearchNext);
  EXPECT_EQ(hb.beeps(), beeps + 2);
  find("zebra", false);
  EXPECT_EQ(hb.beeps(), beeps + 3);
  EXPECT_EQ(viewLine(b), 1);
  EXPECT_EQ(errorText(), "");
}

TEST_F(ShowText, AMatchOutsideTheViewMovesItSideways) {
  open(std::string(100, '.') + "needle\r\n");
  find("NEEDLE", false);
  EXPECT_EQ(viewColumn(b), 87);  // the match ends at the right edge
  EXPECT_EQ(area()[0], std::string(14, '.') + "needle");
  send(cmd::Home);
  for (int i = 0; i < 12; ++i) send(cmd::FarRight);
  EXPECT_EQ(viewColumn(b), 121);
  find("needle", true);
  EXPECT_EQ(viewColumn(b), 101);  // from the right: the match starts at the left edge
  EXPECT_EQ(area()[0], want({"needle"})[0]);
  // Text past the last column that can be shown (32767) is not found there.
  open(std::string(32760, '.') + "first!!second!\r\n");
  find("first!!", true);  // columns 32761 to 32767
  EXPECT_EQ(viewColumn(b), 32748);
  EXPECT_EQ(area()[0], want({".............first!!"})[0]);
  send(cmd::Home);
  find("second", true);
  EXPECT_EQ(hb.beeps(), 1);
  EXPECT_EQ(viewColumn(b), 1);
}

TEST_F(ShowText, AFileLongerThanTheModuleHoldsEndsWithTheStopText) {
  b.VIEW_COLS = 60;
  b.VIEW_HOLD = 1;  // 1024 lines
  open(numbered(2000, ""));
  expectPosition(1, 1, 1024 + 2 - kRows, 1024);
  send(cmd::End);
  expectPosition(1020, 1, 1020, 1024);
  std::vector<std::string> rows;
  for (int r = kTop; r < kTop + kRows; ++r) rows.push_back(screenText(r, kLeft, 60));
  const std::string stop = rule("\xB5 PREMATURE END -- Report too large to display \xC6", '\xCD', 60);
  EXPECT_EQ(rows, (std::vector<std::string>{"1020" + std::string(56, ' '), "1021" + std::string(56, ' '),
                                            "1022" + std::string(56, ' '), "1023" + std::string(56, ' '),
                                            "1024" + std::string(56, ' '), stop}));
  find("1500", false);  // beyond what is shown: not found
  EXPECT_EQ(viewLine(b), 1020);
  EXPECT_EQ(errorText(), "");
  // The same when the search is what first reads that far into the file.
  std::string big = numbered(1000, "");
  big += std::string(300000, 'x') + "\r\n" + numbered(100, "far ");
  open(big);  // the first 256 KB are read on opening: 1001 lines, so far within what is shown
  const int beeps = hb.beeps();
  find("far 50", false);  // line 1051
  EXPECT_EQ(hb.beeps(), beeps + 1);
  EXPECT_EQ(viewLine(b), 1);
}

TEST_F(ShowText, AGigabyteFileOpensWithoutBeingReadWhole) {
  const std::int64_t size = std::int64_t{1} << 30;
  writeFile("BIG.TXT", numbered(200));
  ASSERT_EQ(::truncate("BIG.TXT", size), 0);  // the rest is a hole
  openNamed("BIG.TXT");
  EXPECT_EQ(area(), want({"line 1", "line 2", "line 3", "line 4", "line 5", "line 6"}));
  // Nothing beyond the first blocks is known yet: a jump may go anywhere up to the module's limit.
  expectPosition(1, 1, kz7::kViewHold * 1024 + 2 - kRows, kz7::kViewHold * 1024);
  b.VIEW_LINE = 150;
  send(cmd::Jump);
  EXPECT_EQ(area()[0], want({"line 150"})[0]);
  // The file's pages that are in memory: the written text and the module's first blocks, not the file.
  const int fd = ::open("BIG.TXT", O_RDONLY);
  ASSERT_GE(fd, 0);
  void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> resident(static_cast<std::size_t>(size / page));
  ASSERT_EQ(::mincore(map, static_cast<std::size_t>(size), resident.data()), 0);
  std::int64_t pages = 0;
  for (unsigned char r : resident) pages += r & 1;
  ::munmap(map, static_cast<std::size_t>(size));
  ::close(fd);
  EXPECT_LT(pages * page, std::int64_t{16} << 20) << pages << " pages in memory";
}

TEST_F(ShowText, FailuresGoIntoTheErrorState) {
  std::filesystem::create_directory("FOLDER");
  struct Case {
    const char* name;
    std::int16_t command;
    const char* error;
  };
  const Case cases[] = {{"MISSING.TXT", cmd::Start, "FILE NOT FOUND"},
                        {"NOFOLDER/REPORT.TXT", cmd::Start, "PATH NOT FOUND"},
                        {"FOLDER", cmd::Start, "ACCESS DENIED"},
                        {"", cmd::Down, "INVALID FILE HANDLE"}};  // no file open
  for (const Case& c : cases) {
    std::memset(b.VIEW_FILE, ' ', sizeof b.VIEW_FILE);
    std::memcpy(b.VIEW_FILE, c.name, std::strlen(c.name));
    send(c.command);
    EXPECT_EQ(errorText(), c.error) << c.name;
  }
  // The next call that works clears the error state.
  open("fine\n");
  EXPECT_EQ(errorText(), "");
}

}  // namespace
