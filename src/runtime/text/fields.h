// Text helpers for the fixed-width, blank-padded fields of records and buffers. A field's unused
// tail is blanks; a NUL counts as a blank too (a buffer cleared to low values).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace rt {

// The field as a text, without its trailing blanks and NULs.
inline std::string trimmed(std::string_view field) {
  std::size_t n = field.size();
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string(field.substr(0, n));
}

// True when the field holds nothing but blanks and NULs.
inline bool blankField(std::string_view field) {
  return field.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

// Sets a field of `width` bytes to the text, cut to the width and blank-padded.
inline void setField(char* field, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(text.size(), width);
  if (n > 0) std::memcpy(field, text.data(), n);  // an empty view may have no data at all
  std::memset(field + n, ' ', width - n);
}

// Keeps the first `keep` bytes of a field of `width` bytes and blanks the rest.
inline void cutField(char* field, std::size_t width, std::size_t keep) {
  if (keep < width) std::memset(field + keep, ' ', width - keep);
}

// The same for a field given as an array, whose size is its width.
template <std::size_t N>
void setField(char (&field)[N], std::string_view text) {
  setField(field, N, text);
}
// The whole field, trailing blanks and all.
template <std::size_t N>
std::string_view fieldBytes(const char (&field)[N]) {
  return std::string_view(field, N);
}
// One field into another byte for byte, cut to the target's width or blank-padded to it.
template <std::size_t N, std::size_t M>
void copyField(char (&to)[N], const char (&from)[M]) {
  setField(to, N, fieldBytes(from));
}
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
  return trimmed(std::string_view(field, N));
}
template <std::size_t N>
bool blankField(const char (&field)[N]) {
  return blankField(std::string_view(field, N));
}

}  // namespace rt
