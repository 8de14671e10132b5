// Who attends a print: the program's windows, or a command run from the shell.
//
// The print route (WRITE_FILE, PRINTR_READY) decides every byte, block, page range, copy and ready
// check itself; what it leaves to the one attending is what to do while the printer is not ready
// (the program asks Retry or Cancel, a command waits a while), how the progress is shown, whether the
// user stops the print, and how a copy that failed is reported.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace kz7 {

// How a print ended, as the route tells it once the port is closed (printer mode only).
struct PrintOutcome {
  enum class End { Printed, Cancelled, NotReady, Failed, Ended };
  std::string printer;       // CTL_PRINTER
  std::string port;          // PRINT_PORT
  std::string target;        // where the port goes ("/dev/lp0", "file:out.prn" ...)
  std::int64_t bytes = 0;    // the bytes the port took, the cancel text included
  std::int32_t firstPage = 1, lastPage = 0, pages = 0;  // the range asked for (last 0: to the end) of the report's pages
  int copies = 0;
  End end = End::Ended;
  std::string problem;       // Failed: why the copy could not be made
};

// One spell of a printer that is not ready: from the first failed check until the printer is ready
// again or the print is given up.
class NotReadySpell {
 public:
  virtual ~NotReadySpell() = default;
  // The printer is not ready, `why` in words: true to check again, false to give the print up.
  virtual bool retry(const std::string& why) = 0;
};

class PrintAttendant {
 public:
  virtual ~PrintAttendant() = default;
  // The ready check found the printer not ready (for the first time since it was last ready).
  virtual std::unique_ptr<NotReadySpell> notReady() = 0;
  // The copy begins and ends: the program's progress window is open in between.
  virtual void begin() = 0;
  virtual void end() = 0;
  // The share of the print done, 0 to 100, each time it changes.
  virtual void progress(int percent) = 0;
  // Asked between blocks: true when the user stops the print (the cancel text then ends it).
  virtual bool cancel() = 0;
  // A copy that could not be read or written whole: what the user must be told.
  virtual void trouble(const std::string& text) = 0;
  // A print has ended (after its port was closed).
  virtual void ended(const PrintOutcome&) {}
};

// The attendant of the prints: the program's windows unless another is installed.
PrintAttendant& printAttendant();
// Installs `attendant` (nullptr: the program's windows again) and returns the one installed before.
PrintAttendant* setPrintAttendant(PrintAttendant* attendant);

// The program's "PRINTER Not Ready" window, open for the time of the spell.
std::unique_ptr<NotReadySpell> notReadyWindow();

}  // namespace kz7
