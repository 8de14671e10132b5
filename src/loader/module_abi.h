// What an extension module's body and the program agree on, in plain C types.
//
// A body file (REPORT.BIX) is an ELF shared object built on its own. It exports its entry (for the
// text display module: SHOWTEXT, one pointer to its control block) and a descriptor named KZ7MODULE
// that the loader checks before the first call: the mark, the module's name, the interface version
// and the size of the control block the entry takes. The loader then hands the module the program's
// services through the descriptor's `host`, so that a body never links the program's own code: it
// draws into the program's screen and reports failures into the program's error state through them.
#pragma once
#include <cstdint>

extern "C" {

struct Kz7ModuleHost {
  std::uint32_t size;  // sizeof(Kz7ModuleHost)
  // Writes count code page 437 characters at a screen position (1-based) in one attribute.
  void (*put)(int row, int col, const unsigned char* chars, int count, int attr);
  // The run time's error state: a code with its text; 0 clears it.
  void (*setError)(int code);
  // A failed file operation: the error code and text for an errno value and the file's name.
  void (*fileError)(int errnoValue, const char* path);
  void (*beep)(void);
};

struct Kz7ModuleDescriptor {
  char mark[8];               // "KZ7MODUL"
  char name[8];               // the body's name, blank-padded: "REPORT  "
  std::uint32_t interface;    // kKz7ModuleInterface
  std::uint32_t version;      // the module's own version, for people
  std::uint32_t blockSize;    // bytes of the control block its entry takes
  const Kz7ModuleHost* host;  // set by the loader before the first call
};

}  // extern "C"

constexpr char kKz7ModuleMark[8] = {'K', 'Z', '7', 'M', 'O', 'D', 'U', 'L'};
constexpr std::uint32_t kKz7ModuleInterface = 1;
