#include "runtime/ports/port_factory.h"

#include <csignal>

#include "runtime/ports/device_port.h"
#include "runtime/ports/ipp_port.h"
#include "runtime/ports/pdf_port.h"

namespace rt {

namespace {

// A printer that goes away while we write (a FIFO whose reader ended, an IPP printer that closed the
// connection) must not end the program with SIGPIPE: the write fails with EPIPE instead, and the user
// is asked what to do.
void ignoreBrokenPipes() {
  static const bool done = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &sa, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

std::unique_ptr<PrinterPort> openTarget(const PortTarget& target) {
  ignoreBrokenPipes();
  switch (target.kind) {
    case PortTarget::Device: return openDevicePort(target.where);
    case PortTarget::File: return openFilePort(target.where);
    case PortTarget::Cups: return openCupsQueue(target.where);
    case PortTarget::Ipp: return openIppPrinter(target.where);
    case PortTarget::Pdf: return openPdfFile(target.where);
    case PortTarget::None: break;
  }
  return openNoPort();
}

PortOpener& portOpener() {
  static PortOpener opener = [](const std::string& name) { return openTarget(resolvePort(name)); };
  return opener;
}

}  // namespace rt
