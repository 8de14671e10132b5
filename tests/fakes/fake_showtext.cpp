// A stand-in text display module for the viewer's tests, loaded through the real loader as REPORT.BIX.
// It writes one line per call into SHOWTEXT.LOG in the current directory (the command and the block's
// fields the program set), and keeps a simple position: lines 1 to 5 can be reached with Up and Down,
// a jump may go to 40, columns move by 1 and by 10. A search for "FAIL" reports a read error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "loader/module_abi.h"
#include "output/view_block.h"

#define KZ7_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) Kz7ModuleDescriptor KZ7MODULE = {{'K', 'Z', '7', 'M', 'O', 'D', 'U', 'L'},
                                                                        {'R', 'E', 'P', 'O', 'R', 'T', ' ', ' '},
                                                                        kKz7ModuleInterface,
                                                                        1,
                                                                        sizeof(kz7::ViewBlock),
                                                                        nullptr};
}  // extern "C"

namespace {

// When KZ7_FAKE_LOADED names a file, loading the module (its constructors running) adds a line to it:
// by it a test sees whether any code of a body ran.
__attribute__((constructor)) void noteLoaded() {
  if (const char* path = std::getenv("KZ7_FAKE_LOADED")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fputs("loaded\n", f);
      std::fclose(f);
    }
  }
}

std::string trimmed(const char* s, std::size_t n) {
  std::string t(s, n);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

int g_line = 1;  // kept between calls, as the real module keeps its data
int g_column = 1;

}  // namespace

KZ7_EXPORT void SHOWTEXT(unsigned char* viewBlock) noexcept {
  auto& b = *reinterpret_cast<kz7::ViewBlock*>(viewBlock);
  const Kz7ModuleHost& host = *KZ7MODULE.host;
  host.setError(0);
  if (FILE* log = std::fopen("SHOWTEXT.LOG", "a")) {
    std::fprintf(log, "cmd=%d line=%d find=[%s] case=%d", b.VIEW_CMD, b.VIEW_LINE,
                 trimmed(b.VIEW_FIND, sizeof b.VIEW_FIND).c_str(), b.VIEW_CASE);
    if (b.VIEW_CMD == 0)
      std::fprintf(log, " file=[%s] top=%d left=%d rows=%d cols=%d fore=%d back=%d base=%d",
                   trimmed(b.VIEW_FILE, sizeof b.VIEW_FILE).c_str(), b.VIEW_TOP, b.VIEW_LEFT, b.VIEW_ROWS, b.VIEW_COLS,
                   b.VIEW_FORE, b.VIEW_BACK, b.VIEW_BASE);
    std::fputs("\n", log);
    std::fclose(log);
  }
  switch (b.VIEW_CMD) {
    case 0: {
      const std::string name = trimmed(b.VIEW_FILE, sizeof b.VIEW_FILE);
      if (::access(name.c_str(), R_OK) != 0) {
        host.fileError(errno, name.c_str());
        return;
      }
      g_line = 1;
      g_column = 1;
      break;
    }
    case 1:
      g_line = 1;
      break;
    case 2:
      g_line = 5;
      break;
    case 3:
      g_line = b.VIEW_LINE;
      break;
    case 4:
      --g_line;
      break;
    case 5:
      ++g_line;
      break;
    case 11:
      g_column -= 10;
      break;
    case 12:
      g_column += 10;
      break;
    case 14:
      --g_column;
      break;
    case 15:
      ++g_column;
      break;
    case 21:
      if (trimmed(b.VIEW_FIND, sizeof b.VIEW_FIND) == "FAIL") host.fileError(EIO, "");
      break;
    default:
      break;
  }
  b.VIEW_LINE = g_line;
  b.VIEW_COLUMN = static_cast<std::int16_t>(g_column);
  b.VIEW_BASE = 1;
  b.VIEW_LAST = 5;
  b.VIEW_LINES = 40;
}
