// The terminal console on a pseudo-terminal: modes on and off, keys in, screen out, and the terminal
// given back on every way out (normal end, exit, fatal and ending signals).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/term/keys.h"
#include "runtime/term/terminal.h"
#include "support/eventually.h"

namespace {

using rt::TerminalConsole;

const char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b=\x1b[>1u\x1b[>4;2m";
const char kLeave[] = "\x1b[<u\x1b[>4m\x1b>\x1b[0m\x1b[?25h\x1b[?1049l";

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    // The terminal's character set follows the locale: these tests expect UTF-8 unless they say.
    if (const char* v = std::getenv("LC_ALL")) savedLocale_ = v;
    ::setenv("LC_ALL", "C.UTF-8", 1);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slavePath_ = ::ptsname(master_);
    setSize(25, 80);
    // A second handle on the terminal to look at its modes from outside the console.
    probe_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe_, 0);
    ASSERT_EQ(::tcgetattr(probe_, &before_), 0);
  }
  void TearDown() override {
    if (savedLocale_) ::setenv("LC_ALL", savedLocale_->c_str(), 1);
    else ::unsetenv("LC_ALL");
    if (probe_ >= 0) ::close(probe_);
    if (master_ >= 0) ::close(master_);
  }

  void setSize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

  // What the program wrote to the terminal until needle shows up (at most about 5 s, then whatever came).
  std::string readUntil(const std::string& needle) {
    kz7test::eventually(
        [&] {
          if (got_.find(needle) != std::string::npos) return true;
          pollfd p{master_, POLLIN, 0};
          if (::poll(&p, 1, 10) <= 0) return false;
          char buf[4096];
          const ssize_t n = ::read(master_, buf, sizeof buf);
          if (n > 0) got_.append(buf, static_cast<std::size_t>(n));
          else if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // EIO: every slave handle closed
          return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(0));
    return got_;
  }
  // The console on the pty, showing a screen with a Q on it.
  std::unique_ptr<TerminalConsole> openShowingQ() {
    auto t = TerminalConsole::open(slavePath_.c_str());
    rt::Grid f;
    for (auto& row : f) row.fill(rt::Cell{' ', 0x1F});
    f[3][3] = rt::Cell{'Q', 0x1F};
    t->present(f, rt::Cursor{});
    readUntil("Q");
    return t;
  }

  // The terminal changes its size; the console sees it at its next look for keys.
  void resize(TerminalConsole& t, int rows, int cols) {
    setSize(rows, cols);
    ::raise(SIGWINCH);
    EXPECT_EQ(t.readKey(0), 0);
  }

  // What the program has written so far, without waiting.
  void readAvailable() {
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void type(const std::string& s) { ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size())); }

  termios now() {
    termios t{};
    EXPECT_EQ(::tcgetattr(probe_, &t), 0);
    return t;
  }

  std::optional<std::string> savedLocale_;
  int master_ = -1, probe_ = -1;
  std::string slavePath_;
  termios before_{};
  std::string got_;
};

TEST_F(Pty, RawModeOnAndTheTerminalGivenBackAsItWas) {
  {
    auto t = TerminalConsole::open(slavePath_.c_str());
    const termios raw = now();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_NE(readUntil(kEnter).find(kEnter), std::string::npos);
  }
  EXPECT_TRUE(sameModes(now(), before_));
  EXPECT_NE(readUntil(kLeave).find(kLeave), std::string::npos);
}

TEST_F(Pty, OnlyOneTerminalAtATimeAndAClearMessageWithoutOne) {
  auto t = TerminalConsole::open(slavePath_.c_str());
  EXPECT_THROW(TerminalConsole::open(slavePath_.c_str()), std::runtime_error);
  try {
    TerminalConsole::open("/nonexistent/tty");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("terminal"), std::string::npos);
  }
  t.reset();
  try {
    TerminalConsole::open("/dev/null");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("not a terminal"), std::string::npos) << e.what();
  }
}

TEST_F(Pty, KeysAndScreen) {
  auto t = TerminalConsole::open(slavePath_.c_str());
  rt::Grid f;
  for (auto& row : f) row.fill(rt::Cell{' ', 0x1F});
  f[0][0] = rt::Cell{0xC9, 0x1F};
  f[0][1] = rt::Cell{'H', 0x1F};
  t->present(f, rt::Cursor{});
  EXPECT_NE(readUntil("\xE2\x95\x94H").find("\xE2\x95\x94H"), std::string::npos);
  type("x\r\n\x1b[1;5D\x13");
  EXPECT_EQ(t->readKey(5000), 'x');
  EXPECT_EQ(t->readKey(5000), rt::key::Enter) << "CR must not become NL";
  EXPECT_EQ(t->readKey(5000), rt::key::ctrl('J'));
  EXPECT_EQ(t->readKey(5000), rt::key::CtrlLeft);
  EXPECT_EQ(t->readKey(5000), rt::key::ctrl('S')) << "flow control must be off";
  EXPECT_EQ(t->readKey(0), 0) << "nothing typed: no key";
  type("\x1b\x1b");
  EXPECT_EQ(t->readKey(5000), rt::key::CtrlEsc);
  type("\x1b");
  EXPECT_EQ(t->readKey(5000), rt::key::Esc) << "a lone Esc comes after its delay";
}

// A terminal set up for Latin-1: boxes in the line-drawing set, letters as Latin-1 bytes, both
// ways.
TEST_F(Pty, Latin1TerminalGetsAndSendsLatin1) {
  ::setenv("LC_ALL", "fr_FR.ISO-8859-1", 1);  // not installed here: its name tells
  auto t = TerminalConsole::open(slavePath_.c_str());
  rt::Grid f;
  for (auto& row : f) row.fill(rt::Cell{' ', 0x1F});
  f[0][0] = rt::Cell{0xC9, 0x1F};
  f[0][1] = rt::Cell{0x82, 0x1F};
  t->present(f, rt::Cursor{});
  EXPECT_NE(readUntil("\x1b(0l\x1b(B\xE9").find("\x1b(0l\x1b(B\xE9"), std::string::npos);
  EXPECT_EQ(got_.find("\xE2"), std::string::npos) << "no UTF-8";
  type("\xE9");
  EXPECT_EQ(t->readKey(5000), 0x82);
}

TEST_F(Pty, ResizeRedrawsAndTooSmallShowsTheMessage) {
  auto t = openShowingQ();
  resize(*t, 20, 70);
  EXPECT_NE(readUntil("now 70x20").find("now 70x20"), std::string::npos);
  got_.clear();
  resize(*t, 30, 100);
  EXPECT_NE(readUntil("Q").find("\x1b[2J"), std::string::npos) << "large enough: drawn anew";
}

TEST_F(Pty, KeysTypedWhileTheScreenIsHiddenAreDroppedWithABeep) {
  auto t = openShowingQ();
  resize(*t, 20, 70);
  readUntil("now 70x20");
  got_.clear();
  type("x\r\x1b[B");
  // Look for keys until the beep shows that they were read: none may come through.
  kz7test::eventually(
      [&] {
        if (got_.find('\a') != std::string::npos) return true;
        const int k = t->readKey(10);
        if (k != 0) {
          ADD_FAILURE() << "key 0x" << std::hex << k << " acted on the hidden screen";
          return true;
        }
        readAvailable();
        return false;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(0));
  EXPECT_NE(got_.find('\a'), std::string::npos) << "the user hears that the keys went nowhere";
  resize(*t, 25, 80);
  readUntil("Q");
  type("y");
  EXPECT_EQ(t->readKey(5000), 'y') << "the screen is shown again: keys act";
  EXPECT_EQ(t->readKey(0), 0);
}

TEST_F(Pty, HangUpEndsReadingWithAnException) {
  auto t = TerminalConsole::open(slavePath_.c_str());
  ::close(probe_);
  probe_ = -1;
  ::close(master_);
  master_ = -1;
  EXPECT_THROW(t->readKey(5000), rt::TerminalClosed);
}

TEST_F(Pty, StopGivesTheTerminalBackAndContinueTakesItAgainWithAFullRedraw) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A process group of its own whose parent is outside it, so that the group is not orphaned:
    // the kernel discards stop signals sent to orphaned groups.
    ::setpgid(0, 0);
    auto t = TerminalConsole::open(slavePath_.c_str());
    rt::Grid f;
    f[2][2] = rt::Cell{'W', 0x1F};
    t->present(f, rt::Cursor{});
    for (;;) t->readKey(-1);  // redraws itself after a continue; ended by SIGTERM
  }
  readUntil("W");
  got_.clear();
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_NE(readUntil(kLeave).find(kLeave), std::string::npos);
  EXPECT_TRUE(sameModes(now(), before_)) << "stopped: the shell gets its terminal as it was";
  got_.clear();
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  const std::string again = readUntil("W");
  EXPECT_NE(again.find(kEnter), std::string::npos);
  EXPECT_NE(again.find("W"), std::string::npos) << "the screen is drawn anew";
  EXPECT_EQ(now().c_lflag & (ICANON | ECHO), 0u) << "raw mode again";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(sameModes(now(), before_));
}

// Each way the process can end gives the terminal back, seen from a second process.
struct Ending {
  const char* how;
  int signal;  // 0: exit(3)
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.how; }

class PtyEnding : public Pty, public ::testing::WithParamInterface<Ending> {};

TEST_P(PtyEnding, TerminalIsRestored) {
  const Ending e = GetParam();
  // The report file of a program ended by a signal goes with it.
  const std::string report = (std::filesystem::temp_directory_path() /
                              ("kz7pty-" + std::to_string(::getpid()) + "-" + e.how + ".TMP")).string();
  std::ofstream(report) << "report";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    auto t = TerminalConsole::open(slavePath_.c_str());
    rt::removeOnSignalEnd(report);
    rt::Grid f;
    t->present(f, rt::Cursor{});
    if (e.signal == 0) std::exit(3);
    ::raise(e.signal);
    ::_exit(99);  // not reached
  }
  int status = 0;
  readUntil(kLeave);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (e.signal == 0) {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << e.how;
    EXPECT_EQ(WTERMSIG(status), e.signal) << "the signal's own end, after restoring";
  }
  EXPECT_NE(got_.find(kLeave), std::string::npos) << e.how;
  EXPECT_TRUE(sameModes(now(), before_)) << e.how;
  // A normal end leaves the file to the program, which removes it itself.
  EXPECT_EQ(std::filesystem::exists(report), e.signal == 0) << e.how;
  std::filesystem::remove(report);
}

INSTANTIATE_TEST_SUITE_P(Endings, PtyEnding,
                         ::testing::Values(Ending{"exit", 0}, Ending{"SIGTERM", SIGTERM},
                                           Ending{"SIGHUP", SIGHUP}, Ending{"SIGINT", SIGINT},
                                           Ending{"SIGQUIT", SIGQUIT}, Ending{"SIGSEGV", SIGSEGV},
                                           Ending{"SIGABRT", SIGABRT}, Ending{"SIGBUS", SIGBUS},
                                           Ending{"SIGFPE", SIGFPE}, Ending{"SIGILL", SIGILL}),
                         [](const auto& info) { return std::string(info.param.how); });

}  // namespace
