// The program procedure, the opening screen and the main menu.
#include <cstring>
#include <string>

#include "frame/globals.h"
#include "frame/menu_calls.h"
#include "loader/lem_manager.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/screen/screen.h"

namespace kz7 {

namespace {

constexpr int kBlue = 0x1F;     // white on blue
constexpr int kLabel = 0x1D;    // light magenta on blue
constexpr int kMenu = 0x5F;     // white on magenta
constexpr int kMenuBar = 0x71;  // blue on light grey

rt::ScreenDef splashScreen() {
  rt::ScreenDef d;
  d.row = 1;
  d.col = 1;
  d.attr = kBlue;
  d.items = {
      rt::text(1, 35, "PRINTER SETUP", kBlue),
      rt::repeat(2, 1, 223, 80, kLabel),
      rt::text(8, 28, "Printer Driver Maintenance", kBlue),
      rt::text(10, 21, "This program is  used to  define printer", kBlue),
      rt::text(11, 21, "drivers", kBlue),
      rt::text(11, 28, ".", kBlue),
      rt::text(11, 30, "The information  needed in this", kBlue),
      rt::text(12, 21, "program  about your printer can be found", kBlue),
      rt::text(13, 21, "in the printer manual.", kBlue),
      rt::repeat(24, 1, 220, 80, kLabel),
      rt::text(25, 1, "ENTER", kBlue),
      rt::text(25, 7, "Continue", kLabel),
      rt::text(25, 73, "ESC", kBlue),
      rt::text(25, 77, "Quit", kLabel),
  };
  return d;
}

int g_menuChoice = 0;  // the main menu's value

rt::ScreenDef mainScreen() {
  rt::ScreenDef d;
  d.row = 1;
  d.col = 1;
  d.attr = kBlue;
  d.help = "MAIN";
  d.items = {
      rt::area(11, 29, 6, 24, kMenu),
      rt::repeat(2, 1, 223, 80, kLabel),
      rt::repeat(24, 1, 220, 80, kLabel),
      rt::box(7, 27, 12, 28, kLabel),
      rt::repeat(9, 29, 0xC4, 24, kLabel),
      rt::text(8, 35, " MAIN MENU   ", kBlue),
      rt::text(25, 1, "F1", kBlue),
      rt::text(25, 4, "Help", kLabel),
  };
  rt::Field m = rt::menu({{12, 30, " Setup Printers       "},
                          {13, 30, " Setup Ports          "},
                          {14, 30, " Test a Printer Setup "},
                          {15, 30, " Quit                 "}},
                         kMenu, kMenuBar);
  m.index = &g_menuChoice;
  d.fields = {rt::zeroWidth(25, 58), rt::zeroWidth(25, 58), m};
  return d;
}

}  // namespace

void KZ7SETUP() {
  LEM_MANAGER(LOADER_PARAM);
  std::memset(REPORT_NAME, ' ', sizeof REPORT_NAME);  // a new run draws a name of its own
  // Enter on the stop window tries again (the user may have mended the folder); Esc ends the program.
  for (std::string failed; !reserveReportFile(&failed);)
    rt::stop(rt::errorCode() == rt::err::FileExists ? rt::errorText() : failed + ": " + rt::errorText());
  rt::setColours(0x07);
  rt::blank(1, 1, rt::ROWS, rt::COLS);
  rt::setHelpFile("KZ7SETUP.HLP");
  rt::setHoldTimeout(60);
  G_OPENFILES();
  SPLASH();
  releaseReportFile();
}

void SPLASH() {
  {
    rt::Screen s(splashScreen());
    rt::hideCursor();
    KZ7TOKN().get(1);
    s.clearAlerts();
    s.alert(rt::key::CtrlEsc);
    s.alert(rt::key::CtrlEnter);
    s.accept();
    int k = rt::askKey();
    if (k == rt::key::CtrlEsc || k == rt::key::Esc) return;
  }
  MAIN();
}

void MAIN() {
  rt::Screen s(mainScreen());
  rt::hideCursor();
  g_menuChoice = 0;
  s.display();
  for (;;) {
    s.clearAlerts();
    s.alert(rt::key::CtrlEsc);
    s.alert(rt::key::CtrlEnter);
    int f = s.accept();
    int k = rt::keycode();
    if (k == rt::key::CtrlEsc) return;
    if (k == rt::key::CtrlEnter) {
      s.completeAll();
      continue;
    }
    switch (f) {
      case 1:
        if (k == rt::key::Esc) return;
        break;
      case 2:
        if (k == rt::key::Esc)
          s.selectPrevious();
        else
          s.selectNext();
        break;
      case 3:
        switch (s.choice(3)) {
          case 1: menuSetupPrinters(); break;
          case 2: menuSetupPorts(); break;
          case 3: menuTestPrinter(); break;
          case 4: return;
          default: break;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace kz7
