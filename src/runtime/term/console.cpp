#include "runtime/term/console.h"

#include <stdexcept>

namespace rt {

namespace {
Console* g_console = nullptr;
}

Console& console() {
  if (g_console == nullptr) throw std::logic_error("no console installed");
  return *g_console;
}

void setConsole(Console* b) { g_console = b; }

}  // namespace rt
