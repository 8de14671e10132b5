// The screen's code page 437 glyphs on a terminal without UTF-8.
//
// Box lines, single and double alike, go out in the DEC Special Graphics set (VT100 line drawing,
// selected into G0 with ESC ( 0 and back with ESC ( B; ECMA-48 / ISO 2022 designation), which
// xterm, the Linux console, tmux, screen and the VTE and kitty terminals all draw. Its letters:
//   j ┘  k ┐  l ┌  m └  n ┼  q ─  t ├  u ┤  v ┴  w ┬  x │  a ▒  f °  g ±  y ≤  z ≥  { π  } £  ~ ·  ` ◆
// The set has no double lines, blocks or half blocks: double lines become single ones, the
// shades a checkerboard, the half blocks a line, and the full blocks '#'.
//
// Everything else becomes a Latin-1 byte on a terminal whose locale is ISO 8859-1 and the glyph has
// one there; else the nearest ASCII letter or sign (accents dropped, arrows as < > ^ v), and '?'
// where there is none.
#include <array>
#include <initializer_list>
#include <string>

#include "runtime/term/console.h"
#include "runtime/term/terminal.h"

namespace rt {

namespace {

// DEC Special Graphics letter of each CP437 byte that has one, 0 for none.
constexpr std::array<char, 256> kLineDrawing = [] {
  std::array<char, 256> t{};
  auto set = [&t](std::initializer_list<int> bytes, char dec) {
    for (int b : bytes) t[static_cast<std::size_t>(b)] = dec;
  };
  set({0xB3, 0xBA, 0xDD, 0xDE}, 'x');                  // │ ║ ▌ ▐
  set({0xC4, 0xCD, 0xDC, 0xDF, 0x16}, 'q');            // ─ ═ ▄ ▀ ▬
  set({0xDA, 0xC9, 0xD5, 0xD6}, 'l');                  // ┌ ╔ ╒ ╓
  set({0xBF, 0xBB, 0xB8, 0xB7}, 'k');                  // ┐ ╗ ╕ ╖
  set({0xC0, 0xC8, 0xD4, 0xD3, 0x1C}, 'm');            // └ ╚ ╘ ╙ ∟
  set({0xD9, 0xBC, 0xBE, 0xBD}, 'j');                  // ┘ ╝ ╛ ╜
  set({0xC3, 0xCC, 0xC6, 0xC7}, 't');                  // ├ ╠ ╞ ╟
  set({0xB4, 0xB9, 0xB5, 0xB6}, 'u');                  // ┤ ╣ ╡ ╢
  set({0xC2, 0xCB, 0xD1, 0xD2}, 'w');                  // ┬ ╦ ╤ ╥
  set({0xC1, 0xCA, 0xCF, 0xD0}, 'v');                  // ┴ ╩ ╧ ╨
  set({0xC5, 0xCE, 0xD8, 0xD7}, 'n');                  // ┼ ╬ ╪ ╫
  set({0xB0, 0xB1}, 'a');                              // ░ ▒
  set({0xF8}, 'f');                                    // °
  set({0xF1}, 'g');                                    // ±
  set({0xF3}, 'y');                                    // ≤
  set({0xF2}, 'z');                                    // ≥
  set({0xE3}, '{');                                    // π
  set({0x9C}, '}');                                    // £
  set({0xFA, 0xF9}, '~');                              // · ∙
  set({0x04}, '`');                                    // ♦
  return t;
}();

// The ASCII stand-in for a Unicode character the terminal cannot show, '?' when there is none.
char asciiFor(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<char>(u);
  // Latin-1 letters without their accents, and its signs.
  static constexpr const char* kLatin1 =
      " !cLoY|S\"ca<--R-o+23'uP.,1o>????"  // A0..BF (A0 no-break space .. BF inverted question mark)
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPs"  // C0..DF
      "aaaaaaaceeeeiiiidnooooo/ouuuuypy";  // E0..FF
  static_assert(std::char_traits<char>::length(kLatin1) == 96);
  if (u >= 0xA0 && u <= 0xFF) {
    return kLatin1[u - 0xA0];
  }
  switch (u) {
    case 0x2191: case 0x25B2: case 0x2302: return '^';  // ↑ ▲ ⌂
    case 0x2193: case 0x25BC: case 0x221A: return 'v';  // ↓ ▼ √
    case 0x2192: case 0x25BA: return '>';                // → ►
    case 0x2190: case 0x25C4: return '<';                // ← ◄
    case 0x2194: case 0x2310: return '-';                // ↔ ⌐
    case 0x2195: case 0x21A8: case 0x2320: case 0x2321: return '|';  // ↕ ↨ ⌠ ⌡
    case 0x2022: case 0x263C: case 0x2665: case 0x2663: case 0x2660: return '*';  // • ☼ ♥ ♣ ♠
    case 0x25CB: case 0x263A: case 0x263B: case 0x2642: case 0x2640: return 'o';  // ○ ☺ ☻ ♂ ♀
    case 0x25D8: case 0x25D9: case 0x2588: case 0x2593: case 0x25A0: return '#';  // ◘ ◙ █ ▓ ■
    case 0x203C: return '!';                             // ‼
    case 0x2261: return '=';                             // ≡
    case 0x2248: return '~';                             // ≈
    case 0x0192: return 'f';                             // ƒ
    case 0x20A7: return 'P';                             // ₧
    case 0x207F: return 'n';                             // ⁿ
    case 0x03B1: return 'a';                             // α
    case 0x0393: return 'G';                             // Γ
    case 0x03A3: return 'S';                             // Σ
    case 0x03C3: return 's';                             // σ
    case 0x03C4: return 't';                             // τ
    case 0x03A6: case 0x03C6: return 'o';                // Φ φ
    case 0x0398: return 'O';                             // Θ
    case 0x03A9: return 'O';                             // Ω
    case 0x03B4: return 'd';                             // δ
    case 0x03B5: case 0x2229: return 'e';                // ε ∩
    default: return '?';
  }
}

}  // namespace

NarrowGlyph narrowGlyph(unsigned char c, Charset charset) {
  if (c >= 0x20 && c < 0x7F) return {c, false};
  if (c == 0) return {' ', false};
  if (const char dec = kLineDrawing[c]; dec != 0) {
    // Latin-1 has some of them as letters of its own, which need no switch of character set.
    const char32_t u = cp437ToUnicode(c);
    if (charset == Charset::Latin1 && u >= 0xA0 && u <= 0xFF) return {static_cast<unsigned char>(u), false};
    return {static_cast<unsigned char>(dec), true};
  }
  const char32_t u = cp437ToUnicode(c);
  if (charset == Charset::Latin1 && u >= 0xA0 && u <= 0xFF) return {static_cast<unsigned char>(u), false};
  return {static_cast<unsigned char>(asciiFor(u)), false};
}

}  // namespace rt
