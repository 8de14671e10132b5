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
  return WRITE_FILE(name, std::string(PRINT_PORT, sizeof PRINT_PORT), 1) != 0 ? 1 : 0;
}

}  // namespace kz7
