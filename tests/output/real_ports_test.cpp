// Printing to real ports without hardware: a FIFO as a parallel port, a pseudo-terminal as a serial
// line, a file: port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/print_fixture.h"
#include "runtime/term/keys.h"
#include "support/bytes_compare.h"
#include "support/eventually.h"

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
//
// It reads as fast as it can, or at a steady rate (bytes per second, in pieces of 64 KiB); it can
// stop reading after a given count (keeping the FIFO open, as a printer whose buffer stays full),
// go on again, or end after a given count (closing the FIFO, as a spooler that died).
struct ReadPlan {
  std::size_t rate = 0;                                          // bytes per second; 0 = at once
  std::size_t stopAt = std::numeric_limits<std::size_t>::max();  // stop reading there
  std::size_t dieAt = std::numeric_limits<std::size_t>::max();   // end there
};

class FifoReader {
 public:
  explicit FifoReader(const std::string& path, ReadPlan plan = ReadPlan()) : plan_(plan) {
    in_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    keep_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ::fcntl(in_, F_SETFL, 0);
    thread_ = std::thread([this] { readAll(); });
  }
  // Everything the FIFO received, once every writer has closed it (or the reader ended).
  std::string finish() {
    resume();
    if (keep_ >= 0) ::close(keep_);
    keep_ = -1;
    if (thread_.joinable()) thread_.join();
    return got_;
  }
  ~FifoReader() {
    finish();
    if (in_ >= 0) ::close(in_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Waits (bounded) until the reader has stopped or ended; when it stopped.
  std::chrono::steady_clock::time_point waitUntilIdle() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(60), [this] { return idle_; });
    EXPECT_TRUE(idle_) << "the reader never stopped";
    return idleSince_;
  }
  void resume() {
    std::lock_guard<std::mutex> lock(m_);
    plan_.stopAt = std::numeric_limits<std::size_t>::max();
    cv_.notify_all();
  }
  std::size_t taken() {
    std::lock_guard<std::mutex> lock(m_);
    return got_.size();
  }

 private:
  void readAll() {
    using Clock = std::chrono::steady_clock;
    std::vector<char> buf(65536);
    Clock::time_point start = Clock::now();
    std::size_t paced = 0;  // bytes read since `start`
    for (;;) {
      std::size_t want = buf.size();
      {
        std::unique_lock<std::mutex> lock(m_);
        if (got_.size() >= plan_.dieAt) {
          // The reader ends: its own writer goes too, so the FIFO holds what it holds only while the
          // program keeps it open.
          ::close(in_);
          in_ = -1;
          if (keep_ >= 0) ::close(keep_);
          keep_ = -1;
          idle_ = true;
          idleSince_ = Clock::now();
          cv_.notify_all();
          return;
        }
        if (got_.size() >= plan_.stopAt) {
          idle_ = true;
          idleSince_ = Clock::now();
          cv_.notify_all();
          cv_.wait(lock, [this] { return got_.size() < plan_.stopAt; });
          idle_ = false;
          start = Clock::now();
          paced = 0;
        }
        want = std::min({want, plan_.stopAt - got_.size(), plan_.dieAt - got_.size()});
      }
      if (plan_.rate != 0) {
        const auto due = start + std::chrono::microseconds(paced * 1000000 / plan_.rate);
        std::this_thread::sleep_until(due);
      }
      const ssize_t n = ::read(in_, buf.data(), want);
      if (n <= 0) return;
      paced += static_cast<std::size_t>(n);
      std::lock_guard<std::mutex> lock(m_);
      got_.append(buf.data(), static_cast<std::size_t>(n));
    }
  }

  ReadPlan plan_;
  int in_ = -1, keep_ = -1;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool idle_ = false;
  std::chrono::steady_clock::time_point idleSince_;
  std::string got_;
};

// A report of about `size` bytes as the printer test writes them: lines with markers, pages.
std::string reportOf(std::size_t size) {
  std::string r;
  for (int i = 0; r.size() < size; ++i)
    r += "line " + std::to_string(i) + " \x07\x0F" "bold\x07\x10 and a longer text to fill it\r\n" + (i % 60 == 59 ? "\f" : "");
  return r;
}

// Whether the "PRINTER Not Ready" window is up.
bool notReadyShown() { return rt::screenText(10, 29, 7) == "PRINTER"; }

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
  EXPECT_SAME_BYTES(expand(report), got);
}

// A FIFO read steadily at 1 MB/s is a printer whose buffer is full most of the time: it is never
// "not ready", since it takes data again within the deadline (10 prints of 4 MB, no window: the
// script holds no key for one). The next print starts only once the reader has taken the last.
TEST_F(RealPorts, AFifoReadSteadilyIsNeverNotReady) {
  const std::string fifo = (std::filesystem::current_path() / "lpt1.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("KZ7_PORT_LPT1", fifo.c_str(), 1);
  const std::string report = reportOf(4'000'000);
  const std::string once = expand(report);
  FifoReader reader(fifo, {.rate = 1'000'000});
  for (int print = 1; print <= 10; ++print) {
    SCOPED_TRACE("print " + std::to_string(print));
    PRINT_COPIES = 1;
    ASSERT_EQ(this->print(report), 1);
    EXPECT_EQ(reader.taken(), print * once.size());  // every byte taken when the print is done
  }
  const std::string got = reader.finish();
  ASSERT_EQ(got.size(), 10 * once.size());
  for (int print = 0; print < 10; ++print)
    EXPECT_SAME_BYTES(once, std::string_view(got).substr(print * once.size(), once.size())) << "print " << print + 1;
}

// The port itself: a pipe that is full at this instant and read a moment later is ready; one that no
// one reads is busy, and only once the deadline has passed.
TEST_F(RealPorts, AFullPipeIsBusyOnlyWhenNothingIsTakenUntilTheDeadline) {
  const std::string fifo = (std::filesystem::current_path() / "lpt1.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FifoReader reader(fifo, {.stopAt = 0});
  auto port = rt::openTarget({rt::PortTarget::Device, fifo});
  const std::string data(4 << 20, 'x');
  std::size_t written = port->write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  ASSERT_LT(written, data.size());                // the pipe is full
  EXPECT_EQ(port->status() & 0x80, 0);            // the write waited the deadline in vain: busy
  EXPECT_EQ(port->awaitStatus() & 0x80, 0);       // nobody reads
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->awaitStatus() & 0x80, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(rt::portDeadline()));

  // Full at this instant, read a tenth of a second later: ready.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reader.resume();
  });
  EXPECT_EQ(port->awaitStatus(), 0x90);
  later.join();
  written += port->write(reinterpret_cast<const unsigned char*>(data.data()) + written, data.size() - written);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(port->finish());
  EXPECT_SAME_BYTES(data, reader.finish());
}

// A reader that stops: the window comes once the deadline has passed since it took its last byte,
// and Retry goes on with the first byte the pipe had not taken.
TEST_F(RealPorts, AFifoThatStopsReadingIsNotReadyAfterTheDeadlineAndRetryGoesOn) {
  const std::string fifo = (std::filesystem::current_path() / "lpt1.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("KZ7_PORT_LPT1", fifo.c_str(), 1);
  const std::string report = reportOf(3'000'000);
  FifoReader reader(fifo, {.rate = 1'000'000, .stopAt = 1'500'000});
  hb.check([&] {
      const auto stopped = reader.waitUntilIdle();
      EXPECT_TRUE(notReadyShown()) << rt::screenDump();
      expectRows(9, 21, notReadyRows("(LPT1)", 1));
      EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(rt::portDeadline()));
      reader.resume();
    })
      .key(key::Enter);  // Retry
  EXPECT_EQ(print(report), 1);
  const std::string got = reader.finish();
  EXPECT_SAME_BYTES(expand(report), got);
}

// A reader that ends while the pipe holds bytes of the print, in the middle or after the last block:
// those bytes stay in the pipe for the next reader, the print is not done until a reader took them,
// and Retry goes on after them: the two readers together got every byte once.
TEST_F(RealPorts, BytesInThePipeWhenItsReaderEndsGoToTheNextReader) {
  const std::string report = reportOf(6'000'000);
  const std::string want = expand(report);
  const struct {
    const char* name;
    std::size_t rate, dieAt;
  } cases[] = {{"in the middle", 4'000'000, 1'000'000}, {"after the last block", 0, want.size() - 32'768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fifo = (std::filesystem::current_path() / "lpt1.fifo").string();
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("KZ7_PORT_LPT1", fifo.c_str(), 1);
    PRINT_COPIES = 1;
    FifoReader first(fifo, {.rate = c.rate, .dieAt = c.dieAt});
    std::unique_ptr<FifoReader> second;
    hb.check([&] {
        first.waitUntilIdle();
        expectRows(9, 21, notReadyRows("(LPT1)", 1));
        second = std::make_unique<FifoReader>(fifo);
      })
        .key(key::Enter);  // Retry
    EXPECT_EQ(print(report), 1);
    ASSERT_NE(second, nullptr);
    const std::string got = first.finish() + second->finish();
    EXPECT_SAME_BYTES(want, got);
  }
}

TEST_F(RealPorts, AFilePortAppends) {
  ::setenv("KZ7_PORT_LPT1", "file:printed.prn", 1);
  writeFile("printed.prn", "before|");
  EXPECT_EQ(print("report \x07\x01"), 1);
  EXPECT_SAME_BYTES("before|report {1}", slurp("printed.prn"));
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
  kz7test::eventually(
      [&] {
        if (got.size() >= data.size()) return true;
        pollfd p{master, POLLIN, 0};
        ::poll(&p, 1, 10);
        drain();
        return false;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(0));
  EXPECT_SAME_BYTES(data, got);
  // Read empty, the line takes data again (the terminal layer frees its room in steps).
  int status = 0;
  kz7test::eventually(
      [&] {
        drain();
        return (status = port->status()) == 0x90;
      },
      std::chrono::seconds(1), std::chrono::milliseconds(5));
  EXPECT_EQ(status, 0x90);
  EXPECT_TRUE(port->finish()) << "the printer took every byte";
  ::close(master);
}

}  // namespace
