#include "loader/lem_manager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "loader/module_abi.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/files/installed.h"
#include "runtime/screen/screen.h"
#include "runtime/term/terminal.h"
#include "runtime/screen/colours.h"
#include "runtime/text/fields.h"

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
  std::string installed;  // the installed module bodies' folder ("" for none)
  void* handle = nullptr;  // the body, once loaded
  std::string body;        // its name
  void (*entry)(unsigned char*) = nullptr;
  std::string refusal;  // why the last candidate body file was refused, for the error screen
};
Loader g;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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
  if (!g.tempPath.empty() && g.owner == ::getpid()) {
    // Only the file this run made goes, and it goes while this run still holds it (see
    // removeStaleStores): a name another user put in its place stays.
    struct stat mine {}, named {};
    if (g.fd >= 0 && ::fstat(g.fd, &mine) == 0 && ::lstat(g.tempPath.c_str(), &named) == 0 && sameFile(mine, named))
      ::unlink(g.tempPath.c_str());
    rt::removeOnSignalEnd("", rt::SignalEndFile::ModuleStore);
  }
  if (g.fd >= 0) ::close(g.fd);
  g.fd = -1;
  g.tempName.clear();
  g.tempPath.clear();
  g.store = 0;
}

void releaseAtExit() { releaseStore(false); }

// The loader's error screen, drawn over whatever shows; a key ends the program with exit code 255.
// detail, when there is one, says on the row below the context why a body file was refused.
[[noreturn]] void fail(const std::string& context, const std::string& detail = "") {
  const std::string blocks(61, '\xDB');
  rt::blank(5, 11, 7, 65, rt::colour::WhiteOnRed);
  rt::show(6, 13, blocks, rt::colour::WhiteOnRed);
  rt::show(10, 13, blocks, rt::colour::WhiteOnRed);
  for (int r = 7; r <= 9; ++r) {
    rt::show(r, 13, "\xDB\xDB", rt::colour::WhiteOnRed);
    rt::show(r, 72, "\xDB\xDB", rt::colour::WhiteOnRed);
  }
  rt::show(10, 26, " Press any Key to Return to DOS ", rt::colour::BlinkingLightRedOnBlack);
  rt::show(8, 16, "DUVUZO ERROR: " + context, rt::colour::WhiteOnRed);
  if (!detail.empty()) rt::show(9, 16, detail.substr(0, 56), rt::colour::WhiteOnRed);
  rt::hideCursor();
  rt::askKey();
  releaseStore(false);
  rt::halt(255);
}

// The folder of the temporary file: DUVUZOTMP as given, or "" for the current directory.
std::string tempFolder() {
  const char* dir = std::getenv("DUVUZOTMP");
  return dir != nullptr ? std::string(dir) : std::string();
}

// "$~SH" and four digits 0 to 7, in DUVUZOTMP (a "/" added when it has none at its end) or else in the
// current directory.
std::string tempFileName(std::mt19937& gen) {
  std::string name = tempFolder();
  if (!name.empty() && name.back() != '/') name += '/';
  name += "$~SH";
  std::uniform_int_distribution<int> digit(0, 7);
  for (int i = 0; i < 4; ++i) name += static_cast<char>('0' + digit(gen));
  return name + ".TMP";
}

bool isStoreName(std::string_view name) {
  if (name.size() != 12 || name.substr(0, 4) != "$~SH" || name.substr(8) != ".TMP") return false;
  for (char c : name.substr(4, 4))
    if (c < '0' || c > '7') return false;
  return true;
}

// A run holds its temporary file, for as long as it runs, under a lock of its open file (the lock
// goes with the process however it ends, and a library that opens and closes the same file does not
// drop it). The file is made without any permission and gets its mode 0600 only once it is locked.
bool lockStore(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A file of this user, of a store's name and mode 0600, whose lock can be taken belongs to no live
// run: a run that was killed left it. It is removed while locked, and only while its name still
// leads to it. Anything else (another user's file, a link, a FIFO, a file of another mode, a store
// being made or in use) is left alone.
void removeIfStale(int dir, const char* name) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0600 || st.st_nlink != 1)
    return;
  const int fd = ::openat(dir, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {}, now {};
  if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && lockStore(fd) && ::fstat(fd, &opened) == 0 &&
      opened.st_nlink == 1 && (opened.st_mode & 07777) == 0600 &&
      ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, opened))
    ::unlinkat(dir, name, 0);
  ::close(fd);  // gives the lock back
}

void removeStaleStores(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  const int listed = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (const dirent* e = ::readdir(d))
      if (isStoreName(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const std::string& name : names) removeIfStale(dir, name.c_str());
  ::close(dir);
}

void createTempStore() {
  removeStaleStores(tempFolder());
  std::random_device rd;
  std::mt19937 gen(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = tempFileName(gen);
    // O_EXCL: a name in use is never taken over, and a link planted under the name is not followed.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // Where the file system has no locks, no other run can take one either, so none removes it.
    lockStore(fd);
    ::fchmod(fd, 0600);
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

// ---- Finding a body -----------------------------------------------------------------------------------

// Why a candidate body file was refused: its name as searched, then the reason, in the 56 columns of
// the error screen (the front of a long name gives way).
std::string refusalText(const std::string& shown, const std::string& why) {
  constexpr std::size_t kWidth = 56;
  std::string name = shown;
  if (name.size() + 1 + why.size() > kWidth) {
    const std::size_t keep = kWidth - why.size() - 1 - 3;
    name = "..." + name.substr(name.size() - std::min(keep, name.size()));
  }
  return name + " " + why;
}

enum class Candidate { Absent, Refused, Usable };

// Looks at the body file `file` in the folder `dir` ("" for the current directory) before anything
// reads or loads it. A body that other users could change or choose would let them run their code in
// this program: the file itself (a link is not followed) must be a regular file of this user or of
// the system, writable by its owner only, in a folder of this user or of the system that others cannot
// write (a sticky folder keeps others from replacing the file). Nothing is opened that could block.
// Usable: fd is the file, open for reading. Refused: why says why.
Candidate openCandidate(const std::string& dir, const std::string& file, int& fd, std::string& why) {
  fd = -1;
  const int folder = ::open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Candidate::Absent;
  const auto done = [&](Candidate c, const char* reason) {
    ::close(folder);
    if (reason != nullptr) why = reason;
    return c;
  };
  const int node = ::openat(folder, file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (node < 0)
    return errno == ENOENT || errno == ENOTDIR ? done(Candidate::Absent, nullptr)
                                               : done(Candidate::Refused, "cannot be read");
  struct stat st {}, fs {};
  const bool statted = ::fstat(node, &st) == 0;
  ::close(node);
  const uid_t me = ::geteuid();
  if (!statted) return done(Candidate::Refused, "cannot be read");
  if (S_ISLNK(st.st_mode)) return done(Candidate::Refused, "is a link");
  if (!S_ISREG(st.st_mode)) return done(Candidate::Refused, "is not a regular file");
  if (st.st_uid != me && st.st_uid != 0) return done(Candidate::Refused, "belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return done(Candidate::Refused, "may be changed by others");
  if (::fstat(folder, &fs) != 0) return done(Candidate::Refused, "cannot be read");
  if (fs.st_uid != me && fs.st_uid != 0) return done(Candidate::Refused, "lies in another user's folder");
  if ((fs.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (fs.st_mode & S_ISVTX) == 0)
    return done(Candidate::Refused, "lies in a folder others may change");
  fd = ::openat(folder, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  if (fd >= 0 && (::fstat(fd, &opened) != 0 || !sameFile(opened, st))) {
    ::close(fd);
    fd = -1;
    return done(Candidate::Refused, "changed while it was checked");
  }
  return fd >= 0 ? done(Candidate::Usable, nullptr) : done(Candidate::Refused, "cannot be read");
}

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kLargestBody = 64u << 20;

// Reads a whole file, to its real end (not the size it claimed); 0, EFBIG past kLargestBody, or the
// errno of a failed read. Running out of memory throws.
int readAll(int fd, Bytes& out) {
  out.clear();
  std::size_t have = 0;
  for (;;) {
    if (out.size() - have < 65536) out.resize(have + 65536);
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    if (have > kLargestBody) return EFBIG;
  }
  out.resize(have);
  return 0;
}

// ---- Checking a body before it is loaded ----------------------------------------------------------------

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr int kMachine = EM_S390;
#else
#error "the machine of the module bodies is not known"
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

constexpr const char* kNotForHere = "is not a module for this computer";
constexpr const char* kCutShort = "is cut short";
constexpr const char* kNotOurs = "is not this program's module";
constexpr const char* kDoesNotFit = "does not fit this program";

bool within(std::size_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

template <class T>
T at(const Bytes& b, std::uint64_t offset) {  // within() was checked
  T t;
  std::memcpy(&t, b.data() + offset, sizeof t);
  return t;
}

// Where a loaded address of the body lies in its file: -1 unless the whole range [v, v + n) comes from
// the file part of one loadable segment (with flags, when asked).
std::int64_t fileOffset(const std::vector<Phdr>& loads, std::uint64_t v, std::uint64_t n, unsigned flags = 0) {
  for (const Phdr& p : loads)
    if (v >= p.p_vaddr && n <= p.p_filesz && v - p.p_vaddr <= p.p_filesz - n && (p.p_flags & flags) == flags)
      return static_cast<std::int64_t>(p.p_offset + (v - p.p_vaddr));
  return -1;
}

// Checks a body file, as read, before anything of it runs: an ELF shared object for this machine whose
// program headers and segments lie wholly within the file (a segment past the end would fault once
// mapped), which exports the stub's entry as code and the module descriptor with this program's mark,
// the body's name, the interface and the stub's block size. nullptr when it passes, else why not.
const char* checkBody(const Bytes& b, const lem::Stub& stub, const std::string& name8) {
  const std::size_t size = b.size();
  if (size < SELFMAG || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0) return kNotForHere;
  if (size < sizeof(Ehdr)) return kCutShort;
  const auto eh = at<Ehdr>(b, 0);
  if (eh.e_ident[EI_CLASS] != kClass || eh.e_ident[EI_DATA] != kData || eh.e_ident[EI_VERSION] != EV_CURRENT ||
      eh.e_type != ET_DYN || eh.e_machine != kMachine || eh.e_version != EV_CURRENT || eh.e_ehsize != sizeof(Ehdr) ||
      eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM ||
      (eh.e_shnum != 0 && eh.e_shentsize != sizeof(Shdr)))
    return kNotForHere;
  if (!within(size, eh.e_phoff, std::uint64_t{eh.e_phnum} * sizeof(Phdr))) return kCutShort;
  std::vector<Phdr> loads;
  bool dynamic = false;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    const auto p = at<Phdr>(b, eh.e_phoff + std::uint64_t{i} * sizeof(Phdr));
    if (p.p_filesz != 0 && !within(size, p.p_offset, p.p_filesz)) return kCutShort;
    if (p.p_type == PT_LOAD) {
      if (p.p_filesz > p.p_memsz) return kNotForHere;
      loads.push_back(p);
    }
    dynamic = dynamic || p.p_type == PT_DYNAMIC;
  }
  if (loads.empty() || !dynamic) return kNotForHere;

  // The exported symbols, by the section headers.
  if (eh.e_shnum == 0 || eh.e_shnum >= SHN_LORESERVE) return kNotOurs;
  if (!within(size, eh.e_shoff, std::uint64_t{eh.e_shnum} * sizeof(Shdr))) return kCutShort;
  const auto section = [&](unsigned i) { return at<Shdr>(b, eh.e_shoff + std::uint64_t{i} * sizeof(Shdr)); };
  unsigned symtab = 0;
  while (symtab < eh.e_shnum && section(symtab).sh_type != SHT_DYNSYM) ++symtab;
  if (symtab == eh.e_shnum) return kNotOurs;
  const Shdr syms = section(symtab);
  if (syms.sh_entsize != sizeof(Sym) || syms.sh_link == 0 || syms.sh_link >= eh.e_shnum) return kNotForHere;
  const Shdr strs = section(syms.sh_link);
  if (strs.sh_type != SHT_STRTAB) return kNotForHere;
  if (!within(size, syms.sh_offset, syms.sh_size) || !within(size, strs.sh_offset, strs.sh_size)) return kCutShort;
  const auto nameIs = [&](std::uint32_t offset, std::string_view want) {
    return offset < strs.sh_size && want.size() < strs.sh_size - offset &&
           std::memcmp(b.data() + strs.sh_offset + offset, want.data(), want.size()) == 0 &&
           b[strs.sh_offset + offset + want.size()] == '\0';
  };
  std::int64_t descriptor = -1;
  bool entry = false;
  for (std::uint64_t i = 1; i < syms.sh_size / sizeof(Sym); ++i) {
    const auto s = at<Sym>(b, syms.sh_offset + i * sizeof(Sym));
    if (s.st_shndx == SHN_UNDEF) continue;
    if (ELF64_ST_TYPE(s.st_info) == STT_OBJECT && s.st_size >= sizeof(Kz7ModuleDescriptor) &&
        nameIs(s.st_name, "KZ7MODULE"))
      descriptor = fileOffset(loads, s.st_value, sizeof(Kz7ModuleDescriptor));
    else if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && nameIs(s.st_name, stub.entry))
      entry = fileOffset(loads, s.st_value, 1, PF_X) >= 0;
  }
  if (descriptor < 0) return kNotOurs;
  const auto desc = at<Kz7ModuleDescriptor>(b, static_cast<std::uint64_t>(descriptor));
  if (std::memcmp(desc.mark, kKz7ModuleMark, sizeof desc.mark) != 0 ||
      std::memcmp(desc.name, name8.data(), sizeof desc.name) != 0)
    return kNotOurs;
  if (!entry || desc.interface != kKz7ModuleInterface || desc.blockSize != stub.blockSize) return kDoesNotFit;
  return nullptr;
}

// ---- Loading a body -----------------------------------------------------------------------------------

// Finds the body file in the current directory, else among the installed bodies, else along PATH,
// and reads the first one that passes every check into body; a refused one is passed over (g.refusal
// keeps the last reason). The installed body comes before PATH: it is the one built with this program.
bool findBody(const lem::Stub& stub, const std::string& name8, Bytes& body, std::string& shown) {
  const std::string file = rt::trimmed(name8) + ".BIX";
  const auto tryIn = [&](const std::string& dir) {
    int fd = -1;
    std::string why;
    shown = dir.empty() ? file : dir + (dir.back() == '/' ? "" : "/") + file;
    switch (openCandidate(dir, file, fd, why)) {
      case Candidate::Absent:
        return false;
      case Candidate::Refused:
        g.refusal = refusalText(shown, why);
        return false;
      case Candidate::Usable:
        break;
    }
    const int e = readAll(fd, body);
    ::close(fd);
    const char* bad = e == EFBIG ? "is too large" : e != 0 ? "cannot be read" : checkBody(body, stub, name8);
    if (bad != nullptr) g.refusal = refusalText(shown, bad);
    return bad == nullptr;
  };
  if (tryIn("")) return true;
  if (!g.installed.empty() && tryIn(g.installed)) return true;
  if (!g.havePath) return false;
  std::size_t from = 0;
  while (from <= g.path.size()) {
    std::size_t to = g.path.find(':', from);
    if (to == std::string::npos) to = g.path.size();
    const std::string dir = g.path.substr(from, to - from);
    from = to + 1;
    if (dir.empty()) continue;  // the current directory, tried first already
    if (tryIn(dir)) return true;
  }
  return false;
}

// Copies size bytes of one file over another, in the kernel; false with errno on failure.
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

// Puts the checked bytes into the store, from which the body is then loaded: what runs is exactly
// what was checked, whatever happens to the body file meanwhile. A memory store is sealed.
bool writeStore(const Bytes& body) {
  if (::ftruncate(g.fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < body.size()) {
    const ssize_t n = ::pwrite(g.fd, body.data() + done, body.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (g.store != 3) ::fcntl(g.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return true;
}

void load(const lem::Stub& stub) {
  std::string name8(stub.body);
  name8.resize(8, ' ');
  const std::string context = "Loading File " + name8 + ".BIX";
  if (g.store == 0) fail(context);  // the loader never started

  g.refusal.clear();
  Bytes body;
  std::string shown;
  bool found = false;
  try {
    found = findBody(stub, name8, body, shown);
  } catch (const std::bad_alloc&) {
    fail("Not Enough Memory to load LEM");
  }
  if (!found) fail(context, g.refusal);
  if (!writeStore(body)) {
    // Memory running out is said as such; a memory store that is full is the store's failure.
    const int e = errno;
    if (e == ENOMEM) fail("Not Enough Memory to load LEM");
    fail(e == ENOSPC && g.store != 3 ? storeContext(g.store) : context);
  }
  Bytes().swap(body);
  const std::string copy = "/proc/self/fd/" + std::to_string(g.fd);
  void* h = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) fail(context, refusalText(shown, "cannot be loaded"));
  auto* desc = static_cast<Kz7ModuleDescriptor*>(::dlsym(h, "KZ7MODULE"));
  auto* entry = reinterpret_cast<void (*)(unsigned char*)>(::dlsym(h, stub.entry));
  if (desc == nullptr || entry == nullptr || std::memcmp(desc->mark, kKz7ModuleMark, sizeof desc->mark) != 0 ||
      std::memcmp(desc->name, name8.data(), sizeof desc->name) != 0 || desc->interface != kKz7ModuleInterface ||
      desc->blockSize != stub.blockSize) {
    ::dlclose(h);
    fail(context, refusalText(shown, kDoesNotFit));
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
    const int fd = ::memfd_create("REPORT.BIX", MFD_CLOEXEC | MFD_ALLOW_SEALING);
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
  g.installed = rt::installedFolder(rt::InstalledKind::Modules);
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
