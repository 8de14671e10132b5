// The sqlite3 tool, as a user inspecting the data files would run it: the output of one statement.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace kz7test {

inline std::string sqlite(const std::string& file, const std::string& sql) {
  std::string cmd = "sqlite3 " + file + " \"" + sql + "\" 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p.get()) != nullptr) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace kz7test
