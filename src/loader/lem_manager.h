// The extension-module loader.
//
// LEM_MANAGER is called once at start-up with the loader parameter: byte 0 receives the module store
// chosen, byte 1 is the store preference. A stub entry of the program (SHOWTEXT) goes through
// lem::call, which loads the module's body from its body file on the first call and keeps it, with
// its data, for every later call. A body that cannot be found or used ends the program with the
// loader's error screen and exit code 255.
//
// Stores: 1 and 2 keep the body in an anonymous memory file, 3 in the temporary file "$~SHnnnn.TMP"
// (in the folder DUVUZOTMP names, else the current directory), which exists from start-up to the end
// of the program; the run holds it under a lock, and a store file nobody holds, left by a run that was
// killed, is removed by the next run that makes its store in that folder. Either way the body runs
// from the loader's own copy of the bytes it checked, so a body file replaced while the program runs
// does not change the running module.
//
// A body file is checked before anything of it runs: not a link, a regular file (nothing is opened
// that could block), of this user or the system and writable by its owner only, in a folder others
// cannot change; then an ELF shared object for this machine that lies wholly within the file and
// exports the entry and a descriptor that fit the stub. A refused file is passed over and the search
// goes on; when no file can be used, the error screen says below its context why the last one was
// refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kz7 {

void LEM_MANAGER(unsigned char (&param)[2]);

namespace lem {

// A stub module: the name of its body (8 characters, blank-padded, as in "REPORT  "), the entry
// called and the size of the control block that entry takes.
struct Stub {
  const char* body;
  const char* entry;
  std::uint32_t blockSize;
};

// Calls the stub's entry with its control block, loading the body on first use.
void call(const Stub& stub, unsigned char* block);

// Gives the store back: the body is unloaded and the temporary file removed. The end of the program
// does it by itself (and a signal that ends it removes the temporary file); a later LEM_MANAGER
// starts afresh.
void release();

// Lays a copy of a module's body file (body: its name, "REPORT"), found beside the running program,
// into the current directory, writable by its owner only; a file that is there already is kept. Adds
// one line to report: "made   REPORT.BIX", "kept   REPORT.BIX (already there)" or "failed ...".
bool installBody(const std::string& body, std::vector<std::string>& report);

int store();                     // the store in use, 0 before LEM_MANAGER
const std::string& storeFile();  // the temporary file of store 3, as named ("" otherwise)

}  // namespace lem
}  // namespace kz7
