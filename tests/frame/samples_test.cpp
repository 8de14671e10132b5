// The sample printers shipped for --init --samples: the file reads, each printer has the codes its
// maker's reference gives, and a line that cannot be read is named.
#include <gtest/gtest.h>

#include <string>

#include "forms/form_fixture.h"
#include "frame/samples.h"
#include "printtest/expected_report.h"

using namespace kz7;


namespace {

TEST(Samples, TheShippedFileHoldsThreePrintersAPortAndSlotA) {
  Samples s;
  std::string error;
  ASSERT_TRUE(parseSamples(shippedSamples(), s,
                           error))
      << error;
  ASSERT_EQ(s.printers.size(), 3u);
  EXPECT_EQ(kz7test::trimmedText(s.printers[0].ID, 20), "EPSON FX-850");
  EXPECT_EQ(kz7test::trimmedText(s.printers[1].ID, 20), "IBM PROPRINTER II");
  EXPECT_EQ(kz7test::trimmedText(s.printers[2].ID, 20), "HP LASERJET III");
  // A few codes, with their length bytes.
  EXPECT_EQ(kz7test::ctl(s.printers[0], 1), "\x1B@");
  EXPECT_EQ(kz7test::ctl(s.printers[0], 22), "\x1B-1");
  EXPECT_EQ(s.printers[0].UND_BEGL, 3);
  EXPECT_EQ(kz7test::ctl(s.printers[1], 4), "\x1B:");
  EXPECT_EQ(kz7test::ctl(s.printers[1], 17), "");  // no italics on a Proprinter
  EXPECT_EQ(s.printers[1].ITA_BEGL, 0);
  EXPECT_EQ(kz7test::ctl(s.printers[2], 5), "\x1B(s16.67H");
  EXPECT_EQ(kz7test::ctl(s.printers[2], 24), "\x1B(8U");
  EXPECT_EQ(kz7test::ctl(s.printers[0], 24), std::string("\x1BR\0", 3));
  ASSERT_EQ(s.ports, std::vector<std::string>{"LPT1"});
  ASSERT_EQ(s.slots.size(), 1u);
  EXPECT_EQ(s.slots[0].letter, 'A');
  EXPECT_EQ(s.slots[0].port, "LPT1");
  EXPECT_EQ(s.slots[0].printer, "EPSON FX-850");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The test report sends the finish-up string after every print-quality and character-set sample line
// and at the end of the page. It must put back what the sample lines switched on, and never reset
// the printer: a reset ends the page on a page printer, so one test page would come out on eight
// sheets. The printer's reset belongs to the setup string, once, at the top of the page.
TEST(Samples, TheFinishUpStringSwitchesTheFeaturesOffWithoutAReset) {
  Samples s;
  std::string error;
  ASSERT_TRUE(parseSamples(shippedSamples(), s,
                           error))
      << error;
  const struct {
    const char* printer;
    std::string reset;  // the printer's reset command in its language
  } printers[] = {
      {"EPSON FX-850", "\x1B@"},       // ESC/P: ESC @ Initialize printer
      {"IBM PROPRINTER II", ""},        // the Proprinter set has no reset command
      {"HP LASERJET III", "\x1B" "E"},  // PCL: ESC E Printer Reset
  };
  ASSERT_EQ(s.printers.size(), std::size(printers));
  for (std::size_t p = 0; p < s.printers.size(); ++p) {
    const PrnRecord& r = s.printers[p];
    const std::string name = kz7test::trimmedText(r.ID, 20);
    ASSERT_EQ(name, printers[p].printer);
    kz7test::Strings strings;
    for (int n = 1; n <= 35; ++n) strings[static_cast<std::size_t>(n - 1)] = kz7test::ctl(r, n);
    const std::string& finish = strings[1];
    ASSERT_FALSE(finish.empty()) << name;

    // The report as the printer receives it: every marker replaced by its control string.
    const std::string report = kz7test::expectedReport(name, strings, "12-13-26");
    std::string sent;
    for (std::size_t i = 0; i < report.size(); ++i) {
      if (report[i] == '\x07' && i + 1 < report.size()) sent += strings[static_cast<std::size_t>(report[++i] - 1)];
      else sent += report[i];
    }
    EXPECT_EQ(occurrences(sent, finish), 8u) << name;  // seven sample lines and the end of the page
    if (!printers[p].reset.empty()) {
      EXPECT_EQ(finish.find(printers[p].reset), std::string::npos) << name;
      EXPECT_EQ(occurrences(sent, printers[p].reset), 1u) << name;
      EXPECT_EQ(sent.find(printers[p].reset), 1u) << name << ": the setup string after the report's first CR";
    }
    // Every feature the sample lines leave on goes off again: the end strings, pica pitch, the first
    // print quality and the first character set.
    for (int n : {3, 6, 8, 10, 12, 14, 16, 18, 19, 23, 24}) {
      const std::string& off = strings[static_cast<std::size_t>(n - 1)];
      if (off.empty()) continue;
      EXPECT_NE(finish.find(off), std::string::npos) << name << ": control string " << n;
    }
  }
}

TEST(Samples, ALineThatCannotBeReadIsNamed) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"printer\n", "line 1: a printer needs a name of 1 to 20 characters"},
      {"printer A NAME LONGER THAN 20\n", "line 1: a printer needs a name of 1 to 20 characters"},
      {"3 027 080\n", "line 1: a control string before the first printer"},
      {"printer P\n# note\n36 027\n", "line 3: '36' is neither a keyword nor a control string number 1 to 35"},
      {"printer P\n3 256\n", "line 2: '256' is not a decimal code 0 to 255"},
      {"printer P\n3\n", "line 2: control string 3 needs 1 to 15 codes"},
      {"printer P\n3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", "line 2: control string 3 needs 1 to 15 codes"},
      {"port LPT12\n", "line 1: a port needs a name of 1 to 4 characters"},
      {"slot E LPT1 P\n", "line 1: a slot needs a letter A to D, a port and a printer"},
      {"colour blue\n", "line 1: 'colour' is neither a keyword nor a control string number 1 to 35"},
  };
  for (const auto& c : cases) {
    Samples s;
    std::string error;
    EXPECT_FALSE(parseSamples(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
