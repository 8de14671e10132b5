// The program's globals: the request code shared by lists and forms, the forms' message line, the
// report text file's name and the routing settings of a report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kz7 {

// Request code of lists and forms: 0 done or chosen, 1 add, 2 change, 3 delete, 4 select.
extern std::int16_t ACTION;
// Message line of the forms, shown centred in 30 columns.
extern char FORM_MESSAGE[30];
// Sets FORM_MESSAGE to a text, blank-padded to its 30 characters (the lists use it too).
void setFormMessage(std::string_view text);
// Name of the report text file: "KZ7" + four digits + ".TMP", blank-padded.
extern char REPORT_NAME[30];

// Routing settings of a report, shared by the destination window and the output procedures.
extern unsigned char ROUTE_CODE;    // destination: 0 none (cancelled), 1 printer, 2 screen, 3 disk
extern unsigned char PRINT_COPIES;  // copies to print, 1 to 9; 0 = not asked yet
extern std::int32_t FIRST_PAGE;     // first page to print; 0 = from the first page
extern std::int32_t LAST_PAGE;      // last page to print; 0 = to the last page
extern std::int32_t REPORT_PAGES;   // pages of the report; 0 = no report written yet
extern char PRINT_PORT[4];          // port of the chosen printer slot, e.g. LPT1
extern char OUTPUT_FILE[78];        // disk file the report is saved to; blank = not asked yet

// The loader's parameter: the store it chose, and the store preference (both 0 at start).
extern unsigned char LOADER_PARAM[2];

void KZ7SETUP();
void SPLASH();
void MAIN();

// The report file name without its padding.
const char* reportFileName();
// Makes sure the report text file exists and is this run's: made, empty and exclusively, under the
// name REPORT_NAME holds while that is free, else under a new name. False, with the error state set,
// when no file can be made (a working directory that cannot be searched or written, say); `failed`
// then receives the name that could not be made.
bool reserveReportFile(std::string* failed = nullptr);
// Removes the report text file of this run (silently, also when it is gone); the next report reserves
// it again. A file of that name that this run did not make is left alone.
void releaseReportFile();

}  // namespace kz7
