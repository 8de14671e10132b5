// Helpers for the report viewer's tests: module bodies laid into a working directory, environment
// variables set for one test, the control block's fields read by value.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "loader/lem_manager.h"
#include "output/view_block.h"
#include "runtime/screen/headless.h"
#include "support/headless_fixture.h"
#include "support/screen_rows.h"

namespace kz7test {

// Text at a column of an otherwise blank 80-column row.
inline std::string at(int col, const std::string& text) {
  std::string row(static_cast<std::size_t>(col - 1), ' ');
  row += text;
  row.resize(rt::COLS, ' ');
  return row;
}

// An environment variable set (or removed) for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Lays a module body into dir as REPORT.BIX, writable by its owner only.
inline void installBody(const char* from, const std::filesystem::path& dir = ".") {
  const auto to = dir / "REPORT.BIX";
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0644);
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The control block's position fields, read by value: they are not aligned, so no reference (as in
// EXPECT_EQ) may bind to them.
inline int viewLine(const kz7::ViewBlock& b) { return b.VIEW_LINE; }
inline int viewColumn(const kz7::ViewBlock& b) { return b.VIEW_COLUMN; }
inline int viewLast(const kz7::ViewBlock& b) { return b.VIEW_LAST; }
inline int viewLines(const kz7::ViewBlock& b) { return b.VIEW_LINES; }
inline int viewBase(const kz7::ViewBlock& b) { return b.VIEW_BASE; }

// A working directory whose loader is started (the environment as the test set it) and released at
// the end, so the next test loads its body afresh.
class LoaderTest : public WorkdirTest {
 protected:
  ~LoaderTest() override { kz7::lem::release(); }
  unsigned char param[2] = {0, 0};
};

}  // namespace kz7test
