// Report output: the destination window, and the routes a finished report text file takes to the
// screen, a printer or a disk file.
//
// A producer first asks where its report is to go (ASK_ROUTE), then writes the whole report text file
// and hands it to ROUTE_FILE, which carries out the route and offers the destination window again, so
// that one report can be viewed, printed and saved in turn. Leaving the window, or a complete print,
// removes the report text file.
#pragma once
#include <string>

namespace kz7 {

// Asks for the destination. Returns the new ROUTE_CODE: 0 cancelled (no report is to be made),
// 1 printer (copies and slot asked for already), 2 screen, 3 disk (file name asked for already).
int ASK_ROUTE();

// Routes the finished report text file `name`: route 1 printer, 2 screen, 3 disk, anything else none
// yet; then the destination window until the user leaves it or a print completes.
void ROUTE_FILE(const std::string& name, unsigned char route);

// The output procedures the routes start.
int GET_CPY();                          // copies 1 to 9; 0 when the user left the copies form
std::string GET_FILENAME();             // the disk file for the report; empty when the user left
int PRNT_FILE(const std::string& name); // 1 when the report was printed, else 0
void SHOW_FILE(const std::string& name, unsigned char mode);  // the viewer: 2 in a window, else full screen
void COPY_FILE(const std::string& name);                      // saves the report to OUTPUT_FILE

// Printing and saving, shared by the printer and the disk route.
int PRINTR_READY();                       // 1 when the printer of PRINT_PORT is ready, 0 when the user cancelled
int ASK_OK(const std::string& question);  // 1 for "Yes", 0 for "No" or when left
// Copies the report text file `source` to `destination` (mode 1: a printer port, with ready checks;
// 0: a disk file, created anew), with every control-code marker replaced by the control string of
// CTL_PRINTER. 1 when all copies were written; 0 when nothing was done, the printer was not ready or
// the user cancelled.
int WRITE_FILE(const std::string& source, const std::string& destination, unsigned char mode);

// The copy reads its source in blocks of this many bytes; the bytes written never depend on it.
inline constexpr int WRITE_BLOCK = 262144;

// The output procedures the destination window starts, as one interface. The program's own
// implementation calls GET_CPY, GET_FILENAME, PRNT_FILE, SHOW_FILE and COPY_FILE; tests install a
// double to see what the window asks of them.
class RouteOutputs {
 public:
  virtual ~RouteOutputs() = default;
  virtual int getCpy() = 0;
  virtual std::string getFilename() = 0;
  virtual int prntFile(const std::string& name) = 0;
  virtual void showFile(const std::string& name, unsigned char mode) = 0;
  virtual void copyFile(const std::string& name) = 0;
};
// The outputs the window uses: the program's own unless others are installed.
RouteOutputs& routeOutputs();
// Installs `outputs` (nullptr: the program's own again) and returns the ones installed before.
RouteOutputs* setRouteOutputs(RouteOutputs* outputs);

}  // namespace kz7
