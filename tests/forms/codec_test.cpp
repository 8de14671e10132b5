// The control-string codec: DECIMAL entry, its normalized display, the stored bytes and length, the
// ASCII form and the switching between the two.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "forms/prsetupx.h"
#include "records/records.h"
#include "support/headless_fixture.h"

namespace {

using Bytes = std::vector<int>;

std::string field(const char* p, int n) { return std::string(p, static_cast<std::size_t>(n)); }

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string storedOf(const Bytes& bytes, std::size_t width) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return padded(s, width);
}

void setText(char* dst, int width, const std::string& s) {
  std::memset(dst, ' ', static_cast<std::size_t>(width));
  std::memcpy(dst, s.data(), std::min(s.size(), static_cast<std::size_t>(width)));
}

class Codec : public kz7test::HeadlessTest {
 protected:
  void SetUp() override {
    std::memset(&kz7::PRN, ' ', sizeof kz7::PRN);
    for (const auto& c : kz7::CONTROL_STRINGS) kz7::ctlLength(kz7::PRN, c) = 0;
    std::memset(&kz7::CODE_TEXTS, ' ', sizeof kz7::CODE_TEXTS);
    kz7::ASCII_MODE = 0;
  }
  void TearDown() override {
    kz7::ASCII_MODE = 0;
    HeadlessTest::TearDown();
  }
};

// ---- DECIMAL entry ------------------------------------------------------------------------------------

// An error leaves the user's text in the display, the stored field blank and the length byte as it
// was; otherwise the row gives the stored bytes, the length and the normalized display.
struct DecimalCase {
  const char* input;
  int maxBytes;               // stored field width; the display is four times as wide
  bool error;
  Bytes stored{};             // bytes at the start of the stored field (blanks after them)
  int count = 0;              // the length byte afterwards
  const char* display = "";   // the display text afterwards, trailing blanks aside
};
void PrintTo(const DecimalCase& c, std::ostream* os) { *os << '"' << c.input << "\" in " << c.maxBytes << " bytes"; }

constexpr int kOld = 99;  // the length byte's value before the edit

const DecimalCase kDecimalCases[] = {
    // empty text: a blank field of length 0
    {"", 15, false, {}, 0, ""},
    {"      ", 15, false, {}, 0, ""},
    {"27 40 115", 15, false, {27, 40, 115}, 3, "027 040 115"},
    {"   27  40    115   ", 15, false, {27, 40, 115}, 3, "027 040 115"},
    {"027 040 115", 15, false, {27, 40, 115}, 3, "027 040 115"},
    // the blank in the middle is a byte like any other
    {"027 032 065", 15, false, {27, 32, 65}, 3, "027 032 065"},
    {"5", 15, false, {5}, 1, "005"},
    {"0", 15, false, {0}, 1, "000"},
    {"255", 15, false, {255}, 1, "255"},
    // no range check: reduced modulo 256
    {"300", 15, false, {44}, 1, "300"},
    {"256", 15, false, {0}, 1, "256"},
    {"999", 15, false, {231}, 1, "999"},
    {"-12", 15, false, {244}, 1, "-12"},
    {"+12", 15, false, {12}, 1, "+12"},
    // a number is cut at its decimal point; an exponent is not applied
    {"1.9", 15, false, {1}, 1, "1.9"},
    {"0.5", 15, false, {0}, 1, "0.5"},
    {"1e2", 15, false, {1}, 1, "1e2"},
    {"9E9", 15, false, {9}, 1, "9E9"},
    {"1.", 15, false, {1}, 1, "01."},
    // a code of 32 alone stores a field that looks blank, yet its length is 1
    {"32", 15, false, {32}, 1, "032"},
    // four or more characters cannot be a code
    {"1234", 15, true},
    {"27 1234 40", 15, true},
    {"0027", 15, true},
    // not numeric once the zeros are added
    {"-1", 15, true},
    {"+5", 15, true},
    {"-", 15, true},
    {"A", 15, true},
    {"00A", 15, true},
    {"01e", 15, true},
    {"1e+", 15, true},
    {"0-5", 15, true},
    {"0+5", 15, true},
    {"1..", 15, true},
    {"...", 15, true},
    {"27 40 x", 15, true},
    // codes beyond the field are dropped; the display keeps exactly the stored codes
    {"1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7", 15, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6}, 15,
     "001 002 003 004 005 006 007 008 009 001 002 003 004 005 006"},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21", 20, false,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 20,
     "001 002 003 004 005 006 007 008 009 010 011 012 013 014 015 016 017 018 019 020"},
};

class DecimalEntry : public Codec, public ::testing::WithParamInterface<DecimalCase> {};

TEST_P(DecimalEntry, StoresNormalizesOrRejects) {
  const DecimalCase& c = GetParam();
  const int width = 4 * c.maxBytes;
  std::string display = padded(c.input, static_cast<std::size_t>(width));
  std::string stored(static_cast<std::size_t>(c.maxBytes), 'Q');  // old contents, to see them replaced
  unsigned char count = kOld;

  kz7::EDIT_CODE(display.data(), width, stored.data(), c.maxBytes, count);

  EXPECT_EQ(hb.beeps(), c.error ? 1 : 0);
  if (c.error) {
    EXPECT_EQ(stored, std::string(static_cast<std::size_t>(c.maxBytes), ' '));
    EXPECT_EQ(count, kOld);
    EXPECT_EQ(display, padded(c.input, static_cast<std::size_t>(width)));
  } else {
    EXPECT_EQ(stored, storedOf(c.stored, static_cast<std::size_t>(c.maxBytes)));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(display, padded(c.display, static_cast<std::size_t>(width)));
  }
}

INSTANTIATE_TEST_SUITE_P(Codec, DecimalEntry, ::testing::ValuesIn(kDecimalCases));

TEST_F(Codec, FullSetupStringTakesAllFortyCodes) {
  std::string input;
  for (int i = 0; i < 45; ++i) input += std::to_string(200 + i) + " ";  // 45 codes for a 40-byte field
  setText(kz7::CODE_TEXTS.SETUP_TXT, 160, input.substr(0, 160));
  // 160 characters hold exactly 40 three-digit codes.
  kz7::EDIT_CODE(kz7::CODE_TEXTS.SETUP_TXT, kz7::PRN.SETUPX, kz7::PRN.SETUPL);
  EXPECT_EQ(kz7::PRN.SETUPL, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(static_cast<unsigned char>(kz7::PRN.SETUPX[i]), (200 + i) % 256) << i;
  EXPECT_EQ(kz7::CNVT2DEC(kz7::PRN.SETUPX), field(kz7::CODE_TEXTS.SETUP_TXT, 159));
}

TEST_F(Codec, ErrorLeavesFieldBlankUntilAValidTextIsCompleted) {
  kz7::PRN.PICAL = 2;
  setText(kz7::PRN.PICAX, 15, "\x1b" "E");
  setText(kz7::CODE_TEXTS.PICA_TXT, 60, "27 1000");
  kz7::EDIT_CODE(kz7::CODE_TEXTS.PICA_TXT, kz7::PRN.PICAX, kz7::PRN.PICAL);
  EXPECT_EQ(field(kz7::PRN.PICAX, 15), std::string(15, ' '));
  EXPECT_EQ(kz7::PRN.PICAL, 2);

  setText(kz7::CODE_TEXTS.PICA_TXT, 60, "27 77");
  kz7::EDIT_CODE(kz7::CODE_TEXTS.PICA_TXT, kz7::PRN.PICAX, kz7::PRN.PICAL);
  EXPECT_EQ(field(kz7::PRN.PICAX, 15), padded("\x1bM", 15));
  EXPECT_EQ(kz7::PRN.PICAL, 2);
  EXPECT_EQ(field(kz7::CODE_TEXTS.PICA_TXT, 60), padded("027 077", 60));
}

// ---- CNVT2DEC and CNVRT2HEX -----------------------------------------------------------------------

struct StoredCase {
  Bytes bytes;
  int width;
  const char* decimal;
};
const StoredCase kStoredCases[] = {
    {{}, 15, ""},
    {{27, 40, 115}, 15, "027 040 115"},
    {{27, 32, 65}, 15, "027 032 065"},
    // a trailing byte 32 only fills the field
    {{27, 32}, 15, "027"},
    {{0, 7, 128, 255}, 15, "000 007 128 255"},
    {{32, 32, 1}, 20, "032 032 001"},
};

TEST(Cnvt2Dec, ShowsEachSignificantByteAsThreeDigits) {
  for (const StoredCase& c : kStoredCases) {
    const std::string stored = storedOf(c.bytes, static_cast<std::size_t>(c.width));
    EXPECT_EQ(kz7::CNVT2DEC(stored), c.decimal) << "width " << c.width;
  }
}

TEST(Cnvt2Dec, FullFortyByteField) {
  const std::string stored(40, '\xff');
  const std::string dec = kz7::CNVT2DEC(stored);
  EXPECT_EQ(dec.size(), 159u);
  EXPECT_EQ(dec.substr(0, 8), "255 255 ");
  EXPECT_EQ(dec.substr(155), " 255");
}

TEST(Cnvrt2Hex, ConvertsTokensUpToLengthAndMaxBytes) {
  struct Case {
    std::string decimal;
    int length;
    int maxBytes;
    Bytes stored;
    int count;
  };
  const Case cases[] = {
      {"027 040 115", 11, 15, {27, 40, 115}, 3},
      {"027 040 115", 7, 15, {27, 40}, 2},      // only the significant length counts
      {"027 040 115", 11, 2, {27, 40}, 2},      // the field is full
      {"027     115", 11, 15, {27}, 1},         // a blank token ends the text
      {"", 0, 15, {}, 0},
      {"027 04", 6, 15, {27, 4}, 2},            // a token cut short by the end of the text
      {"027 040", 500, 15, {27, 40}, 2},        // a length beyond the text reads no further than it
  };
  for (const Case& c : cases) {
    std::string stored(static_cast<std::size_t>(c.maxBytes), 'Q');
    unsigned char count = kOld;
    kz7::CNVRT2HEX(c.decimal, c.length, stored.data(), c.maxBytes, count);
    EXPECT_EQ(stored, storedOf(c.stored, static_cast<std::size_t>(c.maxBytes))) << c.decimal << " / " << c.length;
    EXPECT_EQ(count, c.count) << c.decimal << " / " << c.length;
  }
}

// ---- ASCII mode -----------------------------------------------------------------------------------

TEST_F(Codec, AsciiEntryStoresTheTextAndKeepsTheLength) {
  kz7::ASCII_MODE = 1;
  kz7::PRN.PICAL = 5;
  setText(kz7::CODE_TEXTS.PICA_TXT, 60, "\x1bP  1234567890ABCDEFGHIJ");  // longer than the field
  kz7::EDIT_CODE(kz7::CODE_TEXTS.PICA_TXT, kz7::PRN.PICAX, kz7::PRN.PICAL);
  EXPECT_EQ(field(kz7::PRN.PICAX, 15), std::string("\x1bP  1234567890A"));
  EXPECT_EQ(kz7::PRN.PICAL, 5);
  EXPECT_EQ(field(kz7::CODE_TEXTS.PICA_TXT, 24), "\x1bP  1234567890ABCDEFGHIJ") << "the display is not rewritten";

  // Text that DECIMAL entry would reject is fine here.
  setText(kz7::CODE_TEXTS.PICA_TXT, 60, "1234");
  kz7::EDIT_CODE(kz7::CODE_TEXTS.PICA_TXT, kz7::PRN.PICAX, kz7::PRN.PICAL);
  EXPECT_EQ(field(kz7::PRN.PICAX, 15), padded("1234", 15));
  EXPECT_EQ(kz7::PRN.PICAL, 5);

  setText(kz7::CODE_TEXTS.PICA_TXT, 60, "");
  kz7::EDIT_CODE(kz7::CODE_TEXTS.PICA_TXT, kz7::PRN.PICAX, kz7::PRN.PICAL);
  EXPECT_EQ(field(kz7::PRN.PICAX, 15), std::string(15, ' '));
  EXPECT_EQ(kz7::PRN.PICAL, 5);
}

// ---- CONVERT_VAR ----------------------------------------------------------------------------------

// Gives every control string a different content: number n holds n bytes (at most its width),
// starting with code 8 n, with blanks and NULs among them but never a blank at the end.
void fillAllControlStrings() {
  for (const auto& c : kz7::CONTROL_STRINGS) {
    char* x = kz7::ctlText(kz7::PRN, c);
    const int n = std::min(c.number, c.bytes);
    for (int i = 0; i < n; ++i) x[i] = static_cast<char>((8 * c.number + 37 * i) % 256);
    x[n - 1] = static_cast<char>(c.number + 64);  // never a trailing blank
    kz7::ctlLength(kz7::PRN, c) = static_cast<unsigned char>(n);
  }
}

TEST_F(Codec, ConvertVarTogglesAndFillsEveryTextByNumber) {
  fillAllControlStrings();
  std::memset(&kz7::CODE_TEXTS, 'x', sizeof kz7::CODE_TEXTS);  // leftovers must go

  kz7::ASCII_MODE = 1;
  kz7::CONVERT_VAR();
  ASSERT_EQ(kz7::ASCII_MODE, 0);
  for (const auto& c : kz7::CONTROL_STRINGS) {
    const std::string want = kz7::CNVT2DEC(std::string_view(kz7::ctlText(kz7::PRN, c), static_cast<std::size_t>(c.bytes)));
    EXPECT_EQ(field(kz7::codeText(c.number), c.displayWidth), padded(want, static_cast<std::size_t>(c.displayWidth)))
        << c.displayName;
  }
  // The underline texts follow the underline fields, not the fields at their record positions.
  EXPECT_EQ(field(kz7::CODE_TEXTS.UND_BEG_TXT, 60).substr(0, 3), "176");
  EXPECT_EQ(field(kz7::CODE_TEXTS.UTL_TXT, 60).substr(0, 3), "152");

  kz7::CONVERT_VAR();
  ASSERT_EQ(kz7::ASCII_MODE, 1);
  for (const auto& c : kz7::CONTROL_STRINGS) {
    EXPECT_EQ(field(kz7::codeText(c.number), c.displayWidth),
              padded(field(kz7::ctlText(kz7::PRN, c), c.bytes), static_cast<std::size_t>(c.displayWidth)))
        << c.displayName;
  }
}

TEST_F(Codec, SwitchingToAsciiAndBackGivesTheSameDecimalTexts) {
  fillAllControlStrings();
  kz7::ASCII_MODE = 1;
  kz7::CONVERT_VAR();
  const std::string decimal(reinterpret_cast<const char*>(&kz7::CODE_TEXTS), sizeof kz7::CODE_TEXTS);
  kz7::CONVERT_VAR();
  kz7::CONVERT_VAR();
  EXPECT_EQ(kz7::ASCII_MODE, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&kz7::CODE_TEXTS), sizeof kz7::CODE_TEXTS), decimal);
}

// Completing every field unchanged, in either form, leaves the record as it was.
TEST_F(Codec, CompletingUnchangedTextsKeepsTheRecord) {
  fillAllControlStrings();
  const kz7::PrnRecord before = kz7::PRN;
  for (unsigned char mode : {1, 0}) {  // CONVERT_VAR toggles: DECIMAL first, then ASCII
    kz7::ASCII_MODE = mode;
    kz7::CONVERT_VAR();
    for (const auto& c : kz7::CONTROL_STRINGS)
      kz7::EDIT_CODE(kz7::codeText(c.number), c.displayWidth, kz7::ctlText(kz7::PRN, c), c.bytes,
                     kz7::ctlLength(kz7::PRN, c));
    EXPECT_EQ(std::memcmp(&kz7::PRN, &before, sizeof before), 0) << "mode " << int(kz7::ASCII_MODE);
  }
}

TEST_F(Codec, DecimalEditShowsInAsciiForm) {
  setText(kz7::CODE_TEXTS.UND_BEG_TXT, 60, "27 45 49");
  kz7::EDIT_CODE(kz7::CODE_TEXTS.UND_BEG_TXT, kz7::PRN.UND_BEGX, kz7::PRN.UND_BEGL);
  kz7::CONVERT_VAR();
  EXPECT_EQ(kz7::ASCII_MODE, 1);
  EXPECT_EQ(field(kz7::CODE_TEXTS.UND_BEG_TXT, 60), padded("\x1b-1", 60));
  EXPECT_EQ(kz7::PRN.UND_BEGL, 3);
}

// ---- GETCTLSTR ------------------------------------------------------------------------------------
// Only the case without a file read: the buffer already holds CTL_PRINTER.

TEST_F(Codec, GetCtlStrServesTheBufferByNumber) {
  setText(kz7::PRN.ID, 20, "EPSON FX");
  setText(kz7::CTL_PRINTER, 20, "EPSON FX");
  fillAllControlStrings();
  for (const auto& c : kz7::CONTROL_STRINGS)
    EXPECT_EQ(kz7::GETCTLSTR(static_cast<unsigned char>(c.number)), field(kz7::ctlText(kz7::PRN, c), c.bytes))
        << c.number;
  EXPECT_EQ(kz7::GETCTLSTR(22), field(kz7::PRN.UND_BEGX, 15));
  EXPECT_EQ(kz7::GETCTLSTR(19), field(kz7::PRN.UTLX, 15));
  EXPECT_EQ(kz7::GETCTLSTR(0), "");
  EXPECT_EQ(kz7::GETCTLSTR(36), "");
  EXPECT_EQ(kz7::GETCTLSTR(255), "");

  // A change to the buffer is served at once: no read is made for the same printer.
  setText(kz7::PRN.PICAX, 15, "\x1bP");
  EXPECT_EQ(kz7::GETCTLSTR(3), padded("\x1bP", 15));
}

}  // namespace
