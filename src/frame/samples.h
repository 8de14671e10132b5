// The sample printers, ports and printer slot that --init --samples adds to a working directory.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "records/printer_text.h"

namespace kz7 {

// The samples are printer text (records/printer_text.h): printers, labels, ports and slots.
using Samples = PrinterText;

// Reads the sample file (its format is described at its top) with the printer-text reader; a line
// it cannot read is an error, named in `error` with its number.
bool parseSamples(std::string_view text, Samples& out, std::string& error);

// The sample file built into the program (data/sample_printers.txt as it was at build time).
std::string_view shippedSamples();

// Run inside the working directory: puts the shipped samples into the data files when the printer
// file is empty (making the printer, port and configuration files where they are missing). Printers
// already on file are never touched. One line per file in `report`.
bool addSamples(std::vector<std::string>& report);

}  // namespace kz7
