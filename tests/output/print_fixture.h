// Printing tests: real data files with one printer whose control string n is "{n}", the report text
// file, the port double, and what the output windows look like.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/form_fixture.h"
#include "frame/globals.h"
#include "output/output.h"
#include "support/fake_port.h"
#include "support/screen_rows.h"

namespace kz7test {

constexpr const char* REPORT_FILE = "KZ71234.TMP";

// Control string n of the test printer: "{n}"; string 20 is empty, so its marker prints nothing.
inline std::string controlOf(int n) { return n == 20 ? std::string() : "{" + std::to_string(n) + "}"; }

// The bytes first..last (1-based, inclusive) of a report as a printer receives them: each BEL and its
// code byte replaced by that control string; a BEL that is the range's last byte gives nothing.
inline std::string expand(const std::string& report, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first - 1; i < last && i < report.size(); ++i) {
    if (report[i] != '\x07') {
      out += report[i];
    } else if (i + 1 < last) {
      const int code = static_cast<unsigned char>(report[++i]);
      if (code >= 1 && code <= 35) out += controlOf(code);
    }
  }
  return out;
}
inline std::string expand(const std::string& report) { return expand(report, 1, report.size()); }

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PrintTest : public FormTest {
 protected:
  FakePorts ports;
  FakePrinter& printer = ports.printer;

  PrintTest() {
    std::vector<std::pair<int, std::string>> strings;
    for (int n = 1; n <= 35; ++n)
      if (!controlOf(n).empty()) strings.emplace_back(n, controlOf(n));
    addPrinter(kz7test::printer("LASER", strings));
    setText(kz7::CTL_PRINTER, sizeof kz7::CTL_PRINTER, "LASER");
    setText(kz7::PRINT_PORT, sizeof kz7::PRINT_PORT, "LPT1");
    setText(kz7::REPORT_NAME, sizeof kz7::REPORT_NAME, REPORT_FILE);
    kz7::PRINT_COPIES = 1;
    kz7::FIRST_PAGE = 0;
    kz7::LAST_PAGE = 0;
    kz7::REPORT_PAGES = 0;
  }

  int print(const std::string& report) {
    writeFile(REPORT_FILE, report);
    int r = -1;
    EXPECT_EQ(run([&] { r = kz7::WRITE_FILE(REPORT_FILE, "LPT1", 1); }), -2);
    return r;
  }
};

// A row of a frame the program showed: `len` cells from `col`, text and colours.
inline Row frameRow(const rt::Grid& f, int row, int col, int len) {
  Row r;
  int last = -1;
  for (int i = 0; i < len; ++i) {
    const rt::Cell& c = f[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1 + i)];
    r.text += static_cast<char>(c.ch);
    if (c.attr == last) continue;
    char run[16];
    std::snprintf(run, sizeof run, "%s%d:%02X", r.colours.empty() ? "" : " ", i + 1, c.attr);
    r.colours += run;
    last = c.attr;
  }
  return r;
}

// ---- The windows ----------------------------------------------------------------------------------

// The "PRINTER Not Ready" window (row 9, column 21) for a port, with the bar on Retry (1) or Cancel (2).
inline std::vector<Row> notReadyRows(const std::string& port, int bar) {
  const std::string line(37, '\xCD');
  const std::string inside = "1:1D 2:1F 39:1D";
  return {
      {"\xC9" + line + "\xBB", "1:1D"},
      {"\xBA       PRINTER" " " + port + " Not Ready      \xBA", "1:1D 2:1F 9:1D 16:1F 39:1D"},
      {"\xBA" + std::string(37, ' ') + "\xBA", inside},
      {"\xBA    Select Action  Retry or Cancel   \xBA",
       bar == 1 ? "1:1D 2:1F 6:1D 19:1F 21:71 26:1F 39:1D" : "1:1D 2:1F 6:1D 19:1F 30:71 36:1F 39:1D"},
      {"\xBA" + std::string(37, ' ') + "\xBA", inside},
      {"\xBA     " + std::string(bar == 1 ? "Attempt to print the report " : "Cancel the report and quit  ") + "    \xBA",
       inside},
      {"\xC7" + std::string(37, '\xC4') + "\xB6", "1:1D"},
      {"\xBA  F1 Help                ESC Cancel  \xBA", "1:1D 2:1F 7:1D 11:1F 31:1D 37:1F 39:1D"},
      {"\xC8" + line + "\xBC", "1:1D"},
  };
}

// The progress window (row 9, column 24) with `cells` bar cells filled and the percentage shown.
inline std::vector<Row> progressRows(int cells, const std::string& percent) {
  const std::string line(33, '\xCD');
  std::string bar = " " + std::string(19, '\xB0');
  for (int i = 0; i < cells; ++i) bar[static_cast<std::size_t>(i)] = '\xB2';
  const std::string blank = "\xBA" + std::string(33, ' ') + "\xBA";
  return {
      {"\xC9" + line + "\xBB", "1:7F"},
      {blank, "1:7F 2:71 35:7F"},
      {"\xBA       Printing report ....      \xBA", "1:7F 2:71 9:F1 29:71 35:7F"},
      {blank, "1:7F 2:71 35:7F"},
      {"\xBA      (Press ESC to Cancel)      \xBA", "1:7F 2:71 35:7F"},
      {blank, "1:7F 2:71 35:7F"},
      {"\xBA    0 " + bar + " 100%  \xBA", "1:7F 2:71 8:70 28:71 35:7F"},
      {"\xBA              " + percent + "%               \xBA", "1:7F 2:71 16:70 20:71 35:7F"},
      {"\xC8" + line + "\xBC", "1:7F"},
  };
}

// The question window (row 10, column 20) with the bar on Yes (1) or No (2).
inline std::vector<Row> questionRows(const std::string& question, int bar) {
  const std::string line(39, '\xCD');
  const std::string blank = "\xBA" + std::string(39, ' ') + "\xBA";
  std::string centred(37, ' ');
  centred.replace((37 - question.size()) / 2, question.size(), question);
  return {
      {"\xC9" + line + "\xBB", "1:1D"},
      {blank, "1:1D 2:1F 41:1D"},
      {"\xBA " + centred + " \xBA", "1:1D 2:1F 41:1D"},
      {"\xBA" + std::string(17, ' ') + "Yes No" + std::string(16, ' ') + "\xBA",
       bar == 1 ? "1:1D 2:1F 19:70 22:1F 41:1D" : "1:1D 2:1F 23:70 25:1F 41:1D"},
      {blank, "1:1D 2:1F 41:1D"},
      {"\xC8" + line + "\xBC", "1:1D"},
  };
}

}  // namespace kz7test
