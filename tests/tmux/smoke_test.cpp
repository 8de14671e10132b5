/*
 * Runs the real program with --version in tmux and checks its version line, exit status 0 and an
 * unchanged terminal.
 */
#include <gtest/gtest.h>

#include "tmux/tmux.h"

namespace {

TEST(Tmux, ProgramRunsInARealTerminal) {
  kz7test::Tmux t({KZ7_BINARY, "--version"});
  ASSERT_TRUE(t.waitFor("kz7setup 1.0.0"));
  ASSERT_TRUE(t.waitExit());
  EXPECT_EQ(t.exitStatus(), 0);
  EXPECT_FALSE(t.sttyBefore().empty());
  EXPECT_EQ(t.sttyBefore(), t.sttyAfter());
}

}  // namespace
