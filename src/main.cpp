// kz7setup: Printer Driver Maintenance.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/setup_dir.h"
#include "runtime/dosfile.h"
#include "runtime/screen.h"
#include "runtime/terminal.h"

namespace {

void usage(FILE* out) {
  std::fputs(
      "Usage: kz7setup [--init [DIR] | --help | --version]\n"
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
      "                data/KZ7TOKN.DAT, KZ7SETUP.HLP and REPORT.BIX (the report\n"
      "                viewer's text display module); existing files are kept\n"
      "  --help        show this text\n"
      "  --version     show the version\n"
      "\n"
      "Keys: F1 help, Esc back, Ctrl-Esc quit a screen, Ctrl-Enter complete a screen.\n"
      "Where the terminal cannot send Ctrl-Enter or Ctrl-Esc, use Alt-Enter and\n"
      "Alt-Esc (Esc pressed twice quickly).\n",
      out);
}

int runProgram() {
  std::unique_ptr<rt::TerminalBackend> term;
  try {
    term = rt::TerminalBackend::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kz7setup: %s\n", e.what());
    return 1;
  }
  rt::setBackend(term.get());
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
  if (kz7::reportFileName()[0] != '\0') rt::DosFile::remove(kz7::reportFileName());
  rt::setBackend(nullptr);
  term.reset();
  if (!failure.empty()) std::fprintf(stderr, "kz7setup: internal error: %s\n", failure.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return runProgram();
  if (args[0] == "--help" || args[0] == "-h") {
    usage(stdout);
    return 0;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::printf("kz7setup %s\n", KZ7_VERSION);
    return 0;
  }
  if (args[0] == "--init" && args.size() <= 2) {
    std::string dir = args.size() == 2 ? args[1] : ".";
    std::vector<std::string> report;
    bool ok = kz7::initWorkdir(dir, report);
    for (const auto& line : report) std::printf("%s: %s\n", dir.c_str(), line.c_str());
    if (ok) std::printf("%s is ready: start kz7setup there.\n", dir.c_str());
    return ok ? 0 : 1;
  }
  std::fprintf(stderr, "kz7setup: unknown option '%s'\n", args[0].c_str());
  usage(stderr);
  return 2;
}
