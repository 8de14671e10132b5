// The program's command line: what each option does, and a clear error for every mistake.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
      {{"--help"}, 0, "Usage: kz7setup [--init [DIR] [--samples] | --export DIR | --import DIR | --ports | --help |"},
      {{"--export"}, 2, "kz7setup: --export takes a data folder"},
      {{"--import", "--help"}, 2, "kz7setup: --import takes a data folder"},
      {{"--import", "a", "b"}, 2, "kz7setup: surplus argument 'b' after --import"},
      {{"--init", "office"}, 0, "office: made   data/KZ7TOKN.DAT"},
      {{"--init", "office", "--samples"}, 0, "office: made   data/KZ7TOKN.DAT"},
      {{"--init", "--samples", "desk"}, 0, "desk: made   data/KZ7TOKN.DAT"},
      {{"--init", "--samples", "--samples"}, 2, "kz7setup: surplus argument '--samples' after --init"},
      {{"--ports", "x"}, 2, "kz7setup: surplus argument 'x' after --ports"},
      {{"--init", "desk", "extra"}, 2, "kz7setup: surplus argument 'extra' after --init"},
      {{"--version", "x"}, 2, "kz7setup: surplus argument 'x' after --version"},
      {{"-h", "--init"}, 2, "kz7setup: surplus argument '--init' after -h"},
      {{"--init", ""}, 2, "kz7setup: --init: the folder name is empty"},
      {{"--init", "--help"}, 2, "kz7setup: --init takes a folder, not the option '--help'"},
      {{"--samples"}, 2, "kz7setup: unknown option '--samples'"},
      {{"office"}, 2, "kz7setup: unexpected argument 'office'"},
  };
  for (const CommandLine& c : cases) {
    kz7test::TempDir dir;
    std::vector<std::string> argv = {KZ7_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const kz7test::ChildOutcome o = kz7test::runProgramBounded(argv);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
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

// --init DIR says the folder is ready: every command works there, --ports as well, before the
// program was ever started in it.
TEST(CommandLine, InitThenPortsInTheNewFolder) {
  kz7test::TempDir dir;
  kz7test::ChildOutcome o = kz7test::runProgramBounded({KZ7_BINARY, "--init", "office"});
  ASSERT_TRUE(o.ended);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("office is ready"), std::string::npos) << o.out;
  fs::current_path("office");
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "The port file holds no ports.\n");
  // The files --init made are those the program makes at its first start: it opens them as they are.
  for (const char* file : {"data/KZ7PNTR.DAT", "data/KZ7PORT.DAT", "data/KZ7CNFG.DAT", "data/KZ7TOKN.DAT"})
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

// --init --samples, then --ports in the directory it made.
TEST(CommandLine, SamplesThenPorts) {
  kz7test::TempDir dir;
  kz7test::ChildOutcome o = kz7test::runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"});
  ASSERT_TRUE(o.ended);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            ".: made   data/KZ7TOKN.DAT\n"
            ".: made   data/KZ7PNTR.DAT\n"
            ".: made   data/KZ7PORT.DAT\n"
            ".: made   data/KZ7CNFG.DAT\n"
            ".: made   KZ7SETUP.HLP\n"
            ".: made   REPORT.BIX\n"
            ".: added  3 sample printers to data/KZ7PNTR.DAT\n"
            ".: added  port LPT1 to data/KZ7PORT.DAT\n"
            ".: set    slot A to EPSON FX-850 on LPT1 in data/KZ7CNFG.DAT\n"
            ". is ready: start kz7setup there.\n");
  // Again: the printers on file are never touched, and nothing is added twice.
  o = kz7test::runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            ".: kept   data/KZ7TOKN.DAT (already there)\n"
            ".: kept   data/KZ7PNTR.DAT (already there)\n"
            ".: kept   data/KZ7PORT.DAT (already there)\n"
            ".: kept   data/KZ7CNFG.DAT (already there)\n"
            ".: kept   KZ7SETUP.HLP (already there)\n"
            ".: kept   REPORT.BIX (already there)\n"
            ".: kept   data/KZ7PNTR.DAT (printers on file: no samples added)\n"
            ". is ready: start kz7setup there.\n");

  ::setenv("KZ7_PORT_LPT1", "file:out.prn", 1);
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "LPT1  file:out.prn (from KZ7_PORT_LPT1): ready\n");
  ::setenv("KZ7_PORT_LPT1", "lpt1.fifo", 1);
  ASSERT_EQ(::mkfifo("lpt1.fifo", 0600), 0);
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.out, "LPT1  lpt1.fifo (from KZ7_PORT_LPT1): not ready: no program reads from it\n");
  EXPECT_EQ(o.status, 3);
  ::unsetenv("KZ7_PORT_LPT1");

  // Outside a working directory there is no port file to list.
  fs::remove_all("data");
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.out, "");
  EXPECT_NE(o.err.find("data/KZ7PORT.DAT"), std::string::npos) << o.err;
}

// The ports file of the working directory routes a port for every station; --ports says where each
// target was set, calls a file: port ready only where it can be written, names a bad line of the
// file, and ends with 0 (all ready), 3 (a port not ready) or 4 (a fault in the data).
TEST(CommandLine, PortsFileAndWhatPortsSaysAndEndsWith) {
  kz7test::TempDir dir;
  kz7test::ChildOutcome o = kz7test::runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"});
  ASSERT_EQ(o.status, 0) << o.err;
  std::ofstream("kz7ports.conf") << "# every station prints to the spool folder\nlpt1 = file:spool/lpt1.prn\n";
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.out, "LPT1  file:spool/lpt1.prn (from kz7ports.conf line 2): not ready: no such folder\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 3);

  fs::create_directory("spool");
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.out, "LPT1  file:spool/lpt1.prn (from kz7ports.conf line 2): ready\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_FALSE(fs::exists("spool/lpt1.prn")) << "asking made the file";

  std::ofstream("kz7ports.conf", std::ios::app) << "LPT2 /dev/lp1\n";
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.err, "kz7setup: kz7ports.conf line 3: not NAME = TARGET (no '=') (the line is left out)\n");
  EXPECT_EQ(o.out, "LPT1  file:spool/lpt1.prn (from kz7ports.conf line 2): ready\n");
  EXPECT_EQ(o.status, 4);

  // The station's own variable wins over the file.
  fs::remove("kz7ports.conf");
  ::setenv("KZ7_PORT_LPT1", "/nonexistent/lp9", 1);
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  ::unsetenv("KZ7_PORT_LPT1");
  EXPECT_EQ(o.out, "LPT1  /nonexistent/lp9 (from KZ7_PORT_LPT1): not ready: no such device\n");
  EXPECT_EQ(o.status, 3);
}

// libcups and libpq load when a print or the database first needs them, not before the program
// starts: copies of them that cannot be loaded stop nothing but what needs them, and that says why.
TEST(CommandLine, PrintingAndDatabaseLibrariesLoadWhenFirstNeeded) {
  kz7test::TempDir dir;
  fs::create_directory("broken");
  for (const std::string lib : {"libcups.so.2", "libpq.so.5"}) std::ofstream("broken/" + lib) << "not a library\n";
  ::setenv("LD_LIBRARY_PATH", (fs::current_path() / "broken").c_str(), 1);
  kz7test::ChildOutcome o = kz7test::runProgramBounded({KZ7_BINARY, "--init", ".", "--samples"});
  EXPECT_EQ(o.status, 0) << o.err;

  ::setenv("KZ7_PORT_LPT1", "ipp://127.0.0.1:9/ipp/print", 1);
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.status, 3) << o.err;
  EXPECT_EQ(o.out.rfind("LPT1  ipp://127.0.0.1:9/ipp/print (from KZ7_PORT_LPT1): not ready: "
                        "libcups.so.2 cannot be loaded: ",
                        0),
            0u)
      << o.out;
  ::unsetenv("KZ7_PORT_LPT1");

  ::setenv("KZ7_DATABASE", "postgresql://127.0.0.1:9/kz7", 1);
  o = kz7test::runProgramBounded({KZ7_BINARY, "--ports"});
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("CANNOT CONNECT TO THE DATABASE"), std::string::npos) << o.err;
  ::unsetenv("KZ7_DATABASE");
  ::unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
