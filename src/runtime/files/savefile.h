// Saving a file whole or not at all. The new contents go into a new file in the target's folder; only
// when every byte is written and on the disk does that file take the target's name (rename(2) is
// atomic), so a full disk, an error or a killed program leaves the old file exactly as it was.
//
// The target is reached without following a link, and must be a plain file that this user may write,
// or absent: a link, a FIFO, a device or a folder under the name is refused before anything is
// written, and nothing ever waits on one. Every call leaves the run time's error state (errors.h).
//
// The new file has no name while it is written (O_TMPFILE), so a program killed then leaves nothing
// behind. Where the file system cannot do that, it is named ".KZ7SAVE.<pid>.<start>.<n>" in the
// target's folder; a later save into that folder removes such files of this user whose program has
// ended.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/files/dosfile.h"

namespace rt {

class SaveFile {
 public:
  SaveFile() = default;
  ~SaveFile();  // an unfinished save is thrown away: the target stays as it was
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  // Checks the target and makes the new, empty file beside it. `refused` names files that must never
  // be replaced (the program's own): one of them under any name (the same device and inode), or the
  // same folder and name where it does not exist yet, is 85 "PROGRAM'S OWN FILE". Other failures:
  // 86 a link, 87 not a plain file, 5 not writable, 3 no such folder, and whatever making the new
  // file gives (39 "DISK FULL" ...).
  [[nodiscard]] bool begin(const std::string& target, const std::vector<std::string>& refused = {});
  [[nodiscard]] bool write(const void* data, std::size_t length);  // appends; 39 on a full disk
  // Puts the new file in the target's place, with the old file's owner and permissions where there
  // was one: flushed to the disk first, then renamed over the target, then the folder flushed.
  // False (error state set): the old file is as it was and the new one is gone.
  [[nodiscard]] bool commit();
  void discard();  // throws the new file away
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

 private:
  bool fail(int code);
  bool isRefused() const;

  int dir_ = -1;          // the target's folder, held open so that every step works in the same one
  int fd_ = -1;           // the new file
  std::string base_;      // the target's name in its folder
  std::string tempName_;  // the new file's name while it has one
  bool hadOld_ = false;
  struct stat old_ {};    // the target as it was found
  std::vector<FileId> refusedIds_;
  std::vector<std::pair<FileId, std::string>> refusedNames_;  // folder, name
};

// The prefix of the names that unfinished saves leave where a new file cannot be made without one.
inline constexpr const char* kSaveTempPrefix = ".KZ7SAVE.";

}  // namespace rt
