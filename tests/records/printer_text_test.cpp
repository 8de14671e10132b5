// Printer models as text: every byte of a printer record goes through the text and back, the text
// reads as a person writes it, and a line that cannot be read is named with its number.
#include <gtest/gtest.h>

#include <string>

#include "frame/samples.h"
#include "records/printer_text.h"
#include "runtime/text/fields.h"
#include "support/odd_printers.h"
#include "support/bytes_compare.h"

using namespace kz7;


namespace {

std::string_view bytesOf(const PrnRecord& r) { return {reinterpret_cast<const char*>(&r), sizeof r}; }

std::string textOf(const std::vector<PrnRecord>& printers, const std::array<std::string, 4>& labels) {
  std::string t = PRINTER_TEXT_HEADER;
  for (int n = 1; n <= 4; ++n) t += labelStatement(n, labels[static_cast<std::size_t>(n - 1)]);
  for (const PrnRecord& r : printers) t += "\n" + printerStatements(r);
  return t;
}

TEST(PrinterText, EveryByteOfTheOddPrintersGoesThroughTheTextAndBack) {
  const std::vector<PrnRecord> printers = kz7test::oddPrinters();
  const std::array<std::string, 4> labels = kz7test::oddLabels();
  const std::string text = textOf(printers, labels);
  PrinterText read;
  TextError error;
  ASSERT_TRUE(readPrinterText(text, read, error)) << error.line << ": " << error.reason << "\n" << text;
  ASSERT_EQ(read.printers.size(), printers.size());
  for (std::size_t i = 0; i < printers.size(); ++i)
    EXPECT_TRUE(kz7test::sameBytes(bytesOf(printers[i]), bytesOf(read.printers[i]))) << "printer " << i;
  // The blank label is not written; the others come back as their fields hold them.
  ASSERT_EQ(read.labels.size(), 3u);
  for (const PrinterText::Label& l : read.labels) {
    char field[15];
    rt::setField(field, sizeof field, l.text);
    EXPECT_TRUE(kz7test::sameBytes(labels[static_cast<std::size_t>(l.number - 1)], std::string_view(field, sizeof field)))
        << "label " << l.number;
  }
  // Written again, the records give the same text: the text is plain ASCII, one byte a character.
  EXPECT_TRUE(kz7test::sameBytes(text, textOf(read.printers, kz7test::oddLabels())));
  for (const char c : text) EXPECT_TRUE(c == '\n' || (c >= 32 && c <= 126)) << static_cast<int>(c);
}

TEST(PrinterText, TheStatementsReadAsAPersonWritesThem) {
  const std::vector<PrnRecord> printers = kz7test::oddPrinters();
  const std::string odd = printerStatements(printers[0]);
  const std::string want =
      "printer \"\\x80Odd #\\\"\\\\ \\x00\\xFF\"\n"
      "1   128 129 130 131 132 133 134 135 136 137 138 139 140 141 142 143 144 145 146 147 148 149 150 151 152 153 "
      "154 155 156 157 158 159 160 161 162 163 164 165 166 167  # Setup String\n"
      "2   168 169 170 171 172 173 174 175 176 177 178 179 180 181 182 183 184 185 186 187 188 189 190 191 192 193 "
      "194 195 196 197 198 199 200 201 202 203 204 205 206 207  # Finishup String\n"
      "3   027 032 032  # Pica\n"
      "4   000  # Elite\n"
      "5   065 066 067 length 1  # Condensed, begin\n"
      "6   032 032 032 032 032 032 032  # Condensed, end\n"
      "7   027 length 200  # Double Width, begin\n"
      "19  032 027  # Utility\n"
      "22  027 045 049  # Underline, begin\n"
      "24  208 209 210 211 212 213 214 215 216 217 218 219 220 221 222 223 224 225 226 227  # User Language 1\n"
      "25  228 229 230 231 232 233 234 235 236 237 238 239 240 241 242 243 244 245 246 247  # Language 2\n"
      "26  248 249 250 251 252 253 254 255 000 001 027  # Language 3\n"
      "35  027 032 032 032 032 032 032 032 032 032 032 032 032 032 032 032 032 032 032 000  # User option 4, end\n";
  EXPECT_TRUE(kz7test::sameBytes(want, odd)) << odd;
  EXPECT_EQ(printerStatements(printers[1]),
            "printer \"nul-padded\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\"\n"
            "3   027 000 000 000 000 000 000 000 000 000 000 000 000 000 000 length 1  # Pica\n");
  const std::array<std::string, 4> labels = kz7test::oddLabels();
  EXPECT_EQ(labelStatement(1, labels[0]), "label 1 \"Draft\\xE9 \\\"q\\\"\"\n");
  EXPECT_EQ(labelStatement(2, labels[1]), "label 2 \"#1 \\\\ x\"\n");
  EXPECT_EQ(labelStatement(3, labels[2]), "");
  EXPECT_EQ(labelStatement(1, kz7test::padded("Line 1/8", 15)), "label 1 Line 1/8\n");
}

// The shipped sample file is read by the same reader: its printers written as text and read again
// are the records it gave.
TEST(PrinterText, TheSamplePrintersGoThroughTheTextAndBack) {
  const std::string_view shipped = shippedSamples();
  PrinterText samples;
  TextError error;
  ASSERT_TRUE(readPrinterText(shipped, samples, error)) << error.line << ": " << error.reason;
  ASSERT_EQ(samples.printers.size(), 3u);
  PrinterText again;
  ASSERT_TRUE(readPrinterText(textOf(samples.printers, {}), again, error)) << error.line << ": " << error.reason;
  ASSERT_EQ(again.printers.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(kz7test::sameBytes(bytesOf(samples.printers[i]), bytesOf(again.printers[i])));
}

TEST(PrinterText, ALineThatCannotBeReadIsNamedWithItsNumber) {
  std::string fortyOne;
  for (int i = 0; i < 41; ++i) fortyOne += " 001";
  const struct {
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"printer P\n3 027\ncolour blue\n", 3, "'colour' is neither a keyword nor a control string number 1 to 35"},
      {"printer P\n\n# a comment\n36 027\n", 4, "'36' is neither a keyword nor a control string number 1 to 35"},
      {"printer P\n3x 027\n", 2, "'3x' is neither a keyword nor a control string number 1 to 35"},
      {"printer P\n5 027 256\n", 2, "'256' is not a decimal code 0 to 255"},
      {"printer P\n5 027 -1\n", 2, "'-1' is not a decimal code 0 to 255"},
      {"printer P\n5 0027\n", 2, "'0027' is not a decimal code 0 to 255"},
      {"printer P\n3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 2, "control string 3 needs 1 to 15 codes"},
      {"printer P\n1" + fortyOne + "\n", 2, "control string 1 needs 1 to 40 codes"},
      {"printer P\n3\n", 2, "control string 3 needs 1 to 15 codes"},
      {"printer P\n3 027 length 256\n", 2, "'length' needs one number 0 to 255 at the end of the line"},
      {"printer P\n3 027 length 2 027\n", 2, "'length' needs one number 0 to 255 at the end of the line"},
      {"printer P\n3 027\n3 027\n", 3, "control string 3 is given twice for this printer (line 2 and this one)"},
      {"3 027 080\n", 1, "a control string before the first printer"},
      {"printer\n", 1, "a printer needs a name of 1 to 20 characters"},
      {"printer ABCDEFGHIJKLMNOPQRSTU\n", 1, "a printer needs a name of 1 to 20 characters"},
      {"printer Epson\n1 027\nprinter EPSON  # again\n", 3, "printer EPSON is in the text twice (line 1 and this one)"},
      {"printer \"ABC\n", 1, "a quoted text without its closing quote"},
      {"printer \"AB\" C\n", 1, "text after the closing quote"},
      {"printer \"A\\q\"\n", 1, "'\\q' in a quoted text: write \\xHH, \\\" or \\\\"},
      {"printer \"A\\x4\"\n", 1, "'\\x' in a quoted text: write \\xHH, \\\" or \\\\"},
      {"label 5 X\n", 1, "a label needs a user option number 1 to 4"},
      {"label 1 ABCDEFGHIJKLMNOP\n", 1, "a label has at most 15 characters"},
      {"label 2 A\r\nlabel 2 B\r\n", 2, "the label of user option 2 is given twice (line 1 and this one)"},
      {"port LPT12\n", 1, "a port needs a name of 1 to 4 characters"},
      {"slot E LPT1 P\n", 1, "a slot needs a letter A to D, a port and a printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PrinterText out;
    TextError error;
    EXPECT_FALSE(readPrinterText(c.text, out, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
  }
}

// What a person may write beyond what the program writes: quoted names with "#", comments after
// quotes, CR LF line ends, one- and two-digit codes, and trailing blanks inside quotes (padding).
TEST(PrinterText, WhatAPersonWritesIsReadAsMeant) {
  PrinterText out;
  TextError error;
  EXPECT_FALSE(readPrinterText("printer A\nprinter \"\"\"\n", out, error));
  EXPECT_EQ(error.line, 2);  // a quote right after the empty quoted text
  out = {};
  ASSERT_TRUE(readPrinterText("label 3 Line 1/8   # comment\r\n"
                              "printer \"HP #2  \"  # the second one\r\n"
                              "  3 27 40 115  \r\n"
                              "22 027 045 049 # underline\n",
                              out, error))
      << error.line << ": " << error.reason;
  ASSERT_EQ(out.printers.size(), 1u);
  EXPECT_TRUE(kz7test::sameBytes(kz7test::padded("HP #2", 20), std::string_view(out.printers[0].ID, 20)));
  EXPECT_EQ(out.printers[0].PICAL, 3);
  EXPECT_TRUE(kz7test::sameBytes(kz7test::padded("\x1B(s", 15), std::string_view(out.printers[0].PICAX, 15)));
  EXPECT_EQ(out.printers[0].UND_BEGL, 3);
  ASSERT_EQ(out.labels.size(), 1u);
  EXPECT_EQ(out.labels[0].number, 3);
  EXPECT_EQ(out.labels[0].text, "Line 1/8");
  EXPECT_EQ(out.printerLines, std::vector<int>{2});
}

}  // namespace
