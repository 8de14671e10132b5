// Character tables of the printers: what glyph a byte prints in each character set.
#pragma once
#include <cstdint>

namespace render {

// Code page 437 (the IBM PC character set, also the PCL PC-8 symbol set) for bytes 0x80 to 0xFF.
char32_t cp437(std::uint8_t byte);
// The same set with the PC's glyphs for the bytes below 0x20 (☺ ☻ ♥ ...), as a printer's "all
// characters" commands print them.
char32_t cp437All(std::uint8_t byte);

// ESC/P's international character sets (ESC R n): the twelve positions # $ @ [ \ ] ^ ` { | } ~ print
// national characters. n = 0 USA ... 13 Korea, 64 Legal; any other n prints as USA.
char32_t escpNational(int set, std::uint8_t byte);

// PCL symbol sets: the id is its value times 32 plus its letter minus 64 (ESC ( 8U is 8 * 32 + 21).
enum class SymbolSet { Ascii, Pc8, Latin1, Roman8 };
SymbolSet symbolSetById(int value, char letter);
// The glyph of a byte, 0 where the set has none (such bytes print a blank cell).
char32_t symbolGlyph(SymbolSet set, std::uint8_t byte);

}  // namespace render
