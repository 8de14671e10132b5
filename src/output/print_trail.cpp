#include "output/print_trail.h"

#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "runtime/ports/printer_port.h"

namespace kz7 {

namespace {

// syslog(3) drops a line it cannot hand to the log (no /dev/log, no daemon) without a word; without
// LOG_CONS nothing goes to the console instead.
void toSyslog(int priority, const std::string& line) {
  static const bool opened = [] {
    ::openlog("kz7setup", LOG_PID, LOG_LPR);
    return true;
  }();
  (void)opened;
  ::syslog(LOG_LPR | priority, "%s", line.c_str());
}

// The user the program runs for: the login name of its real user id, else the number.
std::string userName() {
  const uid_t uid = ::getuid();
  std::string buffer(16384, '\0');
  struct passwd entry{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return "uid " + std::to_string(uid);
}

// A line goes out whole or not at all: the trail never stops a print.
void send(int priority, const std::string& line) {
  try {
    if (trailSink()) trailSink()(priority, line);
  } catch (...) {
  }
}

std::string count(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "pages 2-3 of 4", "page 1 of 1"; a last page of 0 is the report's last.
std::string pageRange(const PrintOutcome& o) {
  if (o.pages == 0) return "0 pages";
  const std::int32_t first = std::max(o.firstPage, 1), last = o.lastPage == 0 ? o.pages : o.lastPage;
  const std::string of = " of " + std::to_string(o.pages);
  if (first == last) return "page " + std::to_string(first) + of;
  return "pages " + std::to_string(first) + "-" + std::to_string(last) + of;
}

std::string ending(const PrintOutcome& o) {
  switch (o.end) {
    case PrintOutcome::End::Printed: return "printed";
    case PrintOutcome::End::Cancelled: return "cancelled by the user";
    case PrintOutcome::End::NotReady: return "given up, printer not ready";
    case PrintOutcome::End::Failed: return "failed: " + o.problem;
    case PrintOutcome::End::Ended: break;
  }
  return "cut short by the end of the program";
}

}  // namespace

TrailSink& trailSink() {
  static TrailSink sink = toSyslog;
  return sink;
}

std::string portTarget(const std::string& port) { return rt::describeTarget(rt::resolvePort(port)); }

std::string printSummary(const PrintOutcome& o) {
  return "printer " + o.printer + ", port " + o.port + " to " + o.target + ", " + count(o.bytes, "byte", "bytes") +
         ", " + pageRange(o) + ", " + count(o.copies, "copy", "copies");
}

std::string printLine(const PrintOutcome& o) {
  return "print by " + userName() + ": " + printSummary(o) + ": " + ending(o);
}

void tracePrint(const PrintOutcome& o) {
  send(o.end == PrintOutcome::End::Printed ? LOG_INFO : LOG_WARNING, printLine(o));
}

void traceNotReady(const std::string& port, const std::string& why) {
  send(LOG_WARNING, "printer not ready for " + userName() + ": port " + port + " to " + portTarget(port) + ": " + why);
}

}  // namespace kz7
