// The text display module, body of the extension-module entry SHOWTEXT (body file REPORT.BIX).
//
// Each call carries out the command in the control block's VIEW_CMD on the file named in VIEW_FILE,
// draws the text area given by VIEW_TOP, VIEW_LEFT, VIEW_ROWS and VIEW_COLS, and reports the position
// back (VIEW_LINE, VIEW_COLUMN, VIEW_LAST, VIEW_BASE, VIEW_LINES). The open file, its line index and
// the last match are the module's own data and stay from one call to the next; command -1 lets them
// go. The module's limit is VIEW_HOLD x 1024 lines: a longer file is shown up to there and ends with
// VIEW_STOP_TEXT instead of VIEW_END_TEXT.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "loader/module_abi.h"
#include "output/view_block.h"
#include "textindex.h"
#include "runtime/text/fields.h"

#define KZ7_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) Kz7ModuleDescriptor KZ7MODULE = {
    {kKz7ModuleMark[0], kKz7ModuleMark[1], kKz7ModuleMark[2], kKz7ModuleMark[3], kKz7ModuleMark[4], kKz7ModuleMark[5],
     kKz7ModuleMark[6], kKz7ModuleMark[7]},
    {'R', 'E', 'P', 'O', 'R', 'T', ' ', ' '},
    kKz7ModuleInterface,
    100,
    sizeof(kz7::ViewBlock),
    nullptr,
};
}  // extern "C"

namespace showtext {
namespace {

namespace cmd = kz7::viewcmd;

constexpr std::int64_t kMaxColumn = 32767;                // VIEW_COLUMN is a word
constexpr std::int64_t kPrescan = 4 * LineIndex::kBlock;  // indexed on opening: small reports are known at once
constexpr unsigned char kRule = 0xC4;                     // single horizontal line
constexpr unsigned char kDoubleRule = 0xCD;               // double horizontal line

const Kz7ModuleHost& host() { return *KZ7MODULE.host; }

// The most lines the module shows: VIEW_HOLD x 1024.
std::int64_t holdLines(const kz7::ViewBlock& b) {
  const std::int64_t hold = b.VIEW_HOLD;  // a copy: the block's fields are not aligned
  return (hold > 0 ? hold : kz7::kViewHold) * 1024;
}

struct View {
  MappedFile file;
  LineIndex index;
  std::int64_t top = 1;   // line at the top of the view
  std::int64_t left = 1;  // column at the left edge
  std::int64_t rows = 1, cols = 1;
  std::int64_t matchAt = -1;  // offset of the last match, -1: none
  std::int64_t matchLen = 0;
  std::int64_t matchLine = 0;

  void close() {
    file.close();
    index.reset(nullptr, 0, 0, false);
    matchAt = -1;
  }

  // The last line shown, the end row after it: Down stops when the end row is the bottom row.
  std::int64_t lastTop() const { return std::max<std::int64_t>(1, index.knownLines() + 2 - rows); }

  // A top line made valid: from 1, and not below the last screen once the end is known.
  std::int64_t clampTop(std::int64_t t) {
    t = std::max<std::int64_t>(t, 1);
    index.ensureLines(t + rows);
    if (index.complete()) t = std::min(t, lastTop());
    return t;
  }

  std::int64_t maxLeft() const { return std::max<std::int64_t>(1, kMaxColumn - cols + 1); }
  void moveLeft(std::int64_t by) { left = std::clamp(left + by, std::int64_t{1}, maxLeft()); }

  bool matchInView() const { return matchAt >= 0 && matchLine >= top && matchLine < top + rows; }

  void search(const kz7::ViewBlock& b, std::int16_t how) {
    const std::string needle = rt::trimmed(std::string_view(b.VIEW_FIND, sizeof b.VIEW_FIND));
    if (needle.empty()) return;  // the prompt was left without a text
    const bool caseSensitive = b.VIEW_CASE == 1;
    const unsigned char* d = file.data();
    const std::int64_t topStart = index.knownLines() >= top ? index.start(top) : index.size();
    const std::int64_t end = index.shownEnd();
    const auto len = static_cast<std::int64_t>(needle.size());
    const bool back = how == cmd::SearchPrevious;
    std::int64_t at = back ? (matchInView() ? matchAt : topStart)
                           : (how == cmd::SearchNext && matchInView() ? matchAt + 1 : topStart);
    std::int64_t line = 0, lineStart = 0, col = 0;
    // A match past the last column that can be shown is passed over, as the text there is.
    for (;;) {
      at = back ? findBackward(d, at, end, needle, caseSensitive) : findForward(d, at, end, needle, caseSensitive);
      if (at < 0) {
        host().beep();
        return;
      }
      std::tie(line, lineStart) = index.lineAt(at);
      if (line > index.knownLines()) {  // past the most lines the module shows (found only now)
        host().beep();
        return;
      }
      col = index.columnOf(lineStart, at);
      if (col + len - 1 <= kMaxColumn) break;
      if (!back) ++at;
    }
    matchAt = at;
    matchLen = len;
    matchLine = line;
    if (line < top || line >= top + rows) top = clampTop(line);
    if (col < left)
      left = col;
    else if (col + matchLen - 1 > left + cols - 1)
      left = col + matchLen - cols;
    left = std::clamp(left, std::int64_t{1}, maxLeft());
  }

  void open(kz7::ViewBlock& b) {
    close();
    const std::string name = rt::trimmed(std::string_view(b.VIEW_FILE, sizeof b.VIEW_FILE));
    const int e = name.empty() ? ENOENT : file.open(name);
    if (e != 0) {
      host().fileError(e, name.c_str());
      return;
    }
    index.reset(file.data(), file.size(), holdLines(b), file.cut());
    index.ensureOffset(std::min(file.size(), kPrescan) - 1);
    top = 1;
    left = 1;
  }

  // Carries out one command; false when there is nothing to draw.
  bool command(kz7::ViewBlock& b) {
    rows = std::max<std::int64_t>(b.VIEW_ROWS, 1);
    cols = std::max<std::int64_t>(b.VIEW_COLS, 1);
    const std::int16_t c = b.VIEW_CMD;
    if (c == cmd::Finish) {
      close();
      return false;
    }
    if (c == cmd::Start) {
      open(b);
      if (!file.isOpen()) return false;
    } else if (!file.isOpen()) {
      host().fileError(EBADF, "");
      return false;
    }
    switch (c) {
      case cmd::Home:
        top = 1;
        left = 1;
        break;
      case cmd::End:
        index.ensureAll();
        top = lastTop();
        left = 1;
        break;
      case cmd::Jump:
        top = clampTop(b.VIEW_LINE);
        break;
      case cmd::Up:
        top = clampTop(top - 1);
        break;
      case cmd::Down:
        top = clampTop(top + 1);
        break;
      case cmd::PageUp:
        top = clampTop(top - rows);
        break;
      case cmd::PageDown:
        top = clampTop(top + rows);
        break;
      case cmd::FarLeft:
        moveLeft(-(cols / 2));
        break;
      case cmd::FarRight:
        moveLeft(cols / 2);
        break;
      case cmd::Left:
        moveLeft(-1);
        break;
      case cmd::Right:
        moveLeft(1);
        break;
      case cmd::Search:
      case cmd::SearchNext:
      case cmd::SearchPrevious:
        search(b, c);
        break;
      default:
        break;
    }
    top = clampTop(top);
    return true;
  }

  void report(kz7::ViewBlock& b) const {
    const bool known = index.complete();
    const std::int64_t lines = known ? std::max<std::int64_t>(index.knownLines(), 1) : holdLines(b);
    b.VIEW_LINE = static_cast<std::int32_t>(top);
    b.VIEW_COLUMN = static_cast<std::int16_t>(left);
    b.VIEW_BASE = 1;
    b.VIEW_LINES = static_cast<std::int32_t>(lines);
    b.VIEW_LAST = static_cast<std::int32_t>(known ? lastTop() : std::max<std::int64_t>(1, lines + 2 - rows));
  }

  // ---- drawing ----
  struct Colours {
    int text, match;
  };

  void putRun(int row, int col, const unsigned char* chars, int n, int attr) const {
    if (n > 0) host().put(row, col, chars, n, attr);
  }

  // A rule across the text area, with a text (blanks at its end dropped) in the middle.
  void drawRule(int row, int col, unsigned char ch, const char* text, std::size_t len, int attr) const {
    std::vector<unsigned char> cells(static_cast<std::size_t>(cols), ch);
    const std::string t = rt::trimmed(std::string_view(text, len));
    const std::size_t n = std::min(t.size(), cells.size());
    const std::size_t at = (cells.size() - n) / 2;
    std::memcpy(cells.data() + at, t.data(), n);
    putRun(row, col, cells.data(), static_cast<int>(cells.size()), attr);
  }

  void drawLine(int row, int col, std::int64_t s, const Colours& colours) const {
    const unsigned char* d = file.data();
    const std::int64_t size = index.size();
    std::vector<unsigned char> cells(static_cast<std::size_t>(cols), ' ');
    std::vector<bool> lit(static_cast<std::size_t>(cols), false);
    std::int64_t column = 1;
    bool code = false;
    std::int64_t i = s;
    // Where the columns left of the view hold only plain bytes, each is one column: skip them at once.
    const std::int64_t skip = std::min(left - 1, size - s);
    auto plain = [&](unsigned char c) { return std::memchr(d + s, c, static_cast<std::size_t>(skip)) == nullptr; };
    if (skip > 0 && plain(CR) && plain(BEL) && plain(LF) && plain(FF)) {
      i += skip;
      column += skip;
    }
    for (; i < size && column < left + cols; ++i) {
      const unsigned char c = d[i];
      if (!code && (c == LF || c == FF)) break;
      if (!code && c == CR) continue;
      if (column >= left) {
        const auto x = static_cast<std::size_t>(column - left);
        cells[x] = c == 0 ? ' ' : c;
        lit[x] = matchAt >= 0 && i >= matchAt && i < matchAt + matchLen;
      }
      code = !code && c == BEL;
      ++column;
    }
    // One call per colour run.
    std::size_t from = 0;
    for (std::size_t x = 1; x <= cells.size(); ++x) {
      if (x < cells.size() && lit[x] == lit[from]) continue;
      putRun(row, col + static_cast<int>(from), cells.data() + from, static_cast<int>(x - from),
             lit[from] ? colours.match : colours.text);
      from = x;
    }
  }

  void draw(const kz7::ViewBlock& b) {
    if (b.VIEW_ROWS <= 0 || b.VIEW_COLS <= 0) return;
    const int fore = b.VIEW_FORE, back = b.VIEW_BACK;
    const Colours colours{((back & 7) << 4) | (fore & 15) | ((fore & 16) != 0 ? 0x80 : 0),
                          ((fore & 7) << 4) | (back & 7)};
    const std::int64_t lines = index.knownLines();
    std::int64_t s = lines >= top ? index.start(top) : index.size();
    for (std::int64_t r = 0; r < rows; ++r) {
      const int row = b.VIEW_TOP + static_cast<int>(r);
      const std::int64_t n = top + r;
      if (n <= lines) {
        if (index.isRule(s))
          drawRule(row, b.VIEW_LEFT, kRule, "", 0, colours.text);
        else
          drawLine(row, b.VIEW_LEFT, s, colours);
        s = index.next(s);
      } else if (n == lines + 1 && index.complete()) {
        if (index.tooLarge())
          drawRule(row, b.VIEW_LEFT, kDoubleRule, b.VIEW_STOP_TEXT, sizeof b.VIEW_STOP_TEXT, colours.text);
        else
          drawRule(row, b.VIEW_LEFT, kRule, b.VIEW_END_TEXT, sizeof b.VIEW_END_TEXT, colours.text);
      } else {
        drawRule(row, b.VIEW_LEFT, ' ', "", 0, colours.text);
      }
    }
  }
};

View g_view;  // the module's data, kept between calls

}  // namespace
}  // namespace showtext

KZ7_EXPORT void SHOWTEXT(unsigned char* viewBlock) noexcept {
  if (KZ7MODULE.host == nullptr || viewBlock == nullptr) return;
  auto& b = *reinterpret_cast<kz7::ViewBlock*>(viewBlock);
  auto& view = showtext::g_view;
  showtext::host().setError(0);
  try {
    if (view.command(b)) {
      view.report(b);
      view.draw(b);
    }
  } catch (const std::bad_alloc&) {
    view.close();
    showtext::host().fileError(ENOMEM, "");
  }
}
