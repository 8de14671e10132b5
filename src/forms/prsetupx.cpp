// The control-string codec: stored form, ASCII form and DECIMAL form of the printer control strings.
#include "forms/prsetupx.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/screen/screen.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

constexpr CodeTexts blankCodeTexts() {
  std::array<char, sizeof(CodeTexts)> bytes{};
  std::fill(bytes.begin(), bytes.end(), ' ');
  return std::bit_cast<CodeTexts>(bytes);
}

std::string_view clipped(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

bool isBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A text is numeric when it reads completely as a decimal number: optional sign, digits with at
// most one decimal point, optional exponent (e or E, optional sign, digits).
bool isNumeric(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  int digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    int expDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// The byte a DECIMAL token stands for: blanks around it ignored, cut at the decimal point, the
// leading whole number with its sign, reduced modulo 256 (two's complement for a negative number).
// No range check: 300 gives 44, -12 gives 244, 1.9 gives 1, 1e2 gives 1.
unsigned char tokenValue(std::string_view token) {
  const std::size_t first = token.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  token = clipped(token.substr(first));
  token = token.substr(0, token.find('.'));
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  unsigned value = 0;  // kept modulo 256 while reading, so any number of digits is safe
  for (; i < token.size() && isDigit(token[i]); ++i) value = (value * 10 + static_cast<unsigned>(token[i] - '0')) % 256;
  if (negative) value = (256 - value) % 256;
  return static_cast<unsigned char>(value);
}

}  // namespace

constinit CodeTexts CODE_TEXTS = blankCodeTexts();
unsigned char ASCII_MODE = 0;
char CTL_PRINTER[20] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

char* codeText(int number) {
  if (controlString(number) == nullptr) return nullptr;
  return reinterpret_cast<char*>(&CODE_TEXTS) + CODE_TEXT_OFFSETS[static_cast<std::size_t>(number - 1)];
}

int codeTextWidth(int number) {
  const ControlString* c = controlString(number);
  return c == nullptr ? 0 : c->displayWidth;
}

std::string CNVT2DEC(std::string_view text) {
  const std::string_view used = clipped(text);
  std::string result;
  result.reserve(used.size() * 4);
  for (std::size_t i = 0; i < used.size(); ++i) {
    const unsigned code = static_cast<unsigned char>(used[i]);
    if (i > 0) result += ' ';
    result += static_cast<char>('0' + code / 100);
    result += static_cast<char>('0' + code / 10 % 10);
    result += static_cast<char>('0' + code % 10);
  }
  return result;
}

void CNVRT2HEX(std::string_view decimal, int length, char* stored, int maxBytes, unsigned char& count) {
  // Never read past the text we were given, whatever length the caller claims.
  const int limit = std::clamp(length, 0, static_cast<int>(decimal.size()));
  std::string bytes;
  int converted = 0;
  // position is 0-based here; each token is 3 characters followed by one blank.
  for (int position = 0; position + 1 < limit && converted < maxBytes; position += 4) {
    const std::string_view token = decimal.substr(static_cast<std::size_t>(position), 3);
    if (isBlank(token)) break;
    bytes += static_cast<char>(tokenValue(token));  // every token is one byte, code 32 included
    ++converted;
  }
  rt::setField(stored, static_cast<std::size_t>(std::max(maxBytes, 0)), bytes);
  count = static_cast<unsigned char>(converted);
}

void EDIT_CODE(char* display, int displayWidth, char* stored, int maxBytes, unsigned char& count) {
  rt::setField(stored, static_cast<std::size_t>(std::max(maxBytes, 0)), {});
  displayWidth = std::max(displayWidth, 0);
  const std::string_view text(display, static_cast<std::size_t>(displayWidth));

  if (ASCII_MODE == 1) {
    // The ASCII form is the stored field itself; what does not fit is dropped. The length byte is
    // left as it was: only DECIMAL entry knows how many bytes were meant.
    rt::setField(stored, static_cast<std::size_t>(std::max(maxBytes, 0)), text);
    return;
  }

  std::string_view rest = clipped(text);
  if (rest.empty()) {
    count = 0;
    return;
  }
  rest.remove_prefix(rest.find_first_not_of(' '));

  std::string normalized;
  bool error = false;
  while (!isBlank(rest)) {
    const std::size_t blankAt = rest.find(' ');
    const std::size_t tokenLen = blankAt == std::string_view::npos ? rest.size() : blankAt;
    if (tokenLen == 0) {  // a run of blanks between tokens
      rest.remove_prefix(1);
      continue;
    }
    if (tokenLen > 3) {  // four or more characters cannot be a code
      error = true;
      break;
    }
    // Short tokens are padded on the left with zeros: 5 -> 005, 27 -> 027 (and -1 -> 0-1, an error).
    std::string token(3 - tokenLen, '0');
    token += rest.substr(0, tokenLen);
    if (!isNumeric(token)) {
      error = true;
      break;
    }
    if (!normalized.empty()) normalized += ' ';
    normalized += token;
    rest.remove_prefix(std::min(tokenLen + 1, rest.size()));
  }

  if (error) {
    // The user's text stays in the field for correction; the stored field stays blank until a
    // valid text is completed there.
    rt::beep();
    rt::selectCurrentField();
    return;
  }

  // Codes that do not fit the display text are dropped, whole: the display then holds exactly the
  // codes that are stored (a display text has room for its field's full DECIMAL form).
  const std::size_t wholeTokens = (static_cast<std::size_t>(displayWidth) + 1) / 4;
  normalized.resize(std::min(normalized.size(), wholeTokens == 0 ? 0 : wholeTokens * 4 - 1));

  rt::setField(display, static_cast<std::size_t>(displayWidth), normalized);
  rt::displayCurrentField();
  CNVRT2HEX(text, static_cast<int>(normalized.size()), stored, maxBytes, count);
}

void fillCodeText(int number) {
  const ControlString* c = controlString(number);
  if (c == nullptr) return;
  char* display = codeText(number);
  const std::string_view field(ctlText(PRN, *c), static_cast<std::size_t>(c->bytes));
  const std::string text = ASCII_MODE == 1 ? std::string(field) : CNVT2DEC(field);
  rt::setField(display, static_cast<std::size_t>(c->displayWidth), text);
}

void CONVERT_VAR() {
  ASCII_MODE = static_cast<unsigned char>((ASCII_MODE + 1) % 2);
  for (const ControlString& c : CONTROL_STRINGS) fillCodeText(c.number);
  rt::displayAll();
}

std::string GETCTLSTR(unsigned char number) {
  const std::string_view wanted(CTL_PRINTER, sizeof CTL_PRINTER);
  if (clipped(std::string_view(PRN.ID, sizeof PRN.ID)) != clipped(wanted)) {
    rt::copyField(PRN.ID, CTL_PRINTER);
    KZ7PNTR().getByKey(PNTR_KEY);
    if (!isBlank(rt::errorText())) {
      const std::string text = rt::errorText();
      rt::clearRecord(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&PRN), rt::Clear::Blank);
      rt::stop(text);  // returns when the user continues; the cleared record is used then
    }
  }
  const ControlString* c = controlString(number);
  if (c == nullptr) return {};
  return std::string(ctlText(PRN, *c), static_cast<std::size_t>(c->bytes));
}

}  // namespace kz7
