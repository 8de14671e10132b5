// Marks of the stations that have a data file open: an empty file beside the data file,
// "KZ7PNTR.DAT.<pid>-<start>-<n>.open", made when a station opens the file and removed when it
// closes it. A mark whose station has ended is what a station that did not end cleanly (killed,
// crashed, the machine lost its power) leaves; the next station to open the file then checks every
// page of it once.
#pragma once

#include <string>
#include <vector>

namespace rt::sqlite {

class OpenMark {
 public:
  OpenMark() = default;
  // Marks the data file at path as open by this process (best effort: a folder that refuses the
  // mark only loses the check after an unclean end).
  explicit OpenMark(const std::string& path);
  ~OpenMark();
  OpenMark(OpenMark&& other) noexcept;
  OpenMark& operator=(OpenMark&& other) noexcept;
  OpenMark(const OpenMark&) = delete;
  OpenMark& operator=(const OpenMark&) = delete;

 private:
  void remove();

  std::string mark_;
  long long owner_ = 0;  // the process that made the mark; a child after fork() leaves it alone
};

// The folder of a data file ("." for a bare name).
std::string folderOf(const std::string& path);

// The marks of the data file at path whose stations have ended.
std::vector<std::string> marksLeft(const std::string& path);
void removeMarks(const std::vector<std::string>& marks);

}  // namespace rt::sqlite
