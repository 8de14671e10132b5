// UPD_PRN and UPD_PRN2: the two pages of the printer form. Page 1 holds the name, the setup and
// finish-up strings, the pitches and the begin/end feature pairs; page 2 the print qualities, the
// user languages and the user options with their labels. Page 1 calls page 2 once it has written
// the record. Both edit the control strings through their display texts (CODE_TEXTS) and hand each
// completed one to EDIT_CODE; F10 switches all display texts between ASCII and DECIMAL.
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/prsetupx.h"
#include "forms/recordform.h"
#include "frame/globals.h"
#include "records/records.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {
constexpr unsigned char RULE = 0xC4;
constexpr unsigned char LOWER_HALF = 0xDC;

// Mode slot text: " ASCII " or "DECIMAL".
char MODE_TEXT[7];

// A control-string entry field: its number on the screen, place, width and control string.
struct CodeField {
  int field;
  int row, col;
  int width;
  int number;  // control-string number
};

constexpr CodeField PAGE1_CODES[] = {
    {3, 5, 30, 40, 1},    // SETUP_TXT
    {4, 6, 30, 40, 2},    // FINISHUP_TXT
    {5, 8, 27, 20, 3},    // PICA_TXT
    {6, 9, 27, 20, 4},    // ELITE_TXT
    {7, 10, 27, 20, 5},   // COND_BEG_TXT
    {8, 10, 50, 20, 6},   // COND_END_TXT
    {9, 11, 27, 20, 7},   // DBW_BEG_TXT
    {10, 11, 50, 20, 8},  // DBW_END_TXT
    {11, 12, 27, 20, 9},  // SUPER_BEG_TXT
    {12, 12, 50, 20, 10}, // SUPER_END_TXT
    {13, 13, 27, 20, 11}, // SUB_BEG_TXT
    {14, 13, 50, 20, 12}, // SUB_END_TXT
    {15, 14, 27, 20, 13}, // ENH_BEG_TXT
    {16, 14, 50, 20, 14}, // ENH_END_TXT
    {17, 15, 27, 20, 15}, // EMP_BEG_TXT
    {18, 15, 50, 20, 16}, // EMP_END_TXT
    {19, 16, 27, 20, 17}, // ITA_BEG_TXT
    {20, 16, 50, 20, 18}, // ITA_END_TXT
    {21, 17, 27, 20, 22}, // UND_BEG_TXT
    {22, 17, 50, 20, 23}, // UND_END_TXT
};

constexpr CodeField PAGE2_CODES[] = {
    {2, 5, 27, 20, 19},   // UTL_TXT
    {3, 6, 27, 20, 20},   // NLQ_TXT
    {4, 7, 27, 20, 21},   // HSD_TXT
    {5, 9, 27, 20, 24},   // CHR1_TXT
    {6, 10, 27, 20, 25},  // CHR2_TXT
    {7, 11, 27, 20, 26},  // CHR3_TXT
    {8, 12, 27, 20, 27},  // CHR4_TXT
    {10, 14, 27, 20, 28}, // USR1_BEG_TXT
    {11, 14, 50, 20, 29}, // USR1_END_TXT
    {13, 15, 27, 20, 30}, // USR2_BEG_TXT
    {14, 15, 50, 20, 31}, // USR2_END_TXT
    {16, 16, 27, 20, 32}, // USR3_BEG_TXT
    {17, 16, 50, 20, 33}, // USR3_END_TXT
    {19, 17, 27, 20, 34}, // USR4_BEG_TXT
    {20, 17, 50, 20, 35}, // USR4_END_TXT
};

// The entry field of a control string: the picture shows part of its display text, which scrolls
// sideways; the whole display text (its DECIMAL form at most) can be typed.
rt::Field codeField(const CodeField& c) {
  const int width = codeTextWidth(c.number);
  return rt::entry(c.row, c.col, "@s" + std::to_string(c.width), rt::var(codeText(c.number), width), "HELP_PRN",
                   width);
}

// The Begin/End rule over the begin and end columns of the feature pairs.
void beginEndRule(std::vector<rt::Item>& items, int row) {
  items.push_back(rt::repeat(row, 27, RULE, 6, rt::colour::LightMagentaOnBlue));
  items.push_back(rt::text(row, 33, " Begin ", rt::colour::LightMagentaOnBlue));
  items.push_back(rt::repeat(row, 40, RULE, 7, rt::colour::LightMagentaOnBlue));
  items.push_back(rt::repeat(row, 50, RULE, 7, rt::colour::LightMagentaOnBlue));
  items.push_back(rt::text(row, 57, " End ", rt::colour::LightMagentaOnBlue));
  items.push_back(rt::repeat(row, 62, RULE, 8, rt::colour::LightMagentaOnBlue));
}

// Both pages: 23 rows by 80 columns at row 3, white on blue, help "UPD_PRN".
rt::ScreenDef formPage() {
  rt::ScreenDef d;
  d.rows = 23;
  d.cols = 80;
  d.row = 3;
  d.col = 1;
  d.attr = rt::colour::WhiteOnBlue;
  d.help = "UPD_PRN";
  return d;
}

rt::ScreenDef page1Screen() {
  rt::ScreenDef d = formPage();
  d.items = {
      rt::text(2, 36, "PRINTER", rt::colour::WhiteOnBlue),
      rt::text(4, 13, "Printer Name ", rt::colour::LightMagentaOnBlue),
      rt::text(4, 28, ":", rt::colour::LightMagentaOnBlue),
      rt::text(5, 13, "Setup String", rt::colour::LightMagentaOnBlue),
      rt::text(5, 28, ":", rt::colour::LightMagentaOnBlue),
      rt::text(6, 13, "Finishup String:", rt::colour::LightMagentaOnBlue),
  };
  beginEndRule(d.items, 7);
  const std::vector<rt::Item> rest = {
      rt::text(8, 13, "Pica", rt::colour::LightMagentaOnBlue),
      rt::text(8, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(9, 13, "Elite", rt::colour::LightMagentaOnBlue),
      rt::text(9, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(10, 13, "Condensed", rt::colour::LightMagentaOnBlue),
      rt::text(10, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(11, 13, "Double Width:", rt::colour::LightMagentaOnBlue),
      rt::text(12, 13, "Super-script:", rt::colour::LightMagentaOnBlue),
      rt::text(13, 13, "Sub-script  :", rt::colour::LightMagentaOnBlue),
      rt::text(14, 13, "Enhanced    :", rt::colour::LightMagentaOnBlue),
      rt::text(15, 13, "Emphasized  :", rt::colour::LightMagentaOnBlue),
      rt::text(16, 13, "Italics     :", rt::colour::LightMagentaOnBlue),
      rt::text(17, 13, "Underline   :", rt::colour::LightMagentaOnBlue),
      rt::text(10, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(11, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(12, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(13, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(14, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(15, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(16, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(17, 48, ":", rt::colour::LightMagentaOnBlue),
      rt::text(19, 36, "Form", rt::colour::LightMagentaOnBlue),
      rt::text(19, 41, "1 of 2", rt::colour::WhiteOnBlue),
      rt::repeat(22, 1, LOWER_HALF, 80, rt::colour::LightMagentaOnBlue),
      rt::text(23, 1, "F1", rt::colour::WhiteOnBlue),
      rt::text(23, 4, "Help", rt::colour::LightMagentaOnBlue),
      rt::text(23, 10, "F10", rt::colour::WhiteOnBlue),
      rt::text(23, 14, "Toggle", rt::colour::LightMagentaOnBlue),
  };
  d.items.insert(d.items.end(), rest.begin(), rest.end());
  d.slots = {
      rt::slot(4, 56, "@s7", rt::var(MODE_TEXT)),
      rt::slot(20, 26, "@s30", rt::var(FORM_MESSAGE)),
  };
  // The name field edits the first 17 of the 20 characters of PRN:ID; the last three of a longer
  // name kept in the file stay while the 17 shown are unchanged (the form's protocol sees to it).
  d.fields.push_back(rt::hidden(20, 56));
  d.fields.push_back(rt::entry(4, 30, "@s17", rt::var(PRN.ID, 17), "HELP_PRN"));
  for (const CodeField& c : PAGE1_CODES) d.fields.push_back(codeField(c));
  d.fields.push_back(rt::pause(23, 23, "ENTER Update ESC Revise CTRL-ESC Quit"));
  d.fields.push_back(rt::hidden(23, 60));
  d.fields.push_back(rt::pause(23, 60, ""));
  return d;
}

rt::ScreenDef page2Screen() {
  rt::ScreenDef d = formPage();
  d.items = {
      rt::text(2, 38, "PRINTER", rt::colour::WhiteOnBlue),
      rt::text(4, 13, "Printer Name:", rt::colour::LightMagentaOnBlue),
      rt::text(5, 13, "Utility", rt::colour::LightMagentaOnBlue),
      rt::text(5, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(6, 13, "NLQ", rt::colour::LightMagentaOnBlue),
      rt::text(6, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(7, 13, "High Speed  :", rt::colour::LightMagentaOnBlue),
      rt::repeat(8, 13, RULE, 3, rt::colour::LightMagentaOnBlue),
      rt::text(8, 16, " User ", rt::colour::LightMagentaOnBlue),
      rt::repeat(8, 22, RULE, 3, rt::colour::LightMagentaOnBlue),
      rt::text(9, 13, "Language", rt::colour::LightMagentaOnBlue),
      rt::text(9, 22, "1", rt::colour::LightMagentaOnBlue),
      rt::text(9, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(10, 13, "Language 2 ", rt::colour::LightMagentaOnBlue),
      rt::text(10, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(11, 13, "Language 3 ", rt::colour::LightMagentaOnBlue),
      rt::text(11, 25, ":", rt::colour::LightMagentaOnBlue),
      rt::text(12, 13, "Language 4 ", rt::colour::LightMagentaOnBlue),
      rt::text(12, 25, ":", rt::colour::LightMagentaOnBlue),
  };
  beginEndRule(d.items, 13);
  for (int row = 14; row <= 17; ++row) {
    d.items.push_back(rt::text(row, 25, ":", rt::colour::LightMagentaOnBlue));
    d.items.push_back(rt::text(row, 48, ":", rt::colour::LightMagentaOnBlue));
  }
  const std::vector<rt::Item> rest = {
      rt::text(19, 35, "Page 2 of 2 ", rt::colour::LightMagentaOnBlue),
      rt::repeat(22, 1, LOWER_HALF, 80, rt::colour::LightMagentaOnBlue),
      rt::text(23, 1, "F1", rt::colour::WhiteOnBlue),
      rt::text(23, 4, "Help", rt::colour::LightMagentaOnBlue),
      rt::text(23, 9, "F10", rt::colour::WhiteOnBlue),
      rt::text(23, 13, "Toggle", rt::colour::LightMagentaOnBlue),
  };
  d.items.insert(d.items.end(), rest.begin(), rest.end());
  d.slots = {
      rt::slot(4, 27, "@s17", rt::var(PRN.ID)),
      rt::slot(4, 55, "@s7", rt::var(MODE_TEXT)),
      rt::slot(20, 26, "@s30", rt::var(FORM_MESSAGE)),
  };
  // The user option labels live in the configuration record (15 characters, edited in 10).
  char* const labels[] = {CFG.USR1_LBL, CFG.USR2_LBL, CFG.USR3_LBL, CFG.USR4_LBL};
  d.fields.push_back(rt::hidden(20, 56));
  const CodeField* c = PAGE2_CODES;
  for (int field = 2; field <= 20; ++field) {
    if (field == 9 || field == 12 || field == 15 || field == 18) {
      const int row = 14 + (field - 9) / 3;
      d.fields.push_back(rt::entry(row, 13, "@s10", rt::var(labels[(field - 9) / 3], 10)));
    } else {
      d.fields.push_back(codeField(*c++));
    }
  }
  d.fields.push_back(rt::pause(23, 22, "ENTER Update ESC REvise CTRL-ESC Cancel"));
  d.fields.push_back(rt::hidden(23, 61));
  d.fields.push_back(rt::pause(23, 61, ""));
  return d;
}

void showMode() { rt::setField(MODE_TEXT, ASCII_MODE == 1 ? " ASCII " : "DECIMAL"); }

// A completed control-string field goes into the record through EDIT_CODE.
template <std::size_t N>
void editCode(const CodeField (&table)[N], int field) {
  for (const CodeField& c : table) {
    if (c.field != field) continue;
    const ControlString& cs = *controlString(c.number);
    EDIT_CODE(codeText(c.number), codeTextWidth(c.number), ctlText(PRN, cs), cs.bytes, ctlLength(PRN, cs));
    return;
  }
}

// Every display text stands for its control string's text field in the record, on both pages.
std::vector<RecordForm::Mirror> codeMirrors() {
  std::vector<RecordForm::Mirror> m;
  for (const ControlString& c : CONTROL_STRINGS)
    m.push_back({c.textOffset, c.bytes, [number = c.number] { fillCodeText(number); }});
  return m;
}

unsigned char* prnBytes() { return reinterpret_cast<unsigned char*>(&PRN); }

}  // namespace

void UPD_PRN() {
  rt::Screen s(page1Screen());
  rt::hideCursor();
  ASCII_MODE = 1;
  CONVERT_VAR();  // page 1 always opens in DECIMAL form
  RecordForm f(s, KZ7PNTR(), PNTR_KEY, prnBytes(), sizeof PRN,
               {.entry = 1, .name = 2, .dupTest = 2, .pause = 23, .save = 24, .confirm = 25});
  s.display();
  f.refresh = showMode;
  f.onToggle = CONVERT_VAR;
  f.onField = [](int field) { editCode(PAGE1_CODES, field); };
  f.mirrors = codeMirrors();
  f.afterWrite = [&s, &f] {
    if (f.fileAction == 3) {
      ACTION = 0;
      return true;
    }
    ACTION = 2;
    UPD_PRN2();
    if (ACTION == 0) return true;
    // Page 2 was quit and has put the record back as the file held it when it last looked: page 1
    // goes on changing that record. Page 2 may have switched the mode or read a newer record, so
    // the texts are filled again.
    s.select(23);
    f.takeBaseline();
    ACTION = 2;
    f.fileAction = 2;
    ASCII_MODE = static_cast<unsigned char>(ASCII_MODE ^ 1);
    CONVERT_VAR();
    return false;
  };
  f.run();
}

void UPD_PRN2() {
  rt::Screen s(page2Screen());
  rt::hideCursor();
  RecordForm f(s, KZ7PNTR(), PNTR_KEY, prnBytes(), sizeof PRN,
               {.entry = 1, .name = 2, .dupTest = 0, .pause = 21, .save = 22, .confirm = 23});
  s.display();
  f.refresh = showMode;
  f.onToggle = CONVERT_VAR;
  f.onField = [](int field) { editCode(PAGE2_CODES, field); };
  f.mirrors = codeMirrors();
  f.afterWrite = [] {
    ACTION = 0;
    return true;
  };
  f.run();
  // Quitting the page cancels its edits: the record goes back to the file's version.
  if (ACTION != 0) f.revert();
}

}  // namespace kz7
