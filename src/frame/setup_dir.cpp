#include "frame/setup_dir.h"

#include "frame/samples.h"
#include "loader/lem_manager.h"
#include "records/records.h"
#include "runtime/dosfile.h"
#include "runtime/errors.h"
#include "runtime/folders.h"
#include "runtime/keyedfile.h"

namespace kz7 {

extern const unsigned char embedded_help[];
extern const std::size_t embedded_help_size;

namespace {

const char* const kKept = " (already there)";

// The token record: field n holds the byte 07h followed by the byte n, the marker that report
// printing replaces by control string n.
bool makeTokenFile(std::vector<std::string>& report) {
  const std::string path = "data/KZ7TOKN.DAT";
  rt::KeyedFile& f = KZ7TOKN();
  f.create();
  if (rt::errorCode() == rt::err::FileExists) {
    report.push_back("kept   " + path + kKept);
    return true;
  }
  if (rt::errorCode() == 0) f.open();
  if (rt::errorCode() == 0) {
    for (int n = 1; n <= 35; ++n) {
      TOK.T[n - 1][0] = 0x07;
      TOK.T[n - 1][1] = static_cast<char>(n);
    }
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
    rt::DosFile::remove(path);
    report.push_back("failed " + path + ": " + err);
    return false;
  }
  report.push_back("made   " + path);
  return true;
}

}  // namespace

bool initWorkdir(const std::string& dir, std::vector<std::string>& report, bool samples) {
  if (!rt::makeFolders(dir + "/data")) {
    report.push_back("failed " + dir + "/data: " + rt::errorText());
    return false;
  }
  rt::InFolder in(dir);
  if (!in.ok()) {
    report.push_back("failed " + dir + ": " + rt::errorText());
    return false;
  }
  bool ok = makeTokenFile(report);
  ok = makeHelpFile(report) && ok;
  ok = lem::installBody("REPORT", report) && ok;  // the report viewer's text display module
  if (samples) ok = addSamples(report) && ok;
  return ok;
}

}  // namespace kz7
