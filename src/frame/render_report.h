// kz7setup --render: a report text file as a printer prints it, drawn to a PDF file or PNG pictures.
#pragma once
#include <string>

namespace kz7 {

// Replaces each control-code marker of the report text file `report` by the control string of
// printer `printer` (blank: the printer of slot A), renders in `language` (a renderer language name;
// blank: told from the bytes) the bytes the printer would receive and
// writes the pages to `out`: a PDF file, or for a name ending in ".png" the pictures NAME-1.png,
// NAME-2.png ... Run in a working directory. Writes what it did to `said`, or why it could not;
// returns the exit status (0 done, 1 failed).
int renderReport(const std::string& report, const std::string& out, const std::string& printer,
                 const std::string& language, std::string& said);

}  // namespace kz7
