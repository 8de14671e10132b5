// The tmux servers the tests start end with the test program, however it ends. Each server has a
// folder of its own inside one folder per test process, and its socket lies there ("tmux -S"). The
// object that starts a server kills it when it goes (a passed or failed test, an exception); a
// watchdog process kills every server whose socket lies in the process's folder, and removes the
// folder, once the process has ended: returned, crashed or killed.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kz7test {

// A new, empty folder for one tmux server of this process; its socket is socketIn(folder). The
// first call of a process starts its watchdog.
std::filesystem::path newTmuxFolder();

// The socket of the server of a folder from newTmuxFolder().
inline std::filesystem::path socketIn(const std::filesystem::path& folder) { return folder / "socket"; }

// Kills the server listening on a socket, if one does (bounded: a server that does not answer
// within a few seconds is killed by its process id).
void killTmuxServer(const std::filesystem::path& socket);

// The processes, but this one, whose command line holds text (what `pgrep -f text` finds).
std::vector<pid_t> processesNaming(const std::string& text);

}  // namespace kz7test
