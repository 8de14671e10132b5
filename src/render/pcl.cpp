// PCL 5 (HP's page printer language), as far as text is concerned.
//
// Every PCL escape follows one grammar: ESC and a character from '!' to '/' (the parameterised
// character), an optional group character ('a' to '~'), then value fields (an optional sign, digits,
// an optional fraction) each closed by a parameter character: lower case when another field follows,
// upper case at the end (ESC & l 66 p 1 O, ESC ( s 10 H, ESC ( 8 U). ESC followed by '0' to '~' is a
// two-character command (ESC E). Commands whose parameter character is W carry that many bytes of
// data; ESC & p # X carries that many characters printed as they are. The interpreter follows the
// grammar with a constant state, so any command it does not act on is passed over whole, however long
// its digits run, and an ill-formed sequence ends at the first byte that cannot belong to it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>

#include "render/charsets.h"
#include "render/interpreter.h"
#include "render/sheet.h"

namespace render {

namespace {

constexpr double INCH = 72;
constexpr double OFFSET = INCH / 4;  // the logical page's left edge on the sheet
constexpr double MAX_LENGTH = 22 * INCH;
constexpr std::uint8_t ESC = 0x1B;

struct Font {
  double pitch = 10;  // characters per inch
  bool bold = false;
  bool italic = false;
  SymbolSet symbols = SymbolSet::Roman8;
};

class Pcl final : public Renderer::Interpreter {
 public:
  Pcl(const Paper& paper, PageSink& sink) : paper_(paper), sheet_(sink, paper) {
    sheet_.blankSheets = false;  // a page nothing has marked is not ejected
    reset();
  }

  void write(const std::uint8_t* data, std::size_t length) override {
    for (std::size_t i = 0; i < length; ++i) {
      if (state_ == State::Skip) {
        const std::uint64_t n = std::min<std::uint64_t>(skip_, length - i);
        skip_ -= n;
        i += n - 1;
        if (skip_ == 0) state_ = after_;
        continue;
      }
      feed(data[i]);
    }
  }

  void finish() override { sheet_.flush(); }
  std::uint64_t pages() const override { return sheet_.pages(); }

 private:
  enum class State { Text, Escape, Group, Value, Skip, Transparent, Hpgl, Pjl };

  void feed(std::uint8_t b) {
    switch (state_) {
      case State::Text:
        text(b);
        return;
      case State::Escape:
        if (b >= 0x21 && b <= 0x2F) {
          param_ = b;
          group_ = 0;
          state_ = State::Group;
        } else if (b >= 0x30 && b <= 0x7E) {
          state_ = State::Text;
          twoCharacter(b);
        } else {
          state_ = State::Text;  // not an escape: the ESC is dropped, the byte counts
          text(b);
        }
        return;
      case State::Group:
        startValue();
        state_ = State::Value;
        if (b >= 0x60 && b <= 0x7E) {
          group_ = b;
          return;
        }
        value(b);
        return;
      case State::Value:
        value(b);
        return;
      case State::Skip:
        return;  // handled in write()
      case State::Transparent:  // every byte is a character; one the set lacks prints as a blank
        sheet_.put(b < 0x20 ? U' ' : symbolGlyph(font().symbols, b), pen());
        if (--skip_ == 0) state_ = State::Text;
        return;
      case State::Hpgl:
      case State::Pjl:
        // HP-GL/2 and PJL text are not printed; an escape (ESC % 0 A, ESC E) leads back.
        if (b == ESC) state_ = State::Escape;
        return;
    }
  }

  // ---- values ----------------------------------------------------------------------------------------
  void startValue() {
    whole_ = 0;
    fraction_ = 0;
    scale_ = 1;
    negative_ = signed_ = inFraction_ = hasDigits_ = false;
  }

  double number() const {
    const double v = std::min(whole_ + fraction_, 32767.0);
    return negative_ ? -v : v;
  }

  void value(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
      hasDigits_ = true;
      if (inFraction_) {
        if (scale_ < 1e6) {
          scale_ *= 10;
          fraction_ += (b - '0') / scale_;
        }
      } else {
        whole_ = std::min(whole_ * 10 + (b - '0'), 1e9);
      }
      return;
    }
    if ((b == '+' || b == '-') && !hasDigits_ && !signed_ && !inFraction_) {
      signed_ = true;
      negative_ = b == '-';
      return;
    }
    if (b == '.' && !inFraction_) {
      inFraction_ = true;
      return;
    }
    if (b >= 0x60 && b <= 0x7E) {  // a parameter character: another field follows
      command(static_cast<char>(b - 0x20), true);
      startValue();
      return;
    }
    if (b >= 0x40 && b <= 0x5E) {  // the last field
      state_ = State::Text;
      command(static_cast<char>(b), false);
      return;
    }
    // Not part of an escape: the sequence ends here and the byte is read as text.
    state_ = State::Text;
    text(b);
  }

  // ---- text ------------------------------------------------------------------------------------------
  void text(std::uint8_t b) {
    switch (b) {
      case ESC:
        state_ = State::Escape;
        return;
      case 0x08:
        sheet_.x = std::max(sheet_.left, sheet_.x - hmi());
        return;
      case 0x09: {
        const double step = 8 * hmi();
        const double at = sheet_.x - sheet_.left;
        sheet_.x = sheet_.left + (std::floor(at / step + 1e-6) + 1) * step;
        return;
      }
      case 0x0A:
        sheet_.lineFeed(vmi_);
        return;
      case 0x0C:
        sheet_.x = sheet_.left;
        sheet_.formFeed(false);
        return;
      case 0x0D:
        sheet_.x = sheet_.left;
        return;
      case 0x0E:
        secondary_ = true;
        return;
      case 0x0F:
        secondary_ = false;
        return;
      default:
        break;
    }
    if (b < 0x20) return;
    if (const char32_t ch = symbolGlyph(font().symbols, b); ch != 0) sheet_.put(ch, pen());
  }

  Font& font() { return secondary_ ? fonts_[1] : fonts_[0]; }
  const Font& font() const { return secondary_ ? fonts_[1] : fonts_[0]; }
  double hmi() const { return hmi_ > 0 ? hmi_ : INCH / font().pitch; }

  Pen pen() const {
    Pen p;
    p.advance = hmi();
    // A fixed-pitch font's height follows its pitch (12 point at 10 characters per inch), up to the
    // line's own height.
    p.size = std::min(12.0, 120 / font().pitch) * 0.875;
    p.flags = static_cast<std::uint8_t>((font().bold ? BOLD : 0) | (font().italic ? ITALIC : 0) |
                                        (underline_ ? UNDERLINE : 0));
    return p;
  }

  // ---- commands --------------------------------------------------------------------------------------
  void reset() {
    sheet_.flush();
    fonts_[0] = fonts_[1] = Font{};
    secondary_ = underline_ = false;
    hmi_ = 0;
    vmi_ = INCH / 6;
    portrait_ = true;
    pageSetup();
  }

  // The defaults of a logical page: margins of half an inch above and below the text.
  void pageSetup() {
    const double w = portrait_ ? paper_.width : paper_.height, h = portrait_ ? paper_.height : paper_.width;
    sheet_.setPaper(w, h);
    sheet_.top = 0;
    sheet_.formLength = std::min(h, MAX_LENGTH);
    sheet_.textTop = INCH / 2;
    sheet_.textLength = std::max(vmi_, sheet_.formLength - INCH);
    sheet_.left = OFFSET;
    sheet_.right = 0;
    sheet_.x = sheet_.left;
    sheet_.y = sheet_.textTop;
  }

  void twoCharacter(std::uint8_t b) {
    switch (b) {
      case 'E':
        reset();
        return;
      case '9':
        sheet_.left = OFFSET;
        return;
      case '=':
        sheet_.lineFeed(vmi_ / 2);
        return;
      default:
        return;  // display functions, self test ...: nothing to print
    }
  }

  void skipThen(std::uint64_t n, State then) {
    if (n == 0) {
      state_ = then;
      return;
    }
    skip_ = n;
    after_ = then;
    state_ = State::Skip;
  }

  // Moves the position: an absolute value, or relative when the value had a sign.
  double moved(double current, double origin, double unit, double low, double high) const {
    const double v = number() * unit;
    return std::clamp(signed_ ? current + v : origin + v, low, high);
  }

  void command(char p, bool more) {
    const double v = number();
    const State resume = more ? State::Value : State::Text;
    // Data follows: font headers and characters, raster rows, patterns, palettes ...
    if (p == 'W') {
      if (param_ == '*' && group_ == 'b' && v > 0) sheet_.mark();
      skipThen(static_cast<std::uint64_t>(std::max(v, 0.0)), resume);
      return;
    }
    if (param_ == '&' && group_ == 'p' && p == 'X') {
      skip_ = static_cast<std::uint64_t>(std::max(v, 0.0));
      if (skip_ > 0) state_ = State::Transparent;
      return;
    }
    const double right = sheet_.paperWidth() + INCH, bottom = sheet_.paperHeight() + INCH;
    switch (param_) {
      case '(':
      case ')': {
        Font& f = fonts_[param_ == '(' ? 0 : 1];
        if (group_ == 's') {
          if (p == 'H' && v > 0) {
            f.pitch = std::clamp(v, 0.5, 576.0);
            hmi_ = 0;
          } else if (p == 'B') {
            f.bold = v >= 1;
          } else if (p == 'S') {
            const int posture = static_cast<int>(std::max(v, 0.0)) % 4;
            f.italic = posture == 1 || posture == 2;
          }
        } else if (group_ == 0 && p != '@' && p != 'X') {
          f.symbols = symbolSetById(static_cast<int>(v), p);
        }
        return;
      }
      case '&':
        switch (group_) {
          case 'd':
            underline_ = p == 'D';
            return;
          case 'l':
            pageCommand(p, v);
            return;
          case 'a':
            if (p == 'L') sheet_.left = std::clamp(OFFSET + std::max(v, 0.0) * hmi(), OFFSET, sheet_.lineEnd - INCH);
            else if (p == 'C') sheet_.x = moved(sheet_.x, sheet_.left, hmi(), 0, right);
            else if (p == 'H') sheet_.x = moved(sheet_.x, OFFSET, INCH / 720, 0, right);
            else if (p == 'R') sheet_.y = moved(sheet_.y, sheet_.textTop, vmi_, 0, bottom);
            else if (p == 'V') sheet_.y = moved(sheet_.y, 0, INCH / 720, 0, bottom);
            return;
          case 'k':
            if (p == 'H' && v > 0) hmi_ = std::min(v * INCH / 120, 8 * INCH);
            else if (p == 'S') {
              font().pitch = v >= 4 ? 12 : v >= 2 ? 16.67 : 10;
              hmi_ = 0;
            }
            return;
          default:
            return;
        }
      case '*':
        if (group_ == 'p' && p == 'X') sheet_.x = moved(sheet_.x, OFFSET, INCH / 300, 0, right);
        else if (group_ == 'p' && p == 'Y') sheet_.y = moved(sheet_.y, 0, INCH / 300, 0, bottom);
        return;
      case '%':
        if (p == 'B') state_ = State::Hpgl;
        else if (p == 'X') state_ = State::Pjl;  // the universal exit: PJL lines until the next escape
        return;
      default:
        return;
    }
  }

  void pageCommand(char p, double v) {
    switch (p) {
      case 'P':  // page length in lines
        if (v >= 1) {
          sheet_.flush();
          sheet_.formLength = std::clamp(v * vmi_, vmi_, MAX_LENGTH);
          sheet_.textTop = std::min(sheet_.textTop, sheet_.formLength - vmi_);
          sheet_.textLength = std::max(vmi_, sheet_.formLength - sheet_.textTop - INCH / 2);
          sheet_.y = sheet_.textTop;
        }
        return;
      case 'O':  // orientation: the page turns, the margins start afresh
        if (v >= 0 && v <= 3) {
          sheet_.flush();
          portrait_ = static_cast<int>(v) % 2 == 0;
          pageSetup();
        }
        return;
      case 'E':  // top margin in lines
        if (v >= 0) {
          sheet_.textTop = std::min(v * vmi_, std::max(0.0, sheet_.formLength - vmi_));
          sheet_.textLength = std::max(vmi_, sheet_.formLength - sheet_.textTop - INCH / 2);
          if (!sheet_.marked()) sheet_.y = sheet_.textTop;
        }
        return;
      case 'F':  // text length in lines
        if (v >= 1) sheet_.textLength = std::clamp(v * vmi_, vmi_, std::max(vmi_, sheet_.formLength - sheet_.textTop));
        return;
      case 'D':  // lines per inch
        if (v >= 1 && v <= 48) vmi_ = INCH / v;
        return;
      case 'C':  // line spacing in 1/48 inch
        if (v >= 0) vmi_ = std::min(v * INCH / 48, sheet_.formLength);
        return;
      case 'L':  // perforation skip
        if (v == 0) sheet_.textLength = std::max(vmi_, sheet_.formLength - sheet_.textTop);
        else if (v == 1) sheet_.textLength = std::max(vmi_, sheet_.formLength - sheet_.textTop - INCH / 2);
        return;
      default:
        return;
    }
  }

  Paper paper_;
  Sheet sheet_;
  State state_ = State::Text, after_ = State::Text;
  std::uint8_t param_ = 0, group_ = 0;
  double whole_ = 0, fraction_ = 0, scale_ = 1;
  bool negative_ = false, signed_ = false, inFraction_ = false, hasDigits_ = false;
  std::uint64_t skip_ = 0;

  Font fonts_[2];
  bool secondary_ = false, underline_ = false, portrait_ = true;
  double hmi_ = 0, vmi_ = INCH / 6;
};

}  // namespace

std::unique_ptr<Renderer::Interpreter> makePcl(const Paper& paper, PageSink& sink) {
  return std::make_unique<Pcl>(paper, sink);
}

}  // namespace render
