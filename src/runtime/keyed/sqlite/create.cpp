// Creating a data file so that no station ever sees it half made. The new database is built under
// a name of its own in the data folder, "KZ7PNTR.DAT.<pid>-<start>.new", and renamed into place
// when it is complete; the rename replaces nothing (renameat2(2), RENAME_NOREPLACE). One creation
// at a time runs in a data folder: it holds an exclusive lock on the folder (flock(2)), so that a
// station that wants to create a file another one is making waits for it and then finds it made.
//
// A creation that was killed leaves only its own temporary files, which the next creation removes
// once their station has ended. Older builds made the file in place; the empty file a killed
// creation of theirs left holds no record, so a creation replaces it. No station has such a file
// open: opening refuses it before SQLite sees it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/keyed/sqlite/marks.h"
#include "runtime/keyed/sqlite/schema.h"
#include "runtime/keyed/sqlite/store.h"
#include "runtime/files/station.h"

namespace rt::sqlite {

namespace {

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The exclusive lock on a data folder for the time of one creation.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) {
      code_ = dosErrorFor(errno);
      return;
    }
    int rc;
    do rc = flock(fd_.get(), LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) code_ = dosErrorFor(errno);
  }
  int code() const { return code_; }
  int fd() const { return fd_.get(); }  // the folder, for syncing it after the rename

 private:
  Fd fd_;
  int code_ = 0;
};

// "<name>.<pid>-<start>.new", and SQLite's companions of it ("-journal", "-wal", "-shm").
std::string tempName(const std::string& name, const StationId& id) {
  return name + "." + std::to_string(id.pid) + "-" + std::to_string(id.start) + ".new";
}

// The station that made a temporary file of this data file's creation, when the name is one.
bool tempOwner(const std::string& entry, const std::string& name, StationId& id) {
  if (entry.compare(0, name.size() + 1, name + ".") != 0) return false;
  long long pid = 0, start = 0;
  int used = 0;
  const std::string rest = entry.substr(name.size() + 1);
  if (std::sscanf(rest.c_str(), "%lld-%lld.new%n", &pid, &start, &used) != 2 || used == 0) return false;
  const std::string tail = rest.substr(static_cast<std::size_t>(used));
  if (!tail.empty() && tail != "-journal" && tail != "-wal" && tail != "-shm") return false;
  id = StationId{pid, start};
  return true;
}

// Removes the temporary files of creations of this data file whose station has ended.
void removeLeftovers(const std::string& folder, const std::string& name) {
  std::error_code ec;
  std::vector<std::filesystem::path> dead;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    StationId id;
    if (tempOwner(it->path().filename().string(), name, id) && !stationAlive(id)) dead.push_back(it->path());
  }
  for (const auto& p : dead) std::filesystem::remove(p, ec);
}

void removeTemp(const std::string& temp) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((temp + suffix).c_str());
}

// Builds the empty data file at temp: the layout in one transaction, in WAL mode as every station
// opens it, then synced.
int build(const FileDef& def, const std::string& temp) {
  {
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return dosErrorFor(errno, temp);
  }
  {
    Connection db;
    int rc = db.open(temp);
    if (rc == SQLITE_OK) rc = db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
    if (rc == SQLITE_OK) rc = db.exec("BEGIN IMMEDIATE; " + layoutSql(def) + " COMMIT;");
    if (rc != SQLITE_OK) return codeFor(rc);
  }
  // Closing the last connection has moved everything into the file; make it durable before the
  // rename makes it visible.
  Fd fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || fsync(fd.get()) != 0) return dosErrorFor(errno);
  return 0;
}

// Moves temp to path: replacing nothing, or replacing a leftover when `replace`.
int publish(const std::string& temp, const std::string& path, bool replace) {
  if (replace) return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : dosErrorFor(errno, path);
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return dosErrorFor(errno, path);
  // A file system without RENAME_NOREPLACE: link(2) also refuses to replace.
  if (::link(temp.c_str(), path.c_str()) != 0) return dosErrorFor(errno, path);
  ::unlink(temp.c_str());
  return 0;
}

}  // namespace

int createFile(const FileDef& def) {
  const std::string path = def.path;
  if (int c = checkFolder(path)) return c;
  const std::string folder = folderOf(path), name = std::filesystem::path(path).filename().string();
  FolderLock lock(folder);
  if (lock.code()) return lock.code();
  removeLeftovers(folder, name);
  bool replace = false;
  if (::access(path.c_str(), F_OK) == 0) {
    if (!isLeftover(path)) return err::FileExists;
    replace = true;
  } else if (errno != ENOENT) {
    return dosErrorFor(errno, path);
  }
  const std::string temp = folder + "/" + tempName(name, thisStation());
  removeTemp(temp);
  int code = build(def, temp);
  if (code == 0) {
    // Journals of a file that is not there (or never got past its first write) are stale; SQLite
    // would apply a stale rollback journal to the new file.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    code = publish(temp, path, replace);
  }
  if (code) {
    removeTemp(temp);
    return code;
  }
  fsync(lock.fd());  // the new name is durable too
  return 0;
}

}  // namespace rt::sqlite
