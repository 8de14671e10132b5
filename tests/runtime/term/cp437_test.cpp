#include <gtest/gtest.h>

#include <string>

#include "runtime/term/console.h"
#include "runtime/term/utf8.h"

namespace {

struct GlyphCase {
  unsigned char byte;
  char32_t cp;
};

// Bytes whose glyph is easy to get wrong: the control-range pictures, the house, the box-drawing and
// block characters the screens are made of, and the accented and Greek letters.
const GlyphCase kGlyphs[] = {
    {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x04, U'\u2666'},
    {0x05, U'\u2663'}, {0x06, U'\u2660'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x09, U'\u25CB'},
    {0x0A, U'\u25D9'}, {0x0B, U'\u2642'}, {0x0C, U'\u2640'}, {0x0D, U'\u266A'}, {0x0E, U'\u266B'},
    {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x11, U'\u25C4'}, {0x12, U'\u2195'}, {0x13, U'\u203C'},
    {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x16, U'\u25AC'}, {0x17, U'\u21A8'}, {0x18, U'\u2191'},
    {0x19, U'\u2193'}, {0x1A, U'\u2192'}, {0x1B, U'\u2190'}, {0x1C, U'\u221F'}, {0x1D, U'\u2194'},
    {0x1E, U'\u25B2'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
    {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'}, {0xA8, U'\u00BF'},
    {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'},
    {0xBB, U'\u2557'}, {0xBC, U'\u255D'}, {0xBF, U'\u2510'}, {0xC0, U'\u2514'}, {0xC4, U'\u2500'},
    {0xC5, U'\u253C'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xD9, U'\u2518'},
    {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDD, U'\u258C'}, {0xDE, U'\u2590'},
    {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xE6, U'\u00B5'}, {0xF8, U'\u00B0'},
    {0xFA, U'\u00B7'}, {0xFB, U'\u221A'}, {0xFD, U'\u00B2'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
};

TEST(Cp437, GlyphTable) {
  for (const auto& c : kGlyphs) {
    EXPECT_EQ(rt::cp437ToUnicode(c.byte), c.cp) << "byte " << int(c.byte);
    if (c.byte != 0) {
      EXPECT_EQ(rt::unicodeToCp437(c.cp), c.byte) << "byte " << int(c.byte);
    }
  }
}

TEST(Cp437, EveryByteHasADistinctPrintableGlyphAndRoundTrips) {
  for (int b = 1; b < 256; ++b) {
    const char32_t u = rt::cp437ToUnicode(static_cast<unsigned char>(b));
    EXPECT_GE(u, U' ') << "byte " << b << " would go out as a control character";
    EXPECT_FALSE(u >= 0x7F && u < 0xA0) << "byte " << b << " maps into C1 controls";
    EXPECT_EQ(rt::unicodeToCp437(u), b) << "byte " << b;
  }
}

TEST(Cp437, CharactersOutsideTheCodePageHaveNoByte) {
  for (char32_t u : {U'\u20AC', U'\u00E3', U'\u4E2D', U'\U0001F600', U'\x01', U'\x1B', char32_t{0x110000}})
    EXPECT_EQ(rt::unicodeToCp437(u), 0) << std::hex << static_cast<unsigned>(u);
}

struct Utf8Case {
  char32_t cp;
  std::string bytes;
};

TEST(Utf8, EncodesAndDecodesEachLength) {
  const Utf8Case cases[] = {{U'A', "A"},
                            {U'\u00E9', "\xC3\xA9"},
                            {U'\u2554', "\xE2\x95\x94"},
                            {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    std::string out;
    rt::utf8::append(out, c.cp);
    EXPECT_EQ(out, c.bytes);
    const auto d = rt::utf8::decode(c.bytes);
    EXPECT_EQ(d.status, rt::utf8::Decoded::Ok);
    EXPECT_EQ(d.cp, c.cp);
    EXPECT_EQ(d.used, c.bytes.size());
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
      EXPECT_EQ(rt::utf8::decode(c.bytes.substr(0, cut)).status, rt::utf8::Decoded::Incomplete);
  }
}

TEST(Utf8, RejectsMalformedInput) {
  for (std::string bad : {std::string("\x80"), std::string("\xC0\xAF"), std::string("\xE0\x80\xAF"),
                          std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                          std::string("\xC3" "A"), std::string("\xFF")}) {
    const auto d = rt::utf8::decode(bad);
    EXPECT_EQ(d.status, rt::utf8::Decoded::Invalid) << testing::PrintToString(bad);
    EXPECT_GE(d.used, 1u);
  }
}

}  // namespace
