// Ports on local devices and files: parallel and USB printers, serial lines, FIFOs, and file: ports.
//
// Devices are opened non-blocking, so that neither the open nor a write can hang the program on a
// printer that is off line: a write that cannot go on waits in poll() until the deadline and then
// returns what was taken. The device stays open from the first status reading or write to finish().
//
// A FIFO stands for a printer whose reader is another program. What the pipe holds belongs to the
// pipe, not to the reader: it stays there while any writer keeps the FIFO open, and the next reader
// gets it (pipe(7), fifo(7)). So the port keeps its descriptor when the reader goes away, and a
// print to a FIFO is finished only when the pipe is empty (FIONREAD), every byte taken by a reader.
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "runtime/ports/device_port.h"
#include "runtime/ports/printer_status.h"

namespace rt {

namespace {

int g_deadlineMs = 3000;

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point t) {
  // Rounded up: a wait never ends before its time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Busy and nothing else: a printer that may take data again in a moment.
bool onlyBusy(int status) {
  return (status & lpstat::NotBusy) == 0 &&
         (status & (lpstat::OutOfPaper | lpstat::IoError | lpstat::TimeOut)) == 0;
}

// A port whose name leads nowhere: never ready, takes nothing.
class NoPort : public PrinterPort {
 public:
  int status() override { return lpstat::TimeOut; }
  std::size_t write(const unsigned char*, std::size_t) override { return 0; }
  bool finish() override { return true; }
  std::string detail() const override { return "no device, file or CUPS destination of that name"; }
};

// The outcome of a write that stopped early, reported once by the next status reading.
class Stall {
 public:
  void set(int errnoValue) { errno_ = errnoValue; }
  bool pending() const { return errno_ != 0; }
  int apply(int status) {
    if (errno_ == EAGAIN) status &= ~lpstat::NotBusy;
    else if (errno_ != 0) status |= statusFromErrno(errno_);
    errno_ = 0;
    return status;
  }

 private:
  int errno_ = 0;
};

class DevicePort : public PrinterPort {
 public:
  explicit DevicePort(std::string path) : path_(std::move(path)) {}
  ~DevicePort() override { closeDevice(); }
  DevicePort(const DevicePort&) = delete;
  DevicePort& operator=(const DevicePort&) = delete;

  int status() override {
    int s = 0;
    if (!ensureOpen()) {
      s = statusFromErrno(error_);
    } else {
      const Room room = pollRoom(0);
      const bool writable = room == Room::Free;
      switch (kind_) {
        case Kind::Lp:
        case Kind::UsbLp: {
          int lp = 0;
          s = ::ioctl(fd_, LPGETSTATUS, &lp) == 0 ? statusFromLp(lp, kind_ == Kind::UsbLp, writable)
                                                  : statusFromErrno(errno);
          break;
        }
        case Kind::Serial: {
          int lines = 0;
          const bool have = ::ioctl(fd_, TIOCMGET, &lines) == 0;
          s = statusFromModem(have, lines, writable);
          break;
        }
        case Kind::Fifo:  // no reader is a printer that is not there
          s = room == Room::Gone ? statusFromErrno(ENXIO) : statusFromModem(false, 0, writable);
          break;
        case Kind::Other:  // a file: busy only when it takes no data
          s = statusFromModem(false, 0, writable);
          break;
      }
    }
    return stall_.apply(s);
  }

  std::size_t write(const unsigned char* data, std::size_t length) override {
    if (!ensureOpen()) {
      stall_.set(error_);
      return 0;
    }
    std::size_t done = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(g_deadlineMs);
    while (done < length) {
      const ssize_t n = ::write(fd_, data + done, length - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        deadline = Clock::now() + std::chrono::milliseconds(g_deadlineMs);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        const Room room = pollRoom(millisecondsUntil(deadline));
        if (room == Room::Free) continue;
        stall_.set(room == Room::Gone ? ENXIO : EAGAIN);
        break;
      }
      error_ = n < 0 ? errno : EIO;
      if (error_ == EPIPE && kind_ == Kind::Fifo) {
        // The reader ended: the pipe keeps what it holds for the next one while we stay open.
        error_ = ENXIO;
        stall_.set(error_);
        break;
      }
      // The device went away (an unplugged printer): it is opened afresh by the next status reading
      // or write.
      error_ = error_ == EPIPE ? ENXIO : error_;
      stall_.set(error_);
      closeDevice();
      break;
    }
    return done;
  }

  bool finish() override {
    if (fd_ >= 0 && kind_ == Kind::Fifo && !drained()) return false;
    closeDevice();
    return true;
  }

  void abandon() override { closeDevice(); }

  std::string detail() const override {
    if (error_ == 0) return {};
    // A FIFO that no program reads from: open(2) fails with ENXIO for a writer (fifo(7)).
    struct stat st {};
    if (error_ == ENXIO && ::stat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) return "no program reads from it";
    return plainErrno(error_);
  }

 protected:
  bool stalled() const override { return stall_.pending(); }

  void waitForRoom(int ms) override {
    // The parallel port's driver always reports room (it blocks in write instead): its busy line
    // is read again after a short sleep.
    if (fd_ < 0 || kind_ == Kind::Lp || kind_ == Kind::UsbLp) PrinterPort::waitForRoom(std::min(ms, 20));
    else if (pollRoom(ms) == Room::Gone) PrinterPort::waitForRoom(std::min(ms, 20));
  }

 private:
  enum class Kind { Lp, UsbLp, Serial, Fifo, Other };
  enum class Room { Free, Full, Gone };

  // Waits until the reader has taken everything the pipe holds. The deadline runs from the last byte
  // taken, as for a write; a reader that goes away leaves the bytes in the pipe for the next one.
  bool drained() {
    auto deadline = Clock::now() + std::chrono::milliseconds(g_deadlineMs);
    int held = queued();
    while (held > 0) {
      if (pollRoom(0) == Room::Gone) {
        error_ = ENXIO;
        stall_.set(error_);
        return false;
      }
      if (Clock::now() >= deadline) {
        stall_.set(EAGAIN);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const int now = queued();
      if (now < held) deadline = Clock::now() + std::chrono::milliseconds(g_deadlineMs);
      held = now;
    }
    return true;
  }

  // Bytes in the pipe that no reader has taken yet.
  int queued() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
  }

  bool ensureOpen() {
    if (fd_ >= 0) return true;
    int fd;
    do fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_APPEND | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error_ = errno;
      return false;
    }
    fd_ = fd;
    error_ = 0;
    struct stat st {};
    ::fstat(fd_, &st);
    int lp = 0;
    termios tio{};
    if (S_ISCHR(st.st_mode) && ::ioctl(fd_, LPGETSTATUS, &lp) == 0) {
      kind_ = path_.find("/usb/") != std::string::npos ? Kind::UsbLp : Kind::Lp;
    } else if (::tcgetattr(fd_, &tio) == 0) {
      // A serial printer gets the bytes as they are: no line-end translation, no flow characters.
      kind_ = Kind::Serial;
      ::cfmakeraw(&tio);
      ::tcsetattr(fd_, TCSANOW, &tio);
    } else {
      kind_ = S_ISFIFO(st.st_mode) ? Kind::Fifo : Kind::Other;
      // A FIFO's reader (a print spooler, a test) takes the report in larger pieces when the pipe
      // holds more: fewer rounds of waiting on both sides (fcntl(2), F_SETPIPE_SZ; the system's
      // limit may refuse it, which changes nothing else).
      if (S_ISFIFO(st.st_mode)) ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    }
    return true;
  }

  // Whether the device takes data, waiting up to `timeoutMs` for room. A pipe without a reader
  // reports POLLERR to its writer.
  Room pollRoom(int timeoutMs) {
    pollfd p{fd_, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) return kind_ == Kind::Fifo ? Room::Gone : Room::Full;
    return r > 0 && (p.revents & POLLOUT) != 0 ? Room::Free : Room::Full;
  }

  void closeDevice() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  Kind kind_ = Kind::Other;
  Stall stall_;
};

// file:PATH: bytes appended to a file, which is made when missing. Ready when it can be written.
class FilePort : public PrinterPort {
 public:
  explicit FilePort(std::string path) : path_(std::move(path)) {}
  ~FilePort() override { finish(); }
  FilePort(const FilePort&) = delete;
  FilePort& operator=(const FilePort&) = delete;

  // Ready when the file can be written: the file itself, or where it is missing, its folder, which
  // must let a file be made in it. Nothing is made or changed by asking.
  int status() override {
    if (fd_ < 0 && !stall_.pending()) {
      const int e = writable();
      error_ = e;
      if (e != 0) return lpstat::NotBusy | lpstat::IoError;
    }
    return stall_.apply(lpstat::NotBusy | lpstat::Selected);
  }

  std::size_t write(const unsigned char* data, std::size_t length) override {
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        error_ = errno;
        stall_.set(error_);
        return 0;
      }
    }
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd_, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        stall_.set(error_);
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  bool finish() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return true;
  }

  std::string detail() const override {
    if (path_.empty()) return "no file named after file:";
    if (error_ == 0) return {};
    if (error_ == ENOENT || error_ == ENOTDIR) return "no such folder";
    return plainErrno(error_);
  }

 private:
  // 0 when the file can be written (or made), else why not (an errno value). faccessat with
  // AT_EACCESS asks with the rights the program writes with (its effective user and group).
  int writable() const {
    if (path_.empty()) return ENOENT;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return EISDIR;
      return ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    if (errno != ENOENT) return errno;
    const std::size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  Stall stall_;
};

}  // namespace

std::string PrinterPort::notReadyReason(int status) const {
  const std::string why = detail();
  return why.empty() ? describePrinterStatus(status) : why;
}

int PrinterPort::awaitStatus() {
  const auto deadline = Clock::now() + std::chrono::milliseconds(g_deadlineMs);
  for (;;) {
    if (stalled()) return status();
    const int s = status();
    const int left = millisecondsUntil(deadline);
    if (!onlyBusy(s) || left == 0) return s;
    waitForRoom(left);
  }
}

// A port that cannot tell when it has room again is asked again every tenth of a second.
void PrinterPort::waitForRoom(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 100))); }

void setPortDeadline(int ms) { g_deadlineMs = ms > 0 ? ms : 1; }
int portDeadline() { return g_deadlineMs; }

std::unique_ptr<PrinterPort> openDevicePort(const std::string& path) { return std::make_unique<DevicePort>(path); }
std::unique_ptr<PrinterPort> openFilePort(const std::string& path) { return std::make_unique<FilePort>(path); }
std::unique_ptr<PrinterPort> openNoPort() { return std::make_unique<NoPort>(); }

}  // namespace rt
