// The ports file of a working directory, the order in which a port's target is looked for, and what
// a port says when it is not ready.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"
#include "support/headless_fixture.h"

namespace fs = std::filesystem;

namespace {

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class PortsFile : public ::testing::Test {
 protected:
  PortsFile() {
    // No CUPS server answers here: a name nothing else knows leads nowhere.
    ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
  }
  ~PortsFile() override {
    for (const char* v : {"KZ7_PORT_LPT1", "KZ7_PORT_LPT2", "KZ7_PORT_NET"}) ::unsetenv(v);
  }
  kz7test::TempDir dir;
};

TEST_F(PortsFile, LinesCommentsAndEveryFaultByItsLineNumber) {
  write("kz7ports.conf",
        "# ports of the office\n"
        "\n"
        "LPT1 = cups:Office Laser 2nd floor\r\n"  // written on DOS: the CR is not part of the target
        "  lpt2=file:spool/lpt2.prn  \n"
        "\t# an indented comment\n"
        "NET = ipp://printer.local/ipp/print#pdf,escp9\n"
        "LPT3 /dev/lp2\n"
        "= /dev/lp2\n"
        "PRINTER = /dev/lp2\n"
        "COM1 =\n"
        "COM2 = file:\n"
        "lpt1 = /dev/lp0\n"
        "COM3 = /dev/ttyS2");  // no line end after the last line
  const rt::PortsFile f = rt::readPortsFile();
  EXPECT_TRUE(f.present);
  ASSERT_EQ(f.entries.size(), 4u);
  const std::vector<std::tuple<std::string, std::string, int>> want = {
      {"LPT1", "cups:Office Laser 2nd floor", 3},
      {"LPT2", "file:spool/lpt2.prn", 4},
      {"NET", "ipp://printer.local/ipp/print#pdf,escp9", 6},
      {"COM3", "/dev/ttyS2", 13},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f.entries[i].name, std::get<0>(want[i]));
    EXPECT_EQ(f.entries[i].value, std::get<1>(want[i]));
    EXPECT_EQ(f.entries[i].line, std::get<2>(want[i]));
  }
  EXPECT_EQ(f.problems, (std::vector<std::string>{
                            "kz7ports.conf line 7: not NAME = TARGET (no '=')",
                            "kz7ports.conf line 8: no port name before '='",
                            "kz7ports.conf line 9: the port name PRINTER is longer than 4 characters",
                            "kz7ports.conf line 10: no target after '='",
                            "kz7ports.conf line 11: nothing after file:",
                            "kz7ports.conf line 12: port LPT1 is named already on line 3",
                        }));
}

TEST_F(PortsFile, MissingIsNoFaultUnreadableIs) {
  rt::PortsFile f = rt::readPortsFile();
  EXPECT_FALSE(f.present);
  EXPECT_TRUE(f.problems.empty());
  fs::create_directory("kz7ports.conf");
  f = rt::readPortsFile();
  EXPECT_FALSE(f.present);
  EXPECT_EQ(f.problems, std::vector<std::string>{"kz7ports.conf: cannot be read: it is a folder"});
  fs::remove("kz7ports.conf");
  // A FIFO is not waited on.
  ASSERT_EQ(::mkfifo("kz7ports.conf", 0600), 0);
  f = rt::readPortsFile();
  EXPECT_EQ(f.problems, std::vector<std::string>{"kz7ports.conf: cannot be read: not a plain file"});
}

// The variable, then the ports file, then the machine's own names: and each says where it came from.
TEST_F(PortsFile, TheVariableWinsOverTheFileWhichWinsOverTheMachinesNames) {
  write("kz7ports.conf", "lpt1 = file:from-file.prn\nCOM1 = cups:Serial Queue\nLPT2 file:bad.prn\n");
  ::setenv("KZ7_PORT_NET", "ipp://127.0.0.1:1/ipp/print", 1);
  using K = rt::PortTarget;
  const struct {
    const char* name;
    rt::PortTarget target;
    const char* source;
  } cases[] = {
      {"LPT1", {K::File, "from-file.prn"}, "from kz7ports.conf line 1"},
      {"lpt1", {K::File, "from-file.prn"}, "from kz7ports.conf line 1"},
      {"COM1", {K::Cups, "Serial Queue"}, "from kz7ports.conf line 2"},
      {"LPT2", {K::Device, "/dev/lp1"}, "default"},  // its line is not of the form: left out
      {"NET ", {K::Ipp, "ipp://127.0.0.1:1/ipp/print"}, "from KZ7_PORT_NET"},
      {"XYZ", {K::None, ""}, "not set"},
  };
  for (const auto& c : cases) {
    rt::PortSource source;
    EXPECT_EQ(rt::resolvePort(c.name, &source), c.target) << c.name;
    EXPECT_EQ(rt::describeSource(source), c.source) << c.name;
  }
  ::setenv("KZ7_PORT_LPT1", "file:from-variable.prn", 1);
  rt::PortSource source;
  EXPECT_EQ(rt::resolvePort("LPT1", &source), (rt::PortTarget{K::File, "from-variable.prn"}));
  EXPECT_EQ(rt::describeSource(source), "from KZ7_PORT_LPT1");
  // The file is read at each look-up: a station sees an edit at its next print.
  write("kz7ports.conf", "COM1 = /dev/ttyUSB0\n");
  EXPECT_EQ(rt::resolvePort("COM1"), (rt::PortTarget{K::Device, "/dev/ttyUSB0"}));
}

// A file: port is ready only where the file can be written, and asking makes nothing.
TEST_F(PortsFile, AFilePortIsReadyOnlyWhereItCanBeWritten) {
  fs::create_directory("out");
  fs::create_directory("taken.prn");
  write("plain", "");
  const struct {
    const char* path;
    const char* says;  // "" for ready
  } cases[] = {
      {"out/new.prn", ""},
      {"new.prn", ""},
      {"missing/new.prn", "no such folder"},
      {"taken.prn", "it is a folder"},
      {"plain/new.prn", "no such folder"},
      {"", "no file named after file:"},
  };
  for (const auto& c : cases) {
    auto port = rt::openTarget({rt::PortTarget::File, c.path});
    const int status = port->status();
    EXPECT_EQ(rt::printerReady(status), *c.says == '\0') << c.path;
    EXPECT_EQ(port->detail(), c.says) << c.path;
    (void)port->finish();  // only its status was asked
  }
  EXPECT_FALSE(fs::exists("out/new.prn"));
  EXPECT_FALSE(fs::exists("new.prn"));
  // Once writable, the port writes as before.
  auto port = rt::openTarget({rt::PortTarget::File, "out/new.prn"});
  const unsigned char b[] = {'x', '\f'};
  EXPECT_EQ(port->write(b, 2), 2u);
  EXPECT_TRUE(port->finish());
  EXPECT_EQ(fs::file_size("out/new.prn"), 2u);
}

// Why a port is not ready, in the words a user reads: the device's, the scheduler's, the printer's.
TEST_F(PortsFile, NotReadyInPlainWords) {
  ASSERT_EQ(::mkfifo("nobody.fifo", 0600), 0);
  const struct {
    rt::PortTarget target;
    const char* says;
  } cases[] = {
      {{rt::PortTarget::Device, "/nonexistent/lp0"}, "no such device"},
      {{rt::PortTarget::Device, "nobody.fifo"}, "no program reads from it"},
      {{rt::PortTarget::Cups, "Office"}, "no CUPS scheduler"},
      {{rt::PortTarget::Ipp, "ipp://127.0.0.1:9/ipp/print"}, "connection refused"},
      {{}, "no device, file or CUPS destination of that name"},
  };
  for (const auto& c : cases) {
    auto port = rt::openTarget(c.target);
    EXPECT_FALSE(rt::printerReady(port->status())) << c.says;
    EXPECT_EQ(port->detail(), c.says);
    (void)port->finish();  // only its status was asked
  }
}

TEST(PrinterWords, ErrnoValuesAndIppReasons) {
  const std::pair<int, const char*> errnos[] = {
      {ENOENT, "no such device"},  {ENXIO, "no printer connected"},     {EACCES, "permission denied"},
      {EBUSY, "in use by another program"}, {ECONNREFUSED, "connection refused"}, {EISDIR, "it is a folder"},
      {ENOSPC, "disk full"},       {EIO, "device error"},
  };
  for (const auto& [e, words] : errnos) EXPECT_EQ(rt::plainErrno(e), words) << e;
  EXPECT_EQ(rt::plainErrno(EXDEV), "invalid cross-device link");  // others: the system's, in lower case

  constexpr int Idle = 3, Processing = 4, Stopped = 5;
  const struct {
    int state;
    std::vector<std::string> reasons;
    bool ownJob;
    const char* words;
  } cases[] = {
      {Idle, {"none"}, false, ""},
      {Idle, {"media-empty-error"}, false, "out of paper"},
      {Idle, {"media-needed", "media-empty-warning"}, false, "out of paper"},
      {Stopped, {"media-jam-error", "door-open-report", "cover-open"}, false, "paper jam, cover open"},
      {Idle, {"offline-report"}, false, ""},
      {Idle, {"offline"}, false, "offline"},
      {Stopped, {"paused"}, false, "paused"},
      {Stopped, {"none"}, false, "stopped"},
      {Stopped, {"fuser-over-temp-error"}, false, "fuser over temp error"},
      {Processing, {"none"}, false, "busy with another job"},
      {Processing, {"none"}, true, ""},
      {Idle, {"toner-empty-error", "marker-supply-empty-warning"}, false, "out of toner"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::describeIppReasons(c.state, c.reasons, c.ownJob), c.words) << c.words;
}

}  // namespace
