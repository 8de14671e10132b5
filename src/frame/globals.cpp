#include "frame/globals.h"

#include <string>

#include "runtime/text/fields.h"

namespace kz7 {

std::int16_t ACTION = 0;
char FORM_MESSAGE[30] = {};
char REPORT_NAME[30] = {};
unsigned char ROUTE_CODE = 0;
unsigned char PRINT_COPIES = 0;
std::int32_t FIRST_PAGE = 0;
std::int32_t LAST_PAGE = 0;
std::int32_t REPORT_PAGES = 0;
char PRINT_PORT[4] = {' ', ' ', ' ', ' '};
char OUTPUT_FILE[78] = {};
unsigned char LOADER_PARAM[2] = {0, 0};

void setFormMessage(std::string_view text) {
  rt::setField(FORM_MESSAGE, text);
}

const char* reportFileName() {
  static std::string name;
  name.assign(REPORT_NAME, sizeof REPORT_NAME);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name.c_str();
}

}  // namespace kz7
