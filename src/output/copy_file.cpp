// COPY_FILE: the disk route. The whole report, one copy, into the file the user names, with the
// control strings of the chosen printer in place of the markers.
#include <algorithm>
#include <cstring>
#include <string>

#include "frame/globals.h"
#include "output/output.h"
#include "output/texts.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

std::string outputFile() { return rt::trimmed(std::string_view(OUTPUT_FILE, sizeof OUTPUT_FILE)); }

void setOutputFile(const std::string& name) {
  rt::setField(OUTPUT_FILE, name);
}

}  // namespace

void COPY_FILE(const std::string& name) {
  if (outputFile().empty()) {
    setOutputFile(GET_FILENAME());
    if (outputFile().empty()) return;
  }
  FIRST_PAGE = 0;
  LAST_PAGE = 0;
  PRINT_COPIES = 1;
  WRITE_FILE(name, outputFile(), 0);
  setOutputFile("");
}

}  // namespace kz7
