// PRINTR_READY: the printer-ready check, and the "PRINTER Not Ready" window that asks what to do.
//
// The status is the PC printer status byte of the port (runtime/printer_status.h) in the high byte of
// AX, as the printer service of the PC returned it; the ready rule reads the same bits.
#include <memory>
#include <optional>
#include <string>

#include "frame/globals.h"
#include "output/output.h"
#include "output/printing_port.h"
#include "output/texts.h"
#include "runtime/ports/port_factory.h"
#include "runtime/term/keys.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

namespace kz7 {

using namespace rt::colour;  // the window colours by name

namespace {

rt::PrinterPort* g_port = nullptr;

enum Field { START = 1, ACTION_MENU };
enum Choice { RETRY = 1, CANCEL = 2 };

// A window of 9 rows by 39 columns at row 9, column 21: the port on row 2, Retry and Cancel on row 4
// with the highlighted one's description on row 6, the key legend below the divider.
rt::ScreenDef notReadyWindow() {
  rt::ScreenDef d;
  d.rows = 9;
  d.cols = 39;
  d.row = 9;
  d.col = 21;
  d.attr = WhiteOnBlue;
  d.help = "Prnt_err";
  d.items = {
      rt::doubleBox(1, 1, 9, 39, LightMagentaOnBlue),
      rt::text(7, 1, "\xC7" + std::string(37, '\xC4') + "\xB6", LightMagentaOnBlue),
      rt::text(2, 9, "PRINTER", LightMagentaOnBlue),
      rt::text(2, 23, " Not Ready", WhiteOnBlue),
      rt::text(4, 6, "Select Action", LightMagentaOnBlue),
      rt::text(4, 26, " or ", WhiteOnBlue),
      rt::text(8, 4, "F1", WhiteOnBlue),
      rt::text(8, 7, "Help", LightMagentaOnBlue),
      rt::text(8, 27, "ESC", WhiteOnBlue),
      rt::text(8, 31, "Cancel", LightMagentaOnBlue),
  };
  d.fields = {
      rt::zeroWidth(1, 3),
      rt::describedMenu(rt::menu({{4, 21, "Retry"}, {4, 30, "Cancel"}}, WhiteOnBlue, BlueOnLightGrey), 6, 7, 28,
                        {"Attempt to print the report", "Cancel the report and quit"}, WhiteOnBlue),
  };
  return d;
}

// The port name right-justified in four columns.
std::string portName() {
  std::string p = rt::trimmed(std::string_view(PRINT_PORT, sizeof PRINT_PORT));
  return std::string(4 - std::min<std::size_t>(p.size(), 4), ' ') + p;
}

}  // namespace

PrintingPort::PrintingPort(std::unique_ptr<rt::PrinterPort> port) : port_(std::move(port)) { g_port = port_.get(); }
PrintingPort::~PrintingPort() { g_port = nullptr; }
rt::PrinterPort* printingPort() { return g_port; }

int PRINTR_READY() {
  const int result = 1;
  bool first = true;
  std::unique_ptr<rt::PrinterPort> own;
  rt::PrinterPort* port = g_port;
  if (port == nullptr) {
    own = rt::portOpener()(rt::trimmed(std::string_view(PRINT_PORT, sizeof PRINT_PORT)));
    port = own.get();
  }
  std::optional<rt::Screen> window;
  for (;;) {
    // A printer busy only for a moment (its buffer full) is given the port's deadline to take data.
    const unsigned ax = static_cast<unsigned>(port->awaitStatus() & 0xFF) << 8;
    const bool notReady = (ax & 0x8000) == 0 || (ax & 0x2000) != 0 || (ax & 0x0100) != 0 || (ax & 0x0800) != 0;
    if (!notReady) return result;
    if (first) {
      window.emplace(notReadyWindow());
      rt::hideCursor();
    }
    window->show(2, 17, "(" + portName() + ")", WhiteOnBlue);
    for (;;) {
      window->select(ACTION_MENU);
      window->clearAlerts();
      window->alert(rt::key::CtrlEnter);
      window->alert(rt::key::CtrlEsc);
      const int f = window->accept();
      if (rt::keycode() == rt::key::CtrlEsc || f == START) return 0;
      const int choice = window->choice(ACTION_MENU);
      if (choice == RETRY) break;
      if (choice == CANCEL) return 0;
    }
    first = false;
  }
}

}  // namespace kz7
