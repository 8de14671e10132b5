// Drives the real program in a real terminal: a detached tmux session on a private server.
//
//   kz7test::Tmux t({KZ7_BINARY, "--version"}, dir);   // 80 x 25, started at once
//   ASSERT_TRUE(t.waitFor("kz7setup"));
//   t.sendKeys({"C-Enter", "Escape"});  t.sendLiteral("LPT1");
//   std::string screen = t.capture();   // t.capture(true): with colour sequences
//
// The program runs under a small wrapper script that records `stty -g` of the pane's terminal before
// and after it, the program's pid and its exit status, so a test can check that the terminal was
// given back as it was. The server is killed when the object goes, and when the test program ends
// however it ends (support/tmux_servers.h).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/tmux_servers.h"

namespace kz7test {

class Tmux {
 public:
  struct Options {
    std::filesystem::path workdir = std::filesystem::current_path();
    std::map<std::string, std::string> env;  // extra environment for the program
    int rows = 25;
    int cols = 80;
    int escapeTimeMs = 10;
  };

  explicit Tmux(const std::vector<std::string>& command) : Tmux(command, Options{}) {}
  Tmux(const std::vector<std::string>& command, Options opt) : opt_(std::move(opt)) {
    dir_ = newTmuxFolder();
    socket_ = socketIn(dir_).string();

    std::ofstream w(dir_ / "run.sh");
    w << "#!/bin/sh\n";
    // The program draws in UTF-8 where its locale says so: the tests read the screen so, whatever
    // locale they were started in, unless a test gives one.
    if (!opt_.env.count("LC_ALL") && !opt_.env.count("LC_CTYPE") && !opt_.env.count("LANG"))
      w << "export LC_ALL=C.UTF-8\n";
    for (const auto& [k, v] : opt_.env) w << "export " << k << "=" << quote(v) << "\n";
    w << "cd " << quote(opt_.workdir.string()) << " || exit 127\n";
    w << "stty -g > " << quote((dir_ / "stty.before").string()) << "\n";
    // The inner shell writes its pid and then becomes the program, so the pid is the program's.
    w << "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << quote((dir_ / "pid").string());
    for (const auto& a : command) w << " " << quote(a);
    w << "\n";
    w << "echo $? > " << quote((dir_ / "status.tmp").string()) << "\n";
    w << "stty -g > " << quote((dir_ / "stty.after").string()) << "\n";
    w << "mv " << quote((dir_ / "status.tmp").string()) << " " << quote((dir_ / "status").string()) << "\n";
    // Keep the pane, and so the program's last screen, until the server is killed.
    w << "exec sleep 100000\n";
    w.close();
    std::filesystem::permissions(dir_ / "run.sh", std::filesystem::perms::owner_all);

    // Options first, in the same client invocation, so they hold before the program starts:
    // extended-keys lets the program ask for modified keys (tmux 3.3), a short escape-time keeps
    // tmux from holding back a lone Esc; no status line, so the pane has all rows.
    const std::string r = tmux(
        "start-server \\; set -s escape-time " + std::to_string(opt_.escapeTimeMs) +
        " \\; set -s extended-keys on \\; set -g status off"
        " \\; new-session -d -s kz7 -x " + std::to_string(opt_.cols) + " -y " + std::to_string(opt_.rows) +
        " -c " + quote(opt_.workdir.string()) + " " + quote((dir_ / "run.sh").string()));
    if (status_ != 0) throw std::runtime_error("tmux did not start: " + r);
  }

  ~Tmux() {
    killTmuxServer(socket_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Keys by tmux's names ("Enter", "Escape", "C-Enter", "F1", "C-x", "BTab", "PPage").
  void sendKeys(std::initializer_list<std::string> keys) {
    std::string args = "send-keys -t kz7";
    for (const auto& k : keys) args += " " + quote(k);
    tmux(args);
  }
  // Text typed as it is.
  void sendLiteral(const std::string& text) { tmux("send-keys -t kz7 -l " + quote(text)); }

  // The screen as text lines (colours = with SGR sequences, capture-pane -e).
  std::string capture(bool colours = false) {
    return tmux(std::string("capture-pane -p -t kz7") + (colours ? " -e" : ""));
  }

  // Waits until text appears on the screen (bounded), with the screen in the failure message.
  ::testing::AssertionResult waitFor(const std::string& text, int timeoutMs = 10000) {
    std::string screen;
    if (eventually([&] { return (screen = capture()).find(text) != std::string::npos; },
                   std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(50)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" did not appear within " << timeoutMs
                                         << " ms; the screen:\n" << screen;
  }

  // Waits until the program has ended and the wrapper has recorded the terminal (bounded).
  ::testing::AssertionResult waitExit(int timeoutMs = 10000) {
    if (eventually([&] { return std::filesystem::exists(dir_ / "status"); }, std::chrono::milliseconds(timeoutMs),
                   std::chrono::milliseconds(50)))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program did not end within " << timeoutMs << " ms; the screen:\n"
                                         << capture();
  }

  // The program's exit status as the shell reports it (128 + n after signal n); -1 while it runs.
  int exitStatus() const {
    const std::string s = readFile("status");
    return s.empty() ? -1 : std::stoi(s);
  }
  // `stty -g` of the pane's terminal before the program started and after it ended.
  std::string sttyBefore() const { return readFile("stty.before"); }
  std::string sttyAfter() const { return readFile("stty.after"); }

  // The program's process id (waits briefly for the wrapper to write it); -1 when unknown.
  pid_t pid() const {
    std::string s;
    if (!eventually([&] { return !(s = readFile("pid")).empty(); }, std::chrono::seconds(5),
                    std::chrono::milliseconds(25)))
      return -1;
    return static_cast<pid_t>(std::stol(s));
  }
  bool signal(int sig) const {
    const pid_t p = pid();
    return p > 0 && ::kill(p, sig) == 0;
  }

  // A tmux command on this server; its output. status() gives its exit status.
  std::string tmux(const std::string& args) {
    const std::string cmd = "env -u TMUX tmux -S " + quote(socket_) + " -f /dev/null " + args + " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) {
      status_ = -1;
      return out;
    }
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int st = ::pclose(p);
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  }
  int status() const { return status_; }
  // The server's socket: a path no other server shares.
  const std::string& socket() const { return socket_; }

  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

 private:
  std::string readFile(const char* name) const {
    std::ifstream f(dir_ / name);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  Options opt_;
  std::string socket_;
  std::filesystem::path dir_;
  int status_ = 0;
};

// Row `row` (from 1) of a captured screen; empty beyond its last row.
inline std::string screenLine(const std::string& screen, int row) {
  std::istringstream in(screen);
  std::string l;
  for (int r = 1; r <= row; ++r)
    if (!std::getline(in, l)) return {};
  return l;
}

}  // namespace kz7test
