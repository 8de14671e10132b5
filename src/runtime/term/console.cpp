#include "runtime/term/console.h"

#include <stdexcept>

namespace rt {

namespace {
Backend* g_backend = nullptr;
}

Backend& backend() {
  if (g_backend == nullptr) throw std::logic_error("no screen backend installed");
  return *g_backend;
}

void setBackend(Backend* b) { g_backend = b; }

}  // namespace rt
