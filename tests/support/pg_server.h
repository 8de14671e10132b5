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

}  // namespace kz7test
