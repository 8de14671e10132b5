// Small text helpers of the output windows.
#pragma once
#include <string>
#include <string_view>

namespace kz7 {

// The text without its leading and trailing blanks, centred in `width` columns and blank-filled.
inline std::string centred(std::string_view text, int width) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(static_cast<std::size_t>(width), ' ');
  std::string t(text.substr(first, text.find_last_not_of(' ') - first + 1));
  if (t.size() > static_cast<std::size_t>(width)) t.resize(static_cast<std::size_t>(width));
  std::string line(static_cast<std::size_t>(width) - t.size(), ' ');
  line.insert((line.size()) / 2, t);
  return line;
}

}  // namespace kz7
