// A real IPP printer for tests: ippeveprinter (cups-ipp-utils) on the loopback address, on a private
// D-Bus of its own (it needs one for its DNS-SD client, which -r off keeps from advertising), with a
// job script that keeps every job it receives as a file. Started by the object, stopped with it;
// every wait is bounded.
//
// It takes the document formats it is started with (ippeveprinter -f, which adds
// application/octet-stream), raw data by default; each job's format (CONTENT_TYPE) is kept beside it.
//
// A job named "kz7-state" is not kept: its document is a "STATE: ..." line that the script passes
// to the printer, which sets or clears printer-state-reasons (ippeveprinter's command protocol).
#pragma once
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace kz7test {

class IppPrinter {
 public:
  explicit IppPrinter(std::string formats = "application/vnd.cups-raw") : formats_(std::move(formats)) {
    dir_ = std::filesystem::temp_directory_path() / ("kz7ipp-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_ / "jobs");
    std::filesystem::create_directories(dir_ / "spool");
    std::filesystem::create_directories(dir_ / "types");
    if (!found("ippeveprinter") || !found("dbus-daemon")) {
      why_ = "ippeveprinter or dbus-daemon is not installed (cups-ipp-utils, dbus-daemon)";
      return;
    }
    const std::string script = (dir_ / "job.sh").string();
    std::ofstream(script) << "#!/bin/sh\n"
                          << "if [ \"$IPP_JOB_NAME\" = kz7-state ]; then cat \"$1\" >&2; exit 0; fi\n"
                          << "jobs=" << quote((dir_ / "jobs").string()) << "\n"
                          << "n=$(ls \"$jobs\" | wc -l)\n"
                          << "printf '%s' \"$CONTENT_TYPE\" > " << quote((dir_ / "types").string()) << "/job$n\n"
                          << "cp \"$1\" \"$jobs/.part\" && mv \"$jobs/.part\" \"$jobs/job$n.prn\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    if (!startBus()) return;
    port_ = freePort();
    if (!startPrinter()) return;
    ok_ = true;
  }

  ~IppPrinter() {
    stopPrinter();
    if (busPid_ > 0) ::kill(busPid_, SIGTERM);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  IppPrinter(const IppPrinter&) = delete;
  IppPrinter& operator=(const IppPrinter&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  std::string uri() const { return uriAt(port_); }
  int port() const { return port_; }
  // The printer's address as reached through another port (a proxy in front of it).
  static std::string uriAt(int port) { return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print"; }

  // Killed as by a power cut: no time to end anything. Safe from another thread.
  void kill() {
    const pid_t pid = pid_.exchange(-1);
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  // Switched off and on again: a fresh printer on the same address, no state, no jobs.
  bool restart() {
    stopPrinter();
    std::error_code ec;
    for (const char* d : {"jobs", "types"})
      for (const auto& e : std::filesystem::directory_iterator(dir_ / d)) std::filesystem::remove(e.path(), ec);
    return startPrinter();
  }

  // The jobs kept so far, in the order they came; waits (bounded) until there are `n`.
  std::vector<std::string> jobs(std::size_t n, int timeoutMs = 15000) {
    std::vector<std::string> out;
    eventually(
        [&] {
          out.clear();
          for (std::size_t i = 0;; ++i) {
            const auto p = dir_ / "jobs" / ("job" + std::to_string(i) + ".prn");
            if (!std::filesystem::exists(p)) break;
            std::ifstream in(p, std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
          }
          return out.size() >= n;
        },
        std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(20));
    return out;
  }

  // The document format of each job kept so far, in the order they came.
  std::vector<std::string> jobFormats() {
    std::vector<std::string> out;
    for (std::size_t i = 0;; ++i) {
      const auto p = dir_ / "types" / ("job" + std::to_string(i));
      if (!std::filesystem::exists(p)) break;
      std::ifstream in(p, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  // Sends "STATE: ..." to the printer through a job of its own.
  bool setState(const std::string& line) {
    const std::string doc = (dir_ / "state.txt").string();
    std::ofstream(doc) << line << "\n";
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (http == nullptr) return false;
    ipp_t* r = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri().c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "kz7-state");
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 formats_.substr(0, formats_.find(',')).c_str());
    ipp_t* answer = cupsDoFileRequest(http, r, "/ipp/print", doc.c_str());
    const bool sent = answer != nullptr && ippGetStatusCode(answer) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(answer);
    httpClose(http);
    return sent;
  }

 private:
  static std::string quote(const std::string& s) { return "'" + s + "'"; }

  static bool found(const std::string& tool) {
    for (const char* d : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
      if (::access((std::string(d) + tool).c_str(), X_OK) == 0) return true;
    return false;
  }

  static int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }

  bool startBus() {
    bus_ = "unix:path=" + (dir_ / "bus").string();
    const std::string cmd = "dbus-daemon --session --fork --print-pid=1 --address=" + bus_ + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    char line[64] = {};
    if (p == nullptr || std::fgets(line, sizeof line, p) == nullptr) {
      if (p) ::pclose(p);
      why_ = "dbus-daemon did not start";
      return false;
    }
    ::pclose(p);
    busPid_ = static_cast<pid_t>(std::atol(line));
    if (busPid_ <= 0) why_ = std::string("dbus-daemon did not start: ") + line;
    return busPid_ > 0;
  }

  bool startPrinter() {
    const std::string log = (dir_ / "printer.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.c_str(), 1);
      const std::string port = std::to_string(port_), script = (dir_ / "job.sh").string(),
                        spool = (dir_ / "spool").string(), first = formats_.substr(0, formats_.find(','));
      ::execlp("ippeveprinter", "ippeveprinter", "-r", "off", "-n", "localhost", "-p", port.c_str(), "-f",
               formats_.c_str(), "-F", first.c_str(), "-c", script.c_str(), "-d", spool.c_str(), "KZ7 Test Printer",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_ = pid;
    // Ready once it takes connections (bounded).
    bool ended = false, up = false;
    eventually(
        [&] {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) == pid) return ended = true;
          const int s = ::socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          a.sin_port = htons(static_cast<std::uint16_t>(port_));
          up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
          ::close(s);
          return up;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20));
    if (ended) {
      pid_ = -1;
      why_ = "ippeveprinter ended at once; its log: " + log;
      return false;
    }
    if (up) return true;
    why_ = "ippeveprinter did not listen within 10 s";
    stopPrinter();
    return false;
  }

  void stopPrinter() {
    const pid_t pid = pid_.exchange(-1);
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, std::chrono::seconds(5),
                    std::chrono::milliseconds(20))) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }

  std::string formats_;
  std::filesystem::path dir_;
  std::string bus_;
  std::string why_;
  pid_t busPid_ = -1;
  std::atomic<pid_t> pid_{-1};
  int port_ = 0;
  bool ok_ = false;
};

}  // namespace kz7test
