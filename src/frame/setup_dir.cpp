#include "frame/setup_dir.h"

#include <sys/stat.h>

#include "frame/samples.h"
#include "loader/lem_manager.h"
#include "records/records.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/files/folders.h"
#include "runtime/files/installed.h"
#include "runtime/keyed/keyedcopy.h"
#include "runtime/keyed/keyedfile.h"
#include "runtime/keyed/backends.h"

namespace kz7 {

extern const unsigned char embedded_help[];
extern const std::size_t embedded_help_size;

namespace {

const char* const kKept = " (already there)";

// The token record: field n holds the byte 07h followed by the byte n, the marker that report
// printing replaces by control string n.
void fillTokens() {
  for (int n = 1; n <= 35; ++n) {
    TOK.T[n - 1][0] = 0x07;
    TOK.T[n - 1][1] = static_cast<char>(n);
  }
}

bool makeTokenFile(std::vector<std::string>& report) {
  const std::string path = rt::keyed::backEnd().place(KZ7TOKN_DEF());
  rt::KeyedFile& f = KZ7TOKN();
  f.create();
  if (rt::errorCode() == rt::err::FileExists) {
    report.push_back("kept   " + path + kKept);
    return true;
  }
  if (rt::errorCode() == 0) f.open();
  if (rt::errorCode() == 0) {
    fillTokens();
    f.add();
  }
  std::string err = rt::errorText();
  f.close();
  if (!err.empty()) {
    report.push_back("failed " + path + ": " + err);
    return false;
  }
  report.push_back("made   " + path);
  return true;
}

bool makeHelpFile(std::vector<std::string>& report) {
  const std::string path = "KZ7SETUP.HLP";
  rt::DosFile out;
  if (!out.createNew(path)) {
    if (rt::errorCode() == rt::err::FileExists) {
      report.push_back("kept   " + path + kKept);
      return true;
    }
    report.push_back("failed " + path + ": " + rt::errorText());
    return false;
  }
  const bool written = out.write(embedded_help, embedded_help_size);
  std::string err = written ? std::string() : rt::errorText();
  out.close();  // a failing close can be the first report of a failed write
  if (err.empty()) err = rt::errorText();
  if (!err.empty()) {
    // Half a help file would be kept by the next run as if it were the user's own.
    (void)rt::DosFile::remove(path);  // the failure told is the write's
    report.push_back("failed " + path + ": " + err);
    return false;
  }
  report.push_back("made   " + path);
  return true;
}

// An installed program's help file and module body are read where they are installed, so that the
// next version installed is not hidden by a copy in each working directory: none is made then. A copy
// already there is kept, and said to come first. False when the program has no installed file `name`.
bool useInstalled(rt::InstalledKind kind, const std::string& name, std::vector<std::string>& report) {
  const std::string installed = rt::installedFile(kind, name);
  if (installed.empty()) return false;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0)
    report.push_back("kept   " + name + " (already there; used before " + installed + ")");
  else
    report.push_back("uses   " + installed + " (installed; no copy made)");
  return true;
}

// The empty printer, port and configuration files, which the program would otherwise make at its
// first start: made here, every command works in the new working directory at once (--ports lists
// an empty port file rather than a missing one), and every station of a database finds its tables.
bool makeDataFiles(std::vector<std::string>& report) {
  bool ok = true;
  for (const rt::FileDef* def : {&KZ7PNTR_DEF(), &KZ7PORT_DEF(), &KZ7CNFG_DEF()}) {
    const std::string place = rt::keyed::backEnd().place(*def);
    const int code = rt::keyed::backEnd().create(*def);
    if (code == rt::err::FileExists) report.push_back("kept   " + place + kKept);
    else if (code == 0) report.push_back("made   " + place);
    else {
      report.push_back("failed " + place + ": " + rt::errorTextFor(code));
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool copyData(const std::string& folder, bool toDatabase, std::vector<std::string>& report) {
  rt::keyed::BackEnd& database = rt::keyed::backEnd();
  rt::keyed::BackEnd& files = rt::keyed::folderBackEnd();
  if (database.inFolder()) {
    report.push_back("failed: KZ7_DATABASE is not set, so there is no database to copy " +
                     std::string(toDatabase ? "into" : "from"));
    return false;
  }
  // An import may fill the tables that --init made while they hold only what it put there: the
  // token record, and nothing in the others.
  const TokRecord kept = TOK;
  fillTokens();
  const auto* tokens = reinterpret_cast<const unsigned char*>(&TOK);
  const std::vector<rt::keyed::Bytes> initTokens{rt::keyed::Bytes(tokens, tokens + sizeof TOK)}, initNone;
  TOK = kept;
  bool ok = true;
  for (const rt::FileDef* def : {&KZ7PNTR_DEF(), &KZ7PORT_DEF(), &KZ7TOKN_DEF(), &KZ7CNFG_DEF()}) {
    const std::vector<rt::keyed::Bytes>* fresh = toDatabase ? (def == &KZ7TOKN_DEF() ? &initTokens : &initNone) : nullptr;
    const std::string name = def->path;
    const std::string path = folder + "/" + name.substr(name.rfind('/') + 1);
    rt::FileDef inFolder = *def;
    inFolder.path = path.c_str();
    rt::keyed::BackEnd& from = toDatabase ? files : database;
    rt::keyed::BackEnd& to = toDatabase ? database : files;
    const rt::FileDef& fromDef = toDatabase ? inFolder : *def;
    const rt::FileDef& toDef = toDatabase ? *def : inFolder;
    std::int64_t copied = 0;
    const int code = rt::keyed::copyDataFile(from, fromDef, to, toDef, copied, fresh);
    const std::string route = from.place(fromDef) + " to " + to.place(toDef);
    if (code == 0) report.push_back("copied " + std::to_string(copied) + " records from " + route);
    else if (code == rt::err::FileNotFound) report.push_back("skipped " + from.place(fromDef) + ": " + rt::errorTextFor(code));
    else {
      report.push_back("failed " + route + ": " + rt::errorTextFor(code));
      ok = false;
    }
  }
  return ok;
}

bool initWorkdir(const std::string& dir, std::vector<std::string>& report, bool samples) {
  const bool inDatabase = !rt::keyed::backEnd().inFolder();
  const std::string folder = inDatabase ? dir : dir + "/data";
  if (!rt::makeFolders(folder)) {
    report.push_back("failed " + folder + ": " + rt::errorText());
    return false;
  }
  rt::InFolder in(dir);
  if (!in.ok()) {
    report.push_back("failed " + dir + ": " + rt::errorText());
    return false;
  }
  bool ok = makeTokenFile(report);
  ok = makeDataFiles(report) && ok;
  ok = (useInstalled(rt::InstalledKind::Data, "KZ7SETUP.HLP", report) || makeHelpFile(report)) && ok;
  // The report viewer's text display module.
  ok = (useInstalled(rt::InstalledKind::Modules, "REPORT.BIX", report) || lem::installBody("REPORT", report)) && ok;
  if (samples) ok = addSamples(report) && ok;
  return ok;
}

}  // namespace kz7
