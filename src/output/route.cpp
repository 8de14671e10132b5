// ASK_ROUTE and ROUTE_FILE: the destination window before and after a report is written.
#include <algorithm>
#include <cstring>

#include "frame/globals.h"
#include "output/output.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

using namespace rt::colour;  // the window colours by name

namespace {

// The program's own output procedures.
class ProgramOutputs final : public RouteOutputs {
 public:
  int getCpy() override { return GET_CPY(); }
  std::string getFilename() override { return GET_FILENAME(); }
  int prntFile(const std::string& name) override { return PRNT_FILE(name); }
  void showFile(const std::string& name, unsigned char mode) override { SHOW_FILE(name, mode); }
  void copyFile(const std::string& name) override { COPY_FILE(name); }
};

RouteOutputs* g_installed = nullptr;

// A window of 8 rows by 47 columns at row 9, column 18: a double-line frame with a divider above the
// key legend, the three destinations on row 3 and the highlighted one's description on row 5.
rt::ScreenDef destinationWindow() {
  rt::ScreenDef d;
  d.rows = 8;
  d.cols = 47;
  d.row = 9;
  d.col = 18;
  d.attr = WhiteOnGreen;
  d.help = "Route";
  d.items = {
      rt::area(1, 1, 2, 47, WhiteOnBlue),
      rt::area(3, 2, 5, 45, WhiteOnBlue),
      rt::doubleBox(1, 1, 8, 47, LightMagentaOnBlue),
      rt::text(6, 1, "\xC7" + std::string(45, '\xC4') + "\xB6", LightMagentaOnBlue),
      rt::text(3, 7, "Destination", LightMagentaOnBlue),
      rt::text(7, 3, "F1", WhiteOnBlue),
      rt::text(7, 6, "Help", LightMagentaOnBlue),
      rt::text(7, 38, "ESC", WhiteOnBlue),
      rt::text(7, 42, "Quit", LightMagentaOnBlue),
  };
  d.fields = {
      rt::zeroWidth(3, 7),
      rt::describedMenu(
          rt::menu({{3, 21, "Printer"}, {3, 30, "Screen"}, {3, 38, "Disk"}}, WhiteOnBlue, BlueOnLightGrey), 5, 7, 35,
          {" Print the Report on the Printer", "Send Report to Screen for Viewing", "   Print the report to a file"},
          WhiteOnBlue),
  };
  return d;
}

enum Destination { PRINTER = 1, SCREEN = 2, DISK = 3 };

// Runs the window until a field completes or an alerted key ends it; returns the field.
int runWindow(rt::Screen& s) {
  s.clearAlerts();
  s.alert(rt::key::CtrlEnter);
  s.alert(rt::key::CtrlEsc);
  return s.accept();
}

// Carries out one route; true when the report was printed, which ends the routing.
bool takeRoute(const std::string& name, int route) {
  RouteOutputs& calls = routeOutputs();
  switch (route) {
    case PRINTER:
      if (calls.prntFile(name) != 0) {
        releaseReportFile();
        return true;
      }
      break;
    case SCREEN: calls.showFile(name, 1); break;
    case DISK: calls.copyFile(name); break;
    default: break;
  }
  return false;
}

}  // namespace

RouteOutputs& routeOutputs() {
  static ProgramOutputs own;
  return g_installed != nullptr ? *g_installed : own;
}

RouteOutputs* setRouteOutputs(RouteOutputs* outputs) {
  RouteOutputs* const before = g_installed;
  g_installed = outputs;
  return before;
}

int ASK_ROUTE() {
  ROUTE_CODE = 0;
  PRINT_COPIES = 0;
  REPORT_PAGES = 0;
  FIRST_PAGE = 0;
  LAST_PAGE = 0;
  rt::setField(OUTPUT_FILE, "");
  rt::Screen s(destinationWindow());
  rt::hideCursor();
  for (;;) {
    const int f = runWindow(s);
    const int k = rt::keycode();
    if (k == rt::key::CtrlEsc) return 0;
    if (f == 1 && k == rt::key::Esc) return 0;
    if (f != 2) {
      s.select(2);
      continue;
    }
    switch (s.choice(2)) {
      case PRINTER:
        ROUTE_CODE = PRINTER;
        PRINT_COPIES = static_cast<unsigned char>(routeOutputs().getCpy());
        if (PRINT_COPIES == 0) ROUTE_CODE = 0;
        break;
      case SCREEN:
        ROUTE_CODE = SCREEN;
        break;
      case DISK: {
        ROUTE_CODE = DISK;
        const std::string file = routeOutputs().getFilename();
        rt::setField(OUTPUT_FILE, file);
        if (file.find_first_not_of(' ') == std::string::npos) ROUTE_CODE = 0;
        break;
      }
      default:
        break;
    }
    return ROUTE_CODE;
  }
}

void ROUTE_FILE(const std::string& name, unsigned char route) {
  if (takeRoute(name, route)) return;
  rt::Screen s(destinationWindow());
  rt::hideCursor();
  for (;;) {
    const int f = runWindow(s);
    const int k = rt::keycode();
    if (k == rt::key::CtrlEsc || (f == 1 && k == rt::key::Esc)) {
      releaseReportFile();
      return;
    }
    if (f == 2 && takeRoute(name, s.choice(2))) return;
    s.select(2);
  }
}

}  // namespace kz7
