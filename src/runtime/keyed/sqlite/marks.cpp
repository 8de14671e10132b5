#include "runtime/keyed/sqlite/marks.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "runtime/files/station.h"

namespace rt::sqlite {

namespace {

std::atomic<long long> g_marks{0};

// The station that made a mark of the data file `name`, when `entry` is one.
bool markOwner(const std::string& entry, const std::string& name, StationId& id) {
  if (entry.compare(0, name.size() + 1, name + ".") != 0) return false;
  long long pid = 0, start = 0, n = 0;
  int used = 0;
  const std::string rest = entry.substr(name.size() + 1);
  if (std::sscanf(rest.c_str(), "%lld-%lld-%lld.open%n", &pid, &start, &n, &used) != 3 || used == 0 ||
      static_cast<std::size_t>(used) != rest.size())
    return false;
  id = StationId{pid, start};
  return true;
}

}  // namespace

OpenMark::OpenMark(const std::string& path) {
  const StationId me = thisStation();
  const std::string mark = path + "." + std::to_string(me.pid) + "-" + std::to_string(me.start) + "-" +
                           std::to_string(++g_marks) + ".open";
  const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  ::close(fd);
  mark_ = mark;
  owner_ = me.pid;
}

OpenMark::~OpenMark() { remove(); }

OpenMark::OpenMark(OpenMark&& other) noexcept : mark_(std::move(other.mark_)), owner_(other.owner_) {
  other.mark_.clear();
}

OpenMark& OpenMark::operator=(OpenMark&& other) noexcept {
  if (this != &other) {
    remove();
    mark_ = std::move(other.mark_);
    owner_ = other.owner_;
    other.mark_.clear();
  }
  return *this;
}

void OpenMark::remove() {
  if (!mark_.empty() && owner_ == ::getpid()) ::unlink(mark_.c_str());
  mark_.clear();
}

std::string folderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::vector<std::string> marksLeft(const std::string& path) {
  const std::string folder = folderOf(path), name = std::filesystem::path(path).filename().string();
  std::vector<std::string> left;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    StationId id;
    if (markOwner(it->path().filename().string(), name, id) && !stationAlive(id)) left.push_back(it->path().string());
  }
  return left;
}

void removeMarks(const std::vector<std::string>& marks) {
  for (const std::string& m : marks) ::unlink(m.c_str());
}

}  // namespace rt::sqlite
