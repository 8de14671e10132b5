// A tmux test that stops midway leaves no tmux server behind, however it stops.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/bounded_child.h"
#include "support/eventually.h"
#include "support/tmux_servers.h"
#include "tmux/tmux.h"

namespace {

TEST(TmuxServers, EndWithTheirTestHoweverItEnds) {
  enum How { FailedAssertion, Exception, Crash, Killed };
  const struct {
    const char* name;
    How how;
  } cases[] = {{"a failed assertion", FailedAssertion},
               {"an exception", Exception},
               {"a crash", Crash},
               {"killed", Killed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test program, in a child: it starts a server, says its socket, and stops midway.
    const kz7test::ChildOutcome o = kz7test::runBounded(
        [&] {
          [&] {
            kz7test::Tmux t({"sh", "-c", "echo running; exec sleep 100000"});
            ASSERT_TRUE(t.waitFor("running"));
            std::printf("socket=%s\n", t.socket().c_str());
            std::fflush(stdout);
            if (c.how == FailedAssertion) {
              ASSERT_TRUE(false) << "stopped midway";
            }
            if (c.how == Exception) throw std::runtime_error("stopped midway");
            if (c.how == Crash) std::abort();
            if (c.how == Killed) ::raise(SIGKILL);
          }();
          return 0;
        },
        30000);
    ASSERT_TRUE(o.ended) << o.out << o.err;
    const std::size_t at = o.out.find("socket=");
    ASSERT_NE(at, std::string::npos) << o.out << o.err;
    const std::string socket = o.out.substr(at + 7, o.out.find('\n', at) - at - 7);
    // What `pgrep -f` on the socket finds: nothing, once the test program has gone; nor is the
    // socket left.
    EXPECT_TRUE(kz7test::eventually(
        [&] { return kz7test::processesNaming(socket).empty() && !std::filesystem::exists(socket); },
        std::chrono::seconds(15)))
        << "a tmux server on " << socket << " outlived its test";
  }
}

}  // namespace
