/*
 * Tests an output encoder that turns a frame of cells (a character byte plus a DOS attribute byte)
 * into the bytes a terminal needs, along with the helpers that pick a narrow glyph per charset and
 * judge TERM and the locale. Model replays those bytes as a tiny terminal: it tracks the cursor, a
 * pending wrap, SGR state, the G0 set and cursor visibility, and logs every sequence it does not
 * handle in `unknown`. `shows` then compares its cells with the frame. Each test calls one
 * OutputEncoder in order, because later encodes are expected to write only what changed since the
 * previous frame.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "runtime/term/terminal.h"
#include "runtime/term/utf8.h"

namespace {

using rt::Cell;
using rt::Cursor;
using rt::Grid;
using rt::OutputEncoder;

// A small model of the terminal: enough of ECMA-48 to replay what the encoder writes (cursor moves,
// CR, LF, ECH, ED, SGR colours, synchronized-output and cursor-visibility modes, UTF-8 glyphs), so a
// test can check that the terminal ends up showing exactly the frame.
struct Model {
  // One screen cell; fg and bg hold the SGR numbers that sgr stores (30-37/90-97, 40-47), or -1
  // while still in the terminal's default colour.
  struct MCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;  // ANSI SGR numbers, -1 default
    bool blink = false;
  };
  // The model's size may exceed the frame's ROWS x COLS; shows compares only the top-left frame
  // area, so the cells beyond it can be checked separately.
  int rows, cols;
  rt::Charset charset = rt::Charset::Utf8;  // what the terminal takes
  // Changed only by ESC ( x in feed; while it is '0', feed maps printable non-UTF-8 bytes through
  // lineDrawing.
  char g0 = 'B';                            // the set in G0: B ASCII, 0 DEC line drawing
  std::vector<std::vector<MCell>> cells;
  int r = 0, c = 0;  // 0-based
  // Set after a glyph lands in the last column: the next glyph goes to column 0 of the next row,
  // clamped at the last row with no scrolling. CR, LF and cursor moves clear it.
  bool pendingWrap = false;
  int fg = -1, bg = -1;
  bool blink = false;
  bool cursorVisible = true;
  // Each sequence the model cannot interpret is described here, so a test can require that the
  // encoder wrote only the modelled subset.
  std::vector<std::string> unknown;

  // Cells start blank in default colours, as on a freshly cleared terminal.
  Model(int rows_, int cols_, rt::Charset cs = rt::Charset::Utf8)
      : rows(rows_), cols(cols_), charset(cs), cells(rows_, std::vector<MCell>(cols_)) {}

  // The DEC Special Graphics set as xterm draws it (its letters 0x5F to 0x7E).
  static char32_t lineDrawing(unsigned char b) {
    static const char32_t set[] = {0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
                                   0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
                                   0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
                                   0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7};
    // Bytes outside 0x5F..0x7E pass through unchanged, so digits and capitals stay themselves even
    // while line drawing is selected.
    return b >= 0x5F && b <= 0x7E ? set[b - 0x5F] : b;
  }
  // What a cell of the screen must look like on this terminal.
  char32_t glyph(unsigned char ch) const {
    // On UTF-8 a byte shows through cp437ToUnicode, except 0, which shows as a space. Other
    // charsets use narrowGlyph, and glyphs flagged lineDrawing go through the same table feed uses
    // for G0 '0', so the expectation matches what the bytes replay to.
    if (charset == rt::Charset::Utf8) return ch == 0 ? U' ' : rt::cp437ToUnicode(ch);
    const rt::NarrowGlyph g = rt::narrowGlyph(ch, charset);
    return g.lineDrawing ? lineDrawing(g.byte) : g.byte;
  }

  // Example on 80 columns: a glyph written at c=79 stays at c=79 and sets pendingWrap, and the
  // next glyph lands at row r+1, column 0.
  void put(char32_t ch) {
    if (pendingWrap) {
      c = 0;
      if (r + 1 < rows) ++r;
      pendingWrap = false;
    }
    cells[r][c] = {ch, fg, bg, blink};
    if (c + 1 < cols) ++c;
    else pendingWrap = true;
  }
  // Parameters apply left to right: 0 resets colours and blink, 5 and 25 set and clear blink, and
  // anything outside the listed ranges goes to unknown, so an unexpected SGR code fails the test.
  void sgr(const std::vector<int>& ps) {
    for (int p : ps) {
      if (p == 0) { fg = bg = -1; blink = false; }
      else if (p == 5) blink = true;
      else if (p == 25) blink = false;
      else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg = p;
      else if (p >= 40 && p <= 47) bg = p;
      else unknown.push_back("SGR " + std::to_string(p));
    }
  }
  // Uses gtest ASSERT macros inside a void function, so a failed check returns from feed only and
  // leaves the rest of the stream unparsed, while the failure is still recorded against the test.
  void feed(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == '\r') { c = 0; pendingWrap = false; ++i; continue; }
      // LF keeps the column and stops at the last row, so any line feed below the screen would be
      // lost rather than scroll.
      if (b == '\n') { if (r + 1 < rows) ++r; pendingWrap = false; ++i; continue; }
      if (b == 0x1B) {
        ASSERT_LT(i + 1, s.size());
        // ESC ( x designates x into G0; any other ESC pair is logged as unknown and skipped.
        if (s[i + 1] == '(' && i + 2 < s.size()) { g0 = s[i + 2]; i += 3; continue; }  // G0 designation
        if (s[i + 1] != '[') { unknown.push_back("ESC " + s.substr(i + 1, 1)); i += 2; continue; }
        std::size_t j = i + 2;
        std::string params;
        while (j < s.size() && (s[j] < 0x40 || s[j] > 0x7E)) params += s[j++];
        ASSERT_LT(j, s.size());
        const char f = s[j];
        i = j + 1;
        // Private modes: ?25 h/l toggles cursor visibility, ?2026 (synchronized output) is
        // accepted and ignored, and any other private mode is unknown.
        if (!params.empty() && params[0] == '?') {
          if (params == "?25" && f == 'h') cursorVisible = true;
          else if (params == "?25" && f == 'l') cursorVisible = false;
          else if (params != "?2026") unknown.push_back("mode " + params);
          continue;
        }
        std::vector<int> ps;
        std::string cur;
        // The appended ';' flushes the last field; empty fields become 0. For example "31;44;5"
        // gives {31,44,5}, and "" gives {0}, so a bare CSI m resets.
        for (char ch : params + ";") {
          if (ch == ';') { ps.push_back(cur.empty() ? 0 : std::stoi(cur)); cur.clear(); }
          else cur += ch;
        }
        // Absent or zero parameters take the default d, so CSI H means 1;1, which sets r=c=0.
        auto p = [&](std::size_t k, int d) { return k < ps.size() && ps[k] != 0 ? ps[k] : d; };
        // ECH and SGR leave a pending wrap in place; every other CSI clears it, as cursor moves do
        // on a real terminal.
        pendingWrap = f == 'X' || f == 'm' ? pendingWrap : false;
        switch (f) {
          // CUP clamps to the screen: CSI 30;100H on 25x80 lands at r=24, c=79.
          case 'H': r = std::min(p(0, 1), rows) - 1; c = std::min(p(1, 1), cols) - 1; break;
          case 'A': r = std::max(0, r - p(0, 1)); break;
          case 'B': r = std::min(rows - 1, r + p(0, 1)); break;
          case 'C': c = std::min(cols - 1, c + p(0, 1)); break;
          case 'D': c = std::max(0, c - p(0, 1)); break;
          case 'X':
            // ECH blanks up to p(0,1) cells from the cursor, clipped at the right edge, in the
            // current background with default foreground, and leaves the cursor where it is.
            for (int k = 0; k < p(0, 1) && c + k < cols; ++k) cells[r][c + k] = {U' ', -1, bg, false};
            break;
          case 'J':
            // Only ED 2 is modelled. It paints every cell in the current background, which is why
            // the first frame must reset SGR before its 2J.
            if (p(0, 0) == 2)
              for (auto& row : cells) for (auto& cell : row) cell = {U' ', -1, bg, false};
            else unknown.push_back("ED " + params);
            break;
          case 'm': sgr(ps); break;
          default: unknown.push_back(std::string("CSI ") + params + f);
        }
        continue;
      }
      // Without UTF-8, every byte must be printable: no C0 control, no DEL, and above 0x7F only
      // 0xA0 and up under Latin1.
      if (charset != rt::Charset::Utf8) {
        ASSERT_GE(b, 0x20) << "raw control byte " << int(b) << " written";
        ASSERT_NE(b, 0x7F);
        ASSERT_TRUE(b < 0x80 || (charset == rt::Charset::Latin1 && b >= 0xA0))
            << "byte " << int(b) << " cannot be shown, at " << i;
        put(g0 == '0' ? lineDrawing(b) : b);
        ++i;
        continue;
      }
      // Decodes one code point; it must be valid UTF-8 and not a C0 control byte.
      const auto d = rt::utf8::decode(std::string_view(s).substr(i));
      ASSERT_EQ(d.status, rt::utf8::Decoded::Ok) << "bad UTF-8 at " << i;
      ASSERT_GE(d.cp, 0x20u) << "raw control byte " << uint32_t(d.cp) << " written";
      put(d.cp);
      i += d.used;
    }
  }

  // The frame as the terminal shows it must look: glyphs and ANSI colours of each cell.
  ::testing::AssertionResult shows(const Grid& f) const {
    // Walks the frame row by row and reports the first mismatching cell with a 1-based row and
    // column.
    for (int y = 0; y < rt::ROWS; ++y)
      for (int x = 0; x < rt::COLS; ++x) {
        const Cell& want = f[y][x];
        const MCell& got = cells[y][x];
        const int a = want.attr;
        // Swaps bits 0 and 2 of a DOS colour. Example: attr 0x1F has fg 0xF, with bit 3 set,
        // giving 90+ansi(7)=97, and bg 1 giving 40+ansi(1)=44. Bit 7 is blink, never a bright
        // background.
        auto ansi = [](int dos) { return ((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2); };
        const int fgWant = (a & 8 ? 90 : 30) + ansi(a & 7), bgWant = 40 + ansi((a >> 4) & 7);
        const bool isBlank = want.ch == ' ' || want.ch == 0;
        const char32_t chWant = glyph(want.ch);
        // A blank cell shows no foreground, so only its background and character matter.
        if (got.ch != chWant || got.bg != bgWant || (!isBlank && (got.fg != fgWant || got.blink != bool(a & 0x80))))
          return ::testing::AssertionFailure()
                 << "cell row " << y + 1 << " col " << x + 1 << ": want ch " << uint32_t(chWant) << " fg "
                 << fgWant << " bg " << bgWant << ", got ch " << uint32_t(got.ch) << " fg " << got.fg
                 << " bg " << got.bg;
      }
    return ::testing::AssertionSuccess();
  }
};

// A whole frame with every cell set to the same character and attribute.
Grid filled(unsigned char ch, unsigned char attr) {
  Grid f;
  for (auto& row : f) row.fill(Cell{ch, attr});
  return f;
}

// Row and col are 1-based and each byte of s fills one cell to the right; the caller must keep the
// text inside the row.
void put(Grid& f, int row, int col, std::string_view s, unsigned char attr) {
  for (std::size_t i = 0; i < s.size(); ++i)
    f[row - 1][col - 1 + i] = Cell{static_cast<unsigned char>(s[i]), attr};
}

// Checks that the output opens with ?2026h and closes with ?2026l, and returns what lies between.
std::string strip(const std::string& s) {  // without the synchronized-output brackets
  const std::string b = "\x1b[?2026h", e = "\x1b[?2026l";
  EXPECT_EQ(s.substr(0, b.size()), b);
  EXPECT_EQ(s.substr(s.size() - e.size()), e);
  return s.substr(b.size(), s.size() - b.size() - e.size());
}

TEST(OutputEncoder, FirstFrameDrawsEverythingInExplicitColours) {
  OutputEncoder enc;
  Model m(25, 80);
  Grid f = filled(' ', 0x1F);
  put(f, 1, 30, "Printer Setup", 0x1D);
  // The very last cell leaves the model in pendingWrap; since the encoder writes only the modelled
  // sequences, this checks the frame is still shown correctly with no scrolling.
  f[24][79] = Cell{0xDB, 0x9E};  // blinking yellow full block in the very last cell
  const std::string out = enc.encode(f, Cursor{});
  m.feed(out);
  EXPECT_TRUE(m.unknown.empty()) << m.unknown.front();
  EXPECT_TRUE(m.shows(f));
  // The clear must come straight after the opening bracket, so ED paints default colours. A
  // default Cursor{} is expected to leave the cursor hidden.
  EXPECT_EQ(out.find("\x1b[0m\x1b[2J"), std::string("\x1b[?2026h").size()) << "clear first, in default colours";
  EXPECT_FALSE(m.cursorVisible);
}

// DOS colour numbers put blue in bit 0 and red in bit 2; ANSI the other way round. Bright foregrounds
// use the 90-97 colours, not bold; bit 7 is blink.
TEST(OutputEncoder, ColourMapping) {
  struct C { unsigned char attr; int fg, bg; bool blink; };
  const C cases[] = {
      {0x1F, 97, 44, false},  // white on blue
      {0x4E, 93, 41, false},  // yellow on red
      {0x70, 30, 47, false},  // black on light grey
      {0x08, 90, 40, false},  // dark grey on black
      {0x3D, 95, 46, false},  // light magenta on cyan
      {0x21, 34, 42, false},  // blue on green
      {0x94, 31, 44, true},   // blinking red on blue
      {0x06, 33, 40, false},  // brown on black
  };
  // Each case uses a fresh encoder and a grey-on-black first frame, so the second encode writes
  // only the cell at row 5, column 5 in the case's colours.
  for (const C& c : cases) {
    OutputEncoder enc;
    Model m(25, 80);
    Grid f = filled(' ', 0x07);
    m.feed(enc.encode(f, Cursor{}));
    f[4][4] = Cell{'x', c.attr};
    m.feed(enc.encode(f, Cursor{}));
    EXPECT_EQ(m.cells[4][4].fg, c.fg) << int(c.attr);
    EXPECT_EQ(m.cells[4][4].bg, c.bg) << int(c.attr);
    EXPECT_EQ(m.cells[4][4].blink, c.blink) << int(c.attr);
  }
  OutputEncoder enc;
  Grid f = filled(' ', 0x07);
  enc.encode(f, Cursor{});
  f[0][0] = Cell{'x', 0x94};
  // Cell (1,1) with 0x94: CSI H homes with default parameters, then one SGR carries fg 31, bg 44
  // and blink 5 together.
  EXPECT_EQ(strip(enc.encode(f, Cursor{})), "\x1b[H\x1b[31;44;5mx");
}

TEST(OutputEncoder, OnlyChangedCellsAreWritten) {
  OutputEncoder enc;
  Grid f = filled(' ', 0x1F);
  enc.encode(f, Cursor{});
  // Nothing changed, so nothing is written at all, not even the synchronized-output brackets.
  EXPECT_EQ(enc.encode(f, Cursor{}), "") << "an unchanged frame writes nothing";
  f[9][39] = Cell{'A', 0x1F};
  // Cell [9][39] is row 10, column 40 in the 1-based CUP.
  EXPECT_EQ(strip(enc.encode(f, Cursor{})), "\x1b[10;40HA");
  f[9][40] = Cell{'B', 0x1F};
  f[9][42] = Cell{'C', 0x1F};
  // After "A" the cursor stands at column 41: B, then one unchanged blank rewritten beats a move.
  EXPECT_EQ(strip(enc.encode(f, Cursor{})), "B C");
  f[10][0] = Cell{'D', 0x1F};
  // After "B C" the cursor is at column 44 of row 10, and two bytes of CR LF reach row 11, column
  // 1.
  EXPECT_EQ(strip(enc.encode(f, Cursor{})), "\r\nD") << "next line start: CR LF is the cheapest move";
  f[10][1] = Cell{'E', 0x1E};
  // 0x1E differs from 0x1F only in foreground, and the cursor already stands after D, so only SGR
  // 93 precedes the glyph.
  EXPECT_EQ(strip(enc.encode(f, Cursor{})), "\x1b[93mE") << "only the changed colour field";
}

TEST(OutputEncoder, GlyphsGoOutAsUtf8NeverAsControlBytes) {
  OutputEncoder enc;
  Grid f = filled(' ', 0x07);
  enc.encode(f, Cursor{});
  // The string mixes box bytes with bytes that are C0 controls or DEL. Each must go out as its
  // cp437 picture, because a raw control would move the real terminal's cursor.
  put(f, 3, 1, "\xC9\xCD\xBB\x01\x1B\x0D\x0A\x07\x7F\xDF\xDC\xB0", 0x07);
  const std::string out = strip(enc.encode(f, Cursor{}));
  EXPECT_NE(out.find("╔═╗☺←♪◙•⌂▀▄░"), std::string::npos) << out;
}

TEST(OutputEncoder, CursorIsShownAndPlaced) {
  OutputEncoder enc;
  Grid f = filled(' ', 0x07);
  Model m(25, 80);
  // Cursor fields are 1-based row, column and visibility, so row 5, column 10 shows as model
  // position 4,9.
  m.feed(enc.encode(f, Cursor{5, 10, true}));
  EXPECT_TRUE(m.cursorVisible);
  EXPECT_EQ(m.r, 4);
  EXPECT_EQ(m.c, 9);
  const std::string move = strip(enc.encode(f, Cursor{5, 12, true}));
  // Moving two columns right by rewriting two shown blanks takes 2 bytes, against 4 for CSI 2 C.
  EXPECT_EQ(move, "  ") << "rewriting two shown blanks is shorter than CSI 2 C";
  m.feed(enc.encode(f, Cursor{5, 12, false}));
  EXPECT_FALSE(m.cursorVisible);
  // Same frame and same hidden cursor: the encoder has nothing to send.
  EXPECT_EQ(enc.encode(f, Cursor{5, 12, false}), "");
}

TEST(OutputEncoder, BlankRunsAreErasedNotWritten) {
  OutputEncoder enc;
  Grid f = filled('x', 0x07);
  enc.encode(f, Cursor{});
  // Fifty cells in row 4 become blanks in new colours. One SGR plus ECH 50 must replace fifty
  // written spaces, keeping the output to at most 20 bytes.
  for (int c = 10; c < 60; ++c) f[3][c] = Cell{' ', 0x1F};
  const std::string out = strip(enc.encode(f, Cursor{}));
  EXPECT_LE(out.size(), 20u) << out;
  EXPECT_NE(out.find("\x1b[50X"), std::string::npos);
}

// Whatever sequence of frames comes, the terminal shows the last one exactly, with UTF-8 or without.
class RandomFrames : public ::testing::TestWithParam<rt::Charset> {};

TEST_P(RandomFrames, ReplayExactly) {
  // A fixed seed makes every run edit the same frames. Each step changes a random rectangle: kind
  // 0 blanks it, kind 1 fills it with any byte including controls and high bytes, kind 2 changes
  // only attributes, and kind 3 draws 0xC4 along its first row.
  std::mt19937 rng(7);
  OutputEncoder enc;
  enc.setCharset(GetParam());
  Model m(25, 80, GetParam());
  Grid f = filled(' ', 0x1F);
  const unsigned char attrs[] = {0x1F, 0x1D, 0x70, 0x08, 0x4E, 0x9E, 0x07};
  for (int step = 0; step < 300; ++step) {
    const int kind = static_cast<int>(rng() % 4);
    const int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
    const int h = 1 + static_cast<int>(rng() % 10), w = 1 + static_cast<int>(rng() % 40);
    const unsigned char a = attrs[rng() % 7];
    for (int y = r; y < std::min(25, r + h); ++y)
      for (int x = c; x < std::min(80, c + w); ++x) {
        if (kind == 0) f[y][x] = Cell{' ', a};                                       // area
        else if (kind == 1) f[y][x] = Cell{static_cast<unsigned char>(rng() % 256), a};  // text
        else if (kind == 2) f[y][x].attr = a;                                          // shadow
        else if (y == r) f[y][x] = Cell{0xC4, a};                                      // line
      }
    // The cursor's row, column and visibility are random too, so cursor placement interleaves with
    // the cell diffs.
    Cursor cur{1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80), rng() % 2 == 0};
    m.feed(enc.encode(f, cur));
    ASSERT_TRUE(m.unknown.empty()) << m.unknown.front();
    ASSERT_TRUE(m.shows(f)) << "after step " << step;
    // G0 must return to ASCII after each frame, or the text written next would be drawn as
    // line-drawing glyphs.
    ASSERT_EQ(m.g0, 'B') << "a frame must leave ASCII in G0";
    if (cur.visible) {
      ASSERT_EQ(m.r, cur.row - 1);
      ASSERT_EQ(m.c, cur.col - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, RandomFrames,
                         ::testing::Values(rt::Charset::Utf8, rt::Charset::Latin1, rt::Charset::Ascii),
                         [](const auto& info) {
                           return info.param == rt::Charset::Utf8     ? "Utf8"
                                  : info.param == rt::Charset::Latin1 ? "Latin1"
                                                                      : "Ascii";
                         });

// Without UTF-8 the boxes go out in the DEC line-drawing set, switched on and off around them;
// Latin-1 letters as themselves where the locale is ISO 8859-1, else as ASCII.
TEST(OutputEncoder, BoxesGoOutInTheLineDrawingSetWithoutUtf8) {
  // The expected bytes for each charset when drawing a box top, é, °, ▀ and a side line at row 2,
  // column 2. Under Ascii, é becomes 'e' and ° goes out as line-drawing 'f'. Under Latin1, both go
  // out as single bytes. Each run of line drawing sits between ESC ( 0 and ESC ( B.
  const struct {
    rt::Charset charset;
    const char* bytes;
  } cases[] = {
      {rt::Charset::Utf8, "\x1b[H╔══╗é°▀\r\n\x1b[C║"},
      {rt::Charset::Latin1, "\x1b[H\x1b(0lqqk\x1b(B\xE9\xB0\x1b(0q\r\n\x1b[Cx\x1b(B"},
      {rt::Charset::Ascii, "\x1b[H\x1b(0lqqk\x1b(Be\x1b(0fq\r\n\x1b[Cx\x1b(B"},
  };
  for (const auto& c : cases) {
    OutputEncoder enc;
    enc.setCharset(c.charset);
    Grid f = filled(' ', 0x1F);
    enc.encode(f, Cursor{});
    put(f, 1, 1, "\xC9\xCD\xCD\xBB\x82\xF8\xDF", 0x1F);
    f[1][1] = Cell{0xBA, 0x1F};
    EXPECT_EQ(strip(enc.encode(f, Cursor{})), c.bytes) << static_cast<int>(c.charset);
  }
}

TEST(OutputEncoder, NarrowGlyphs) {
  using rt::Charset;
  // Each NarrowGlyph pairs the byte to send with whether it must go out in the DEC line-drawing
  // set; EXPECT_EQ compares both fields.
  const struct {
    unsigned char cp437;
    rt::NarrowGlyph latin1, ascii;
  } cases[] = {
      {'A', {'A', false}, {'A', false}},
      {0x00, {' ', false}, {' ', false}},
      {0xDA, {'l', true}, {'l', true}},      // ┌
      {0xBC, {'j', true}, {'j', true}},      // ╝: double lines as single ones
      {0xC5, {'n', true}, {'n', true}},      // ┼
      {0xB1, {'a', true}, {'a', true}},      // ▒
      {0xDB, {'#', false}, {'#', false}},    // █
      {0xDC, {'q', true}, {'q', true}},      // ▄, the rows of half blocks: a line
      {0x81, {0xFC, false}, {'u', false}},   // ü
      {0xA5, {0xD1, false}, {'N', false}},   // Ñ
      {0xE1, {0xDF, false}, {'s', false}},   // ß
      {0xAB, {0xBD, false}, {'?', false}},   // ½
      {0x9C, {0xA3, false}, {'}', true}},    // £
      {0xF8, {0xB0, false}, {'f', true}},    // °
      {0x1A, {'>', false}, {'>', false}},    // →
      {0x18, {'^', false}, {'^', false}},    // ↑
      {0x03, {'*', false}, {'*', false}},    // ♥
      {0xEC, {'?', false}, {'?', false}},    // ∞
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rt::narrowGlyph(c.cp437, Charset::Latin1), c.latin1) << int(c.cp437);
    EXPECT_EQ(rt::narrowGlyph(c.cp437, Charset::Ascii), c.ascii) << int(c.cp437);
  }
  // No glyph ever goes out as a control byte or, without Latin-1, above ASCII.
  for (int b = 0; b < 256; ++b) {
    const rt::NarrowGlyph a = rt::narrowGlyph(static_cast<unsigned char>(b), Charset::Ascii);
    EXPECT_TRUE(a.byte >= 0x20 && a.byte < 0x7F) << b;
    const rt::NarrowGlyph l = rt::narrowGlyph(static_cast<unsigned char>(b), Charset::Latin1);
    EXPECT_TRUE((l.byte >= 0x20 && l.byte < 0x7F) || l.byte >= 0xA0) << b;
  }
}

TEST(OutputEncoder, SmallTerminalMessageWithoutUtf8IsAscii) {
  OutputEncoder enc;
  enc.setCharset(rt::Charset::Ascii);
  // resize takes rows then columns, but the message prints columns x rows, as "now 80x20" shows.
  enc.resize(20, 80);
  const std::string out = enc.encode(filled(' ', 0x1F), Cursor{});
  EXPECT_NE(out.find("80 x 25 - now 80x20"), std::string::npos) << out;
  for (unsigned char b : out) EXPECT_LT(b, 0x80);
}

TEST(TerminalKind, TermAndLocale) {
  // An empty result means TERM is acceptable; null, empty and dumb must each give a message, and
  // the dumb message names the value.
  EXPECT_NE(rt::terminalTypeProblem(nullptr), "");
  EXPECT_NE(rt::terminalTypeProblem(""), "");
  EXPECT_NE(rt::terminalTypeProblem("dumb").find("TERM=dumb"), std::string::npos);
  EXPECT_EQ(rt::terminalTypeProblem("xterm-256color"), "");
  EXPECT_EQ(rt::terminalTypeProblem("linux"), "");

  const char* saved[3];
  const char* names[3] = {"LC_ALL", "LC_CTYPE", "LANG"};
  // The values are copied into strings, because the pointers from getenv may not survive the
  // setenv and unsetenv calls below; the originals are restored at the end.
  std::string keep[3];
  for (int i = 0; i < 3; ++i) {
    saved[i] = std::getenv(names[i]);
    if (saved[i] != nullptr) keep[i] = saved[i];
    ::unsetenv(names[i]);
  }
  const struct {
    const char* variable;
    const char* value;
    rt::Charset charset;
  } cases[] = {
      {"LANG", nullptr, rt::Charset::Ascii},  // nothing set: the C locale
      {"LANG", "C", rt::Charset::Ascii},
      {"LANG", "POSIX", rt::Charset::Ascii},
      {"LANG", "C.UTF-8", rt::Charset::Utf8},
      {"LC_CTYPE", "C.utf8", rt::Charset::Utf8},
      {"LC_ALL", "C.UTF-8", rt::Charset::Utf8},
      // Locales not installed here: their names tell.
      {"LANG", "de_DE.UTF-8", rt::Charset::Utf8},
      {"LANG", "fr_FR.ISO-8859-1@euro", rt::Charset::Latin1},
      {"LANG", "ru_RU.KOI8-R", rt::Charset::Ascii},
      {"LANG", "en_US", rt::Charset::Ascii},
  };
  // Each case sets at most one variable and unsets it afterwards, so no case sees another's
  // setting.
  for (const auto& c : cases) {
    if (c.value != nullptr) ::setenv(c.variable, c.value, 1);
    EXPECT_EQ(rt::charsetFromLocale(), c.charset) << c.variable << "=" << (c.value ? c.value : "(unset)");
    ::unsetenv(c.variable);
  }
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LC_ALL", "C", 1);  // LC_ALL wins
  EXPECT_EQ(rt::charsetFromLocale(), rt::Charset::Ascii);
  for (int i = 0; i < 3; ++i) {
    if (saved[i] != nullptr) ::setenv(names[i], keep[i].c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

TEST(OutputEncoder, WiderTerminalKeepsTheScreenTopLeft) {
  OutputEncoder enc;
  // A 40x132 terminal: the 80x25 frame stays top-left, and the rest of the terminal is never
  // painted.
  enc.resize(40, 132);
  Model m(40, 132);
  Grid f = filled(' ', 0x1F);
  put(f, 25, 70, "0123456789", 0x1E);
  m.feed(enc.encode(f, Cursor{}));
  put(f, 25, 75, "abcdef", 0x70);
  // Column 80 of row 1 and column 1 of row 2 are neighbours on an 80-column screen, but on 132
  // columns writing column 80 does not wrap, so the second encode must move explicitly to reach
  // row 2.
  f[0][79] = Cell{'Z', 0x1F};
  f[1][0] = Cell{'Y', 0x1F};
  m.feed(enc.encode(f, Cursor{}));
  EXPECT_TRUE(m.shows(f));
  // The first clear uses default colours, so bg -1 here means the encoder wrote nothing outside
  // the frame.
  EXPECT_EQ(m.cells[0][80].bg, -1) << "outside the screen stays in default colours";
  EXPECT_EQ(m.cells[30][0].bg, -1);
}

TEST(OutputEncoder, SmallTerminalShowsAMessageUntilLargeEnough) {
  OutputEncoder enc;
  Grid f = filled(' ', 0x1F);
  enc.encode(f, Cursor{});
  // 24 rows are too few, so a message replaces the frame. It is written once, and later encodes
  // with nothing new return empty.
  enc.resize(24, 80);
  const std::string out = enc.encode(f, Cursor{});
  EXPECT_NE(out.find("KZ7SETUP needs a terminal of at least 80 x 25"), std::string::npos);
  EXPECT_NE(out.find("now 80x24"), std::string::npos);
  EXPECT_EQ(enc.encode(f, Cursor{}), "") << "the message is written once";

  enc.resize(10, 30);  // narrower than the message: broken into lines, each fits
  Model small(10, 30);
  small.feed(enc.encode(f, Cursor{}));
  EXPECT_TRUE(small.unknown.empty());
  std::string all;
  for (const auto& row : small.cells) {
    for (const auto& cell : row) rt::utf8::append(all, cell.ch);
    // Rows are joined with '|', so the search below succeeds only if "now 30x10" fits within one
    // 30-column row.
    all += '|';
  }
  EXPECT_NE(all.find("now 30x10"), std::string::npos) << all;

  enc.resize(25, 80);
  Model m(25, 80);
  // A fresh model at full size must get the whole frame, so after the message the encoder redraws
  // everything instead of writing only the cells that changed.
  m.feed(enc.encode(f, Cursor{}));
  EXPECT_TRUE(m.shows(f)) << "large enough again: the whole screen";
}

}  // namespace
