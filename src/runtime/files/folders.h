// Folders: making them, and working inside one for a while. Every call leaves the run time's error
// state (errors.h), with codes and texts mapped from errno as for DOS files.
#pragma once
#include <string>

namespace rt {

// Makes the folder and every folder above it that is missing; a folder that is there already is
// fine. Something other than a folder in the way is 3 "PATH NOT FOUND".
[[nodiscard]] bool makeFolders(const std::string& path);

// Makes a folder the current one for as long as it lives, then returns to the folder it came from,
// even when that one was renamed meanwhile.
class InFolder {
 public:
  explicit InFolder(const std::string& path);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

  [[nodiscard]] bool ok() const { return changed_; }  // false: still in the old folder, error state set

 private:
  int home_ = -1;  // the folder to return to
  bool changed_ = false;
};

}  // namespace rt
