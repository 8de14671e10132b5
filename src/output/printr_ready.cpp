// PRINTR_READY: the printer-ready check, and the "PRINTER Not Ready" window that asks what to do.
//
// The status is the PC printer status byte of the port (runtime/printer_status.h) in the high byte of
// AX, as the printer service of the PC returned it; the ready rule reads the same bits.
#include <memory>
#include <string>

#include "frame/globals.h"
#include "output/output.h"
#include "output/print_attendant.h"
#include "output/print_trail.h"
#include "output/printing_port.h"
#include "output/texts.h"
#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_status.h"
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
rt::ScreenDef notReadyScreen() {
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

namespace {

// The "PRINTER Not Ready" window: open from the first failed check until PRINTR_READY returns; Retry
// checks again at once, Cancel or Esc gives the print up.
class NotReadyWindow final : public NotReadySpell {
 public:
  NotReadyWindow() : window_(notReadyScreen()) { rt::hideCursor(); }

  bool retry(const std::string&) override {
    window_.show(2, 17, "(" + portName() + ")", WhiteOnBlue);
    for (;;) {
      window_.select(ACTION_MENU);
      window_.clearAlerts();
      window_.alert(rt::key::CtrlEnter);
      window_.alert(rt::key::CtrlEsc);
      const int f = window_.accept();
      if (rt::keycode() == rt::key::CtrlEsc || f == START) return false;
      const int choice = window_.choice(ACTION_MENU);
      if (choice == RETRY) return true;
      if (choice == CANCEL) return false;
    }
  }

 private:
  rt::Screen window_;
};

}  // namespace

std::unique_ptr<NotReadySpell> notReadyWindow() { return std::make_unique<NotReadyWindow>(); }

int PRINTR_READY() {
  const int result = 1;
  std::unique_ptr<rt::PrinterPort> own;
  rt::PrinterPort* port = g_port;
  if (port == nullptr) {
    own = rt::portOpener()(rt::trimmed(std::string_view(PRINT_PORT, sizeof PRINT_PORT)));
    port = own.get();
  }
  std::unique_ptr<NotReadySpell> spell;  // from the first failed check on
  for (;;) {
    // A printer busy only for a moment (its buffer full) is given the port's deadline to take data.
    const int status = port->awaitStatus() & 0xFF;
    const unsigned ax = static_cast<unsigned>(status) << 8;
    const bool notReady = (ax & 0x8000) == 0 || (ax & 0x2000) != 0 || (ax & 0x0100) != 0 || (ax & 0x0800) != 0;
    if (!notReady) return result;
    const std::string why = port->notReadyReason(status);
    if (!spell) {
      traceNotReady(rt::trimmed(std::string_view(PRINT_PORT, sizeof PRINT_PORT)), why);
      spell = printAttendant().notReady();
    }
    if (!spell->retry(why)) return 0;
  }
}

}  // namespace kz7
