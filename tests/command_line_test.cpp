// The program's command line: what each option does, and a clear error for every mistake.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bounded_child.h"
#include "support/headless_fixture.h"

namespace fs = std::filesystem;

namespace {

struct CommandLine {
  std::vector<std::string> args;
  int status;
  std::string firstLine;  // of standard error on an error, else of standard output
};

TEST(CommandLine, EachOptionOrItsErrorSaysWhatHappened) {
  const CommandLine cases[] = {
      {{"--version"}, 0, "kz7setup 1.0.0"},
      {{"-V"}, 0, "kz7setup 1.0.0"},
      {{"--help"}, 0, "Usage: kz7setup [--init [DIR] | --help | --version]"},
      {{"--init", "office"}, 0, "office: made   data/KZ7TOKN.DAT"},
      {{"--init", "desk", "extra"}, 2, "kz7setup: surplus argument 'extra' after --init"},
      {{"--version", "x"}, 2, "kz7setup: surplus argument 'x' after --version"},
      {{"-h", "--init"}, 2, "kz7setup: surplus argument '--init' after -h"},
      {{"--init", ""}, 2, "kz7setup: --init: the folder name is empty"},
      {{"--init", "--help"}, 2, "kz7setup: --init takes a folder, not the option '--help'"},
      {{"--ports"}, 2, "kz7setup: unknown option '--ports'"},
      {{"office"}, 2, "kz7setup: unexpected argument 'office'"},
  };
  for (const CommandLine& c : cases) {
    kz7test::TempDir dir;
    std::vector<std::string> argv = {KZ7_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const kz7test::ChildOutcome o = kz7test::runProgramBounded(argv);
    const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_TRUE(o.ended) << what;
    EXPECT_EQ(o.status, c.status) << what;
    const std::string& text = c.status == 0 ? o.out : o.err;
    EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine) << what;
    if (c.status != 0) {
      EXPECT_EQ(o.out, "") << what;
      EXPECT_NE(o.err.find("Usage: kz7setup"), std::string::npos) << what;
      // A rejected command line makes nothing.
      EXPECT_TRUE(fs::is_empty(dir.path())) << what;
    }
  }
}

}  // namespace
