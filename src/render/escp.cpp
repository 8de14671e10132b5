// ESC/P (Epson's dot-matrix language, 24- and 9-pin) and the IBM Proprinter's variant of it.
//
// The interpreter reads byte by byte. An escape sequence is gathered in a small buffer until its
// length is known from the command's table of parameters; commands that carry data (bit images, user
// characters, the ESC ( group) give their data length, which is skipped without looking at it. So an
// unknown or unused command never prints and never takes the text after it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "render/charsets.h"
#include "render/interpreter.h"
#include "render/sheet.h"

namespace render {

namespace {

constexpr double INCH = 72;
constexpr double GLYPH = 10.5;       // the printers' 10.5-point characters
constexpr double MARGIN = INCH / 4;  // unprintable edge of the sheet, left and top
constexpr double CONDENSED_PICA = 17.14;
constexpr double CONDENSED_ELITE = 20;

constexpr std::uint8_t ESC = 0x1B;

class Escp final : public Renderer::Interpreter {
 public:
  Escp(Language dialect, const Paper& paper, PageSink& sink)
      : ibm_(dialect == Language::Proprinter),
        pins9_(dialect == Language::EscP9 || dialect == Language::Proprinter),
        sheet_(sink, paper) {
    sheet_.top = MARGIN;
    sheet_.blankSheets = true;
    reset();
    sheet_.formLength = 66 * INCH / 6;
    sheet_.x = sheet_.left;
    sheet_.y = 0;
  }

  void write(const std::uint8_t* data, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) {
      if (state_ == State::Skip) {
        const std::uint64_t n = std::min<std::uint64_t>(skip_, length - i);
        skip_ -= n;
        i += n - 1;
        if (skip_ == 0) state_ = State::Text;
        continue;
      }
      feed(data[i]);
    }
  }

  void finish() override { sheet_.flush(); }
  std::uint64_t pages() const override { return sheet_.pages(); }

 private:
  enum class State { Text, Escape, Skip, UserHeader, Rle, RleRepeat, Raw };

  void feed(std::uint8_t b) {
    switch (state_) {
      case State::Text:
        text(b);
        return;
      case State::Escape:
        buf_[len_++] = b;
        if (const int n = needed(); n >= 0 && len_ >= static_cast<std::size_t>(n)) {
          state_ = State::Text;
          execute();
        }
        return;
      case State::Skip:  // handled in write()
        return;
      case State::UserHeader:
        buf_[len_++] = b;
        if (len_ == (pins9_ ? 1u : 3u)) {
          const std::uint64_t data = pins9_ ? 11 : 3u * buf_[1];
          --userChars_;
          len_ = 0;
          if (data > 0) skipThen(data, userChars_ > 0 ? State::UserHeader : State::Text);
          else if (userChars_ == 0) state_ = State::Text;
        }
        return;
      case State::Rle:  // a counter byte of run-length compressed raster data
        if (b < 128) {
          const std::uint64_t n = std::min<std::uint64_t>(b + 1u, rleLeft_);
          rleLeft_ -= n;
          skipThen(n, rleLeft_ > 0 ? State::Rle : State::Text);
        } else {
          rleLeft_ -= std::min<std::uint64_t>(257u - b, rleLeft_);
          state_ = State::RleRepeat;
        }
        return;
      case State::RleRepeat:  // the byte that is repeated
        state_ = rleLeft_ > 0 ? State::Rle : State::Text;
        return;
      case State::Raw:  // printed from the full character table, control codes included
        sheet_.put(cp437All(b), pen());
        if (--raw_ == 0) state_ = State::Text;
        return;
    }
  }

  void skipThen(std::uint64_t n, State then) {
    after_ = then;
    if (n == 0) {
      state_ = then;
      return;
    }
    skip_ = n;
    state_ = State::Skip;
    // The byte after the skipped data continues in `after_`; write() returns to Text, so keep the
    // continuation by replaying it when the skip ends.
  }

  // ---- text and control codes -----------------------------------------------------------------------
  void text(std::uint8_t b) {
    if (after_ != State::Text && state_ == State::Text) {
      // Data of a multi-part command has just been skipped: the command goes on.
      state_ = after_;
      after_ = State::Text;
      feed(b);
      return;
    }
    switch (b) {
      case 0x00: case 0x07: case 0x11: case 0x13: case 0x18: case 0x7F:
        return;
      case 0x08:  // BS: back one character of the current pitch
        sheet_.x = std::max(sheet_.left, sheet_.x - pen().advance);
        return;
      case 0x09:
        tab();
        return;
      case 0x0A: case 0x0B:
        oneLine_ = false;
        sheet_.x = sheet_.left;
        sheet_.lineFeed(spacing_);
        return;
      case 0x0C:
        oneLine_ = false;
        sheet_.x = sheet_.left;
        sheet_.formFeed(true);
        return;
      case 0x0D:
        oneLine_ = false;
        sheet_.x = sheet_.left;
        return;
      case 0x0E:
        oneLine_ = true;
        return;
      case 0x0F:
        condensed_ = true;
        return;
      case 0x12:
        condensed_ = false;
        if (ibm_) pitch_ = 10;
        return;
      case 0x14:
        oneLine_ = false;
        return;
      case ESC:
        buf_[0] = b;
        len_ = 1;
        state_ = State::Escape;
        return;
      default:
        break;
    }
    if (b < 0x20) return;
    if (b >= 0x80 && b < 0xA0 && upperControls_) {
      text(static_cast<std::uint8_t>(b - 0x80));
      return;
    }
    const char32_t ch = b < 0x80 ? (ibm_ ? char32_t{b} : escpNational(national_, b)) : cp437(b);
    sheet_.put(ch, pen());
  }

  void tab() {
    const double at = sheet_.x - sheet_.left;
    for (double stop : tabs_) {
      if (stop <= 0) break;
      if (stop > at + 0.01) {
        sheet_.x = sheet_.left + stop;
        return;
      }
    }
  }

  // ---- the pen ---------------------------------------------------------------------------------------
  double characterWidth() const {
    double cpi = pitch_;
    // 24-pin printers condense elite to 20 cpi; 9-pin printers have one condensed pitch.
    if (condensed_ && pitch_ != 15) cpi = pitch_ == 12 && !pins9_ ? CONDENSED_ELITE : CONDENSED_PICA;
    return INCH / cpi;
  }

  Pen pen() const {
    Pen p;
    p.advance = characterWidth() * (wide_ || oneLine_ ? 2 : 1);
    p.size = script_ != 0 ? GLYPH * 2 / 3 : GLYPH;
    p.rise = script_ > 0 ? GLYPH * 0.35 : script_ < 0 ? -GLYPH * 0.12 : 0;
    p.flags = static_cast<std::uint8_t>((bold_ ? BOLD : 0) | (doubleStrike_ ? DOUBLE_STRIKE : 0) |
                                        (italic_ ? ITALIC : 0) | (underline_ ? UNDERLINE : 0));
    return p;
  }

  void reset() {
    pitch_ = 10;
    condensed_ = wide_ = oneLine_ = bold_ = doubleStrike_ = italic_ = underline_ = false;
    script_ = 0;
    national_ = 0;
    upperControls_ = ibm_;
    spacing_ = INCH / 6;
    ibmA_ = INCH / 6;
    sheet_.left = MARGIN;
    sheet_.right = 0;
    defaultTabs();
  }

  void defaultTabs() {
    tabs_.fill(0);
    for (std::size_t i = 0; i < tabs_.size(); ++i) tabs_[i] = static_cast<double>(i + 1) * 8 * INCH / 10;
  }

  // ---- escape sequences ------------------------------------------------------------------------------
  // The whole length of the sequence in buf_ once it can be told, else -1.
  int needed() const {
    if (len_ < 2) return -1;
    const std::uint8_t c = buf_[1];
    if (len_ >= buf_.size()) return static_cast<int>(len_);  // never longer than the buffer
    if (ibm_) {
      switch (c) {
        case ':': case 'R': case '4': case '6': case '7': case 'j':
          return 2;
        case '5': case 'P': case '_': case 'I': case 'A': case 'Q': case '^':
          return 3;
        case 'X': case '\\': case '=':
          return 4;
        case '[':
          return 5;
        default:
          break;
      }
    }
    switch (c) {
      case ' ': case '!': case '%': case '+': case '-': case '/': case '3': case 'A': case 'I':
      case 'J': case 'N': case 'Q': case 'R': case 'S': case 'U': case 'W': case 'a': case 'i':
      case 'j': case 'k': case 'l': case 'm': case 'p': case 'q': case 'r': case 's': case 't':
      case 'w': case 'x': case 0x19:
        return 3;
      case '$': case '\\': case '?': case 'c': case 'e': case 'f': case 'K': case 'L': case 'Y':
      case 'Z':
        return 4;
      case ':': case 'X': case '*': case '^': case '(': case '&':
        return 5;
      case '.':
        return 8;
      case 'C':
        if (len_ < 3) return -1;
        return buf_[2] == 0 ? 4 : 3;
      case 'B': case 'D': {  // stops up to NUL (16 vertical, 32 horizontal)
        const std::size_t most = c == 'B' ? 16 : 32;
        if (len_ > 2 && (buf_[len_ - 1] == 0 || len_ >= 2 + most + 1)) return static_cast<int>(len_);
        return -1;
      }
      case 'b': {  // channel, then up to 16 stops to NUL
        if (len_ > 3 && (buf_[len_ - 1] == 0 || len_ >= 3 + 16 + 1)) return static_cast<int>(len_);
        return -1;
      }
      default:
        return 2;
    }
  }

  static std::uint64_t word(std::uint8_t low, std::uint8_t high) { return low + 256u * high; }

  void moveBy(double dx) { sheet_.x = std::clamp(sheet_.x + dx, sheet_.left, sheet_.lineEnd); }

  // A bit image: its columns take room on the line; the image itself is not drawn.
  void image(std::uint64_t columns, double dpi, std::uint64_t bytes) {
    if (columns > 0) sheet_.mark();
    moveBy(static_cast<double>(columns) * INCH / dpi);
    skipThen(bytes, State::Text);
  }

  static int bytesPerColumn(int m) {
    if (m >= 32 && m <= 40) return 3;
    if (m >= 64 && m <= 73) return 6;
    return 1;
  }
  static double imageDpi(int m) {
    switch (m % 32) {
      case 0: return 60;
      case 1: case 2: return 120;
      case 3: return 240;
      case 4: return 80;
      case 5: return 72;
      case 6: return 90;
      case 7: case 8: return m >= 32 ? 180 : 144;
      default: return m >= 64 ? 360 : 180;
    }
  }

  void execute() {
    const std::uint8_t c = buf_[1];
    const std::uint8_t n = len_ > 2 ? buf_[2] : 0;
    if (ibm_ && executeIbm(c, n)) return;
    switch (c) {
      case '@': reset(); return;
      case 'P': pitch_ = 10; return;
      case 'M': pitch_ = 12; return;
      case 'g': pitch_ = 15; return;
      case 0x0F: condensed_ = true; return;
      case 0x0E: oneLine_ = true; return;
      case 'W': wide_ = (n & 1) != 0; return;
      case 'S': script_ = (n & 1) != 0 ? -1 : 1; return;
      case 'T': script_ = 0; return;
      case 'G': doubleStrike_ = true; return;
      case 'H': doubleStrike_ = false; return;
      case 'E': bold_ = true; return;
      case 'F': bold_ = false; return;
      case '4': italic_ = true; return;
      case '5': italic_ = false; return;
      case '-': underline_ = (n & 1) != 0; return;
      case 'x': return;  // draft or letter quality: the same shapes here
      case 'R': national_ = n; return;
      case '6': upperControls_ = false; return;
      case '7': upperControls_ = true; return;
      case '!':
        pitch_ = (n & 1) != 0 ? 12 : 10;
        condensed_ = (n & 4) != 0;
        bold_ = (n & 8) != 0;
        doubleStrike_ = (n & 16) != 0;
        wide_ = (n & 32) != 0;
        italic_ = (n & 64) != 0;
        underline_ = (n & 128) != 0;
        return;
      case '0': spacing_ = INCH / 8; return;
      case '1': spacing_ = 7; return;
      case '2': spacing_ = INCH / 6; return;
      case '3': spacing_ = n * INCH / (pins9_ ? 216 : 180); return;
      case 'A': spacing_ = n * INCH / (pins9_ ? 72 : 60); return;
      case '+': spacing_ = n * INCH / 360; return;
      case 'J': sheet_.lineFeed(n * INCH / (pins9_ ? 216 : 180)); return;
      case 'j': sheet_.y = std::max(0.0, sheet_.y - n * INCH / 216); return;
      case 'C': {  // in lines of the current spacing, or ESC C NUL n in inches; at most 22 inches
        const double length = n != 0 ? n * spacing_ : buf_[3] * INCH;
        if (length >= 1 && length <= 22 * INCH) sheet_.formLength = length;
        return;
      }
      case 'l':
        sheet_.left = std::min(MARGIN + n * characterWidth(), sheet_.lineEnd - INCH);
        sheet_.x = std::max(sheet_.x, sheet_.left);
        return;
      case 'Q': if (n != 0) sheet_.right = MARGIN + n * characterWidth(); return;
      case '$': sheet_.x = std::min(sheet_.left + static_cast<double>(word(buf_[2], buf_[3])) * INCH / 60, sheet_.lineEnd); return;
      case '\\': {
        const auto v = static_cast<std::int16_t>(word(buf_[2], buf_[3]));
        moveBy(v * INCH / (pins9_ ? 120 : 180));
        return;
      }
      case 'D': {
        tabs_.fill(0);
        for (std::size_t i = 2, t = 0; i < len_ && buf_[i] != 0 && t < tabs_.size(); ++i)
          tabs_[t++] = buf_[i] * characterWidth();
        return;
      }
      case '(': skipThen(word(buf_[3], buf_[4]), State::Text); return;
      case '*': {
        const std::uint64_t cols = word(buf_[3], buf_[4]);
        image(cols, imageDpi(buf_[2]), cols * static_cast<std::uint64_t>(bytesPerColumn(buf_[2])));
        return;
      }
      case 'K': case 'L': case 'Y': case 'Z': {
        const std::uint64_t cols = word(buf_[2], buf_[3]);
        image(cols, c == 'K' ? 60 : c == 'Z' ? 240 : 120, cols);
        return;
      }
      case '^': {
        const std::uint64_t cols = word(buf_[3], buf_[4]);
        image(cols, (buf_[2] & 1) != 0 ? 120 : 60, 2 * cols);
        return;
      }
      case '.': {
        const std::uint64_t dots = word(buf_[6], buf_[7]);
        const std::uint64_t bytes = buf_[5] * ((dots + 7) / 8);
        if (dots > 0) sheet_.mark();
        if (buf_[4] != 0) moveBy(static_cast<double>(dots) * buf_[4] * INCH / 3600);
        if (buf_[2] == 0) skipThen(bytes, State::Text);
        else if (buf_[2] == 1 && bytes > 0) {
          rleLeft_ = bytes;
          state_ = State::Rle;
        }
        return;
      }
      case '&':
        userChars_ = buf_[4] >= buf_[3] ? buf_[4] - buf_[3] + 1 : 0;
        len_ = 0;
        if (userChars_ > 0) state_ = State::UserHeader;
        return;
      default:
        return;  // known length, nothing to show
    }
  }

  // The Proprinter's own meaning of a command; false where it is the same as in ESC/P.
  bool executeIbm(std::uint8_t c, std::uint8_t n) {
    switch (c) {
      case ':': pitch_ = 12; return true;
      case 'R': defaultTabs(); return true;
      case '4': case '5': case 'P': case '_': case 'I': case 'X': case 'Q': case 'j': case 'M': case 'g':
        return true;
      case '6': upperControls_ = false; return true;
      case '7': upperControls_ = true; return true;
      case 'A': ibmA_ = n * INCH / 72; return true;
      case '2': spacing_ = ibmA_; return true;
      case '3': spacing_ = n * INCH / 216; return true;
      case '\\':
        raw_ = word(buf_[2], buf_[3]);
        if (raw_ > 0) state_ = State::Raw;
        return true;
      case '^': sheet_.put(cp437All(n), pen()); return true;
      case '[': skipThen(word(buf_[3], buf_[4]), State::Text); return true;
      case '=': skipThen(word(buf_[2], buf_[3]), State::Text); return true;
      default:
        return false;
    }
  }

  const bool ibm_, pins9_;
  Sheet sheet_;
  State state_ = State::Text;
  State after_ = State::Text;
  std::array<std::uint8_t, 48> buf_{};
  std::size_t len_ = 0;
  std::uint64_t skip_ = 0, rleLeft_ = 0, raw_ = 0;
  unsigned userChars_ = 0;

  double pitch_ = 10;
  bool condensed_ = false, wide_ = false, oneLine_ = false, bold_ = false, doubleStrike_ = false;
  bool italic_ = false, underline_ = false, upperControls_ = false;
  int script_ = 0;  // 1 superscript, -1 subscript
  int national_ = 0;
  double spacing_ = INCH / 6, ibmA_ = INCH / 6;
  std::array<double, 32> tabs_{};
};

}  // namespace

std::unique_ptr<Renderer::Interpreter> makeEscp(Language dialect, const Paper& paper, PageSink& sink) {
  return std::make_unique<Escp>(dialect, paper, sink);
}

}  // namespace render
