#include "render/charsets.h"

#include <array>

namespace render {

namespace {

constexpr std::array<char32_t, 128> CP437_HIGH = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

constexpr std::array<char32_t, 32> CP437_LOW = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// HP Roman-8, bytes 0xA0 to 0xFF (0 where the set has no character).
constexpr std::array<char32_t, 96> ROMAN8_HIGH = {
    U' ', U'À', U'Â', U'È', U'Ê', U'Ë', U'Î', U'Ï', U'´', U'`', U'ˆ', U'¨', U'˜', U'Ù', U'Û', U'₤',
    U'¯', U'Ý', U'ý', U'°', U'Ç', U'ç', U'Ñ', U'ñ', U'¡', U'¿', U'¤', U'£', U'¥', U'§', U'ƒ', U'¢',
    U'â', U'ê', U'ô', U'û', U'á', U'é', U'ó', U'ú', U'à', U'è', U'ò', U'ù', U'ä', U'ë', U'ö', U'ü',
    U'Å', U'î', U'Ø', U'Æ', U'å', U'í', U'ø', U'æ', U'Ä', U'ì', U'Ö', U'Ü', U'É', U'ï', U'ß', U'Ô',
    U'Á', U'Ã', U'ã', U'Ð', U'ð', U'Í', U'Ì', U'Ó', U'Ò', U'Õ', U'õ', U'Š', U'š', U'Ú', U'Ÿ', U'ÿ',
    U'Þ', U'þ', U'·', U'µ', U'¶', U'¾', U'—', U'¼', U'½', U'ª', U'º', U'«', U'■', U'»', U'±', 0,
};

// The positions ESC R changes, in this order, and each country's characters for them.
constexpr std::array<std::uint8_t, 12> NATIONAL_POSITIONS = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                             0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct National {
  int set;
  std::array<char32_t, 12> chars;
};
constexpr National NATIONAL[] = {
    {0, {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},   // USA
    {1, {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},   // France
    {2, {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},   // Germany
    {3, {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},   // United Kingdom
    {4, {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},   // Denmark I
    {5, {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},   // Sweden
    {6, {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},  // Italy
    {7, {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},   // Spain I
    {8, {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},   // Japan
    {9, {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},   // Norway
    {10, {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},  // Denmark II
    {11, {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},  // Spain II
    {12, {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},  // Latin America
    {13, {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},  // Korea
    {64, {U'#', U'$', U'§', U'°', U'\'', U'"', U'¶', U'`', U'©', U'®', U'†', U'™'}},  // Legal
};

}  // namespace

char32_t cp437(std::uint8_t byte) { return byte < 0x80 ? char32_t{byte} : CP437_HIGH[byte - 0x80u]; }

char32_t cp437All(std::uint8_t byte) { return byte < 0x20 ? CP437_LOW[byte] : cp437(byte); }

char32_t escpNational(int set, std::uint8_t byte) {
  for (std::size_t i = 0; i < NATIONAL_POSITIONS.size(); ++i) {
    if (NATIONAL_POSITIONS[i] != byte) continue;
    for (const National& n : NATIONAL)
      if (n.set == set) return n.chars[i];
    return byte;
  }
  return byte;
}

SymbolSet symbolSetById(int value, char letter) {
  if (letter == 'U' && value == 10) return SymbolSet::Pc8;
  if (letter == 'U' && value == 0) return SymbolSet::Ascii;
  if (letter == 'N' && value == 0) return SymbolSet::Latin1;
  return SymbolSet::Roman8;  // the printer's default set stands in for the ones it is not given
}

char32_t symbolGlyph(SymbolSet set, std::uint8_t byte) {
  if (byte < 0x80) return byte;
  switch (set) {
    case SymbolSet::Ascii:
      return 0;
    case SymbolSet::Pc8:
      return cp437(byte);
    case SymbolSet::Latin1:
      return byte >= 0xA0 ? char32_t{byte} : 0;
    case SymbolSet::Roman8:
      return byte >= 0xA0 ? ROMAN8_HIGH[byte - 0xA0u] : 0;
  }
  return 0;
}

}  // namespace render
