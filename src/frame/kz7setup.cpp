// The program procedure, the opening screen and the main menu.
#include <cstring>
#include <string>

#include "frame/globals.h"
#include "frame/menu_calls.h"
#include "loader/lem_manager.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/files/installed.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

namespace {

rt::ScreenDef splashScreen() {
  rt::ScreenDef d;
  d.row = 1;
  d.col = 1;
  d.attr = rt::colour::WhiteOnBlue;
  d.items = {
      rt::text(1, 35, "PRINTER SETUP", rt::colour::WhiteOnBlue),
      rt::repeat(2, 1, 223, 80, rt::colour::LightMagentaOnBlue),
      rt::text(8, 28, "Printer Driver Maintenance", rt::colour::WhiteOnBlue),
      rt::text(10, 21, "This program is  used to  define printer", rt::colour::WhiteOnBlue),
      rt::text(11, 21, "drivers", rt::colour::WhiteOnBlue),
      rt::text(11, 28, ".", rt::colour::WhiteOnBlue),
      rt::text(11, 30, "The information  needed in this", rt::colour::WhiteOnBlue),
      rt::text(12, 21, "program  about your printer can be found", rt::colour::WhiteOnBlue),
      rt::text(13, 21, "in the printer manual.", rt::colour::WhiteOnBlue),
      rt::repeat(24, 1, 220, 80, rt::colour::LightMagentaOnBlue),
      rt::text(25, 1, "ENTER", rt::colour::WhiteOnBlue),
      rt::text(25, 7, "Continue", rt::colour::LightMagentaOnBlue),
      rt::text(25, 73, "ESC", rt::colour::WhiteOnBlue),
      rt::text(25, 77, "Quit", rt::colour::LightMagentaOnBlue),
  };
  return d;
}

int g_menuChoice = 0;  // the main menu's value

rt::ScreenDef mainScreen() {
  rt::ScreenDef d;
  d.row = 1;
  d.col = 1;
  d.attr = rt::colour::WhiteOnBlue;
  d.help = "MAIN";
  d.items = {
      rt::area(11, 29, 6, 24, rt::colour::WhiteOnMagenta),
      rt::repeat(2, 1, 223, 80, rt::colour::LightMagentaOnBlue),
      rt::repeat(24, 1, 220, 80, rt::colour::LightMagentaOnBlue),
      rt::box(7, 27, 12, 28, rt::colour::LightMagentaOnBlue),
      rt::repeat(9, 29, 0xC4, 24, rt::colour::LightMagentaOnBlue),
      rt::text(8, 35, " MAIN MENU   ", rt::colour::WhiteOnBlue),
      rt::text(25, 1, "F1", rt::colour::WhiteOnBlue),
      rt::text(25, 4, "Help", rt::colour::LightMagentaOnBlue),
  };
  rt::Field m = rt::menu({{12, 30, " Setup Printers       "},
                          {13, 30, " Setup Ports          "},
                          {14, 30, " Test a Printer Setup "},
                          {15, 30, " Quit                 "}},
                         rt::colour::WhiteOnMagenta, rt::colour::BlueOnLightGrey);
  m.index = &g_menuChoice;
  d.fields = {rt::zeroWidth(25, 58), rt::zeroWidth(25, 58), m};
  return d;
}

}  // namespace

void KZ7SETUP() {
  LEM_MANAGER(LOADER_PARAM);
  rt::setField(REPORT_NAME, "");  // a new run draws a name of its own
  // Enter on the stop window tries again (the user may have mended the folder); Esc ends the program.
  for (std::string failed; !reserveReportFile(&failed);)
    rt::stop(rt::errorCode() == rt::err::FileExists ? rt::errorText() : failed + ": " + rt::errorText());
  rt::setColours(0x07);
  rt::blank(1, 1, rt::ROWS, rt::COLS);
  rt::setHelpFile("KZ7SETUP.HLP", rt::installedFile(rt::InstalledKind::Data, "KZ7SETUP.HLP"));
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
