// kz7viewer FILE [MODE]: the report viewer on its own in the real terminal, for the tests that drive it
// in tmux. It starts the way the program does (terminal, then the extension-module loader) and ends
// the way it does (ProgramEnd's exit code, the terminal given back).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "loader/lem_manager.h"
#include "output/output.h"
#include "output/viewer.h"
#include "runtime/screen/screen.h"
#include "runtime/term/terminal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: kz7viewer FILE [MODE]\n", stderr);
    return 2;
  }
  std::unique_ptr<rt::TerminalConsole> term;
  try {
    term = rt::TerminalConsole::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kz7viewer: %s\n", e.what());
    return 1;
  }
  rt::setConsole(term.get());
  int code = 0;
  try {
    unsigned char param[2] = {0, 0};
    kz7::LEM_MANAGER(param);
    rt::setColours(0x07);
    rt::blank(1, 1, rt::ROWS, rt::COLS);
    kz7::SHOW_FILE(argv[1], static_cast<unsigned char>(argc > 2 ? std::atoi(argv[2]) : 1));
  } catch (const rt::ProgramEnd& e) {
    code = e.code;
  } catch (const rt::TerminalClosed&) {
    code = 1;
  }
  rt::setConsole(nullptr);
  term.reset();
  return code;
}
