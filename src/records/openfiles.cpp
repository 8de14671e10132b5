// G_OPENFILES: opens the four data files shared at start-up. A file whose key index is missing or
// damaged has its keys rebuilt; a missing printer, port or configuration file is created empty; any
// other failure (and a missing token file, which only comes with the product) stops the program.
// A rebuild that had to move records aside (two records with one key value) says so in the stop
// window, where Enter goes on; docs/STORAGE.md tells how to get such a record back.
#include <cstdint>
#include <string>

#include "records/records.h"
#include "runtime/keyed/backends.h"
#include "runtime/files/errors.h"
#include "runtime/screen/screen.h"

namespace kz7 {

namespace {

struct DataFile {
  rt::KeyedFile& (*file)();
  const char* name;  // short name shown on the status line and in the stop text
  bool creatable;
};

constexpr int STATUS_ROW = 25;

// What a start outside a working directory lacks, and how to get it: the data folder, or the token
// file, which only comes with a working directory. "" for any other failure.
std::string missingHint(int code, const std::string& name) {
  const bool folder = &rt::keyed::backEnd() == &rt::keyed::folderBackEnd();
  std::string missing;
  if (code == rt::err::PathNotFound && folder) missing = "There is no data folder (data/) here.";
  else if (code == rt::err::FileNotFound && folder) missing = "The data file data/" + name + ".DAT is missing.";
  else if (code == rt::err::FileNotFound) missing = "The database holds no " + name + " file.";
  else return {};
  return missing + "\n" + (folder ? "kz7setup --init prepares a working directory." : "kz7setup --init makes the data files there.");
}

}  // namespace

void G_OPENFILES() {
  static constexpr DataFile files[] = {
      {KZ7PNTR, "KZ7PNTR", true},
      {KZ7PORT, "KZ7PORT", true},
      {KZ7TOKN, "KZ7TOKN", false},
      {KZ7CNFG, "KZ7CNFG", true},
  };

  for (const DataFile& df : files) {
    rt::KeyedFile& f = df.file();
    const std::string name = df.name;
    rt::showCentred(STATUS_ROW, 1, 80, "SHARING FILE: " + name, rt::colours());
    rt::flush();

    f.open();
    if (rt::errorText().find_first_not_of(' ') == std::string::npos) continue;

    if (rt::errorCode() == rt::err::RebuildKeys) {
      // The user sees what is going on while the key index is rebuilt.
      rt::setColours(0x70);
      rt::showCentred(STATUS_ROW, 1, 80, "REBUILDING KEY FILES FOR " + name, rt::colours());
      rt::flush();
      f.close();
      f.buildKeys();
      const std::int64_t setAside = f.setAside();
      f.close();
      f.open();
      rt::setColours(0x07);
      rt::blank(STATUS_ROW, 1, 1, 80, rt::colours());
      if (setAside > 0)
        rt::stop(name + (setAside == 1 ? ": DUPLICATE KEY: 1 RECORD SET ASIDE"
                                       : ": DUPLICATE KEYS: " + std::to_string(setAside) + " RECORDS SET ASIDE"));
      // A file that still does not open (its records hold two equal keys, say) must not be used
      // as if it were open: it stops the program like any other failure.
      if (rt::errorText().find_first_not_of(' ') == std::string::npos) continue;
    } else if (rt::errorCode() == rt::err::FileNotFound && df.creatable) {
      f.create();
      f.close();
      f.open();
      if (rt::errorText().find_first_not_of(' ') == std::string::npos) continue;
    }

    // The program cannot go on without this file: the stop window comes back for as long as the
    // user answers it with Enter; Esc ends the program from inside rt::stop.
    const std::string text = name + ": " + rt::errorText();
    const std::string hint = missingHint(rt::errorCode(), name);
    for (;;) rt::stop(text, hint);
  }

  rt::blank(1, 1, rt::ROWS, rt::COLS, rt::colours());
}

}  // namespace kz7
