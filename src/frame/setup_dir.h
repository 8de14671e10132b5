// Preparing a working directory: the data folder with the shipped token file, the help file and the
// text display module's body file REPORT.BIX (copied from beside the program). An installed program
// makes no copy of the help file and the body: it reads its installed ones where a working directory
// has none.
#pragma once
#include <string>
#include <vector>

namespace kz7 {

// Makes dir a working directory of the program: the token file, the empty printer, port and
// configuration files, the help file and REPORT.BIX (unless installed ones are there). Never
// overwrites an existing file. With `samples`, an empty printer file also receives the sample
// printers, their port and printer slot A. Returns
// false when something could not be made; report holds one line per file, saying what was done.
// When the data files live in a database (KZ7_DATABASE), the data folder is not made; the four data
// files are made there instead, so that every station finds its tables.
bool initWorkdir(const std::string& dir, std::vector<std::string>& report, bool samples = false);

// Copies the four data files between the data folder `folder` and the database of KZ7_DATABASE:
// into the database (toDatabase) or out of it. Every record keeps its bytes and its record number.
// A file the other side has already is not touched (reported as failed); a file the source lacks
// is skipped. Returns false when something failed, or when no database is set.
bool copyData(const std::string& folder, bool toDatabase, std::vector<std::string>& report);

}  // namespace kz7
