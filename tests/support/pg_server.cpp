#include "support/pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <vector>

#include "runtime/keyed/postgres/connection.h"

namespace kz7test {

namespace {

namespace fs = std::filesystem;

// The folder of the server programs: on PATH, else where pg_config says, else Debian's place.
std::string serverBin() {
  if (const char* path = std::getenv("PATH")) {
    std::istringstream dirs(path);
    for (std::string d; std::getline(dirs, d, ':');)
      if (!d.empty() && access((d + "/initdb").c_str(), X_OK) == 0 && access((d + "/pg_ctl").c_str(), X_OK) == 0) return d;
  }
  if (std::FILE* p = popen("pg_config --bindir 2>/dev/null", "r")) {
    char line[512] = {};
    std::string d = std::fgets(line, sizeof line, p) ? line : "";
    pclose(p);
    while (!d.empty() && (d.back() == '\n' || d.back() == ' ')) d.pop_back();
    if (!d.empty() && access((d + "/initdb").c_str(), X_OK) == 0) return d;
  }
  std::error_code ec;
  for (fs::directory_iterator it("/usr/lib/postgresql", ec), end; !ec && it != end; it.increment(ec))
    if (access((it->path() / "bin/initdb").c_str(), X_OK) == 0) return (it->path() / "bin").string();
  return {};
}

struct ServerUser {
  uid_t uid = 0;
  gid_t gid = 0;
  bool change = false;  // true when the tests run as root
};

ServerUser serverUser() {
  ServerUser u;
  if (geteuid() != 0) return u;
  for (const char* name : {"postgres", "nobody"})
    if (const passwd* pw = getpwnam(name)) return ServerUser{pw->pw_uid, pw->pw_gid, true};
  return ServerUser{65534, 65534, true};
}

// Runs a server program as the server's user, its output into log; its exit code.
int runAs(const ServerUser& user, const std::vector<std::string>& argv, const std::string& cwd, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (user.change && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readFile(const std::string& path) {
  std::string out;
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

class Cluster {
 public:
  Cluster() { start(); }
  std::string conninfo, why;

  bool restart(std::string& reason) {
    if (conninfo.empty()) {
      reason = why;
      return false;
    }
    const std::string log = dir_ + "/pg_ctl.log";
    if (runAs(user_, {serverBin() + "/pg_ctl", "restart", "-m", "fast", "-w", "-t", "60", "-D", dir_ + "/data", "-l",
                      dir_ + "/server.log"},
              dir_, log) != 0) {
      reason = "the test cluster did not restart: " + readFile(log);
      return false;
    }
    return true;
  }

 private:
  void start() {
    const std::string bin = serverBin();
    if (bin.empty()) {
      why = "the PostgreSQL server programs (initdb, pg_ctl) are not installed: run tools/deps.sh (Debian package postgresql)";
      return;
    }
    char tmpl[] = "/tmp/kz7pgXXXXXX";
    if (!mkdtemp(tmpl)) {
      why = "cannot make a temporary folder";
      return;
    }
    dir_ = tmpl;
    user_ = serverUser();
    if (user_.change && chown(dir_.c_str(), user_.uid, user_.gid) != 0) {
      why = "cannot give " + dir_ + " to the server's user";
      return;
    }
    watch();  // from here on the folder goes, and the server stops, when this program ends
    const std::string data = dir_ + "/data", log = dir_ + "/server.log";
    if (runAs(user_, {bin + "/initdb", "-D", data, "-U", "kz7", "--auth=trust", "--no-sync", "-E", "UTF8", "--no-locale"},
              dir_, dir_ + "/initdb.log") != 0) {
      why = "initdb failed: " + readFile(dir_ + "/initdb.log");
      return;
    }
    std::random_device rd;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int port = 20000 + static_cast<int>(rd() % 40000);
      // Only the Unix socket in our own folder: no TCP at all. A throwaway cluster needs no
      // durability; room for the stations that the tests start side by side.
      const std::string options = "-k " + dir_ + " -c listen_addresses= -p " + std::to_string(port) +
                                  " -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
                                  " -c max_connections=200 -c shared_buffers=16MB";
      if (runAs(user_, {bin + "/pg_ctl", "start", "-w", "-t", "60", "-D", data, "-l", log, "-o", options}, dir_,
                dir_ + "/pg_ctl.log") == 0) {
        const std::string base = "host=" + dir_ + " port=" + std::to_string(port) + " user=kz7";
        rt::postgres::Connection c;
        if (c.connect(base + " dbname=postgres") != 0) {
          why = "the test cluster does not answer: " + c.message();
          return;
        }
        if (c.exec("CREATE DATABASE kz7test") != 0) {
          why = "cannot make the test database: " + c.message();
          return;
        }
        conninfo = base + " dbname=kz7test";
        return;
      }
    }
    why = "the test cluster did not start: " + readFile(log) + readFile(dir_ + "/pg_ctl.log");
  }

  // A watchdog process stops the server and removes the folder when this program ends: its end of
  // a pipe reads end-of-file once every process holding the other end has ended, whether the
  // program returned, failed or was killed.
  void watch() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string bin = serverBin();
    pid_t pid = fork();
    if (pid == 0) {
      setsid();  // a Ctrl-C at the terminal does not end the watchdog before its work
      ::close(fds[1]);
      char c;
      for (ssize_t n; (n = read(fds[0], &c, 1)) != 0;)
        if (n < 0 && errno != EINTR) break;
      if (fs::exists(dir_ + "/data/postmaster.pid"))
        runAs(user_, {bin + "/pg_ctl", "stop", "-m", "immediate", "-w", "-D", dir_ + "/data"}, "/", "/dev/null");
      std::error_code ec;
      fs::remove_all(dir_, ec);
      _exit(0);
    }
    ::close(fds[0]);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);  // programs the tests start do not keep it open
    watchdog_ = pid;
    owner_ = getpid();
    keep_ = fds[1];
    std::atexit(stop);
  }

  // At the program's end: lets the watchdog do its work and waits for it.
  static void stop() {
    if (getpid() != owner_ || keep_ < 0) return;  // a forked child's exit leaves the server alone
    ::close(keep_);
    keep_ = -1;
    waitpid(watchdog_, nullptr, 0);
  }

  std::string dir_;
  ServerUser user_;
  static inline pid_t watchdog_ = -1, owner_ = -1;
  static inline int keep_ = -1;
};

Cluster& cluster() {
  static Cluster c;
  return c;
}

}  // namespace

const std::string& pgCluster(std::string& why) {
  why = cluster().why;
  return cluster().conninfo;
}

bool pgRestart(std::string& why) { return cluster().restart(why); }

}  // namespace kz7test
