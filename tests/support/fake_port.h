// A printer port double: takes what the test lets it take, reports the status the test sets, and
// records what it received, how often its status was read and what names were opened.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ports/port_factory.h"
#include "runtime/ports/printer_port.h"
#include "runtime/ports/printer_status.h"

namespace kz7test {

constexpr int READY = rt::lpstat::NotBusy | rt::lpstat::Selected;
constexpr int OFF_LINE = rt::lpstat::TimeOut;

struct FakePrinter {
  std::string received;
  int status = READY;
  // Bytes it takes in all before it stops taking any (and its status becomes `stalled`).
  std::size_t room = std::numeric_limits<std::size_t>::max();
  int stalled = OFF_LINE;
  int statusReads = 0;
  int finishes = 0;
  int abandons = 0;
  // Status readings for which a ready printer is busy (its buffer full for a moment).
  int busyReads = 0;
  // finish() calls that fail (the printer has not taken everything yet); each sets `stalled`.
  int failingFinishes = 0;
  std::vector<std::string> opened;  // port names, in turn
  std::function<void()> onWrite;    // called after each write, with what it took in `received`

  // The printer is back: it takes everything from now on and is ready.
  void back() {
    room = std::numeric_limits<std::size_t>::max();
    status = READY;
  }
};

class FakePort : public rt::PrinterPort {
 public:
  explicit FakePort(FakePrinter& p) : p_(p) {}
  int status() override {
    ++p_.statusReads;
    if (p_.busyReads > 0) {
      --p_.busyReads;
      return p_.status & ~rt::lpstat::NotBusy;
    }
    return p_.status;
  }
  std::size_t write(const unsigned char* data, std::size_t length) override {
    const std::size_t take = std::min(length, p_.room);
    p_.received.append(reinterpret_cast<const char*>(data), take);
    p_.room -= take;
    if (take < length) p_.status = p_.stalled;
    if (p_.onWrite) p_.onWrite();
    return take;
  }
  bool finish() override {
    ++p_.finishes;
    if (p_.failingFinishes == 0) return true;
    --p_.failingFinishes;
    p_.status = p_.stalled;
    return false;
  }
  void abandon() override { ++p_.abandons; }

 protected:
  // The double's status changes only when the test or `busyReads` changes it: a short look again.
  void waitForRoom(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2))); }

 private:
  FakePrinter& p_;
};

// Puts the double in place of the real ports for the life of the object.
class FakePorts {
 public:
  FakePorts() : saved_(rt::portOpener()) {
    rt::portOpener() = [this](const std::string& name) {
      printer.opened.push_back(name);
      return std::make_unique<FakePort>(printer);
    };
  }
  ~FakePorts() { rt::portOpener() = saved_; }
  FakePorts(const FakePorts&) = delete;
  FakePorts& operator=(const FakePorts&) = delete;

  FakePrinter printer;

 private:
  rt::PortOpener saved_;
};

}  // namespace kz7test
