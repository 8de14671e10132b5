#include "loader/lem_manager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "loader/module_abi.h"
#include "runtime/dosfile.h"
#include "runtime/errors.h"
#include "runtime/screen.h"
#include "runtime/terminal.h"

namespace kz7 {

namespace {

// ---- The services a module gets from the program ------------------------------------------------------

void hostPut(int row, int col, const unsigned char* chars, int count, int attr) {
  if (chars == nullptr || count <= 0) return;
  rt::show(row, col, std::string_view(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(count)), attr);
}
void hostSetError(int code) { rt::setError(code); }
void hostFileError(int errnoValue, const char* path) {
  rt::setError(rt::dosErrorFor(errnoValue, path != nullptr ? path : ""));
}
void hostBeep() { rt::beep(); }

constexpr Kz7ModuleHost kHost{sizeof(Kz7ModuleHost), hostPut, hostSetError, hostFileError, hostBeep};

// ---- The loader's state -------------------------------------------------------------------------------

struct Loader {
  int store = 0;         // 1, 2: memory file; 3: temporary file; 0: not started
  int fd = -1;           // the store
  std::string tempName;  // store 3: the name as built
  std::string tempPath;  // store 3: the same, absolute, for removing it
  pid_t owner = 0;       // the process that made it (a forked child leaves it alone)
  std::string path;      // PATH at start-up
  bool havePath = false;
  void* handle = nullptr;  // the body, once loaded
  std::string body;        // its name
  void (*entry)(unsigned char*) = nullptr;
};
Loader g;

const char* storeContext(int store) {
  return store == 1 ? "in Expanded Memory System" : store == 2 ? "in XMS Memory" : "Creating Temporary File";
}

// Releases what the store holds; `unload` also unloads the body (not at exit, where the module's own
// data goes with the process anyway).
void releaseStore(bool unload) {
  if (unload && g.handle != nullptr) ::dlclose(g.handle);
  g.handle = nullptr;
  g.entry = nullptr;
  g.body.clear();
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  if (!g.tempPath.empty() && g.owner == ::getpid()) {
    ::unlink(g.tempPath.c_str());
    rt::removeOnSignalEnd("", rt::SignalEndFile::ModuleStore);
  }
  g.tempName.clear();
  g.tempPath.clear();
  g.store = 0;
}

void releaseAtExit() { releaseStore(false); }

// The loader's error screen, drawn over whatever shows; a key ends the program with exit code 255.
[[noreturn]] void fail(const std::string& context) {
  constexpr int kRed = 0x4F;       // white on red
  constexpr int kBlinking = 0x8C;  // blinking light red on black
  const std::string blocks(61, '\xDB');
  rt::blank(5, 11, 7, 65, kRed);
  rt::show(6, 13, blocks, kRed);
  rt::show(10, 13, blocks, kRed);
  for (int r = 7; r <= 9; ++r) {
    rt::show(r, 13, "\xDB\xDB", kRed);
    rt::show(r, 72, "\xDB\xDB", kRed);
  }
  rt::show(10, 26, " Press any Key to Return to DOS ", kBlinking);
  rt::show(8, 16, "DUVUZO ERROR: " + context, kRed);
  rt::hideCursor();
  rt::askKey();
  releaseStore(false);
  rt::halt(255);
}

// "$~SH" and four digits 0 to 7, in DUVUZOTMP (a "/" added when it has none at its end) or else in the
// current directory.
std::string tempFileName(std::mt19937& gen) {
  std::string name;
  if (const char* dir = std::getenv("DUVUZOTMP"); dir != nullptr && dir[0] != '\0') {
    name = dir;
    if (name.back() != '/') name += '/';
  }
  name += "$~SH";
  std::uniform_int_distribution<int> digit(0, 7);
  for (int i = 0; i < 4; ++i) name += static_cast<char>('0' + digit(gen));
  return name + ".TMP";
}

void createTempStore() {
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = tempFileName(gen);
    // O_EXCL: a name in use is never taken over, and a link planted under the name is not followed.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    g.fd = fd;
    g.tempName = name;
    g.owner = ::getpid();
    if (name[0] == '/') {
      g.tempPath = name;
    } else {
      std::vector<char> cwd(4096);
      g.tempPath = ::getcwd(cwd.data(), cwd.size()) != nullptr ? std::string(cwd.data()) + "/" + name : name;
    }
    rt::removeOnSignalEnd(g.tempPath, rt::SignalEndFile::ModuleStore);
    return;
  }
  fail(storeContext(3));
}

// ---- Loading a body -----------------------------------------------------------------------------------

std::string trimmed(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Opens the body file in the current directory or else along PATH; -1 when there is none.
int openBody(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || !g.havePath) return fd;
  std::size_t from = 0;
  while (from <= g.path.size()) {
    std::size_t to = g.path.find(':', from);
    if (to == std::string::npos) to = g.path.size();
    std::string dir = g.path.substr(from, to - from);
    from = to + 1;
    if (dir.empty()) continue;  // the current directory, tried first already
    if (dir.back() != '/') dir += '/';
    fd = ::open((dir + file).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return -1;
}

// A body that other users could change would let them run their code in this program: the file must
// belong to this user (or to the system) and be writable by its owner only.
bool trustworthy(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Copies the first size bytes of one file over another, in the kernel; false with errno on failure.
bool copyFile(int from, int to, off_t size) {
  if (::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return false;
  off_t at = 0;
  while (at < size) {
    const ssize_t n = ::sendfile(to, from, &at, static_cast<std::size_t>(size - at));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // the file is shorter than it was
    if (n <= 0) return false;
  }
  return true;
}

void load(const lem::Stub& stub) {
  std::string name8(stub.body);
  name8.resize(8, ' ');
  const std::string context = "Loading File " + name8 + ".BIX";
  if (g.store == 0) fail(context);  // the loader never started

  const int fd = openBody(trimmed(name8) + ".BIX");
  if (fd < 0) fail(context);
  // The body runs from the store's copy, which nobody else can write.
  struct stat st {};
  errno = 0;  // a body refused as untrustworthy leaves no errno of its own
  const bool copied = ::fstat(fd, &st) == 0 && trustworthy(st) && copyFile(fd, g.fd, st.st_size);
  const int e = errno;
  ::close(fd);
  if (!copied) {
    // Memory running out is said as such; a memory store that is full is the store's failure.
    if (e == ENOMEM) fail("Not Enough Memory to load LEM");
    fail(e == ENOSPC && g.store != 3 ? storeContext(g.store) : context);
  }
  const std::string copy = "/proc/self/fd/" + std::to_string(g.fd);
  void* h = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) fail(context);
  auto* desc = static_cast<Kz7ModuleDescriptor*>(::dlsym(h, "KZ7MODULE"));
  auto* entry = reinterpret_cast<void (*)(unsigned char*)>(::dlsym(h, stub.entry));
  if (desc == nullptr || entry == nullptr || std::memcmp(desc->mark, kKz7ModuleMark, sizeof desc->mark) != 0 ||
      std::memcmp(desc->name, name8.data(), sizeof desc->name) != 0 || desc->interface != kKz7ModuleInterface ||
      desc->blockSize != stub.blockSize) {
    ::dlclose(h);
    fail(context);
  }
  desc->host = &kHost;
  g.handle = h;
  g.entry = entry;
  g.body = name8;
}

}  // namespace

void LEM_MANAGER(unsigned char (&param)[2]) {
  releaseStore(true);  // a second start begins afresh
  static bool hooked = false;
  if (!hooked) {
    std::atexit(releaseAtExit);
    hooked = true;
  }
  int preference = param[1];
  if (const char* force = std::getenv("DUVUZOFORCE"); force != nullptr) {
    const auto c = static_cast<unsigned char>(force[0]);
    if (c >= '0' && c != '9') preference = c & 0x0F;
  }
  // Memory stores need an anonymous memory file; where there is none, the choice moves on.
  for (int store : {1, 2}) {
    if (preference > store) continue;
    const int fd = ::memfd_create("REPORT.BIX", MFD_CLOEXEC);
    if (fd < 0) continue;
    g.fd = fd;
    g.store = store;
    break;
  }
  if (g.store == 0) {
    g.store = 3;
    createTempStore();
  }
  const char* path = std::getenv("PATH");
  g.havePath = path != nullptr;
  g.path = path != nullptr ? path : "";
  param[0] = static_cast<unsigned char>(g.store);
}

namespace lem {

void call(const Stub& stub, unsigned char* block) {
  std::string name8(stub.body);
  name8.resize(8, ' ');
  if (g.handle == nullptr || g.body != name8) {
    if (g.handle != nullptr) fail("Loading File " + name8 + ".BIX");  // one body per store
    load(stub);
  }
  g.entry(block);
}

void release() { releaseStore(true); }

bool installBody(const std::string& body, std::vector<std::string>& report) {
  const std::string name = body + ".BIX";
  std::vector<char> exe(4096);
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  std::string from = n > 0 ? std::string(exe.data(), static_cast<std::size_t>(n)) : std::string();
  from = from.substr(0, from.rfind('/') + 1) + name;
  struct stat st {};
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0 || ::fstat(in, &st) != 0) {
    const int e = errno;
    if (in >= 0) ::close(in);
    report.push_back("failed " + name + ": " + from + ": " + rt::errorTextFor(rt::dosErrorFor(e, from)));
    return false;
  }
  const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0 && errno == EEXIST) {
    ::close(in);
    report.push_back("kept   " + name + " (already there)");
    return true;
  }
  // Whatever the umask, the copy is writable by its owner only and readable by all, as the loader wants.
  bool written = out >= 0 && ::fchmod(out, 0644) == 0 && copyFile(in, out, st.st_size);
  int e = errno;
  ::close(in);
  if (out >= 0 && ::close(out) != 0 && written) {  // a failing close can report a failed write
    written = false;
    e = errno;
  }
  if (!written) {
    if (out >= 0) ::unlink(name.c_str());
    report.push_back("failed " + name + ": " + rt::errorTextFor(rt::dosErrorFor(e, name)));
    return false;
  }
  report.push_back("made   " + name);
  return true;
}

int store() { return g.store; }
const std::string& storeFile() { return g.tempName; }

}  // namespace lem
}  // namespace kz7
