// Printer models as text: the file format that `kz7setup printers export` writes and `printers
// import` and `--init --samples` read.
//
// One statement a line; a "#" outside double quotes starts a comment, blank lines are skipped:
//   printer NAME            starts a printer (its name, up to 20 characters)
//   N CODES [length L]      control string N (1 to 35, the numbers of the printer form) of that
//                           printer as decimal codes 0 to 255, the DECIMAL form of the printer form;
//                           "length L" gives a length byte other than the number of codes
//   label N TEXT            the label of user option N (1 to 4), up to 15 characters
//   port NAME               a port for the port file (the sample file only)
//   slot L PORT PRINTER     printer slot L (A to D): its port and printer (the sample file only)
// A text (NAME, TEXT, PRINTER) is the rest of the line, or a text in double quotes in which \xHH
// stands for any byte, \" for a quote and \\ for a backslash. Trailing blanks of a text are the
// padding of its field, so they are never part of it.
//
// Every byte of a printer record goes through the text and back: the name, each control string's
// text field up to its last byte that is not a blank, or up to its length byte where that covers
// more, and its length byte.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace kz7 {

struct PrinterText {
  std::vector<PrnRecord> printers;
  std::vector<int> printerLines;  // the line of each printer's "printer" statement
  struct Label {
    int number;  // 1 to 4
    std::string text;
    int line;
  };
  std::vector<Label> labels;
  std::vector<std::string> ports;
  std::vector<int> portLines;
  struct SlotOf {
    char letter;
    std::string port;
    std::string printer;
    int line = 0;
  };
  std::vector<SlotOf> slots;
};

struct TextError {
  int line = 0;
  std::string reason;
};

// Reads a whole text; on the first line it cannot take, false with that line's number and why.
// A printer named twice (letter case ignored, as the printer key does), a control string or a
// label given twice is such a line.
bool readPrinterText(std::string_view text, PrinterText& out, TextError& error);

// A field's text: its bytes without the trailing blanks that pad it.
std::string fieldBytes(std::string_view field);

// A text as a statement writes it: as it is where it reads back the same, else in double quotes.
std::string textForm(std::string_view text);

// The statements of one printer: "printer NAME" and a line per control string that holds
// anything.
std::string printerStatements(const PrnRecord& r);

// "label N TEXT" for a label field that is not blank; empty for a blank one.
std::string labelStatement(int number, std::string_view field);

// The label field of user option n (1 to 4) in a configuration record.
inline char* cfgLabel(CfgRecord& r, int n) {
  char* const labels[] = {r.USR1_LBL, r.USR2_LBL, r.USR3_LBL, r.USR4_LBL};
  return labels[(n - 1) & 3];
}

// The comment that opens an exported file.
extern const char* const PRINTER_TEXT_HEADER;

// The label of a control string: its feature on the printer form, or for a user option its label
// from the configuration record (`labels`, the four fields) with ", begin" or ", end" where the
// label is not blank.
std::string controlStringLabel(const ControlString& c, const std::array<std::string, 4>& labels);

}  // namespace kz7
