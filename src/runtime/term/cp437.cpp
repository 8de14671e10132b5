// Code page 437 <-> Unicode, and the small UTF-8 helpers the terminal needs.
//
// The table follows the IBM PC's character ROM: bytes 0..31 and 127 are shown as the glyphs the PC's
// video card draws for them (smileys, card suits, arrows, the house), never as control characters.
// Unicode's own mapping of these glyphs is the one in the Unicode consortium's note on the
// "IBM PC memory-mapped video graphics" (VGA graphics characters).
#include <algorithm>
#include <array>
#include <utility>

#include "runtime/term/console.h"
#include "runtime/term/utf8.h"

namespace rt {

namespace {

constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // NUL shows blank, ☺ ☻ ♥ ♦ ♣ ♠ •
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ► ◄ ↕ ‼ ¶ § ▬ ↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑ ↓ → ← ∟ ↔ ▲ ▼
};

constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Reverse table for bytes 1..31 and 127..255, sorted by code point, built once.
struct Reverse {
  std::array<std::pair<char32_t, unsigned char>, 31 + 129> v{};
  Reverse() {
    std::size_t n = 0;
    for (int b = 1; b < 32; ++b) v[n++] = {kLow[b], static_cast<unsigned char>(b)};
    v[n++] = {0x2302, 127};
    for (int b = 128; b < 256; ++b) v[n++] = {kHigh[b - 128], static_cast<unsigned char>(b)};
    std::sort(v.begin(), v.end());
  }
};

const Reverse& reverse() {
  static const Reverse r;
  return r;
}

}  // namespace

char32_t cp437ToUnicode(unsigned char c) {
  if (c < 32) return kLow[c];
  if (c < 127) return c;
  if (c == 127) return 0x2302;  // ⌂
  return kHigh[c - 128];
}

unsigned char unicodeToCp437(char32_t u) {
  if (u >= 32 && u < 127) return static_cast<unsigned char>(u);
  const auto& v = reverse().v;
  auto it = std::lower_bound(v.begin(), v.end(), std::pair<char32_t, unsigned char>{u, 0});
  if (it != v.end() && it->first == u) return it->second;
  // Characters a keyboard commonly sends for which the code page has a close equal.
  switch (u) {
    case 0x03B2: return 0xE1;  // Greek beta: the code page's sharp s doubles as beta
    case 0x2211: return 0xE4;  // n-ary sum: capital sigma
    case 0x2208: return 0xEE;  // element of: epsilon
    case 0x2205: return 0xED;  // empty set: phi
    case 0x2126: return 0xEA;  // ohm sign: capital omega
    default: return 0;
  }
}

namespace utf8 {

void append(std::string& out, char32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Decoded decode(std::string_view s) {
  if (s.empty()) return {Decoded::Incomplete, 0, 0};
  const auto lead = static_cast<unsigned char>(s[0]);
  const int len = sequenceLength(lead);
  if (len == 0) return {Decoded::Invalid, 0, 1};
  if (len == 1) return {Decoded::Ok, lead, 1};
  char32_t u = lead & (0xFF >> (len + 1));
  for (int i = 1; i < len; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return {Decoded::Incomplete, 0, 0};
    const auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((c & 0xC0) != 0x80) return {Decoded::Invalid, 0, static_cast<std::size_t>(i)};
    // Overlong and surrogate forms show up on the second byte (RFC 3629, section 4).
    if (i == 1 && ((lead == 0xE0 && c < 0xA0) || (lead == 0xED && c > 0x9F) ||
                   (lead == 0xF0 && c < 0x90) || (lead == 0xF4 && c > 0x8F)))
      return {Decoded::Invalid, 0, 1};
    u = (u << 6) | (c & 0x3F);
  }
  return {Decoded::Ok, u, static_cast<std::size_t>(len)};
}

}  // namespace utf8

}  // namespace rt
