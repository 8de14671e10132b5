// DOS-style files: the report text file, disk copies of reports and printer ports opened as files.
// Every call leaves the run time's error state (errors.h), with codes and texts mapped from errno.
#pragma once
#include <cstdint>
#include <string>

namespace rt {

// The DOS error code for an errno value (ENOENT 2, EACCES 5, ENOSPC 39 ...). For ENOENT the code
// is 3 "PATH NOT FOUND" when the folder of `path` is missing, else 2 "FILE NOT FOUND".
int dosErrorFor(int errnoValue, const std::string& path = {});

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  bool open(const std::string& name);    // an existing file, for reading
  bool openWrite(const std::string& name); // an existing file (or device), for writing at its end
  bool create(const std::string& name);  // a new file, or an existing one emptied; for writing
  // A new file only, for writing: a name that is taken (by a file, a folder or a link) fails with 80
  // "FILE ALREADY EXISTS", also when another process makes it at the same moment.
  bool createNew(const std::string& name);
  bool append(const std::string& name);  // for writing at its end; a missing file is created
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Reads the next block of at most max bytes; returns the count, 0 at the end of the file, -1 on
  // an error (error state set).
  int read(unsigned char* buffer, int max);
  // Writes all bytes at the current position; false on an error (a short write to a full disk is 39).
  bool write(const void* data, std::size_t length);
  bool write(const std::string& text) { return write(text.data(), text.size()); }
  bool seek(std::int64_t offset);        // from the start of the file
  std::int64_t size();                   // -1 on an error

  static bool remove(const std::string& name);
  static bool exists(const std::string& name);  // a file (or anything else) of that name is there; no error state
  // The two names lead to one file: the same device and inode when it exists, else the same path
  // once "." and ".." and links of the folders are resolved. No error state.
  static bool sameFile(const std::string& a, const std::string& b);
  // Something other than a plain file is there: a folder, a FIFO, a device. No error state.
  static bool special(const std::string& name);

 private:
  bool openWith(const std::string& name, int flags);
  int fd_ = -1;
  std::string name_;
};

}  // namespace rt
