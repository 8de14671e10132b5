#include "records/printer_text.h"

#include <cstdio>
#include <cstring>

#include "runtime/text/fields.h"

namespace kz7 {

const char* const PRINTER_TEXT_HEADER =
    "# Printer models: \"kz7setup printers import FILE\" reads them back.\n"
    "# Lines: \"label N TEXT\" names user option N (1 to 4); \"printer NAME\" starts a printer;\n"
    "# \"N CODES\" is its control string N (1 to 35) as decimal codes 0 to 255, and \"length L\"\n"
    "# after them a length byte other than the number of codes. In double quotes \\xHH is any byte.\n"
    "# A \"#\" outside quotes starts a comment.\n";

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// One line of the text, read from left to right.
class LineReader {
 public:
  explicit LineReader(std::string_view line) : s_(line) {}

  void skipBlanks() {
    while (at_ < s_.size() && isBlank(s_[at_])) ++at_;
  }
  // Nothing but blanks and a comment is left.
  bool atEnd() {
    skipBlanks();
    return at_ >= s_.size() || s_[at_] == '#';
  }
  // The next word: up to a blank or a comment.
  std::string word() {
    skipBlanks();
    const std::size_t from = at_;
    while (at_ < s_.size() && !isBlank(s_[at_]) && s_[at_] != '#') ++at_;
    return std::string(s_.substr(from, at_ - from));
  }
  // The rest of the line as a text: in double quotes, or up to a comment without its outer
  // blanks. False with the reason for a quoted text that is not well formed.
  bool text(std::string& out, std::string& why) {
    out.clear();
    skipBlanks();
    if (at_ < s_.size() && s_[at_] == '"') return quoted(out, why);
    std::size_t end = s_.find('#', at_);
    if (end == std::string_view::npos) end = s_.size();
    while (end > at_ && isBlank(s_[end - 1])) --end;
    out = std::string(s_.substr(at_, end - at_));
    at_ = s_.size();
    return true;
  }

 private:
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool quoted(std::string& out, std::string& why) {
    for (++at_; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '"') {
        ++at_;
        if (!atEnd()) {
          why = "text after the closing quote";
          return false;
        }
        return true;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++at_ >= s_.size()) break;
      const char e = s_[at_];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x' && at_ + 2 < s_.size() && hexDigit(s_[at_ + 1]) >= 0 && hexDigit(s_[at_ + 2]) >= 0) {
        out += static_cast<char>(hexDigit(s_[at_ + 1]) * 16 + hexDigit(s_[at_ + 2]));
        at_ += 2;
      } else {
        why = "'\\" + std::string(1, e) + "' in a quoted text: write \\xHH, \\\" or \\\\";
        return false;
      }
    }
    why = "a quoted text without its closing quote";
    return false;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// A decimal number of one to three digits, 0 to 255; -1 for anything else.
int code(const std::string& word) {
  if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int v = std::stoi(word);
  return v <= 255 ? v : -1;
}

// The key of a printer name: ASCII letters in upper case, blank-padded to the key's 20 bytes.
std::string nameKey(const PrnRecord& r) {
  std::string k(r.ID, sizeof r.ID);
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

std::string number(int n) { return std::to_string(n); }

}  // namespace

std::string fieldBytes(std::string_view field) {
  std::size_t n = field.size();
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field.substr(0, n));
}

std::string textForm(std::string_view text) {
  bool plain = !text.empty() && text.front() != ' ' && text.front() != '"' && text.back() != ' ';
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 || c == '#') plain = false;
  if (plain) return std::string(text);
  std::string q = "\"";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (b >= 32 && b <= 126) {
      q += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      q += hex;
    }
  }
  return q + "\"";
}

bool readPrinterText(std::string_view text, PrinterText& out, TextError& error) {
  // Per printer, the line of each control string given so far; per label the same.
  std::vector<std::array<int, 35>> given;
  std::array<int, 4> labelGiven{};
  int number = 0;
  const auto fail = [&](const std::string& why) {
    error.line = number;
    error.reason = why;
    return false;
  };
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    LineReader in(line);
    if (in.atEnd()) continue;
    const std::string word = in.word();
    std::string why;
    if (word == "printer") {
      std::string name;
      if (!in.text(name, why)) return fail(why);
      name = fieldBytes(name);
      if (name.empty() || name.size() > sizeof(PrnRecord::ID)) return fail("a printer needs a name of 1 to 20 characters");
      PrnRecord r;
      std::memset(&r, ' ', sizeof r);
      for (const ControlString& c : CONTROL_STRINGS) ctlLength(r, c) = 0;
      rt::setField(r.ID, name);
      for (std::size_t i = 0; i < out.printers.size(); ++i)
        if (nameKey(out.printers[i]) == nameKey(r))
          return fail("printer " + textForm(name) + " is in the text twice (line " + std::to_string(out.printerLines[i]) +
                      " and this one)");
      out.printers.push_back(r);
      out.printerLines.push_back(number);
      given.push_back({});
    } else if (word == "label") {
      const std::string n = in.word();
      if (n.size() != 1 || n[0] < '1' || n[0] > '4') return fail("a label needs a user option number 1 to 4");
      std::string label;
      if (!in.text(label, why)) return fail(why);
      label = fieldBytes(label);
      if (label.size() > sizeof(CfgRecord::USR1_LBL)) return fail("a label has at most 15 characters");
      int& seen = labelGiven[static_cast<std::size_t>(n[0] - '1')];
      if (seen != 0) return fail("the label of user option " + n + " is given twice (line " + std::to_string(seen) + " and this one)");
      seen = number;
      out.labels.push_back({n[0] - '0', label, number});
    } else if (word == "port") {
      std::string name;
      if (!in.text(name, why)) return fail(why);
      if (name.empty() || name.size() > 4) return fail("a port needs a name of 1 to 4 characters");
      out.ports.push_back(name);
      out.portLines.push_back(number);
    } else if (word == "slot") {
      PrinterText::SlotOf s;
      const std::string letter = in.word();
      s.port = in.word();
      if (!in.text(s.printer, why)) return fail(why);
      if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D' || s.port.empty() || s.printer.empty())
        return fail("a slot needs a letter A to D, a port and a printer");
      s.letter = letter[0];
      s.line = number;
      out.slots.push_back(s);
    } else {
      const int n = code(word);
      const ControlString* c = n >= 0 ? controlString(n) : nullptr;
      if (c == nullptr) return fail("'" + word + "' is neither a keyword nor a control string number 1 to 35");
      if (out.printers.empty()) return fail("a control string before the first printer");
      std::string bytes;
      int length = -1;
      while (!in.atEnd()) {
        const std::string w = in.word();
        if (w == "length") {
          length = code(in.word());
          if (length < 0 || !in.atEnd()) return fail("'length' needs one number 0 to 255 at the end of the line");
          break;
        }
        const int b = code(w);
        if (b < 0) return fail("'" + w + "' is not a decimal code 0 to 255");
        bytes += static_cast<char>(b);
      }
      if ((bytes.empty() && length < 0) || static_cast<int>(bytes.size()) > c->bytes)
        return fail("control string " + word + " needs 1 to " + std::to_string(c->bytes) + " codes");
      int& seen = given.back()[static_cast<std::size_t>(n - 1)];
      if (seen != 0)
        return fail("control string " + word + " is given twice for this printer (line " + std::to_string(seen) +
                    " and this one)");
      seen = number;
      PrnRecord& r = out.printers.back();
      rt::setField(ctlText(r, *c), static_cast<std::size_t>(c->bytes), bytes);
      ctlLength(r, *c) = static_cast<unsigned char>(length >= 0 ? length : static_cast<int>(bytes.size()));
    }
  }
  return true;
}

std::string printerStatements(const PrnRecord& r) {
  std::string s = "printer " + textForm(fieldBytes(std::string_view(r.ID, sizeof r.ID))) + "\n";
  for (const ControlString& c : CONTROL_STRINGS) {
    const std::string_view field(ctlText(r, c), static_cast<std::size_t>(c.bytes));
    const int used = static_cast<int>(fieldBytes(field).size());
    const int length = reinterpret_cast<const unsigned char*>(&r)[c.lengthOffset];
    // The codes run to the length byte where it covers the bytes in use and stays in the field (the
    // blanks after the last other byte then belong to the string); otherwise the length is said.
    const bool lengthSaid = length < used || length > c.bytes;
    const int shown = lengthSaid ? used : length;
    if (shown == 0 && !lengthSaid) continue;
    std::string line = number(c.number);
    line.resize(4, ' ');
    for (int i = 0; i < shown; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "%s%03u", i == 0 ? "" : " ", static_cast<unsigned char>(field[static_cast<std::size_t>(i)]));
      line += code;
    }
    if (lengthSaid) line += (shown == 0 ? "length " : " length ") + number(length);
    s += line + "  # " + c.feature + "\n";
  }
  return s;
}

std::string labelStatement(int n, std::string_view field) {
  const std::string text = fieldBytes(field);
  if (text.empty()) return "";
  return "label " + number(n) + " " + textForm(text) + "\n";
}

std::string controlStringLabel(const ControlString& c, const std::array<std::string, 4>& labels) {
  if (c.number < 28) return c.feature;
  const std::string& label = labels[static_cast<std::size_t>((c.number - 28) / 2)];
  if (fieldBytes(label).empty()) return c.feature;
  return textForm(fieldBytes(label)) + (c.number % 2 == 0 ? ", begin" : ", end");
}

}  // namespace kz7
