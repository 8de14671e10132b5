// Printing to real ports without hardware: a FIFO as a parallel port, a pseudo-terminal as a serial
// line, a file: port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "output/print_fixture.h"
#include "runtime/keys.h"

using namespace kz7;
using namespace kz7test;
namespace key = rt::key;

namespace {

// Takes the real ports back for the time of a test (the fixture puts the double in).
class RealPorts : public PrintTest {
 protected:
  rt::PortOpener saved = rt::portOpener();
  RealPorts() {
    rt::portOpener() = [](const std::string& name) { return rt::openTarget(rt::resolvePort(name)); };
    rt::setPortDeadline(500);
  }
  ~RealPorts() override {
    rt::portOpener() = saved;
    rt::setPortDeadline(3000);
    ::unsetenv("KZ7_PORT_LPT1");
    ::unsetenv("KZ7_PORT_COM1");
  }
};

// Reads a FIFO from another thread until its writers are gone; a writer of its own keeps it open
// until the test is done, so that the reader does not see an end before the program opens it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    in_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    keep_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ::fcntl(in_, F_SETFL, 0);
    thread_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = ::read(in_, buf, sizeof buf)) > 0) got_.append(buf, static_cast<std::size_t>(n));
    });
  }
  // Everything the FIFO received, once every writer has closed it.
  std::string finish() {
    if (keep_ >= 0) ::close(keep_);
    keep_ = -1;
    if (thread_.joinable()) thread_.join();
    return got_;
  }
  ~FifoReader() {
    finish();
    ::close(in_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

 private:
  int in_ = -1, keep_ = -1;
  std::thread thread_;
  std::string got_;
};

TEST_F(RealPorts, AFifoWithoutAReaderIsNotReadyUntilOneComes) {
  const std::string fifo = (std::filesystem::current_path() / "lpt1.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("KZ7_PORT_LPT1", fifo.c_str(), 1);
  std::string report;
  for (int i = 0; report.size() < 3 * WRITE_BLOCK; ++i) report += "line " + std::to_string(i) + "\x07\x0F" "bold\x07\x10\r\n";
  std::unique_ptr<FifoReader> reader;
  hb.check([&] {
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      reader = std::make_unique<FifoReader>(fifo);
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(report), 1);
  ASSERT_NE(reader, nullptr);
  const std::string got = reader->finish();
  EXPECT_EQ(got.size(), expand(report).size());
  EXPECT_TRUE(got == expand(report));
}

TEST_F(RealPorts, AFilePortAppends) {
  ::setenv("KZ7_PORT_LPT1", "file:printed.prn", 1);
  writeFile("printed.prn", "before|");
  EXPECT_EQ(print("report \x07\x01"), 1);
  EXPECT_EQ(slurp("printed.prn"), "before|report {1}");
}

// A pseudo-terminal stands in for a serial line: the bytes arrive as they are (no line-end
// translation), and a line that takes nothing more is busy until it is read.
TEST_F(RealPorts, APseudoTerminalAsASerialLine) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  auto port = rt::openTarget({rt::PortTarget::Device, slave});
  EXPECT_EQ(port->status(), 0x90);

  std::string data;
  for (int i = 0; data.size() < 256 * 1024; ++i) data += "row " + std::to_string(i) + "\n\x11\x13\r\x1B@";
  std::string got;
  auto drain = [&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  };
  rt::setPortDeadline(50);
  std::size_t written = port->write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  ASSERT_LT(written, data.size());  // the line is full
  EXPECT_EQ(port->status() & 0x80, 0);  // busy
  for (int round = 0; written < data.size() && round < 10000; ++round) {
    drain();
    written += port->write(reinterpret_cast<const unsigned char*>(data.data()) + written, data.size() - written);
  }
  EXPECT_EQ(written, data.size());
  for (int round = 0; got.size() < data.size() && round < 1000; ++round) {
    pollfd p{master, POLLIN, 0};
    ::poll(&p, 1, 10);
    drain();
  }
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
  // Read empty, the line takes data again (the terminal layer frees its room in steps).
  int status = 0;
  for (int round = 0; status != 0x90 && round < 200; ++round) {
    drain();
    status = port->status();
    if (status != 0x90) ::usleep(5000);
  }
  EXPECT_EQ(status, 0x90);
  port->finish();
  ::close(master);
}

}  // namespace
