// Ports on CUPS queues and IPP printers, through libcups.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "runtime/ports/printer_port.h"

namespace rt {

// A CUPS destination of that name is known to the local CUPS server.
[[nodiscard]] bool cupsDestinationExists(const std::string& queue);

[[nodiscard]] std::unique_ptr<PrinterPort> openCupsQueue(const std::string& queue);
[[nodiscard]] std::unique_ptr<PrinterPort> openIppPrinter(const std::string& uri);

// The document format a printer that lists `supported` (document-format-supported) gets a print in,
// "" when none fits: application/vnd.cups-raw; for a PCL stream application/vnd.hp-PCL; the rendered
// pages as application/pdf, image/pwg-raster or image/urf; application/octet-stream. `forced` is a
// port's #FORMAT word (raw, pcl, pdf, pwg, urf, octet) or "": a forced format is taken only where
// listed, and raw takes the first listed of vnd.cups-raw, vnd.hp-PCL (PCL streams) and octet-stream.
[[nodiscard]] std::string chooseDocumentFormat(const std::vector<std::string>& supported, bool pclStream,
                                 const std::string& forced = {});

// How long a job's answer is waited for once its whole document is sent (milliseconds): as long as a
// printer may take to accept a job, far longer than the deadline of a write.
void setIppAnswerDeadline(int ms);
int ippAnswerDeadline();

}  // namespace rt
