// kz7setup printers: the printer models of the working directory (or of the database of
// KZ7_DATABASE) as text, for other programs and people: list, show, export and import.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace kz7 {

// Exit statuses of the printers commands.
constexpr int PRINTERS_DONE = 0;
constexpr int PRINTERS_USAGE = 2;       // a command line that cannot be carried out
constexpr int PRINTERS_DATA_ERROR = 4;  // a data file, a printer or the text refused it

// How the commands are used, for the program's usage text.
extern const char* const PRINTERS_USAGE_TEXT;

// Runs `kz7setup printers ARGS...`: args are the words after "printers". What the command makes
// goes to `out`, messages to `err`. Returns the exit status.
int printersCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace kz7
