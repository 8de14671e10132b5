#include "runtime/lazy/library.h"

#include <dlfcn.h>

#include <mutex>

namespace rt::lazy {

namespace {

// Loading happens on the first call of a stub, whichever thread makes it.
std::mutex& loading() {
  static std::mutex m;
  return m;
}

}  // namespace

void* Library::load() {
  std::lock_guard<std::mutex> lock(loading());
  if (!tried_) {
    tried_ = true;
    // RTLD_LOCAL: the library's names stay its own; the stubs reach them through the handle only, so
    // a stub can never find itself.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* why = ::dlerror();
      failure_ = std::string(soname_) + " cannot be loaded: " + (why ? why : "unknown error");
    }
  }
  return handle_;
}

void* Library::symbol(const char* name) {
  void* handle = load();
  if (handle == nullptr) return nullptr;
  void* fn = ::dlsym(handle, name);
  if (fn == nullptr) {
    std::lock_guard<std::mutex> lock(loading());
    failure_ = std::string(soname_) + " has no function " + name;
  }
  return fn;
}

const char* Library::failure() {
  load();
  std::lock_guard<std::mutex> lock(loading());
  return failure_.c_str();
}

Library& cups() {
  static Library l("libcups.so.2");
  return l;
}

Library& pq() {
  static Library l("libpq.so.5");
  return l;
}

Library& cairo() {
  static Library l("libcairo.so.2");
  return l;
}

Library& freetype() {
  static Library l("libfreetype.so.6");
  return l;
}

}  // namespace rt::lazy
