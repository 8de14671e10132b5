// A throwaway PostgreSQL cluster for the tests and benchmarks: made with initdb in a temporary folder
// on first use, reached only through a Unix socket in that folder (no TCP), and stopped and removed
// when the program ends, however it ends. When the program runs as root, the server runs as the
// unprivileged user "postgres" (made by the Debian package) or else "nobody": initdb refuses root.
#pragma once
#include <string>

namespace kz7test {

// The connection string of the cluster's database "kz7test"; empty when no cluster could be
// started, and then `why` says what is missing.
const std::string& pgCluster(std::string& why);

// Restarts the cluster (a fast shutdown: every session is ended, as in routine maintenance) and
// waits until it takes connections again; false, with `why`, when it does not come back.
bool pgRestart(std::string& why);

}  // namespace kz7test
