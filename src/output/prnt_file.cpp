// PRNT_FILE: the printer route. Copies and slot are asked for when the destination window did not
// ask yet; then the report goes to the port of the slot.
#include <string>

#include "frame/globals.h"
#include "output/output.h"

namespace kz7 {

int PRNT_FILE(const std::string& name) {
  if (PRINT_COPIES == 0) {
    PRINT_COPIES = static_cast<unsigned char>(GET_CPY());
    if (PRINT_COPIES == 0) return 0;
  }
  const int printed = WRITE_FILE(name, std::string(PRINT_PORT, sizeof PRINT_PORT), 1) != 0 ? 1 : 0;
  // However the print ended (written, cancelled, or refused before it began), the next print asks
  // for its copies, pages and slot again: settings left behind would send every later "Printer"
  // straight back to whatever stopped this one.
  PRINT_COPIES = 0;
  FIRST_PAGE = 0;
  LAST_PAGE = 0;
  return printed;
}

}  // namespace kz7
