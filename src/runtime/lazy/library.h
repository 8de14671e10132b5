// Shared libraries that only some runs need, loaded when they are first needed instead of before
// the first screen: libcups (printing to CUPS and IPP printers, PWG raster), libpq (the PostgreSQL
// back end), and cairo with FreeType (the page renderer). libcups and libpq alone pull in 32 further
// libraries (TLS, Kerberos, LDAP, D-Bus ...), whose loading and relocation was most of the
// program's start-up; cairo brings some twenty more.
//
// The program is not linked with them. Instead cups_stubs.cpp and pq_stubs.cpp define each function
// of theirs that the program calls, with the declaration of the library's own header; the first call
// of any of them loads the library (dlopen(3)) and each function finds its real one (dlsym(3)) on its
// first call. A function the program calls that has no stub is an undefined reference when the
// program is linked, never a surprise at run time.
//
// When the library cannot be loaded, every stub returns what the library returns for a failure (a
// null connection, a null response, an error status) and the library's error text (cupsLastErrorString,
// PQerrorMessage) says why, so the callers' own failure paths report it: the printer port is not
// ready, the database connection fails.
#pragma once

#include <string>

namespace rt::lazy {

class Library {
 public:
  // soname: the name the library is loaded by, with its ABI version ("libcups.so.2").
  explicit Library(const char* soname) : soname_(soname) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // The address of one of the library's functions, loading the library on the first call; null when
  // the library cannot be loaded or lacks the function (failure() then says so).
  void* symbol(const char* name);
  // Why the library or a function of it could not be had: "libcups.so.2 cannot be loaded: ...";
  // empty while nothing failed.
  const char* failure();

 private:
  void* load();

  const char* soname_;
  void* handle_ = nullptr;
  bool tried_ = false;
  std::string failure_;
};

Library& cups();
Library& pq();
Library& cairo();
Library& freetype();

// A function's real address as a pointer of its own type.
template <typename Fn>
Fn resolve(Library& library, const char* name) {
  return reinterpret_cast<Fn>(library.symbol(name));
}

}  // namespace rt::lazy

// Defines `name` with the library's declaration (ret name params): on its first call it finds the
// real function; it forwards every call to it, or returns `fail` when the library is missing. The
// stubs are defined inside extern "C", so a stub whose parameters differ from the header's is a
// compile error.
#define KZ7_LAZY_FORWARD(library, fail, ret, name, params, args)                                        \
  ret name params {                                                                                      \
    static const auto real = ::rt::lazy::resolve<ret(*) params>(::rt::lazy::library(), #name);           \
    if (real == nullptr) return fail;                                                                    \
    return real args;                                                                                    \
  }

// The same for a function that returns nothing: without the library the call does nothing.
#define KZ7_LAZY_FORWARD_VOID(library, name, params, args)                                               \
  void name params {                                                                                     \
    static const auto real = ::rt::lazy::resolve<void(*) params>(::rt::lazy::library(), #name);          \
    if (real != nullptr) real args;                                                                      \
  }
