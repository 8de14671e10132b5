// DOS-style files: the report text file and the files the program makes beside it.
// Every call leaves the run time's error state (errors.h), with codes and texts mapped from errno.
//
// Nothing here ever waits on a file: every open is non-blocking, so a FIFO or a device put where a
// file was expected opens at once or fails, and is then refused as 87 "NOT A PLAIN FILE". A file
// opened for writing is never reached through a link (86 "NAME IS A LINK"), and a file is emptied
// only after it has been checked.
#pragma once
#include <cstdint>
#include <string>

namespace rt {

// The DOS error code for an errno value (ENOENT 2, EACCES 5, ENOSPC 39 ...). For ENOENT the code
// is 3 "PATH NOT FOUND" when the folder of `path` is missing, else 2 "FILE NOT FOUND".
[[nodiscard]] int dosErrorFor(int errnoValue, const std::string& path = {});

// Which file a name leads to: its device and inode.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool operator==(const FileId&) const = default;
};

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;

  [[nodiscard]] bool open(const std::string& name);    // an existing plain file, for reading
  [[nodiscard]] bool openWrite(const std::string& name); // an existing file (or character device), for writing at its end
  [[nodiscard]] bool create(const std::string& name);  // a new file, or an existing plain one emptied; for writing
  // A new file only, for writing: a name that is taken (by a file, a folder or a link) fails with 80
  // "FILE ALREADY EXISTS", also when another process makes it at the same moment.
  [[nodiscard]] bool createNew(const std::string& name);
  [[nodiscard]] bool append(const std::string& name);  // for writing at its end; a missing file is created
  void close();
  [[nodiscard]] bool isOpen() const { return fd_ >= 0; }

  // Reads the next block of at most max bytes; returns the count, 0 at the end of the file, -1 on
  // an error (error state set).
  [[nodiscard]] int read(unsigned char* buffer, int max);
  // Writes all bytes at the current position; false on an error (a short write to a full disk is 39).
  [[nodiscard]] bool write(const void* data, std::size_t length);
  [[nodiscard]] bool write(const std::string& text) { return write(text.data(), text.size()); }
  [[nodiscard]] bool seek(std::int64_t offset);        // from the start of the file
  [[nodiscard]] std::int64_t size();                   // -1 on an error

  [[nodiscard]] static bool remove(const std::string& name);
  [[nodiscard]] static bool exists(const std::string& name);  // a file (or anything else) of that name is there; no error state
  // The two names lead to one file: the same device and inode when it exists, else the same path
  // once "." and ".." and links of the folders are resolved. No error state.
  [[nodiscard]] static bool sameFile(const std::string& a, const std::string& b);
  // Something other than a plain file is there: a folder, a FIFO, a device. No error state.
  [[nodiscard]] static bool special(const std::string& name);

  // A file this run made under a name in a folder that others may write: from now on every open of
  // that name opens that very file or fails with 84 "FILE WAS REPLACED", so that another user who
  // puts a link or a file of their own there is never read or written through it. The file is held
  // open until it is unclaimed, so that its identity cannot pass to another file meanwhile.
  [[nodiscard]] static bool claim(const std::string& name, const DosFile& made);
  static void unclaim(const std::string& name);
  // The name leads to the file claimed for it, itself and not through a link. No error state.
  [[nodiscard]] static bool claimed(const std::string& name);

 private:
  enum class Use { Read, Write, Empty };
  bool openWith(const std::string& name, int flags, Use use, bool devices = false);
  int fd_ = -1;
  std::string name_;
};

}  // namespace rt
