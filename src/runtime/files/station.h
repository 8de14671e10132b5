// A station is one running program. Holds and half-made data files name the station that owns them
// by its process id and the process's start time: the pid alone is not enough, because the system
// may have given it to a new process since the old one ended.
#pragma once

namespace rt {

struct StationId {
  long long pid = 0;
  long long start = 0;  // clock ticks since boot (field 22 of /proc/<pid>/stat)
};

// This process; computed again in a child after fork(), which has a start time of its own.
StationId thisStation();

// True while the process that the id names still runs.
bool stationAlive(const StationId& id);

}  // namespace rt
