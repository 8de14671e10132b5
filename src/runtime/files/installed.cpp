#include "runtime/files/installed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

// The build gives the installed folders relative to the installed program's folder
// ("../share/kz7setup"); without them nothing counts as installed.
#ifndef KZ7_DATA_FROM_PROGRAM
#define KZ7_DATA_FROM_PROGRAM ""
#endif
#ifndef KZ7_MODULES_FROM_PROGRAM
#define KZ7_MODULES_FROM_PROGRAM ""
#endif

namespace rt {

namespace {

// The folder of the running program, links resolved ("" when the kernel does not say).
std::string programFolder() {
  std::vector<char> exe(4096);
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  const std::string path(exe.data(), static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string installedFolder(InstalledKind kind) {
  const std::string dir = kind == InstalledKind::Data ? KZ7_DATA_FROM_PROGRAM : KZ7_MODULES_FROM_PROGRAM;
  if (dir.empty() || dir.front() == '/') return dir;
  const std::string folder = programFolder();
  if (folder.empty()) return {};
  // The program's folder has no links left in it, so ".." can be taken away by the letters.
  return (std::filesystem::path(folder) / dir).lexically_normal().string();
}

std::string installedFile(InstalledKind kind, const std::string& name) {
  const std::string folder = installedFolder(kind);
  if (folder.empty()) return {};
  const std::string path = folder + "/" + name;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : std::string();
}

}  // namespace rt
