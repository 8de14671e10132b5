// Preparing a working directory: the data folder with the shipped token file, the help file and the
// text display module's body file REPORT.BIX (copied from beside the program).
#pragma once
#include <string>
#include <vector>

namespace kz7 {

// Makes dir a working directory of the program. Never overwrites an existing file. With `samples`,
// an empty printer file also receives the sample printers, their port and printer slot A. Returns
// false when something could not be made; report holds one line per file, saying what was done.
bool initWorkdir(const std::string& dir, std::vector<std::string>& report, bool samples = false);

}  // namespace kz7
