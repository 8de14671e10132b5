// The printer port a print is going to. WRITE_FILE opens it for the time of a print; PRINTR_READY
// reads the status of that port, or of the port PRINT_PORT names when no print is under way.
#pragma once
#include <memory>

#include "runtime/ports/printer_port.h"

namespace kz7 {

class PrintingPort {
 public:
  explicit PrintingPort(std::unique_ptr<rt::PrinterPort> port);
  ~PrintingPort();
  PrintingPort(const PrintingPort&) = delete;
  PrintingPort& operator=(const PrintingPort&) = delete;
  rt::PrinterPort& operator*() const { return *port_; }
  rt::PrinterPort* operator->() const { return port_.get(); }

 private:
  std::unique_ptr<rt::PrinterPort> port_;
};

// The port of the print under way, nullptr when none.
rt::PrinterPort* printingPort();

}  // namespace kz7
