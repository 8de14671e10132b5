// The program's globals: the request code shared by lists and forms, the forms' message line, the
// report text file's name and the routing settings of a report.
#pragma once
#include <cstdint>

namespace kz7 {

// Request code of lists and forms: 0 done or chosen, 1 add, 2 change, 3 delete, 4 select.
extern std::int16_t ACTION;
// Message line of the forms, shown centred in 30 columns.
extern char FORM_MESSAGE[30];
// Name of the report text file: "KZ7" + four digits + ".TMP", blank-padded.
extern char REPORT_NAME[30];

// Routing settings of a report.
extern std::int16_t ROUTE_CODE;
extern std::int16_t PRINT_COPIES;
extern std::int16_t FIRST_PAGE;
extern std::int16_t LAST_PAGE;
extern std::int16_t REPORT_PAGES;
extern char PRINT_PORT[4];
extern char OUTPUT_FILE[64];

// The loader's parameter: the store it chose, and the store preference (both 0 at start).
extern unsigned char LOADER_PARAM[2];

void KZ7SETUP();
void SPLASH();
void MAIN();

// The report file name without its padding.
const char* reportFileName();

}  // namespace kz7
