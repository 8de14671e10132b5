// kz7setup: Printer Driver Maintenance.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "frame/setup_dir.h"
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
      "                data/KZ7TOKN.DAT and KZ7SETUP.HLP; existing files are kept\n"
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
  kz7::releaseReportFile();
  rt::setBackend(nullptr);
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return runProgram();
  const std::string& option = args[0];
  const bool help = option == "--help" || option == "-h";
  const bool version = option == "--version" || option == "-V";
  const bool init = option == "--init";
  if (!help && !version && !init)
    return usageError((isOption(option) ? "unknown option '" : "unexpected argument '") + option + "'");
  // --init takes one folder at most; the others take nothing.
  const std::size_t allowed = init ? 2 : 1;
  if (args.size() > allowed) return usageError("surplus argument '" + args[allowed] + "' after " + option);
  if (help) {
    usage(stdout);
    return 0;
  }
  if (version) {
    std::printf("kz7setup %s\n", KZ7_VERSION);
    return 0;
  }
  const std::string dir = args.size() == 2 ? args[1] : ".";
  if (dir.empty()) return usageError("--init: the folder name is empty");
  if (isOption(dir)) return usageError("--init takes a folder, not the option '" + dir + "'");
  std::vector<std::string> report;
  const bool ok = kz7::initWorkdir(dir, report);
  for (const auto& line : report) std::printf("%s: %s\n", dir.c_str(), line.c_str());
  if (ok) std::printf("%s is ready: start kz7setup there.\n", dir.c_str());
  return ok ? 0 : 1;
}
