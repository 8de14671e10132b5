// kz7setup: Printer Driver Maintenance.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <exception>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/render_report.h"
#include "frame/setup_dir.h"
#include "records/records.h"
#include "runtime/files/errors.h"
#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"
#include "runtime/screen/screen.h"
#include "runtime/term/terminal.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "Usage: kz7setup [--init [DIR] [--samples] | --export DIR | --import DIR | --ports | --help |\n"
      "                 --version | --render REPORT OUT [--printer NAME] [--language NAME]]\n"
      "\n"
      "KZ7SETUP, Printer Driver Maintenance: defines printer drivers (the control\n"
      "strings of each printer model), the printer ports and the printer slots A to D,\n"
      "and tests a printer setup with a one-page report.\n"
      "\n"
      "Without options the program runs full-screen in the current directory, which\n"
      "must hold the data folder data/ (KZ7PNTR.DAT, KZ7PORT.DAT, KZ7TOKN.DAT,\n"
      "KZ7CNFG.DAT) and the help file KZ7SETUP.HLP. It needs a terminal of at least\n"
      "80 x 25.\n"
      "\n"
      "  --init [DIR]  make DIR (default: the current directory) a working directory:\n"
      "                data/ (the four data files), KZ7SETUP.HLP and REPORT.BIX (the\n"
      "                report viewer's text display module); existing files are kept\n"
      "  --samples     with --init: put three sample printers (ESC/P, IBM Proprinter,\n"
      "                PCL 5), the port LPT1 and printer slot A into an empty printer file\n"
      "  --export DIR  copy the four data files from the database of KZ7_DATABASE into\n"
      "                the data folder DIR, every record under its record number; DIR\n"
      "                must exist and hold none of them\n"
      "  --import DIR  copy the four data files of the data folder DIR into the\n"
      "                database of KZ7_DATABASE: into tables that are not there yet or\n"
      "                hold only what --init put there\n"
      "  --ports       list the ports of the port file, where each one goes and\n"
      "                whether its printer is ready now\n"
      "  --render REPORT OUT [--printer NAME] [--language NAME]\n"
      "                show a report text file as a printer prints it: its markers\n"
      "                become the control strings of printer NAME (default: the\n"
      "                printer of slot A), and the pages that printer would print\n"
      "                go to the PDF file OUT, or for an OUT ending in .png to the\n"
      "                pictures OUT-1.png, OUT-2.png ... (A4 or Letter by LC_PAPER);\n"
      "                the printer's language is told from the bytes, or named:\n"
      "                escp, escp9 (9-pin), proprinter, pcl or text\n"
      "  --help        show this text\n"
      "  --version     show the version\n"
      "\n"
      "Data files: at start-up each one is checked; one larger than 4 MB has every\n"
      "page read only after a station ended without closing it, or with\n"
      "KZ7_FULL_CHECK=1.\n"
      "\n"
      "Stations on several machines: set KZ7_DATABASE to a PostgreSQL connection URI\n"
      "(postgresql://HOST/DATABASE?user=NAME). The data files then live in that\n"
      "database instead of data/, and --init makes their tables and the token record\n"
      "there. Move an existing data folder into it with --import data.\n"
      "\n"
      "Keys: F1 help, Esc back, Ctrl-Esc quit a screen, Ctrl-Enter complete a screen.\n"
      "Where the terminal cannot send Ctrl-Enter or Ctrl-Esc, use Alt-Enter and\n"
      "Alt-Esc (Esc pressed twice quickly).\n"
      "\n"
      "Ports: KZ7_PORT_<NAME> (KZ7_PORT_LPT1 ...) sends a port to a device path,\n"
      "cups:QUEUE, an ipp:// or ipps:// printer URI, file:PATH (bytes appended), or\n"
      "pdf:PATH (each print rendered to that PDF file; pdf:LANGUAGE:PATH names the\n"
      "printer language). Without it LPT1 to LPT4 and PRN go to /dev/lp0 to /dev/lp3\n"
      "(or /dev/usb/lp0 to lp3), COM1 to COM4 to /dev/ttyS0 to /dev/ttyS3, and any\n"
      "other name to the CUPS destination of that name.\n"
      "A CUPS queue or IPP printer gets the bytes as they are where it takes raw\n"
      "data (application/vnd.cups-raw; PCL as application/vnd.hp-PCL), else the\n"
      "rendered pages as PDF, PWG raster or Apple raster, whichever it takes first;\n"
      "application/octet-stream only when it takes nothing else. Add #FORMAT to the\n"
      "URI or queue to ask for one (raw, pcl, pdf, pwg, urf, octet), and ,LANGUAGE\n"
      "to render in a named printer language: ipp://host/ipp/print#pdf,escp9.\n",
      out);
}

int runProgram() {
  std::unique_ptr<rt::TerminalConsole> term;
  try {
    term = rt::TerminalConsole::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kz7setup: %s\n", e.what());
    return 1;
  }
  rt::setConsole(term.get());
  int code = 0;
  std::string failure;
  try {
    kz7::KZ7SETUP();
  } catch (const rt::ProgramEnd& e) {
    code = e.code;
  } catch (const rt::TerminalClosed&) {
    code = 1;  // the terminal went away: nobody is left to tell
  } catch (const std::exception& e) {
    failure = e.what();
    code = 70;
  }
  // The report text file of this run never outlives it.
  kz7::releaseReportFile();
  rt::setConsole(nullptr);
  term.reset();
  if (!failure.empty()) std::fprintf(stderr, "kz7setup: internal error: %s\n", failure.c_str());
  return code;
}

// A command line that cannot be carried out: says what is wrong with it, then how to use the program.
int usageError(const std::string& what) {
  std::fprintf(stderr, "kz7setup: %s\n\n", what.c_str());
  usage(stderr);
  return 2;
}

bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// Every port of the port file, where it goes and how its printer is now.
int listPorts() {
  kz7::KZ7PORT().open();
  if (rt::errorCode() != 0) {
    std::fprintf(stderr, "kz7setup: data/KZ7PORT.DAT: %s (run --ports in a working directory)\n",
                 rt::errorText().c_str());
    return 1;
  }
  kz7::KZ7PORT().setStart(kz7::PORT_KEY);
  int count = 0;
  for (kz7::KZ7PORT().next(); rt::errorCode() == 0; kz7::KZ7PORT().next()) {
    std::string name(kz7::POR.NAME, sizeof kz7::POR.NAME);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const rt::PortTarget target = rt::resolvePort(name);
    std::string where = rt::describeTarget(target);
    if (std::getenv(("KZ7_PORT_" + upper).c_str()) != nullptr) where += " (from KZ7_PORT_" + upper + ")";
    std::unique_ptr<rt::PrinterPort> port = rt::openTarget(target);
    const int status = port->status();
    std::string words = rt::describePrinterStatus(status);
    if (words != "ready" && !port->detail().empty()) words += " (" + port->detail() + ")";
    // A printer reached through IPP says in what form it gets a print.
    if (words == "ready" && !port->format().empty()) words += "; gets " + port->format();
    (void)port->finish();  // nothing was written: nothing to deliver
    std::printf("%-4s  %s: %s\n", name.c_str(), where.c_str(), words.c_str());
    ++count;
  }
  if (count == 0) std::printf("The port file holds no ports.\n");
  kz7::KZ7PORT().close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return runProgram();
  const std::string& option = args[0];
  const bool help = option == "--help" || option == "-h";
  const bool version = option == "--version" || option == "-V";
  const bool init = option == "--init";
  const bool ports = option == "--ports";
  const bool exporting = option == "--export", importing = option == "--import";
  if (option == "--render") {
    // REPORT OUT, then --printer NAME at most once.
    if (args.size() < 3 || isOption(args[1]) || isOption(args[2]) || args[1].empty() || args[2].empty())
      return usageError("--render takes a report file and an output file");
    std::string printer, language;
    for (std::size_t i = 3; i < args.size(); i += 2) {
      std::string& value = args[i] == "--printer" ? printer : language;
      if ((args[i] != "--printer" && args[i] != "--language") || i + 1 >= args.size() || args[i + 1].empty() ||
          !value.empty())
        return usageError("--render: '" + args[i] + "' is not --printer NAME or --language NAME");
      value = args[i + 1];
    }
    std::string said;
    const int status = kz7::renderReport(args[1], args[2], printer, language, said);
    std::fprintf(status == 0 ? stdout : stderr, status == 0 ? "%s\n" : "kz7setup: %s\n", said.c_str());
    return status;
  }
  if (!help && !version && !init && !ports && !exporting && !importing)
    return usageError((isOption(option) ? "unknown option '" : "unexpected argument '") + option + "'");
  if (exporting || importing) {
    if (args.size() < 2 || args[1].empty() || isOption(args[1])) return usageError(option + " takes a data folder");
    if (args.size() > 2) return usageError("surplus argument '" + args[2] + "' after " + option);
    std::vector<std::string> report;
    const bool ok = kz7::copyData(args[1], importing, report);
    for (const auto& line : report) std::printf("%s\n", line.c_str());
    return ok ? 0 : 1;
  }
  if (!init && args.size() > 1) return usageError("surplus argument '" + args[1] + "' after " + option);
  if (help) {
    usage(stdout);
    return 0;
  }
  if (version) {
    std::printf("kz7setup %s\n", KZ7_VERSION);
    return 0;
  }
  if (ports) return listPorts();
  // --init takes one folder at most, and --samples.
  bool samples = false;
  std::vector<std::string> folders;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--samples" && !samples) samples = true;
    else if (folders.empty() && !(args[i] == "--samples")) folders.push_back(args[i]);
    else return usageError("surplus argument '" + args[i] + "' after --init");
  }
  const std::string dir = folders.empty() ? "." : folders[0];
  if (dir.empty()) return usageError("--init: the folder name is empty");
  if (isOption(dir)) return usageError("--init takes a folder, not the option '" + dir + "'");
  std::vector<std::string> report;
  const bool ok = kz7::initWorkdir(dir, report, samples);
  for (const auto& line : report) std::printf("%s: %s\n", dir.c_str(), line.c_str());
  if (ok) std::printf("%s is ready: start kz7setup there.\n", dir.c_str());
  return ok ? 0 : 1;
}
