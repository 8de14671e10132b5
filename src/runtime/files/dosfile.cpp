#include "runtime/files/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

#include "runtime/files/errors.h"

namespace rt {

namespace {

struct ErrnoCode {
  int errnoValue;
  int code;
};

// The one table from errno to the DOS codes the program knows (texts in errors.cpp).
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, err::FileNotFound},
    {ENOTDIR, err::PathNotFound},
    {ENAMETOOLONG, err::PathNotFound},
    {ELOOP, err::PathNotFound},
    {EMFILE, 4},
    {ENFILE, 4},
    {EACCES, err::AccessDenied},
    {EPERM, err::AccessDenied},
    {EROFS, err::AccessDenied},
    {EISDIR, err::AccessDenied},
    {EBADF, err::InvalidHandle},
    {EBUSY, err::SharingViolation},
    {ETXTBSY, err::SharingViolation},
    {EAGAIN, err::SharingViolation},
    {ENOSPC, err::DiskFull},
    {EDQUOT, err::DiskFull},
    {EFBIG, err::DiskFull},
    {EEXIST, err::FileExists},
    {EIO, err::IoError},
};

// The names whose files this run made: which files those are, and a descriptor that holds each, so
// that its inode number is not given to another file while the claim lasts.
struct Claim {
  FileId id;
  int fd = -1;
};
std::map<std::string, Claim>& claims() {
  static std::map<std::string, Claim> c;
  return c;
}

FileId idOf(const struct stat& st) { return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}; }

bool folderExists(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int dosErrorFor(int errnoValue, const std::string& path) {
  if (errnoValue == 0) return 0;
  for (const auto& e : kErrnoCodes) {
    if (e.errnoValue != errnoValue) continue;
    if (e.code == err::FileNotFound && !path.empty() && !folderExists(path)) return err::PathNotFound;
    return e.code;
  }
  return err::IoError;
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) { other.fd_ = -1; }

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    name_ = std::move(other.name_);
    other.fd_ = -1;
  }
  return *this;
}

bool DosFile::openWith(const std::string& name, int flags, Use use, bool devices) {
  if (fd_ >= 0) close();
  // Non-blocking, so that a FIFO without a writer or reader, or a slow device, cannot stop the
  // program here; and never through a link when writing (open(2): O_NONBLOCK, O_NOFOLLOW). A file to
  // be emptied is emptied only once it is known to be the right one, so O_TRUNC is not used.
  int how = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (use != Use::Read) how |= O_NOFOLLOW;
  int fd;
  do fd = ::open(name.c_str(), how, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    struct stat st {};
    if (e == ELOOP && (how & O_NOFOLLOW) != 0 && ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      setError(err::NameIsLink);
    else if (e == ENXIO)  // a FIFO without a reader, a device without its hardware
      setError(err::NotPlainFile);
    else  // a name that may be created but is not found lies in a folder that is missing
      setError((flags & O_CREAT) != 0 && e == ENOENT ? err::PathNotFound : dosErrorFor(e, name));
    return false;
  }
  struct stat st {};
  int code = 0;
  if (::fstat(fd, &st) != 0) {
    code = dosErrorFor(errno);
  } else if (!S_ISREG(st.st_mode) && !(devices && S_ISCHR(st.st_mode))) {
    code = err::NotPlainFile;
  } else if (auto c = claims().find(name); c != claims().end() && c->second.id != idOf(st)) {
    code = err::FileReplaced;
  } else if (use == Use::Empty && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    code = dosErrorFor(errno);
  } else if (const int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    code = dosErrorFor(errno);  // a device is written as a blocking one again, as it always was
  }
  if (code != 0) {
    ::close(fd);
    setError(code);
    return false;
  }
  fd_ = fd;
  name_ = name;
  clearError();
  return true;
}

bool DosFile::open(const std::string& name) { return openWith(name, O_RDONLY, Use::Read); }
bool DosFile::openWrite(const std::string& name) { return openWith(name, O_WRONLY | O_APPEND, Use::Write, true); }
bool DosFile::create(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT, Use::Empty); }
bool DosFile::createNew(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT | O_EXCL, Use::Write); }
bool DosFile::append(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT | O_APPEND, Use::Write); }

void DosFile::close() {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  // A failing close can be the first report of a failed write (a full disk or a lost device).
  if (rc != 0 && errno != EINTR) setError(dosErrorFor(errno));
  else clearError();
}

int DosFile::read(unsigned char* buffer, int max) {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return -1;
  }
  if (max <= 0) {
    clearError();
    return 0;
  }
  ssize_t n;
  do n = ::read(fd_, buffer, static_cast<std::size_t>(max));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    setError(dosErrorFor(errno));
    return -1;
  }
  clearError();
  return static_cast<int>(n);
}

bool DosFile::write(const void* data, std::size_t length) {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return false;
  }
  auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd_, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(dosErrorFor(errno));
      return false;
    }
    if (n == 0) {
      setError(err::DiskFull);
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  clearError();
  return true;
}

bool DosFile::seek(std::int64_t offset) {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return false;
  }
  if (offset < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    setError(offset < 0 ? err::IoError : dosErrorFor(errno));
    return false;
  }
  clearError();
  return true;
}

std::int64_t DosFile::size() {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return -1;
  }
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    setError(dosErrorFor(errno));
    return -1;
  }
  clearError();
  return st.st_size;
}

bool DosFile::remove(const std::string& name) {
  if (::unlink(name.c_str()) != 0) {
    setError(dosErrorFor(errno, name));
    return false;
  }
  clearError();
  return true;
}

bool DosFile::exists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::lstat(name.c_str(), &st) == 0;
}

bool DosFile::sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  const bool haveA = ::stat(a.c_str(), &sa) == 0, haveB = ::stat(b.c_str(), &sb) == 0;
  if (haveA && haveB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (haveA || haveB) return false;
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

bool DosFile::special(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool DosFile::claim(const std::string& name, const DosFile& made) {
  unclaim(name);
  struct stat st {};
  const int fd = made.fd_ < 0 ? -1 : ::fcntl(made.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    setError(fd < 0 && made.fd_ < 0 ? err::InvalidHandle : dosErrorFor(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  claims()[name] = Claim{idOf(st), fd};
  clearError();
  return true;
}

void DosFile::unclaim(const std::string& name) {
  const auto c = claims().find(name);
  if (c == claims().end()) return;
  ::close(c->second.fd);
  claims().erase(c);
}

bool DosFile::claimed(const std::string& name) {
  const auto c = claims().find(name);
  struct stat st {};
  return c != claims().end() && ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && idOf(st) == c->second.id;
}

}  // namespace rt
