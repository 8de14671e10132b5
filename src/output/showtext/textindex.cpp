#include "textindex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace showtext {

// ---- The mapped file ---------------------------------------------------------------------------------

MappedFile::~MappedFile() { close(); }

int MappedFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  // A directory, a pipe or a device has no size to page through.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  std::int64_t want = st.st_size;
  cut_ = false;
  if (want > 0) {
    // Address space is the only limit on what can be mapped; where it runs out, a smaller front part
    // of the file is shown and the module says that the report is too large.
    for (;;) {
      void* p = ::mmap(nullptr, static_cast<std::size_t>(want), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        data_ = static_cast<unsigned char*>(p);
        break;
      }
      if (errno != ENOMEM || want <= LineIndex::kBlock) {
        const int e = errno;
        ::close(fd);
        return e;
      }
      want /= 2;
      cut_ = true;
    }
  }
  ::close(fd);  // the mapping keeps the file
  size_ = want;
  open_ = true;
  return 0;
}

void MappedFile::close() {
  if (data_ != nullptr) ::munmap(data_, static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
  cut_ = false;
  open_ = false;
}

// ---- Counting ----------------------------------------------------------------------------------------

std::int64_t scanLines(const unsigned char* p, std::int64_t n, bool& special) {
  std::int64_t lines = 0;
  std::int64_t i = 0;
  special = false;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
  const __m128i bel = _mm_set1_epi8(static_cast<char>(BEL));
  const __m128i ff = _mm_set1_epi8(static_cast<char>(FF));
  const __m128i zero = _mm_setzero_si128();
  __m128i marks = zero;
  while (n - i >= 16) {
    // Up to 255 rounds of 16 bytes counted in byte lanes, then summed (SAD against zero).
    const std::int64_t rounds = std::min<std::int64_t>((n - i) / 16, 255);
    __m128i acc = zero;
    for (std::int64_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(x, lf));
      marks = _mm_or_si128(marks, _mm_or_si128(_mm_cmpeq_epi8(x, bel), _mm_cmpeq_epi8(x, ff)));
    }
    const __m128i sums = _mm_sad_epu8(acc, zero);
    lines += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
  special = _mm_movemask_epi8(marks) != 0;
#endif
  for (; i < n; ++i) {
    lines += p[i] == LF;
    special = special || p[i] == BEL || p[i] == FF;
  }
  return lines;
}

namespace {

const unsigned char* find(const unsigned char* d, std::int64_t from, std::int64_t to, unsigned char c) {
  if (from >= to) return nullptr;
  return static_cast<const unsigned char*>(std::memchr(d + from, c, static_cast<std::size_t>(to - from)));
}

std::int64_t findPos(const unsigned char* d, std::int64_t from, std::int64_t to, unsigned char c) {
  const unsigned char* p = find(d, from, to, c);
  return p == nullptr ? to : p - d;
}

// A long scan (End, a search far down) asks the kernel for the next pages in one go rather than one
// fault at a time.
constexpr std::int64_t kAhead = 4 << 20;
void readAhead(const unsigned char* d, std::int64_t lo, std::int64_t size) {
  if (lo % kAhead != 0) return;
  const std::int64_t len = std::min(kAhead, size - lo);
  void* at = const_cast<unsigned char*>(d + lo);
#ifdef MADV_POPULATE_READ
  if (::madvise(at, static_cast<std::size_t>(len), MADV_POPULATE_READ) == 0) return;
#endif
  ::madvise(at, static_cast<std::size_t>(len), MADV_WILLNEED);
}

}  // namespace

// ---- The line index ----------------------------------------------------------------------------------

void LineIndex::reset(const unsigned char* data, std::int64_t size, std::int64_t limit, bool cut) {
  d_ = data;
  size_ = size;
  limit_ = limit;
  cut_ = cut;
  starts_.assign(1, 0);
}

bool LineIndex::complete() const {
  return static_cast<std::int64_t>(starts_.size() - 1) * kBlock >= size_ || starts_.back() > limit_;
}

std::int64_t LineIndex::knownLines() const { return std::min(starts_.back(), limit_); }

void LineIndex::ensureLines(std::int64_t n) {
  int run = 0;
  while (!complete() && starts_.back() < n) {
    if (++run > 16) readAhead(d_, static_cast<std::int64_t>(starts_.size() - 1) * kBlock, size_);
    extendBlock();
  }
}

void LineIndex::ensureOffset(std::int64_t off) {
  int run = 0;
  for (;;) {
    const std::int64_t lo = static_cast<std::int64_t>(starts_.size() - 1) * kBlock;
    if (lo > off || lo >= size_) return;
    if (++run > 16) readAhead(d_, lo, size_);
    extendBlock();
  }
}

void LineIndex::ensureAll() {
  while (!complete()) {
    readAhead(d_, static_cast<std::int64_t>(starts_.size() - 1) * kBlock, size_);
    extendBlock();
  }
}

void LineIndex::extendBlock() {
  const std::int64_t lo = static_cast<std::int64_t>(starts_.size() - 1) * kBlock;
  const std::int64_t hi = std::min(size_, lo + kBlock);
  starts_.push_back(starts_.back() + startsIn(lo, hi));
}

// Lines starting in [lo, hi).
std::int64_t LineIndex::startsIn(std::int64_t lo, std::int64_t hi) const {
  if (lo >= hi) return 0;
  // Without a BEL that could turn a line feed into a code, and without a form feed, every line feed
  // in [lo - 1, hi - 1) starts a line in the block. The byte before lo - 1 decides whether that line
  // feed is a code.
  const std::int64_t lfFrom = std::max<std::int64_t>(lo - 1, 0);
  bool special = false;
  std::int64_t n = scanLines(d_ + lfFrom, hi - 1 - lfFrom, special) + (lo == 0 ? 1 : 0);
  special = special || (lo >= 2 && d_[lo - 2] == BEL) || d_[hi - 1] == BEL || d_[hi - 1] == FF;
  if (!special) {
    // Only the block's last line can be carriage returns that run into a form feed or the file's end.
    if (n > 0) {
      const unsigned char* lf =
          static_cast<const unsigned char*>(::memrchr(d_ + lfFrom, LF, static_cast<std::size_t>(hi - 1 - lfFrom)));
      const std::int64_t last = lf != nullptr ? lf - d_ + 1 : 0;
      if (last >= lo && onlyReturns(last) != last) --n;
    }
    return n;
  }
  n = 0;
  for (std::int64_t s = firstStartFrom(lo, hi); s < hi; s = nextStart(s, hi)) ++n;
  return n;
}

// The byte at p is the code of a marker: the BELs right before it are odd in number (a marker is a
// BEL and the byte after it, so BELs pair off from the first of a run).
bool LineIndex::isCode(std::int64_t p) const {
  std::int64_t n = 0;
  for (std::int64_t i = p - 1; i >= 0 && d_[i] == BEL; --i) ++n;
  return (n & 1) != 0;
}

// The first line feed or form feed at or after p that is not a marker's code; limit when none before
// limit.
std::int64_t LineIndex::findBreak(std::int64_t p, bool codeAtP, std::int64_t limit) const {
  std::int64_t i = codeAtP ? p + 1 : p;
  std::int64_t lf = findPos(d_, i, limit, LF);
  std::int64_t ff = findPos(d_, i, lf, FF);
  for (;;) {
    const std::int64_t stop = std::min(lf, ff);
    const unsigned char* bel = find(d_, i, stop, BEL);
    if (bel == nullptr) return stop;
    i = (bel - d_) + 2;  // the BEL and its code
    if (i > lf) {
      lf = findPos(d_, std::min(i, limit), limit, LF);
      ff = findPos(d_, std::min(i, limit), lf, FF);
    } else if (i > ff) {
      ff = findPos(d_, i, lf, FF);
    }
    if (i >= limit) return limit;
  }
}

// Carriage returns alone before a form feed or the end of the file print nothing, so they are no line:
// the start of the line at p, or where the next one starts when p begins such a run.
std::int64_t LineIndex::onlyReturns(std::int64_t p) const {
  std::int64_t j = p;
  while (j < size_ && d_[j] == CR) ++j;
  return j == size_ || d_[j] == FF ? j : p;
}

// The start of the line after the one that starts at s; limit when it does not start before limit.
std::int64_t LineIndex::nextStart(std::int64_t s, std::int64_t limit) const {
  if (s >= limit) return limit;
  if (d_[s] == FF) return std::min(onlyReturns(s + 1), limit);
  const std::int64_t b = findBreak(s, false, limit);
  if (b >= limit) return limit;
  return d_[b] == LF ? std::min(onlyReturns(b + 1), limit) : b;
}

// The first line start at or after q; limit when there is none before limit.
std::int64_t LineIndex::firstStartFrom(std::int64_t q, std::int64_t limit) const {
  if (q >= limit) return limit;
  if (q == 0) return std::min(onlyReturns(0), limit);
  const bool prevCode = isCode(q - 1);
  const unsigned char prev = d_[q - 1];
  if (!prevCode && (prev == LF || prev == FF)) return std::min(onlyReturns(q), limit);
  const bool qCode = !prevCode && prev == BEL;
  if (!qCode && d_[q] == FF) return q;
  const std::int64_t b = findBreak(q, qCode, limit);
  if (b >= limit) return limit;
  return d_[b] == LF ? std::min(onlyReturns(b + 1), limit) : b;
}

std::int64_t LineIndex::start(std::int64_t n) const {
  // The last block that has fewer than n lines starting before it holds the start of line n.
  const auto k =
      static_cast<std::int64_t>(std::upper_bound(starts_.begin(), starts_.end(), n - 1) - starts_.begin()) - 1;
  std::int64_t s = firstStartFrom(k * kBlock, size_);
  for (std::int64_t i = starts_[static_cast<std::size_t>(k)] + 1; i < n; ++i) s = nextStart(s, size_);
  return s;
}

std::pair<std::int64_t, std::int64_t> LineIndex::lineAt(std::int64_t off) {
  ensureOffset(off);
  const std::int64_t k = off / kBlock;
  const std::int64_t before = starts_[static_cast<std::size_t>(k)];
  std::int64_t s = firstStartFrom(k * kBlock, off + 1);
  if (s > off) return {before, start(before)};  // the line began in an earlier block
  std::int64_t n = before + 1;
  for (;;) {
    const std::int64_t t = nextStart(s, off + 1);
    if (t > off) return {n, s};
    s = t;
    ++n;
  }
}

std::int64_t LineIndex::columnOf(std::int64_t s, std::int64_t off) const {
  // Without carriage returns and markers before it, each byte is one column.
  if (find(d_, s, off, CR) == nullptr && find(d_, s, off, BEL) == nullptr) return off - s + 1;
  std::int64_t col = 1;
  bool code = false;
  for (std::int64_t i = s; i < off; ++i) {
    const unsigned char c = d_[i];
    if (!code && c == CR) continue;
    code = !code && c == BEL;
    ++col;
  }
  return col;
}

std::int64_t LineIndex::shownEnd() const {
  if (starts_.back() > limit_) return start(limit_ + 1);
  return size_;
}

// ---- Searching ---------------------------------------------------------------------------------------

namespace {

// The needle folded (ASCII capitals to small letters unless the search is case-sensitive), and for a
// first and a last byte that are letters, the bit (20h) that folds a byte of the text to match them.
struct Needle {
  std::string text;
  bool caseSensitive;
  unsigned char first, last;
  unsigned char firstFold, lastFold;

  Needle(const std::string& n, bool cs) : text(n), caseSensitive(cs) {
    if (!cs)
      for (char& c : text) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
    first = static_cast<unsigned char>(text.front());
    last = static_cast<unsigned char>(text.back());
    firstFold = !cs && isLetter(first) ? 0x20 : 0;
    lastFold = !cs && isLetter(last) ? 0x20 : 0;
  }
  static bool isLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }
  unsigned char fold(unsigned char c) const { return !caseSensitive && c >= 'A' && c <= 'Z' ? c + 32 : c; }
  std::int64_t size() const { return static_cast<std::int64_t>(text.size()); }
  // A candidate: its first and last bytes match.
  bool ends(const unsigned char* d, std::int64_t pos) const {
    return (d[pos] | firstFold) == first && (d[pos + size() - 1] | lastFold) == last;
  }
  bool at(const unsigned char* d, std::int64_t pos) const {
    for (std::int64_t i = 0; i < size(); ++i)
      if (fold(d[pos + i]) != static_cast<unsigned char>(text[static_cast<std::size_t>(i)])) return false;
    return true;
  }
#ifdef __SSE2__
  // Bit k set: the window starting at pos + k is a candidate.
  unsigned candidates(const unsigned char* d, std::int64_t pos) const {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos)),
                                   _mm_set1_epi8(static_cast<char>(firstFold)));
    const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + pos + size() - 1)),
                                   _mm_set1_epi8(static_cast<char>(lastFold)));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(static_cast<char>(first))),
                                        _mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(last))))));
  }
#endif
};

}  // namespace

// Windows whose first and last bytes match are found 16 at a time and then compared whole.
std::int64_t findForward(const unsigned char* d, std::int64_t from, std::int64_t end, const std::string& needle,
                         bool caseSensitive) {
  if (needle.empty() || from < 0) return -1;
  const Needle n(needle, caseSensitive);
  const std::int64_t lastStart = end - n.size();
  std::int64_t pos = from;
#ifdef __SSE2__
  for (; pos + 15 <= lastStart; pos += 16) {
    for (unsigned mask = n.candidates(d, pos); mask != 0; mask &= mask - 1) {
      const std::int64_t at = pos + __builtin_ctz(mask);
      if (n.at(d, at)) return at;
    }
  }
#endif
  for (; pos <= lastStart; ++pos)
    if (n.ends(d, pos) && n.at(d, pos)) return pos;
  return -1;
}

std::int64_t findBackward(const unsigned char* d, std::int64_t before, std::int64_t end, const std::string& needle,
                          bool caseSensitive) {
  if (needle.empty()) return -1;
  const Needle n(needle, caseSensitive);
  std::int64_t pos = std::min(before - 1, end - n.size());  // the last start that may match
#ifdef __SSE2__
  for (; pos - 15 >= 0; pos -= 16) {
    for (unsigned mask = n.candidates(d, pos - 15); mask != 0; mask &= ~(1u << (31 - __builtin_clz(mask)))) {
      const std::int64_t at = pos - 15 + (31 - __builtin_clz(mask));
      if (n.at(d, at)) return at;
    }
  }
#endif
  for (; pos >= 0; --pos)
    if (n.ends(d, pos) && n.at(d, pos)) return pos;
  return -1;
}

}  // namespace showtext
