// pdf:PATH ports: each print rendered as its printer would print it, to a PDF file.
#pragma once
#include <memory>
#include <string>

#include "runtime/ports/printer_port.h"

namespace rt {

// `where` is PATH, or LANGUAGE:PATH with a printer language of the renderer (escp, escp9,
// proprinter, pcl, text); without one the language is told from the bytes.
[[nodiscard]] std::unique_ptr<PrinterPort> openPdfFile(const std::string& where);

}  // namespace rt
