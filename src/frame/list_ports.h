// kz7setup --ports: every port of the port file, where it goes, where that was set, and whether
// its printer is ready now.
#pragma once

namespace kz7 {

// What --ports ends with.
namespace ports_exit {
constexpr int AllReady = 0;   // every port ready (or the port file holds none)
constexpr int NotReady = 3;   // a port is not ready
constexpr int DataError = 4;  // the port file cannot be read, or the ports file has a bad line
}  // namespace ports_exit

// Lists the ports on standard output, one a line:
//   LPT1  cups:Office (from kz7ports.conf line 2): ready
//   LPT2  /dev/lp1 (default): not ready: no such device
// and names each line of the ports file it cannot use on standard error. Returns a ports_exit code.
int listPorts();

}  // namespace kz7
