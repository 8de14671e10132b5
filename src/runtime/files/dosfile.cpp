#include "runtime/files/dosfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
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

bool DosFile::openWith(const std::string& name, int flags) {
  if (fd_ >= 0) close();
  int fd;
  do fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A name that may be created but is not found lies in a folder that is missing.
    setError((flags & O_CREAT) != 0 && errno == ENOENT ? err::PathNotFound : dosErrorFor(errno, name));
    return false;
  }
  fd_ = fd;
  name_ = name;
  clearError();
  return true;
}

bool DosFile::open(const std::string& name) { return openWith(name, O_RDONLY); }
bool DosFile::openWrite(const std::string& name) { return openWith(name, O_WRONLY | O_APPEND); }
bool DosFile::create(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT | O_TRUNC); }
bool DosFile::createNew(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT | O_EXCL); }
bool DosFile::append(const std::string& name) { return openWith(name, O_WRONLY | O_CREAT | O_APPEND); }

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

}  // namespace rt
