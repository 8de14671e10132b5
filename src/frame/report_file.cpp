// The report text file of this run. A name is this run's only while its file is: the file is made,
// empty and exclusively, when the name is chosen, so two stations in one working directory never
// share one. Once the destination window has removed it, the next report makes it again the same
// way, under the same name while that is still free, else under a new one; a file of that name that
// another station made in between is never written.
//
// The working directory may be shared with other users. The name is claimed for the very file this
// run made (its device and inode), so that no open of the name reaches anything else: a link, a FIFO
// or a file that another user put in its place is never read, written or removed, and the next
// report goes to a new name.
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "frame/globals.h"
#include "runtime/files/dosfile.h"
#include "runtime/files/errors.h"
#include "runtime/term/terminal.h"

namespace kz7 {

namespace {

bool g_held = false;  // the file named by REPORT_NAME was made by this run and is still there

void setReportName(const std::string& name) {
  std::string padded = name;
  padded.resize(sizeof REPORT_NAME, ' ');
  std::copy(padded.begin(), padded.end(), REPORT_NAME);
}

// Makes the file exclusively; true when it is this run's now, else the error state tells why.
bool make(const std::string& name) {
  rt::DosFile file;
  if (!file.createNew(name)) return false;
  if (!rt::DosFile::claim(name, file)) {
    const int code = rt::errorCode();
    file.close();
    (void)rt::DosFile::remove(name);  // the claim's failure is the one to tell
    rt::setError(code);
    return false;
  }
  file.close();
  setReportName(name);
  rt::removeOnSignalEnd(name);
  g_held = true;
  return true;
}

bool taken() { return rt::errorCode() == rt::err::FileExists; }

}  // namespace

// The numbers are drawn without putting them back, so that a working directory in which every name
// is taken is found out instead of drawn from for ever.
bool reserveReportFile(std::string* failed) {
  const std::string current = reportFileName();
  if (g_held && rt::DosFile::claimed(current)) return true;
  // Gone, or something else in its place: that is never this run's file.
  if (g_held) rt::DosFile::unclaim(current);
  g_held = false;
  if (!current.empty() && !make(current) && !taken()) {
    if (failed) *failed = current;
    return false;
  }
  if (g_held) return true;
  setReportName("");  // until a file is made, there is none that is this run's
  std::vector<int> numbers(9000);
  std::iota(numbers.begin(), numbers.end(), 1000);
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(std::random_device()()));
  for (int n : numbers) {
    const std::string name = "KZ7" + std::to_string(n) + ".TMP";
    if (make(name)) return true;
    if (!taken()) {
      if (failed) *failed = name;
      return false;
    }
  }
  rt::setError(rt::err::FileExists, "ALL REPORT FILE NAMES (KZ7*.TMP) IN USE");
  return false;
}

void releaseReportFile() {
  const std::string name = reportFileName();
  if (g_held && rt::DosFile::claimed(name)) (void)rt::DosFile::remove(name);  // at the end: nothing to tell
  if (g_held) rt::DosFile::unclaim(name);
  g_held = false;
}

}  // namespace kz7
