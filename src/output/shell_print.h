// kz7setup print: prints a report text file from the shell through the program's own print route,
// with the printer and port of a printer slot or named on the command line.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kz7 {

// The exit codes of the print command.
enum PrintExit {
  PRINT_DONE = 0,        // every copy printed
  PRINT_FAILED = 1,      // anything else: the program could not go on
  PRINT_USAGE = 2,       // the command line is wrong
  PRINT_NOT_READY = 3,   // the printer was not ready, also after --wait, or a write to the port failed
  PRINT_DATA_ERROR = 4,  // no such report, printer or slot; a data file or the report cannot be read
};
// Interrupted by a signal (SIGINT, SIGTERM, SIGHUP): 128 + the signal, after the cancel text.

// The print command's part of the program's usage text.
const char* printUsage();

// Runs `kz7setup print ARGS...` (the arguments after "print"): what was printed goes to `out`, errors
// and, when `err` is a terminal, the progress to `err`. Returns the exit code.
int shellPrint(const std::vector<std::string>& args, std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace kz7
