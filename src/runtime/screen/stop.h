// Ending the program: the program-stop window and the unwinding end.
#pragma once
#include <string_view>

namespace rt {

// Thrown to end the program; main() catches it, restores the terminal and exits with the code.
struct ProgramEnd {
  int code;
};
[[noreturn]] void halt(int code = 0);

// The program-stop window: the text and "Press Esc to quit program, Enter to continue". Esc ends the
// program; Enter returns to the caller. A hint (lines parted by '\n', each at most 46 characters)
// goes between the two and tells the user how to mend the fault.
void stop(std::string_view text, std::string_view hint = {});

}  // namespace rt
