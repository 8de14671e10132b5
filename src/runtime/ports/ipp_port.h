// Ports on CUPS queues and IPP printers, through libcups.
#pragma once
#include <memory>
#include <string>

#include "runtime/ports/printer_port.h"

namespace rt {

// A CUPS destination of that name is known to the local CUPS server.
bool cupsDestinationExists(const std::string& queue);

std::unique_ptr<PrinterPort> openCupsQueue(const std::string& queue);
std::unique_ptr<PrinterPort> openIppPrinter(const std::string& uri);

// How long a job's answer is waited for once its whole document is sent (milliseconds): as long as a
// printer may take to accept a job, far longer than the deadline of a write.
void setIppAnswerDeadline(int ms);
int ippAnswerDeadline();

}  // namespace rt
