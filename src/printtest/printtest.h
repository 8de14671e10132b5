// The printer test: SELPRINTER asks which printer to test, PRTTEST writes its one-page test report
// into the report text file and hands it to the destination window.
#pragma once
#include <cstdint>

namespace kz7 {

extern char TEST_PRINTER[20];     // the printer to test; kept for the next test
extern std::int16_t REPORT_PAGE;  // page counter of the test report

void SELPRINTER();
void PRTTEST();

}  // namespace kz7
