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
const char kLeave[] = "\x1b(B\x1b[<u\x1b[>4m\x1b>\x1b[0m\x1b[?25h\x1b[?1049l";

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

// The signal's action in this process: a handler (a sanitizer's, in a sanitizer build) or not.
bool handled(int sig) {
  struct sigaction now{};
  EXPECT_EQ(::sigaction(sig, nullptr, &now), 0);
  return now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(PtyEnding, TerminalIsRestored) {
  const Ending e = GetParam();
  // The report file of a program ended by a signal goes with it.
  const std::string base = (std::filesystem::temp_directory_path() /
                            ("kz7pty-" + std::to_string(::getpid()) + "-" + e.how)).string();
  const std::string report = base + ".TMP", errors = base + ".err";
  std::ofstream(report) << "report";
  // A sanitizer build has handlers of its own on some faults: they get the signal after the terminal
  // is restored, report it, and end the process their way.
  const bool sanitizerHandles = e.signal != 0 && handled(e.signal);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    // A shell without job control starts background jobs with SIGINT and SIGQUIT ignored.
    if (e.signal != 0 && !sanitizerHandles) ::signal(e.signal, SIG_DFL);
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
  } else if (sanitizerHandles) {
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 99)) << e.how;
    const std::string said = fileText(errors);
    EXPECT_NE(said.find("Sanitizer"), std::string::npos) << e.how << ": the sanitizer's report survives\n" << said;
    EXPECT_NE(said.find(e.how + 3), std::string::npos) << e.how << "\n" << said;
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << e.how;
    EXPECT_EQ(WTERMSIG(status), e.signal) << "the signal's own end, after restoring";
  }
  EXPECT_NE(got_.find(kLeave), std::string::npos) << e.how;
  EXPECT_TRUE(sameModes(now(), before_)) << e.how;
  // A normal end leaves the file to the program, which removes it itself.
  EXPECT_EQ(std::filesystem::exists(report), e.signal == 0) << e.how;
  std::filesystem::remove(report);
  std::filesystem::remove(errors);
}

INSTANTIATE_TEST_SUITE_P(Endings, PtyEnding,
                         ::testing::Values(Ending{"exit", 0}, Ending{"SIGTERM", SIGTERM},
                                           Ending{"SIGHUP", SIGHUP}, Ending{"SIGINT", SIGINT},
                                           Ending{"SIGQUIT", SIGQUIT}, Ending{"SIGSEGV", SIGSEGV},
                                           Ending{"SIGABRT", SIGABRT}, Ending{"SIGBUS", SIGBUS},
                                           Ending{"SIGFPE", SIGFPE}, Ending{"SIGILL", SIGILL}),
                         [](const auto& info) { return std::string(info.param.how); });

// The handlers that were on the signals before the console opened: each gets its signal after the
// terminal is given back, and gets its place back when the console closes, unless someone else has
// taken the signal meanwhile.
namespace earlier {
int g_tty = -1;  // the child's own handle on the terminal, to report to the parent through
volatile sig_atomic_t g_calls = 0;

bool cooked() {
  termios t{};
  return ::tcgetattr(g_tty, &t) == 0 && (t.c_lflag & ICANON) != 0;
}
void say(const char* s) { [[maybe_unused]] const ssize_t n = ::write(g_tty, s, std::strlen(s)); }

// Says whether it found the terminal given back, and lets the program go on.
void plain(int) {
  g_calls = g_calls + 1;
  say(cooked() ? "<earlier:cooked>" : "<earlier:raw>");
}
// Ends the process: 40 when it got the signal's own information and found the terminal given back.
void withInfo(int sig, siginfo_t* info, void* context) {
  ::_exit(info != nullptr && context != nullptr && info->si_signo == sig && cooked() ? 40 : 41);
}
void other(int) {}
}  // namespace earlier

// Runs body in a child whose own handle on the terminal is earlier::g_tty; its wait status.
template <class Body>
int inChild(const std::string& tty, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    earlier::g_tty = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
    ::_exit(body());
  }
  int status = -1;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST_F(Pty, AnEarlierHandlerThatEndsTheProcessGetsTheSignalAfterTheTerminalIsGivenBack) {
  const int status = inChild(slavePath_, [this] {
    struct sigaction sa{};
    sa.sa_sigaction = earlier::withInfo;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGSEGV, &sa, nullptr);
    auto t = TerminalConsole::open(slavePath_.c_str());
    t->present(rt::Grid{}, rt::Cursor{});
    ::raise(SIGSEGV);
    return 99;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 40) << "called with the signal's information, the terminal given back";
  EXPECT_NE(readUntil(kLeave).find(kLeave), std::string::npos);
  EXPECT_TRUE(sameModes(now(), before_));
}

TEST_F(Pty, AnEarlierHandlerThatLetsTheProgramGoOnGivesItItsTerminalBack) {
  const int status = inChild(slavePath_, [this] {
    ::signal(SIGTERM, earlier::plain);
    auto t = TerminalConsole::open(slavePath_.c_str());
    rt::Grid f;
    f[4][4] = rt::Cell{'Z', 0x1F};
    t->present(f, rt::Cursor{});
    ::raise(SIGTERM);
    if (earlier::g_calls != 1 || earlier::cooked()) return 10;  // the program goes on in raw mode
    if (t->readKey(0) != 0) return 11;                           // where the screen is drawn anew
    ::raise(SIGTERM);
    if (earlier::g_calls != 2) return 12;  // and the console still has the signal
    t->readKey(0);
    earlier::say("<done>");
    t.reset();
    struct sigaction now{};
    ::sigaction(SIGTERM, nullptr, &now);
    return now.sa_handler == earlier::plain ? 0 : 13;  // closed: the earlier handler has its place again
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = readUntil("<done>");
  const std::size_t called = out.find("<earlier:cooked>");
  ASSERT_NE(called, std::string::npos) << "the earlier handler ran after the terminal was given back";
  EXPECT_LT(out.find(kLeave), called);
  const std::size_t again = out.find(kEnter, called);
  ASSERT_NE(again, std::string::npos) << "taken again afterwards";
  EXPECT_NE(out.find("Z", again), std::string::npos) << "and drawn anew";
  EXPECT_EQ(out.find("<earlier:raw>"), std::string::npos);
  EXPECT_TRUE(sameModes(now(), before_));
}

TEST_F(Pty, AHangUpIgnoredBeforeTheConsoleOpensStaysIgnored) {
  const int status = inChild(slavePath_, [this] {
    ::signal(SIGHUP, SIG_IGN);
    auto t = TerminalConsole::open(slavePath_.c_str());
    ::raise(SIGHUP);
    earlier::say("<after>");
    return earlier::cooked() ? 20 : 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "still running, in raw mode";
  const std::string out = readUntil("<after>");
  ASSERT_NE(out.find("<after>"), std::string::npos);
  EXPECT_GT(out.find(kLeave), out.find("<after>")) << "the terminal was given back only at the end";
}

// A handler put on a signal after the console opened is not replaced when the console closes; the
// signals whose handler is still the console's get back what they had.
TEST_F(Pty, ClosingPutsBackOnlyTheHandlersThatAreStillTheConsoles) {
  const int status = inChild(slavePath_, [this] {
    ::signal(SIGTERM, earlier::plain);
    ::signal(SIGWINCH, earlier::plain);
    auto t = TerminalConsole::open(slavePath_.c_str());
    ::signal(SIGTERM, earlier::other);
    t.reset();
    struct sigaction term{}, winch{};
    ::sigaction(SIGTERM, nullptr, &term);
    ::sigaction(SIGWINCH, nullptr, &winch);
    if (term.sa_handler != earlier::other) return 30;
    if (winch.sa_handler != earlier::plain) return 31;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "30: the newer handler was overwritten; 31: the earlier one not put back";
}

}  // namespace
