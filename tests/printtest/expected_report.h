// The printer test report as its layout gives it, built here byte by byte for comparison with the
// report the program writes.
#pragma once
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>

namespace kz7test {

// A row of the body: label, control string in the value slot (0: none), the tokens around
// "Example Text" (0: none) and whether an empty line comes first.
struct Line {
  const char* label;
  int value;
  int begin;
  int end;
  bool gap;
};
inline const Line LINES[] = {
    {"Setup", 1, 0, 0, false},           {"Finishup", 2, 0, 0, false},
    {"Pica", 3, 3, 4, true},             {"Elite", 4, 4, 0, false},
    {"Condensed begin", 5, 5, 6, true},  {"Condensed end", 6, 0, 0, false},
    {"Double wide begin", 7, 7, 8, true}, {"Double wide end", 8, 0, 0, false},
    {"Superscript begin", 9, 9, 10, true}, {"Superscript end", 10, 0, 0, false},
    {"Subscript begin", 11, 11, 12, true}, {"Subscript end", 12, 0, 0, false},
    {"Enhanced begin", 13, 13, 14, true}, {"Enhanced end", 14, 0, 0, false},
    {"Emphasized begin", 15, 15, 16, true}, {"Emphasized end", 16, 0, 0, false},
    {"Italics begin", 17, 17, 18, true}, {"Italics end", 18, 0, 0, false},
    {"Utility (Draft)", 19, 19, 2, true}, {"NLQ  (Letter)", 20, 20, 2, false},
    {"High speed draft", 21, 21, 2, false}, {"Underline begin", 22, 22, 23, true},
    {"Underline end", 23, 0, 0, false},  {"Character set 1", 24, 24, 2, true},
    {"Character set 2", 25, 25, 2, false}, {"Character set 3", 26, 26, 2, false},
    {"Character set 4", 27, 27, 2, false}, {"--User Defined--", 0, 0, 0, true},
    {"Option 1   begin", 28, 28, 29, false}, {"           end", 29, 0, 0, false},
    {"Option 2   begin", 30, 30, 31, true}, {"           end", 31, 0, 0, false},
    {"Option 3   begin", 32, 32, 33, true}, {"           end", 33, 0, 0, false},
    {"Option 4   begin", 34, 34, 35, true}, {"           end", 35, 0, 0, false},
};

inline std::string token(int n) { return {'\x07', static_cast<char>(n)}; }

inline std::string fit(const std::string& s, std::size_t width) {
  std::string f = s.substr(0, std::min(s.size(), width));
  f.resize(width, ' ');
  return f;
}

// Three-digit codes separated by blanks.
inline std::string decimal(const std::string& bytes) {
  std::string d;
  for (unsigned char b : bytes) {
    char code[8];
    std::snprintf(code, sizeof code, "%s%03u", d.empty() ? "" : " ", b);
    d += code;
  }
  return d;
}

inline std::string todayText() {
  const std::time_t now = std::time(nullptr);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%y", std::localtime(&now));
  return text;
}

using Strings = std::array<std::string, 35>;  // the bytes of control strings 1 to 35

// The whole report file: the CR that starts it afresh, the page, the closing CR, the empty lines up
// to 55 and the page end.
inline std::string expectedReport(const std::string& name, const Strings& strings, const std::string& date) {
  std::string page = token(1) + "Date: " + date + std::string(13, ' ') + "PRINTER TEST for: " + fit(name, 17) +
                     "  " + std::string(6, ' ') + "Page:  1\n\n\r";
  page += "  Feature              Printer Control String\r\n\r";
  std::string body = "  " + std::string(16, '-') + "   " + std::string(40, '-') + "\n";
  for (const Line& l : LINES) {
    body += l.gap ? "\n\r  " : "\r  ";
    if (l.value == 0) {
      body += l.label;
    } else {
      body += fit(l.label, 19) + fit(decimal(strings[static_cast<std::size_t>(l.value - 1)]), l.value <= 2 ? 55 : 40);
    }
    if (l.begin != 0) body += "Normal/" + token(l.begin) + "Example Text" + (l.end != 0 ? token(l.end) : "");
    body += "\n";
  }
  body += "\r" + token(2) + "\r\n\n\r";
  // The page holds 55 lines below its header; the byte after a BEL is a code byte, not a line feed.
  int bodyLines = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\a') ++i;
    else if (body[i] == '\n') ++bodyLines;
  }
  return "\r" + page + body + "\r" + std::string(static_cast<std::size_t>(55 - bodyLines), '\n') + "\r\n\r\f\r";
}

}  // namespace kz7test
