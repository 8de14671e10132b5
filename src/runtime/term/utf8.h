// UTF-8 encoding and decoding (RFC 3629) for the terminal: glyphs go out as UTF-8, typed text comes in
// as UTF-8 and is mapped to the screen's code page.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace rt::utf8 {

// Appends the UTF-8 form of code point u.
void append(std::string& out, char32_t u);

// Length of the sequence a lead byte starts (1..4), 0 when the byte cannot start one.
int sequenceLength(unsigned char lead);

struct Decoded {
  enum Status { Ok, Incomplete, Invalid } status;
  char32_t cp;       // the code point when Ok
  std::size_t used;  // bytes consumed (Ok) or to skip (Invalid); 0 when Incomplete
};
// Decodes the first character of s. Incomplete: s is a valid but unfinished start of a sequence.
Decoded decode(std::string_view s);

}  // namespace rt::utf8
