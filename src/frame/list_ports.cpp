#include "frame/list_ports.h"

#include <cstdio>
#include <memory>
#include <string>

#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"
#include "runtime/text/fields.h"

namespace kz7 {

int listPorts() {
  // The ports file first: a line it cannot use is named before the list that would have used it.
  const rt::PortsFile file = rt::readPortsFile();
  for (const std::string& problem : file.problems)
    std::fprintf(stderr, "kz7setup: %s (the line is left out)\n", problem.c_str());
  int result = file.problems.empty() ? ports_exit::AllReady : ports_exit::DataError;

  KZ7PORT().open();
  if (rt::errorCode() != 0) {
    std::fprintf(stderr, "kz7setup: data/KZ7PORT.DAT: %s (run --ports in a working directory)\n",
                 rt::errorText().c_str());
    return ports_exit::DataError;
  }
  KZ7PORT().setStart(PORT_KEY);
  int count = 0;
  for (KZ7PORT().next(); rt::errorCode() == 0; KZ7PORT().next()) {
    const std::string name = rt::fieldText(POR.NAME);
    rt::PortSource source;
    const rt::PortTarget target = rt::resolvePort(name, &source);
    std::string line = rt::describeTarget(target);
    if (source.kind != rt::PortSource::None) line += " (" + rt::describeSource(source) + ")";
    std::unique_ptr<rt::PrinterPort> port = rt::openTarget(target);
    const int status = port->status();
    if (rt::printerReady(status)) {
      line += ": ready";
      // A printer reached through IPP says in what form it gets a print.
      if (!port->format().empty()) line += "; gets " + port->format();
    } else {
      line += ": not ready: " + port->notReadyReason(status);
      if (result == ports_exit::AllReady) result = ports_exit::NotReady;
    }
    (void)port->finish();  // nothing was written: nothing to deliver
    std::printf("%-4s  %s\n", name.c_str(), line.c_str());
    ++count;
  }
  if (count == 0) std::printf("The port file holds no ports.\n");
  KZ7PORT().close();
  return result;
}

}  // namespace kz7
