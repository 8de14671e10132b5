#include "runtime/files/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/files/errors.h"
#include "runtime/files/station.h"

namespace rt {

namespace {

FileId idOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A path's folder ("." when it names none) and its last part.
std::pair<std::string, std::string> split(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The error for a failed open of the target: a link and a FIFO without a reader say what they are.
int openError(int e) {
  if (e == ELOOP) return err::NameIsLink;
  if (e == ENXIO) return err::NotPlainFile;
  return dosErrorFor(e);
}

std::string tempName(int n) {
  const StationId me = thisStation();
  return std::string(kSaveTempPrefix) + std::to_string(me.pid) + "." + std::to_string(me.start) + "." +
         std::to_string(n);
}

// Removes the new files that saves of ended programs of this user left in the folder. Another user's
// are not ours to remove, and one whose program still runs is still being written.
void removeStale(int dir) {
  const int list = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list < 0) return;
  DIR* d = ::fdopendir(list);
  if (d == nullptr) {
    ::close(list);
    return;
  }
  const std::string prefix = kSaveTempPrefix;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    StationId owner;
    owner.pid = std::strtoll(name.c_str() + prefix.size(), &end, 10);
    if (*end != '.') continue;
    owner.start = std::strtoll(end + 1, &end, 10);
    if (*end != '.') continue;
    struct stat st {};
    if (::fstatat(list, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || stationAlive(owner))
      continue;
    ::unlinkat(list, name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace

SaveFile::~SaveFile() { discard(); }

void SaveFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty() && dir_ >= 0) ::unlinkat(dir_, tempName_.c_str(), 0);
  tempName_.clear();
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  hadOld_ = false;
}

bool SaveFile::fail(int code) {
  discard();
  setError(code);
  return false;
}

bool SaveFile::isRefused() const {
  struct stat folder {};
  if (::fstat(dir_, &folder) != 0) return false;
  if (hadOld_ && std::find(refusedIds_.begin(), refusedIds_.end(), idOf(old_)) != refusedIds_.end()) return true;
  const std::pair<FileId, std::string> here{idOf(folder), base_};
  return std::find(refusedNames_.begin(), refusedNames_.end(), here) != refusedNames_.end();
}

bool SaveFile::begin(const std::string& target, const std::vector<std::string>& refused) {
  discard();
  auto [folder, base] = split(target);
  if (target.empty() || base.empty() || base == "." || base == "..") return fail(err::NotPlainFile);
  base_ = base;

  // The folder is opened once; every later step works in it, whatever happens to its name.
  dir_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0 && errno == EACCES) dir_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0) return fail(errno == ENOENT || errno == ENOTDIR ? err::PathNotFound : dosErrorFor(errno));

  refusedIds_.clear();
  refusedNames_.clear();
  for (const std::string& r : refused) {
    struct stat st {};
    if (::stat(r.c_str(), &st) == 0) refusedIds_.push_back(idOf(st));
    const auto [rFolder, rBase] = split(r);
    if (::stat(rFolder.c_str(), &st) == 0) refusedNames_.emplace_back(idOf(st), rBase);
  }

  struct stat st {};
  if (::fstatat(dir_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return fail(err::NameIsLink);
    if (!S_ISREG(st.st_mode)) return fail(err::NotPlainFile);
    // The old file must be one this user may write, as writing it in place would need: a read-only
    // file is not replaced behind its owner's back.
    const int probe = ::openat(dir_, base_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return fail(openError(errno));
    const int rc = ::fstat(probe, &old_);
    ::close(probe);
    if (rc != 0) return fail(dosErrorFor(errno));
    if (!S_ISREG(old_.st_mode)) return fail(err::NotPlainFile);
    hadOld_ = true;
  } else if (errno != ENOENT) {
    return fail(dosErrorFor(errno));
  }
  if (isRefused()) return fail(err::ProgramFile);

  removeStale(dir_);
  fd_ = ::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(dosErrorFor(errno));
  for (int n = 0; fd_ < 0 && n < 1000; ++n) {  // no unnamed files here: a name of our own
    fd_ = ::openat(dir_, tempName(n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) tempName_ = tempName(n);
    else if (errno != EEXIST) return fail(dosErrorFor(errno));
  }
  if (fd_ < 0) return fail(err::FileExists);
  clearError();
  return true;
}

bool SaveFile::write(const void* data, std::size_t length) {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return false;
  }
  auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      setError(n < 0 ? dosErrorFor(errno) : err::DiskFull);
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  clearError();
  return true;
}

bool SaveFile::commit() {
  if (fd_ < 0) {
    setError(err::InvalidHandle);
    return false;
  }
  if (hadOld_) {
    // The owner where this user may give it back (root may), then the old permissions.
    if (::fchown(fd_, old_.st_uid, old_.st_gid) != 0) {
    }
    if (::fchmod(fd_, old_.st_mode & 07777) != 0) return fail(dosErrorFor(errno));
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0666 & ~mask) != 0) return fail(dosErrorFor(errno));
  }
  if (::fsync(fd_) != 0) return fail(dosErrorFor(errno));

  // What lies under the name now must still be no file of the program's.
  struct stat st {};
  if (::fstatat(dir_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      std::find(refusedIds_.begin(), refusedIds_.end(), idOf(st)) != refusedIds_.end())
    return fail(err::ProgramFile);

  // An unnamed file gets a name of its own first (linkat(2) through /proc, or by its descriptor).
  for (int n = 0; tempName_.empty(); ++n) {
    const std::string name = tempName(n);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int rc = ::linkat(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) rc = ::linkat(fd_, "", dir_, name.c_str(), AT_EMPTY_PATH);
    if (rc == 0) tempName_ = name;
    else if (errno != EEXIST || n >= 1000) return fail(dosErrorFor(errno));
  }
  if (::renameat(dir_, tempName_.c_str(), dir_, base_.c_str()) != 0) return fail(dosErrorFor(errno));
  tempName_.clear();
  // The new name itself on the disk; a folder that cannot be flushed has already taken the rename.
  if (::fsync(dir_) != 0) {
  }
  discard();
  clearError();
  return true;
}

}  // namespace rt
