// PRTTEST: the printer test report. Every control string of the printer in DECIMAL form, and next to
// each feature a sample line: "Normal/", the feature's begin token, "Example Text" and its end token.
// Printing replaces each token by the printer's control string of that number, so the sample shows
// the feature as the printer renders it.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "forms/prsetupx.h"
#include "frame/globals.h"
#include "output/output.h"
#include "printtest/printtest.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/term/keys.h"
#include "runtime/report/report.h"
#include "runtime/text/fields.h"

namespace kz7 {

std::int16_t REPORT_PAGE = 0;

namespace {

// The report's slots.
char DATE_SLOT[8];           // "MM-DD-YY"
char NAME_SLOT[17];          // the printer name as printed
char BLANK_SLOT[1];          // stays blank
char VALUE_SLOT[35][55];     // control string n in DECIMAL form, cut to its slot's width
std::int16_t REPORT_LINE = 1;

constexpr int PAGE_LENGTH = 55;
constexpr int LABEL_WIDTH = 21;

int valueWidth(int number) { return number <= 2 ? 55 : 40; }

// One row of the body: the label, the control string shown in its value slot, the tokens of the
// sample line and whether an empty line comes before the row.
struct TestLine {
  const char* label;
  int value;  // control string in the value slot; 0: the label alone
  int begin;  // token before "Example Text"; 0: no sample line
  int end;    // token after it; 0: none
  bool gap;   // an empty line before the row
};

constexpr TestLine TEST_LINES[] = {
    {"Setup", 1, 0, 0, false},
    {"Finishup", 2, 0, 0, false},
    {"Pica", 3, 3, 4, true},
    {"Elite", 4, 4, 0, false},
    {"Condensed begin", 5, 5, 6, true},
    {"Condensed end", 6, 0, 0, false},
    {"Double wide begin", 7, 7, 8, true},
    {"Double wide end", 8, 0, 0, false},
    {"Superscript begin", 9, 9, 10, true},
    {"Superscript end", 10, 0, 0, false},
    {"Subscript begin", 11, 11, 12, true},
    {"Subscript end", 12, 0, 0, false},
    {"Enhanced begin", 13, 13, 14, true},
    {"Enhanced end", 14, 0, 0, false},
    {"Emphasized begin", 15, 15, 16, true},
    {"Emphasized end", 16, 0, 0, false},
    {"Italics begin", 17, 17, 18, true},
    {"Italics end", 18, 0, 0, false},
    {"Utility (Draft)", 19, 19, 2, true},
    {"NLQ  (Letter)", 20, 20, 2, false},
    {"High speed draft", 21, 21, 2, false},
    {"Underline begin", 22, 22, 23, true},
    {"Underline end", 23, 0, 0, false},
    {"Character set 1", 24, 24, 2, true},
    {"Character set 2", 25, 25, 2, false},
    {"Character set 3", 26, 26, 2, false},
    {"Character set 4", 27, 27, 2, false},
    {"--User Defined--", 0, 0, 0, true},
    {"Option 1   begin", 28, 28, 29, false},
    {"           end", 29, 0, 0, false},
    {"Option 2   begin", 30, 30, 31, true},
    {"           end", 31, 0, 0, false},
    {"Option 3   begin", 32, 32, 33, true},
    {"           end", 33, 0, 0, false},
    {"Option 4   begin", 34, 34, 35, true},
    {"           end", 35, 0, 0, false},
};

rt::ReportPiece token(int number) { return rt::reportSlot("@s2", rt::var(TOK.T[number - 1], 2)); }

rt::ReportBlock pageHeader() {
  return {
      token(1),
      rt::bytes("Date: "),
      rt::reportSlot("@s8", rt::var(DATE_SLOT)),
      rt::bytes(std::string(13, ' ') + "PRINTER TEST for: "),
      rt::reportSlot("@s17", rt::var(NAME_SLOT)),
      rt::bytes(" "),
      rt::reportSlot("@s1", rt::var(BLANK_SLOT)),
      rt::bytes(std::string(6, ' ') + "Page:"),
      rt::reportSlot("@n3", rt::num(REPORT_PAGE)),
      rt::bytes("\n\n\r  Feature              Printer Control String\r\n\r"),
  };
}

rt::ReportBlock body() {
  rt::ReportBlock b{rt::bytes("  " + std::string(16, '-') + "   " + std::string(40, '-') + "\n")};
  for (const TestLine& l : TEST_LINES) {
    std::string label = std::string("  ") + l.label;
    if (l.value != 0) label.resize(LABEL_WIDTH, ' ');
    b.push_back(rt::bytes((l.gap ? "\n\r" : "\r") + label));
    if (l.value != 0)
      b.push_back(rt::reportSlot("@s" + std::to_string(valueWidth(l.value)),
                                 rt::var(VALUE_SLOT[l.value - 1], valueWidth(l.value))));
    if (l.begin != 0) {
      b.push_back(rt::bytes("Normal/"));
      b.push_back(token(l.begin));
      b.push_back(rt::bytes("Example Text"));
      if (l.end != 0) b.push_back(token(l.end));
    }
    b.push_back(rt::bytes("\n"));
  }
  b.push_back(rt::bytes("\r"));
  b.push_back(token(2));  // the finish-up string
  b.push_back(rt::bytes("\r\n\n\r"));
  return b;
}

rt::ReportDef testReport() {
  rt::ReportDef d;
  d.fileName = rt::var(REPORT_NAME);
  d.pageLength = PAGE_LENGTH;
  d.header = pageHeader();
  d.pageEnd = {rt::bytes("\r\n\r\f\r")};
  d.page = rt::num(REPORT_PAGE);
  d.line = rt::num(REPORT_LINE);
  return d;
}

const rt::ReportBlock CLOSING = {rt::bytes("\r")};

// Empties the report text file and leaves one CR in it, through a report without pages.
bool startAfresh() {
  rt::ReportDef d;
  d.fileName = rt::var(REPORT_NAME);
  rt::Report start(d);
  start.open();  // a failure sticks: close() reports it
  start.print(CLOSING);
  return start.close();
}

// The printer name as the report prints it. A name holds whatever bytes were typed; a control byte
// in it would act on the printer (ESC starts a command, FF ends the page, BEL and the byte after it
// are taken for a control string) and is printed as "?". Letters and symbols of the code page,
// 128 to 255 included, print as they are.
void printedName(char (&slot)[17], const char* name) {
  for (std::size_t i = 0; i < sizeof slot; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    slot[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
}

void today(char (&slot)[8]) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, t.tm_year % 100);
  rt::setField(slot, text);
}

// Puts "+" in front of the report file name, so that the report appends to what the file holds,
// and takes it off again when it goes, whatever way the report ends.
class AppendMark {
 public:
  AppendMark() : added_(REPORT_NAME[0] != '+') {
    if (!added_) return;
    std::memmove(REPORT_NAME + 1, REPORT_NAME, sizeof REPORT_NAME - 1);
    REPORT_NAME[0] = '+';
  }
  ~AppendMark() {
    if (!added_) return;
    std::memmove(REPORT_NAME, REPORT_NAME + 1, sizeof REPORT_NAME - 1);
    REPORT_NAME[sizeof REPORT_NAME - 1] = ' ';
  }
  AppendMark(const AppendMark&) = delete;
  AppendMark& operator=(const AppendMark&) = delete;

 private:
  bool added_;
};

}  // namespace

void PRTTEST() {
  const int k = rt::keycode();
  if (k == rt::key::Esc || k == rt::key::CtrlEsc) return;
  const int destination = ASK_ROUTE();
  if (destination == 0) return;
  REPORT_PAGES = 0;
  ACTION = 0;

  // The destination window removed the file after the last test.
  std::string name;  // the report file that could not be made, when it is not REPORT_NAME's
  bool written = reserveReportFile(&name) && startAfresh();
  std::string failure = rt::errorText();

  today(DATE_SLOT);
  rt::copyField(PRN.ID, TEST_PRINTER);
  KZ7PNTR().getByKey(PNTR_KEY);
  if (rt::errorCode() != 0)  // deleted since it was chosen: a blank name and empty slots
    rt::clearRecord(KZ7PNTR_DEF(), reinterpret_cast<unsigned char*>(&PRN), rt::Clear::Blank);
  printedName(NAME_SLOT, PRN.ID);
  BLANK_SLOT[0] = ' ';
  ASCII_MODE = 1;
  CONVERT_VAR();  // the display texts now hold the DECIMAL forms

  if (written) {
    AppendMark mark;
    rt::Report report(testReport());
    report.open();
    for (const ControlString& c : CONTROL_STRINGS)
      rt::setField(VALUE_SLOT[c.number - 1], static_cast<std::size_t>(valueWidth(c.number)),
                   std::string_view(codeText(c.number), static_cast<std::size_t>(valueWidth(c.number))));
    report.print(body());
    report.print(CLOSING);
    written = report.close();
    failure = rt::errorText();
  }
  REPORT_PAGES = REPORT_PAGE;

  if (!written) {
    // A report that could not be written whole is not routed: it is removed, the user is told why,
    // and the test counts as not done.
    releaseReportFile();
    ACTION = 2;
    rt::stop((name.empty() ? std::string(reportFileName()) : name) + ": " + failure);
    return;
  }
  ROUTE_FILE(reportFileName(), static_cast<unsigned char>(destination));
}

}  // namespace kz7
