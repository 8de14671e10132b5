// The program on terminals it cannot draw on as usual: a terminal type without cursor movement is
// refused with a message, and a terminal set up for a character set other than UTF-8 gets no byte
// it cannot show.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/bounded_child.h"
#include "support/headless_fixture.h"
#include "tmux/tmux.h"

namespace {

TEST(Terminals, UnsetOrDumbTermIsRefusedWithAMessage) {
  const struct {
    std::vector<std::string> command;
    const char* says;
  } cases[] = {
      {{"env", "TERM=dumb", KZ7_BINARY}, "kz7setup: TERM=dumb names a terminal that cannot move the cursor"},
      {{"env", "-u", "TERM", KZ7_BINARY}, "kz7setup: TERM is not set, so the kind of terminal is not known"},
  };
  for (const auto& c : cases) {
    kz7test::Tmux t(c.command);
    ASSERT_TRUE(t.waitFor(c.says));
    ASSERT_TRUE(t.waitExit());
    EXPECT_EQ(t.exitStatus(), 1);
    EXPECT_EQ(t.sttyBefore(), t.sttyAfter());
    // Nothing was drawn: no screen, no alternate screen left behind.
    EXPECT_EQ(t.capture().find("PRINTER SETUP"), std::string::npos);
  }
}

// The real program on a pseudo-terminal whose locale is the C locale (ASCII): its splash screen's
// rows of half blocks go out in the line-drawing set, and not one byte above ASCII is written.
TEST(Terminals, InTheCLocaleNoByteAboveAsciiIsWritten) {
  kz7test::TempDir dir;
  const kz7test::ChildOutcome init = kz7test::runProgramBounded({KZ7_BINARY, "--init", "."});
  ASSERT_EQ(init.status, 0) << init.err;

  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C", 1);
    ::execl(KZ7_BINARY, KZ7_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string got;
  auto readUntil = [&](const std::string& needle) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno != EINTR && errno != EAGAIN) break;  // EIO: the program ended
    }
    return got.find(needle) != std::string::npos;
  };
  const bool splash = readUntil("Printer Driver Maintenance") && readUntil("\x1b[?2026l");
  if (splash) {
    ASSERT_EQ(::write(master, "\x1b", 1), 1);  // Esc on the splash screen ends the program
    readUntil("\x1b[?1049l");
  }
  int status = -1;
  for (int i = 0; i < 500 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  ASSERT_TRUE(splash) << "no splash screen; the program wrote:\n" << got;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LT(static_cast<unsigned char>(got[i]), 0x80) << "at byte " << i << " of:\n" << got;
  EXPECT_NE(got.find("\x1b(0qqqqqqqq"), std::string::npos) << "the half blocks as a line";
}

}  // namespace
