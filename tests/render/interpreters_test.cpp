// The interpreters: byte strings in, the page model out, one table per language.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

using render::Cell;
using render::Language;
using render::Page;

struct Pages : render::PageSink {
  std::vector<Page> pages;
  void page(const Page& p) override { pages.push_back(p); }
};

Pages renderOf(Language language, const std::string& bytes, std::size_t piece = 0) {
  Pages out;
  render::Options o;
  o.language = language;
  o.paper = render::a4();
  render::Renderer r(o, out);
  if (piece == 0) {
    r.write(bytes);
  } else {
    for (std::size_t i = 0; i < bytes.size(); i += piece) r.write(std::string_view(bytes).substr(i, piece));
  }
  r.finish();
  return out;
}

// The characters with a glyph on page `n`, in the order they were placed.
std::u32string glyphs(const Pages& p, std::size_t n = 0) {
  std::u32string s;
  if (n >= p.pages.size()) return s;
  for (const Cell& c : p.pages[n].cells)
    if ((c.flags & render::NO_GLYPH) == 0) s += c.ch;
  return s;
}

const Cell* lastGlyph(const Pages& p) {
  for (auto page = p.pages.rbegin(); page != p.pages.rend(); ++page)
    for (auto c = page->cells.rbegin(); c != page->cells.rend(); ++c)
      if ((c->flags & render::NO_GLYPH) == 0) return &*c;
  return nullptr;
}

std::string printable(const std::string& bytes) {
  std::string s;
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F) s += static_cast<char>(b);
    else s += "<" + std::to_string(b) + ">";
  }
  return s;
}

constexpr double PICA = 7.2, ELITE = 6.0;
constexpr std::uint8_t B = render::BOLD, D = render::DOUBLE_STRIKE, I = render::ITALIC, U = render::UNDERLINE;
constexpr double ANY = -1;

// One row: the bytes, the glyphs of the first page (and how many pages), then the last glyph's cell
// width, its look and the direction of its base line shift.
struct Row {
  Language language;
  std::string bytes;
  std::u32string text;
  std::size_t pages;
  double advance;
  std::uint8_t flags;
  int rise;  // 1 raised and smaller, -1 lowered and smaller, 0 neither
};

void check(const Row& r) {
  const std::string what = std::string(render::languageName(r.language)) + " " + printable(r.bytes);
  const Pages p = renderOf(r.language, r.bytes);
  ASSERT_EQ(p.pages.size(), r.pages) << what;
  EXPECT_EQ(glyphs(p), r.text) << what;
  const Cell* c = lastGlyph(p);
  if (r.text.empty()) return;
  ASSERT_NE(c, nullptr) << what;
  if (r.advance != ANY) {
    EXPECT_NEAR(c->advance, r.advance, 0.01) << what;
  }
  EXPECT_EQ(c->flags & (B | D | I | U), r.flags) << what;
  if (r.rise > 0) {
    EXPECT_TRUE(c->rise > 0 && c->size < 10) << what;
  } else if (r.rise < 0) {
    EXPECT_TRUE(c->rise < 0 && c->size < 10) << what;
  } else {
    EXPECT_EQ(c->rise, 0) << what;
  }
  // However the stream is cut into writes, the pages are the same.
  const Pages bytewise = renderOf(r.language, r.bytes, 1);
  ASSERT_EQ(bytewise.pages.size(), p.pages.size()) << what;
  for (std::size_t i = 0; i < p.pages.size(); ++i) {
    ASSERT_EQ(bytewise.pages[i].cells.size(), p.pages[i].cells.size()) << what;
    for (std::size_t k = 0; k < p.pages[i].cells.size(); ++k) {
      EXPECT_EQ(bytewise.pages[i].cells[k].x, p.pages[i].cells[k].x) << what;
      EXPECT_EQ(bytewise.pages[i].cells[k].ch, p.pages[i].cells[k].ch) << what;
    }
  }
}

#define E "\x1b"
const std::string NUL(1, '\0');

TEST(RenderEscp, EachCommandSetsWhatTheNextCharacterLooksLike) {
  const Row rows[] = {
      {Language::EscP, "AB", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "MA", U"A", 1, ELITE, 0, 0},
      {Language::EscP, E "MA" E "PB", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "gA", U"A", 1, 4.8, 0, 0},
      {Language::EscP, "\x0f" "A", U"A", 1, 72 / 17.14, 0, 0},
      {Language::EscP, E "\x0f" "A", U"A", 1, 72 / 17.14, 0, 0},
      {Language::EscP, E "M\x0f" "A", U"A", 1, 72 / 20.0, 0, 0},        // 24 pins condense elite to 20 cpi
      {Language::EscP9, E "M\x0f" "A", U"A", 1, 72 / 17.14, 0, 0},      // 9 pins have one condensed pitch
      {Language::EscP, "\x0f" "A\x12" "B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "W1A", U"A", 1, 2 * PICA, 0, 0},
      {Language::EscP, E "W\x01" "A" E "W0B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "MA" E "W1B", U"AB", 1, 2 * ELITE, 0, 0},
      {Language::EscP, "\x0e" "A", U"A", 1, 2 * PICA, 0, 0},
      {Language::EscP, E "\x0e" "A\x14" "B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, "\x0e" "A\r\nB", U"AB", 1, PICA, 0, 0},         // one line only
      {Language::EscP, E "S0A", U"A", 1, PICA, 0, 1},
      {Language::EscP, E "S1A", U"A", 1, PICA, 0, -1},
      {Language::EscP, E "S" + NUL + "A" E "TB", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "GA", U"A", 1, PICA, D, 0},
      {Language::EscP, E "GA" E "HB", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "EA", U"A", 1, PICA, B, 0},
      {Language::EscP, E "EA" E "FB", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "4A", U"A", 1, PICA, I, 0},
      {Language::EscP, E "4A" E "5B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "-1A", U"A", 1, PICA, U, 0},
      {Language::EscP, E "-\x01" "A" E "-0B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "x1A" E "x0B", U"AB", 1, PICA, 0, 0},
      {Language::EscP, E "!" "\xF8" "A", U"A", 1, 2 * PICA, B | D | I | U, 0},  // master select
      {Language::EscP, E "E" E "4" E "-1" E "@A", U"A", 1, PICA, 0, 0},           // initialise
      // The national characters of ESC R.
      {Language::EscP, E "R" + std::string(1, '\2') + "[\\]{|}~@", U"ÄÖÜäöüß§", 1, PICA, 0, 0},
      {Language::EscP, E "R" + std::string(1, '\1') + "#@[\\]{|}~", U"#à°ç§éùè¨", 1, PICA, 0, 0},
      {Language::EscP, E "R" + std::string(1, '\3') + "#$", U"£$", 1, PICA, 0, 0},
      {Language::EscP, E "R" + std::string(1, '\5') + "$@`", U"¤Éé", 1, PICA, 0, 0},
      {Language::EscP, E "R" + std::string(1, '\2') + "[" E "R" + NUL + "[", U"Ä[", 1, PICA, 0, 0},
      {Language::EscP, "\x81\xE1", U"üß", 1, PICA, 0, 0},
      // Commands with data or lists: skipped whole, never printed.
      {Language::EscP, E "*" + NUL + "\x03" + NUL + "abcX", U"X", 1, PICA, 0, 0},
      {Language::EscP, E "*\x27\x02" + NUL + "abcdefX", U"X", 1, PICA, 0, 0},  // 24-pin: 3 bytes a column
      {Language::EscP, E "K\x02" + NUL + "\x1b@X", U"X", 1, PICA, 0, 0},
      {Language::EscP, E "(c\x04" + NUL + "ABCDX", U"X", 1, PICA, 0, 0},
      {Language::EscP, E "D\x08\x10" + NUL + "X", U"X", 1, PICA, 0, 0},
      {Language::EscP, E "&" + NUL + "AA" + NUL + "\x02" + NUL + "abcdefX", U"X", 1, PICA, 0, 0},
      {Language::EscP9, E "&" + NUL + "AB" + "\x8b" + "abcdefghijk" + "\x8b" + "abcdefghijkX", U"X", 1, PICA, 0, 0},
      {Language::EscP, E ".\x01\x0a\x0a\x01\x20" + NUL + "\x01" "ab\xff" "cX", U"X", 1, PICA, 0, 0},  // run-length data
      {Language::EscP, E "C" + NUL + NUL + "A", U"A", 1, PICA, 0, 0},  // a form length of 0 is ignored
      {Language::EscP, E "yA", U"A", 1, PICA, 0, 0},                    // unknown: the command letter only
      {Language::EscP, E "Z\xff\xff" "AB", U"", 1, 0, 0, 0},            // data past the end: a page, no text
      {Language::EscP, E "D" + std::string(40, 'A'), U"AAAAAAA", 1, PICA, 0, 0},  // at most 32 tabs
      // The Proprinter's own commands.
      {Language::Proprinter, E ":A", U"A", 1, ELITE, 0, 0},
      {Language::Proprinter, E ":A\x12" "B", U"AB", 1, PICA, 0, 0},
      {Language::Proprinter, E "RA", U"A", 1, PICA, 0, 0},     // clears tabs, takes no parameter
      {Language::Proprinter, E "4A", U"A", 1, PICA, 0, 0},     // top of form, not italics
      {Language::Proprinter, E "51A", U"A", 1, PICA, 0, 0},    // automatic line feed, one parameter
      {Language::Proprinter, E "\\\x02" + NUL + "\x03\x04", U"♥♦", 1, PICA, 0, 0},
      {Language::Proprinter, "\x0f" "A", U"A", 1, 72 / 17.14, 0, 0},
      {Language::Proprinter, E "W1A" E "S0B", U"AB", 1, 2 * PICA, 0, 1},
      {Language::Proprinter, E "GA" E "EB", U"AB", 1, PICA, B | D, 0},
      {Language::Proprinter, E "-1A", U"A", 1, PICA, U, 0},
      {Language::Proprinter, "\x85", U"", 0, 0, 0, 0},  // character set 1: 0x80-0x9F are control codes
      {Language::Proprinter, E "6\x85", U"à", 1, PICA, 0, 0},
  };
  for (const Row& r : rows) check(r);
}

TEST(RenderPcl, EachCommandSetsWhatTheNextCharacterLooksLike) {
  const Row rows[] = {
      {Language::Pcl, E "EAB", U"AB", 1, PICA, 0, 0},
      {Language::Pcl, E "(s12HA", U"A", 1, ELITE, 0, 0},
      {Language::Pcl, E "(s16.67HA", U"A", 1, 72 / 16.67, 0, 0},
      {Language::Pcl, E "(s5HA" E "(s10HB", U"AB", 1, PICA, 0, 0},
      {Language::Pcl, E "(s3BA", U"A", 1, PICA, B, 0},
      {Language::Pcl, E "(s3BA" E "(s0BB", U"AB", 1, PICA, 0, 0},
      {Language::Pcl, E "(s1SA", U"A", 1, PICA, I, 0},
      {Language::Pcl, E "(s1s3b12HA", U"A", 1, ELITE, B | I, 0},  // one escape, three fields
      {Language::Pcl, E "&d0DA", U"A", 1, PICA, U, 0},
      {Language::Pcl, E "&dDA" E "&d@B", U"AB", 1, PICA, 0, 0},
      {Language::Pcl, E "(0N\xe9\xfc", U"éü", 1, PICA, 0, 0},
      {Language::Pcl, E "(10U\x81\xe1", U"üß", 1, PICA, 0, 0},
      {Language::Pcl, "\xc5\xcf", U"éü", 1, PICA, 0, 0},  // Roman-8 by default
      {Language::Pcl, E "(0U\xe9" "A", U"A", 1, PICA, 0, 0},
      {Language::Pcl, E "*b5W\x1b" "E\x0c\x0c\x0cX", U"X", 1, PICA, 0, 0},  // raster data skipped whole
      {Language::Pcl, E "*b2m5W12345X", U"X", 1, PICA, 0, 0},
      {Language::Pcl, E "(s10w\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b" "12HA", U"A", 1, ELITE, 0, 0},
      {Language::Pcl, E "&p3XA\x0c" "B", U"AB", 1, PICA, 0, 0},  // transparent data prints as it is
      {Language::Pcl, E "*b999999WX", U"", 1, 0, 0, 0},        // data past the end: a sheet with graphics
      {Language::Pcl, E "&l999999999FX", U"X", 1, PICA, 0, 0},
      {Language::Pcl, E "&l0PX", U"X", 1, PICA, 0, 0},
      {Language::Pcl, E "&lX", U"", 0, 0, 0, 0},              // an empty value: nothing, and X ends it
      {Language::Pcl, E "9" E "=" E "Y" E "ZA", U"A", 1, PICA, 0, 0},
      {Language::Pcl, E "%-12345X@PJL ENTER LANGUAGE=PCL\r\n" E "EA", U"A", 1, PICA, 0, 0},
      {Language::Pcl, E "%0BIN;PU0,0;PD100,100;" E "%0AA", U"A", 1, PICA, 0, 0},
      {Language::Pcl, E "&l1\x01" "A", U"A", 1, PICA, 0, 0},  // an ill-formed escape ends at its first odd byte
      {Language::Pcl, "A\x0e" "B\x0f" "C", U"ABC", 1, PICA, 0, 0},
  };
  for (const Row& r : rows) check(r);
}

TEST(RenderText, TextIsPrintedAsItStands) {
  const Row rows[] = {
      {Language::Text, "a\x1b" "b\x81", U"abü", 1, PICA, 0, 0},
      {Language::Text, "a\fb", U"a", 2, PICA, 0, 0},
      {Language::Text, "", U"", 0, 0, 0, 0},
  };
  for (const Row& r : rows) check(r);
}

// Where characters land: carriage return, backspace, tabs, line spacing, forms.
TEST(RenderLayout, PositionsFollowTheControlCodes) {
  struct Place {
    Language language;
    std::string bytes;
    double dx;  // last glyph's x minus the first's
    double dy;  // last glyph's line minus the first's
  };
  const Place places[] = {
      {Language::EscP, "AB\rC", 0, 0},
      {Language::EscP, "AB\bC", PICA, 0},
      {Language::EscP, "A\tB", 8 * PICA, 0},
      {Language::EscP, "A\t\tB", 16 * PICA, 0},
      {Language::EscP, E "D\x02\x05" + NUL + "A\t\tB", 5 * PICA, 0},
      {Language::EscP, "A\nB", 0, 12},
      {Language::EscP, E "0A\nB", 0, 9},
      {Language::EscP, E "1A\nB", 0, 7},
      {Language::EscP, E "3\x24" "A\nB", 0, 36 * 72 / 180.0},
      {Language::EscP9, E "3\x24" "A\nB", 0, 12},
      {Language::EscP, E "A\x0c" "A\nB", 0, 12 * 72 / 60.0},
      {Language::EscP9, E "A\x0c" "A\nB", 0, 12},
      {Language::EscP, "A" E "J\x24" "B", PICA, 36 * 72 / 180.0},  // no carriage return
      {Language::EscP, E "$\x3c" + NUL + "AB", PICA, 0},
      {Language::Proprinter, E "A\x18" E "2A\nB", 0, 24},  // ESC A is applied by ESC 2
      {Language::Proprinter, E "A\x18" "A\nB", 0, 12},
      {Language::Pcl, "A\nB", PICA, 12},  // a line feed alone
      {Language::Pcl, E "&l8DA\r\nB", 0, 9},
      {Language::Pcl, E "&l12CA\r\nB", 0, 18},
      {Language::Pcl, "A" E "&a10CB", 10 * PICA, 0},
      {Language::Pcl, "A" E "&a+2CB", 3 * PICA, 0},
      {Language::Pcl, "A" E "*p300XB", 72, 0},
      {Language::Pcl, "A\tB", 8 * PICA, 0},
  };
  for (const Place& p : places) {
    const std::string what = std::string(render::languageName(p.language)) + " " + printable(p.bytes);
    const Pages r = renderOf(p.language, p.bytes);
    ASSERT_EQ(r.pages.size(), 1u) << what;
    const Cell& first = r.pages[0].cells.front();
    const Cell& last = r.pages[0].cells.back();
    EXPECT_NEAR(last.x - first.x, p.dx, 0.01) << what;
    EXPECT_NEAR(last.y - first.y, p.dy, 0.01) << what;
  }
}

TEST(RenderLayout, FormsEndAtTheFormLengthOrAFormFeed) {
  struct Form {
    Language language;
    std::string bytes;
    std::size_t pages;
  };
  const Form forms[] = {
      {Language::EscP, "A" + std::string(65, '\n') + "B", 1},
      {Language::EscP, "A" + std::string(66, '\n') + "B", 2},
      {Language::EscP, E "C\x02" "A\n\nB", 2},
      {Language::EscP, E "C" + NUL + "\x01" "A" + std::string(6, '\n') + "B", 2},
      {Language::EscP, E "C" + NUL + "\x17" "A" + std::string(70, '\n') + "B", 2},  // 23 inches: refused
      {Language::EscP, E "3" + NUL + E "C\x05" "A\n\nB", 1},  // 5 lines of no height: no form
      {Language::EscP, "A\fB", 2},
      {Language::EscP, "A\f", 1},
      {Language::EscP, "\f\f", 2},  // the paper moves: blank sheets
      {Language::Pcl, "A\f\f\f", 1},  // nothing marked: no sheet
      {Language::Pcl, E "EA" E "EB" E "E", 2},
      {Language::Pcl, E "&l2PA\n\nB", 2},
      {Language::Pcl, "A" + std::string(63, '\n') + "B", 1},  // A4: 64 lines of text
      {Language::Pcl, "A" + std::string(64, '\n') + "B", 2},
      {Language::Pcl, E "&l0LA" + std::string(64, '\n') + "B", 1},  // no perforation skip
  };
  for (const Form& f : forms) {
    const std::string what = std::string(render::languageName(f.language)) + " " + printable(f.bytes);
    EXPECT_EQ(renderOf(f.language, f.bytes).pages.size(), f.pages) << what;
  }
  // Landscape turns the sheet.
  const Pages l = renderOf(Language::Pcl, E "&l1OA");
  ASSERT_EQ(l.pages.size(), 1u);
  EXPECT_GT(l.pages[0].width, l.pages[0].height);
}

TEST(RenderDetect, TheLanguageIsToldFromTheStream) {
  const struct {
    std::string bytes;
    Language language;
  } cases[] = {
      {"plain text\r\n\f", Language::Text},
      {E "@" E "E bold" E "-1", Language::EscP},
      {E "-1Example" E "-0", Language::EscP},  // looks like a PCL escape, but PCL has no ESC -
      {E "W1" E "(c\x04" + NUL + "1234", Language::EscP},
      {E "E" E "(s10H text", Language::Pcl},
      {E "E" E "&l66P", Language::Pcl},
      {E "(8U", Language::Pcl},
      {E "%-12345X@PJL", Language::Pcl},
      {"\x12" E ":" "elite", Language::Proprinter},
      {E ":" + NUL + "AB", Language::EscP},  // ESC/P's copy of the character ROM
  };
  for (const auto& c : cases) EXPECT_EQ(render::detectLanguage(c.bytes), c.language) << printable(c.bytes);
  // Auto detection in the renderer, the first bytes arriving one by one.
  const Pages p = renderOf(Language::Auto, E "E" E "(s12HA", 1);
  ASSERT_EQ(glyphs(p), U"A");
  EXPECT_NEAR(p.pages[0].cells[0].advance, ELITE, 0.01);
}

// Hostile streams end in pages, in bounded memory and time.
TEST(RenderHostile, NoStreamCrashesHangsOrGrows) {
  const std::string digits(1 << 20, '9');
  const std::string streams[] = {
      E "&l" + digits + "F" + "X",
      E "&l" + digits,  // never ends
      std::string(1 << 20, '\x1b'),
      E "(s" + std::string(1 << 20, '1') + "." + digits + "H" + "X",
      E "*b" + digits + "W" + "X",
      std::string(100000, 'A') + std::string(100000, '\b'),
      E "D" + std::string(1 << 16, '\x01'),
      E "&p" + digits + "X" + "ABC",
      E "A\xff" E "C\xff" "X\f",  // 255 lines of 4.25 inches: longer than any form
  };
  for (Language language : {Language::EscP, Language::EscP9, Language::Proprinter, Language::Pcl, Language::Text}) {
    for (const std::string& s : streams) {
      const Pages p = renderOf(language, s);
      for (const Page& page : p.pages) {
        EXPECT_LE(page.cells.size(), 1'000'000u);
        EXPECT_LT(page.height, 30 * 72) << printable(s.substr(0, 20));
      }
    }
  }
  // Characters struck over each other without end: the page keeps a bounded number of cells.
  std::string overstrike;
  for (int i = 0; i < 1'200'000; ++i) overstrike += "A\b";
  const Pages p = renderOf(Language::Text, overstrike);
  ASSERT_EQ(p.pages.size(), 1u);
  EXPECT_EQ(p.pages[0].cells.size(), 1'000'000u);
  // Random bytes, with every language's escape character common.
  std::mt19937 random(20);
  for (int run = 0; run < 300; ++run) {
    std::string s(2000, '\0');
    for (char& c : s) c = static_cast<char>(random() % 4 == 0 ? 0x1b : random() % 256);
    for (Language language : {Language::Auto, Language::EscP, Language::Proprinter, Language::Pcl})
      EXPECT_LT(renderOf(language, s).pages.size(), 2000u);
  }
}

TEST(RenderPaper, SizesByNameAndByLocale) {
  EXPECT_NEAR(render::paperByName("iso_a4_210x297mm")->width, 595.28, 0.01);
  EXPECT_NEAR(render::paperByName("na_letter_8.5x11in")->height, 792, 0.01);
  EXPECT_NEAR(render::paperByName("na_legal_8.5x14in")->height, 1008, 0.01);
  EXPECT_EQ(render::paperByName("letter")->name, "na_letter_8.5x11in");
  EXPECT_FALSE(render::paperByName("iso_a4"));
  EXPECT_FALSE(render::paperByName("x_0x0mm"));
  EXPECT_FALSE(render::paperByName("x_99999x1in"));
  EXPECT_FALSE(render::paperByName("x_axbmm"));
}

}  // namespace
