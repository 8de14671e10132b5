// The output procedures whose own windows are still to come: the copies form and printing, the
// file-name form and saving, and the report viewer. Until they are here each does nothing visible
// and reports that nothing was done, so the destination window simply comes back.
#include "output/output.h"

namespace kz7 {

int GET_CPY() { return 0; }

std::string GET_FILENAME() { return {}; }

int PRNT_FILE(const std::string&) { return 0; }

void SHOW_FILE(const std::string&, unsigned char) {}

void COPY_FILE(const std::string&) {}

}  // namespace kz7
