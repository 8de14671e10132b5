// The text display module's view of a report file: the file mapped into memory, an index of where
// its lines start that grows only as far as a command needs, and the search.
//
// Lines are as the report would come out on paper:
// - a line feed (0Ah) ends a line; a carriage return (0Dh) is not shown;
// - a form feed (0Ch) ends the page: it is a line of its own, shown as a rule, and what follows it
//   starts a new line;
// - a BEL (07h) and the byte after it are a control-code marker: both are shown as their code page
//   437 glyphs, whatever the second byte is (a line feed or form feed there is a code, not a break);
// - every other byte is one column.
// A file that ends with a line feed has no empty line after it; an empty file has no lines; carriage
// returns alone before a form feed or the end of the file print nothing and are no line.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace showtext {

constexpr unsigned char BEL = 0x07;
constexpr unsigned char LF = 0x0A;
constexpr unsigned char FF = 0x0C;
constexpr unsigned char CR = 0x0D;

// A file mapped read-only. Only the pages the index and the screen touch are ever read.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  int open(const std::string& path);  // 0, or the errno of the failure
  void close();
  bool isOpen() const { return open_; }
  const unsigned char* data() const { return data_; }
  std::int64_t size() const { return size_; }  // the bytes mapped
  bool cut() const { return cut_; }            // the file is larger than what could be mapped

 private:
  bool open_ = false;
  unsigned char* data_ = nullptr;
  std::int64_t size_ = 0;
  bool cut_ = false;
};

// Where lines start. The file is indexed in blocks of 64 KB: for each block the number of lines that
// start before it. A block without markers and form feeds is counted with a vector count of its line
// feeds; others byte by byte. Finding line n takes a binary search and a walk inside one block.
class LineIndex {
 public:
  static constexpr std::int64_t kBlock = 65536;

  // limit: the most lines that can be shown; cut: the data ends before the file does.
  void reset(const unsigned char* data, std::int64_t size, std::int64_t limit, bool cut);

  void ensureLines(std::int64_t n);     // index until n lines are known or the index is complete
  void ensureOffset(std::int64_t off);  // index every block up to the one holding off
  void ensureAll();

  // Complete: the whole file is indexed, or more lines than the limit were found.
  bool complete() const;
  bool tooLarge() const { return cut_ || starts_.back() > limit_; }
  std::int64_t knownLines() const;  // lines known so far, at most the limit
  std::int64_t size() const { return size_; }

  std::int64_t start(std::int64_t n) const;                                // offset of line n (1 <= n <= known)
  std::int64_t next(std::int64_t s) const { return nextStart(s, size_); }  // size_ when none
  bool isRule(std::int64_t s) const { return s < size_ && d_[s] == FF; }
  // The line holding the byte at off (off < size, indexed through ensureOffset): number and start.
  std::pair<std::int64_t, std::int64_t> lineAt(std::int64_t off);
  // 1-based column at which the byte at off shows, in the line that starts at s.
  std::int64_t columnOf(std::int64_t s, std::int64_t off) const;
  // End of the text that may be shown: the start of the first line beyond the limit, or the size.
  std::int64_t shownEnd() const;

 private:
  void extendBlock();
  std::int64_t startsIn(std::int64_t lo, std::int64_t hi) const;
  bool isCode(std::int64_t p) const;
  std::int64_t onlyReturns(std::int64_t p) const;
  std::int64_t findBreak(std::int64_t p, bool codeAtP, std::int64_t limit) const;
  std::int64_t nextStart(std::int64_t s, std::int64_t limit) const;
  std::int64_t firstStartFrom(std::int64_t q, std::int64_t limit) const;

  const unsigned char* d_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t limit_ = 0;
  bool cut_ = false;
  std::vector<std::int64_t> starts_{0};  // starts_[k]: lines starting before block k
};

// Searching raw bytes; capitals and small letters (ASCII) match each other unless caseSensitive.
// Forward: the first match starting at or after from and ending by end; -1 when none.
std::int64_t findForward(const unsigned char* d, std::int64_t from, std::int64_t end, const std::string& needle,
                         bool caseSensitive);
// Backward: the last match starting before `before`; -1 when none.
std::int64_t findBackward(const unsigned char* d, std::int64_t before, std::int64_t end, const std::string& needle,
                          bool caseSensitive);

// Line feeds in [p, p + n); special: a BEL or a form feed is among those bytes.
std::int64_t scanLines(const unsigned char* p, std::int64_t n, bool& special);

}  // namespace showtext
