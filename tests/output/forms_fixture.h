// The copies form and the file-name form: the slots on file and the rows the forms show.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "output/print_fixture.h"
#include "records/records.h"

namespace kz7test {

// Slot A: LASER on LPT1, B: empty, C: DOT on COM1, D: empty; C was used last.
class SlotsTest : public PrintTest {
 protected:
  SlotsTest() {
    addPrinter(kz7test::printer("DOT", {{3, "<dot pica>"}}));
    storeSlots("C", {"LASER", "", "DOT", ""}, {"LPT1", "", "COM1", ""});
    std::memset(&kz7::CFG, ' ', sizeof kz7::CFG);
    setText(kz7::CTL_PRINTER, sizeof kz7::CTL_PRINTER, "");
    setText(kz7::PRINT_PORT, sizeof kz7::PRINT_PORT, "");
    kz7::PRINT_COPIES = 0;
    rt::setCursor(1, 1);  // the forms open below it: at row 2, column 1
  }

  // Configuration record 1 as the slots say (added when the file has none).
  static void storeSlots(const std::string& last, const std::array<std::string, 4>& printers,
                         const std::array<std::string, 4>& ports) {
    kz7::CfgRecord keep = kz7::CFG;
    kz7::KZ7CNFG().get(1);
    const bool found = rt::errorCode() == 0;
    std::memset(&kz7::CFG, ' ', sizeof kz7::CFG);
    setText(kz7::CFG.LASTPNTR, 1, last);
    char* names[] = {kz7::CFG.PNTRA, kz7::CFG.PNTRB, kz7::CFG.PNTRC, kz7::CFG.PNTRD};
    char* where[] = {kz7::CFG.PORTA, kz7::CFG.PORTB, kz7::CFG.PORTC, kz7::CFG.PORTD};
    for (std::size_t i = 0; i < 4; ++i) {
      setText(names[i], 20, printers[i]);
      setText(where[i], 4, ports[i]);
    }
    if (found) kz7::KZ7CNFG().put();
    else kz7::KZ7CNFG().add();
    EXPECT_EQ(rt::errorText(), "");
    kz7::CFG = keep;
  }

  static std::string storedLetter() {
    kz7::CfgRecord keep = kz7::CFG;
    kz7::KZ7CNFG().get(1);
    const std::string letter(kz7::CFG.LASTPNTR, 1);
    kz7::CFG = keep;
    return letter;
  }
};

inline std::string padded(const std::string& s, std::size_t n) {
  std::string p = s;
  p.resize(n, ' ');
  return p;
}

// ---- The copies form, at row 2, column 1 ------------------------------------------------------------

struct CopiesView {
  std::string copies = "1", from = "First", to = "Last ", pages = "    4";
  std::array<std::string, 4> printers{"LASER", "", "DOT", ""};
  std::array<std::string, 4> ports{"LPT1", "", "COM1", ""};
  int selected = 2;  // the field the cursor is in (2 copies, 3 from, 4 to, 5 slot, 6 continue)
  int bar = 3;       // the slot item highlighted
};

inline std::vector<Row> copiesRows(const CopiesView& v) {
  const std::string side = "\xBA", border(48, '\xCD');
  const std::string plain = "1:1D 2:1F 50:1D 51:08";
  auto row = [&](const std::string& inside) { return side + padded(inside, 48) + side + " "; };
  auto field = [&](int col, int width, int f) {
    // The inside runs with a field at `col` highlighted when it is the selected one.
    if (v.selected != f) return plain;
    return "1:1D 2:1F " + std::to_string(col) + ":70 " + std::to_string(col + width) + ":1F 50:1D 51:08";
  };
  // The from-page and to-page texts overlap their fields by one column: "First" starts one left of
  // the from field and "Last" one right of the to field.
  std::vector<Row> rows = {
      {"\xC9" + border + "\xBB ", "1:1D 51:07"},
      {row("  How Many Copies? " + v.copies + "    (1 to 9)"), field(21, 1, 2)},
      {row("  Print From Page " + v.from), v.selected == 3 ? "1:1D 2:1F 21:70 26:1F 50:1D 51:08" : plain},
      {row("          To Page  " + v.to), v.selected == 4 ? "1:1D 2:1F 20:70 25:1F 50:1D 51:08" : plain},
      {row("     Last Page is  " + v.pages), plain},
      {row("      Use Printer       (A to D)"), plain},
      {row("                   Printer              Port"), plain},
  };
  for (int i = 0; i < 4; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    rows.push_back({row(std::string(16, ' ') + letter + "  " + padded(v.printers[static_cast<std::size_t>(i)], 20) + " " +
                        v.ports[static_cast<std::size_t>(i)]),
                    v.bar == i + 1 ? "1:1D 2:1F 18:71 19:1F 50:1D 51:08" : plain});
  }
  rows.push_back({"\xC7" + std::string(48, '\xC4') + "\xB6 ", "1:1D 51:08"});
  rows.push_back({row("             Press ENTER to Continue"), field(15, 23, 6)});
  rows.push_back({row("  F1 Help      F4 Change Printers     ESC Quit"),
                  "1:1D 2:1F 7:1D 11:1F 20:1D 35:1F 44:1D 48:1F 50:1D 51:08"});
  rows.push_back({"\xC8" + border + "\xBC ", "1:1D 51:08"});
  rows.push_back({std::string(51, ' '), "1:07 2:08"});
  return rows;
}

// ---- The file-name form, at row 2, column 1 ---------------------------------------------------------

struct NameView {
  std::string name;                 // as the field shows it (30 columns)
  std::string message;              // centred in the message slot
  int messageAttr = 0x1F;
  std::array<std::string, 4> printers{"LASER", "", "DOT", ""};
  int selected = 2;  // 2 name, 3 slot, 4 continue
  int bar = 3;
};

inline std::vector<Row> nameRows(const NameView& v) {
  const std::string side = "\xBA", border(48, '\xCD');
  auto row = [&](const std::string& inside) { return side + padded(inside, 48) + side + " "; };
  std::string message(30, ' ');
  message.replace((30 - v.message.size()) / 2, v.message.size(), v.message);
  char attr[8];
  std::snprintf(attr, sizeof attr, "%02X", v.messageAttr);
  std::vector<Row> rows = {
      {"\xC9" + border + "\xBB ", "1:1D 51:07"},
      {row(std::string(9, ' ') + message),
       v.messageAttr == 0x1F ? "1:1D 2:1F 50:1D 51:08" : std::string("1:1D 2:1F 11:") + attr + " 41:1F 50:1D 51:08"},
      {row(" File Name    " + padded(v.name, 30)),
       v.selected == 2 ? "1:1D 2:1F 3:1D 12:1F 16:70 46:1F 50:1D 51:08" : "1:1D 2:1F 3:1D 12:1F 50:1D 51:08"},
  };
  for (int i = 0; i < 4; ++i) {
    const std::string letter(1, static_cast<char>('A' + i));
    const std::string item = v.bar == i + 1 ? "19:70" : "19:1D";
    rows.push_back({row((i == 0 ? " Use Printer     " : std::string(17, ' ')) + letter + " " +
                        padded(v.printers[static_cast<std::size_t>(i)], 20)),
                    (i == 0 ? "1:1D 2:1F 3:1D 14:1F " : "1:1D 2:1F ") + item + " 20:1F 50:1D 51:08"});
  }
  rows.push_back({"\xC7" + std::string(48, '\xC4') + "\xB6 ", "1:1D 51:08"});
  rows.push_back({row("             Press ENTER to Continue"),
                  v.selected == 4 ? "1:1D 2:1F 15:70 38:1F 50:1D 51:08" : "1:1D 2:1F 50:1D 51:08"});
  rows.push_back({row("  F1 Help      F4 Change Printers     ESC Quit"), "1:1D 2:1F 50:1D 51:08"});
  rows.push_back({"\xC8" + border + "\xBC ", "1:1D 51:08"});
  rows.push_back({std::string(51, ' '), "1:07 2:08"});
  return rows;
}

}  // namespace kz7test
