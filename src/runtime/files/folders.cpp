#include "runtime/files/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"

namespace rt {

bool makeFolders(const std::string& path) {
  // Folder by folder from the top, so that each step says which folder failed and why.
  for (std::size_t end = path.find_first_not_of('/');; end = path.find_first_not_of('/', end)) {
    if (end != std::string::npos) end = path.find('/', end);
    const std::string folder = path.substr(0, end);
    if (!folder.empty() && ::mkdir(folder.c_str(), 0777) != 0) {
      const int e = errno;
      struct stat st {};
      const bool isFolder = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      if (e != EEXIST || !isFolder) {
        setError(e == EEXIST ? err::PathNotFound : dosErrorFor(e, folder));
        return false;
      }
    }
    if (end == std::string::npos) break;
  }
  clearError();
  return true;
}

InFolder::InFolder(const std::string& path) {
  // A handle on the folder itself, not its name: the way back works whatever happens to the name.
  home_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (home_ < 0) {
    setError(dosErrorFor(errno));
    return;
  }
  if (::chdir(path.c_str()) != 0) {
    // A folder that is not there is a path not found, as DOS says when changing into one.
    setError(errno == ENOENT ? err::PathNotFound : dosErrorFor(errno, path));
    return;
  }
  changed_ = true;
  clearError();
}

InFolder::~InFolder() {
  if (changed_ && ::fchdir(home_) != 0) {
    // The way back is gone (the folder was removed meanwhile), and a destructor has nobody to tell.
  }
  if (home_ >= 0) ::close(home_);
}

}  // namespace rt
