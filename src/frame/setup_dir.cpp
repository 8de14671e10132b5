#include "frame/setup_dir.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "records/records.h"
#include "runtime/errors.h"
#include "runtime/keyedfile.h"

namespace kz7 {

extern const unsigned char embedded_help[];
extern const std::size_t embedded_help_size;

namespace {

// The token record: field n holds the byte 07h followed by the byte n, the marker that report
// printing replaces by control string n.
bool makeTokenFile(std::vector<std::string>& report) {
  const std::string path = "data/KZ7TOKN.DAT";
  if (std::filesystem::exists(path)) {
    report.push_back("kept   " + path + " (already there)");
    return true;
  }
  rt::KeyedFile& f = KZ7TOKN();
  f.create();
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
  if (std::filesystem::exists(path)) {
    report.push_back("kept   " + path + " (already there)");
    return true;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(embedded_help), static_cast<std::streamsize>(embedded_help_size));
  out.close();
  if (!out) {
    report.push_back("failed " + path + ": " + std::strerror(errno));
    return false;
  }
  report.push_back("made   " + path);
  return true;
}

// The text display module's body file lies beside the program; a working directory gets a copy that
// only its owner can change (the loader refuses a body that others may write).
bool copyModuleBody(std::vector<std::string>& report) {
  const std::string path = "REPORT.BIX";
  if (std::filesystem::exists(path)) {
    report.push_back("kept   " + path + " (already there)");
    return true;
  }
  std::error_code ec;
  const auto from = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / path;
  if (!ec) std::filesystem::copy_file(from, path, ec);
  if (!ec)
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 ec);
  if (ec) {
    report.push_back("failed " + path + ": " + from.string() + ": " + ec.message());
    return false;
  }
  report.push_back("made   " + path);
  return true;
}

}  // namespace

bool initWorkdir(const std::string& dir, std::vector<std::string>& report) {
  std::error_code ec;
  std::filesystem::create_directories(dir + "/data", ec);
  if (ec) {
    report.push_back("failed " + dir + "/data: " + ec.message());
    return false;
  }
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir, ec);
  if (ec) {
    report.push_back("failed " + dir + ": " + ec.message());
    return false;
  }
  bool ok = makeTokenFile(report);
  ok = makeHelpFile(report) && ok;
  ok = copyModuleBody(report) && ok;
  std::filesystem::current_path(old, ec);
  return ok;
}

}  // namespace kz7
