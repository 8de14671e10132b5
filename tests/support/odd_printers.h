// Printer records that hold what a text form of them most easily loses: codes 0 and 128 to 255,
// blanks at the end of a control string that its length byte covers, a length byte below the bytes
// in use or beyond the field, NULs where blanks would pad, and names and labels with quotes, "#",
// backslashes and bytes outside ASCII.
#pragma once
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "records/records.h"

namespace kz7test {

inline void putControl(kz7::PrnRecord& r, int number, const std::string& bytes, int length) {
  const kz7::ControlString& c = *kz7::controlString(number);
  char* field = kz7::ctlText(r, c);
  std::memset(field, ' ', static_cast<std::size_t>(c.bytes));
  std::memcpy(field, bytes.data(), bytes.size());
  kz7::ctlLength(r, c) = static_cast<unsigned char>(length);
}

inline std::string codesFrom(int first, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>((first + i) & 0xFF);
  return s;
}

inline std::vector<kz7::PrnRecord> oddPrinters() {
  kz7::PrnRecord a;
  std::memset(&a, ' ', sizeof a);
  for (const kz7::ControlString& c : kz7::CONTROL_STRINGS) kz7::ctlLength(a, c) = 0;
  const char name[] = "\x80Odd #\"\\ \x00\xFF  ";  // 13 bytes; the field's padding follows
  std::memcpy(a.ID, name, sizeof name - 1);
  putControl(a, 1, codesFrom(128, 40), 40);            // every code from 128 ...
  putControl(a, 2, codesFrom(168, 40), 40);
  putControl(a, 24, codesFrom(208, 20), 20);
  putControl(a, 25, codesFrom(228, 20), 20);
  putControl(a, 26, codesFrom(248, 8) + std::string("\x00\x01\x1B", 3), 11);  // ... to 255, then 0
  putControl(a, 3, "\x1B  ", 3);                       // two blanks at the end, in the string
  putControl(a, 4, std::string("\x00", 1), 1);         // code 0 alone
  putControl(a, 5, "ABC", 1);                          // typed in ASCII form: the length byte stayed
  putControl(a, 6, "", 7);                             // seven blanks
  putControl(a, 7, "\x1B", 200);                       // a length byte beyond the field
  putControl(a, 19, " \x1B", 2);                       // a blank first
  putControl(a, 35, "\x1B" + std::string(18, ' ') + std::string("\x00", 1), 20);  // NUL after blanks
  putControl(a, 22, "\x1B-1", 3);

  kz7::PrnRecord b;
  std::memset(&b, ' ', sizeof b);
  for (const kz7::ControlString& c : kz7::CONTROL_STRINGS) kz7::ctlLength(b, c) = 0;
  std::memset(b.ID, 0, sizeof b.ID);  // padded with NULs, as a buffer cleared to low values
  std::memcpy(b.ID, "nul-padded", 10);
  putControl(b, 3, "\x1B" + std::string(14, '\0'), 1);
  return {a, b};
}

// Labels of the user options, as the configuration record holds them (15 bytes each).
inline std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

inline std::array<std::string, 4> oddLabels() {
  return {padded("Draft\xE9 \"q\"", 15), padded("#1 \\ x", 15), padded("", 15), padded(std::string("\x00x", 2), 15)};
}

}  // namespace kz7test
