#include "support/headless_fixture.h"

#include <unistd.h>

#include <random>

namespace kz7test {

TempDir::TempDir() {
  old_ = std::filesystem::current_path();
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("kz7test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kz7test
