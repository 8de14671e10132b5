#include "runtime/files/station.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace rt {

namespace {

// Start time of a process in clock ticks since boot, 0 when it is gone (proc(5), /proc/<pid>/stat).
// The command name in field 2 may hold blanks and parentheses, so the fields are counted from the
// last ')'.
long long processStart(long long pid) {
  if (pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return 0;
  auto paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream rest(line.substr(paren + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return 0;
  return std::atoll(field.c_str());
}

}  // namespace

StationId thisStation() {
  static StationId id;
  if (id.pid != getpid()) id = StationId{getpid(), processStart(getpid())};
  return id;
}

bool stationAlive(const StationId& id) {
  long long now = processStart(id.pid);
  return now != 0 && now == id.start;
}

}  // namespace rt
