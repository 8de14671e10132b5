// A TCP proxy on the loopback address between the program and a test printer. It forwards both ways,
// counts the document bytes it passed, and can misbehave as a slow or failing printer does: hold the
// printer's answer to a job for a while, or call the test back once a job has carried a number of
// bytes (to kill the printer in the middle of a job).
//
// A connection is a job's when its first request streams its body (Transfer-Encoding: chunked), as a
// Print-Job whose document is written as it comes does; status and job questions have a length
// and are passed at once. Every wait is bounded; the object stops its threads when it goes.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kz7test {

class HoldingProxy {
 public:
  explicit HoldingProxy(int printerPort) : target_(printerPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    acceptor_ = std::thread([this] { acceptAll(); });
  }

  ~HoldingProxy() {
    if (stop_[1] >= 0) ::close(stop_[1]);  // every poll sees the end of the pipe
    stop_[1] = -1;
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_);
      threads.swap(threads_);
    }
    for (std::thread& t : threads) t.join();
    ::close(listen_);
    if (stop_[0] >= 0) ::close(stop_[0]);
  }
  HoldingProxy(const HoldingProxy&) = delete;
  HoldingProxy& operator=(const HoldingProxy&) = delete;

  int port() const { return port_; }

  // The printer's answers on job connections reach the program `ms` milliseconds after they came.
  void holdAnswers(int ms) { holdMs_ = ms; }
  // Called once, from the proxy's thread, when the jobs have carried `bytes` document bytes in all.
  void onJobBytes(std::size_t bytes, std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_);
    triggerAt_ = bytes;
    trigger_ = std::move(fn);
  }
  // The job connection that carries the byte `bytes` (of all jobs) is broken off there, both ways, as
  // a network that fails does; the printer stays up. Once.
  void cutJobAt(std::size_t bytes) { cutAt_ = bytes; }
  std::size_t jobBytes() const { return jobBytes_; }
  int jobConnections() const { return jobConnections_; }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  void acceptAll() {
    for (;;) {
      pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard<std::mutex> lock(m_);
      threads_.emplace_back([this, client] { pump(client); });
    }
  }

  // Forwards one connection both ways until either side ends.
  void pump(int client) {
    const int printer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(target_);
    if (::connect(printer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(printer);
      ::close(client);
      return;
    }
    using Clock = std::chrono::steady_clock;
    std::string head;  // the first request's header, until it is complete
    bool job = false, printerOpen = true;
    std::string held;  // the printer's answer, not yet passed on
    Clock::time_point release{};
    char buf[65536];
    for (;;) {
      int timeout = -1;
      if (!held.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(release - Clock::now()).count();
        if (left <= 0) {
          if (!sendAll(client, held)) break;
          held.clear();
          if (!printerOpen) break;
          continue;
        }
        timeout = static_cast<int>(left);
      } else if (!printerOpen) {
        break;
      }
      pollfd p[3] = {{client, POLLIN, 0}, {printerOpen ? printer : -1, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 3, timeout) < 0) continue;
      if (p[2].revents != 0) break;
      if (p[0].revents != 0) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        if (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos) {
          head.append(buf, static_cast<std::size_t>(n));
          std::string lower = head.substr(0, head.find("\r\n\r\n"));
          for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          if (head.find("\r\n\r\n") != std::string::npos && lower.find("transfer-encoding: chunked") != std::string::npos) {
            job = true;
            ++jobConnections_;
          }
        }
        if (job && cut(static_cast<std::size_t>(n))) {
          reset(client);
          reset(printer);
          return;
        }
        if (!sendAll(printer, std::string(buf, static_cast<std::size_t>(n)))) break;
        if (job) counted(static_cast<std::size_t>(n));
      }
      if (printerOpen && p[1].revents != 0) {
        const ssize_t n = ::recv(printer, buf, sizeof buf, 0);
        if (n <= 0) {
          printerOpen = false;  // the printer ended: what it said still goes out, then the end
          continue;
        }
        if (job && holdMs_ > 0) {
          if (held.empty()) release = Clock::now() + std::chrono::milliseconds(holdMs_.load());
          held.append(buf, static_cast<std::size_t>(n));
        } else if (!sendAll(client, std::string(buf, static_cast<std::size_t>(n)))) {
          break;
        }
      }
    }
    ::close(printer);
    ::close(client);
  }

  // Whether the next `n` bytes reach the cut: then they are not passed on.
  bool cut(std::size_t n) {
    std::size_t at = cutAt_;
    if (at == 0 || jobBytes_ + n < at) return false;
    return cutAt_.compare_exchange_strong(at, 0);
  }

  // Closes a socket with a reset (SO_LINGER 0), as a connection that breaks.
  static void reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
  }

  void counted(std::size_t n) {
    const std::size_t total = jobBytes_ += n;
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (trigger_ && total >= triggerAt_) fn.swap(trigger_);
    }
    if (fn) fn();
  }

  static bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int target_;
  int listen_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::atomic<int> holdMs_{0};
  std::atomic<std::size_t> jobBytes_{0};
  std::atomic<std::size_t> cutAt_{0};
  std::atomic<int> jobConnections_{0};
  std::mutex m_;
  std::size_t triggerAt_ = 0;
  std::function<void()> trigger_;
  std::thread acceptor_;
  std::vector<std::thread> threads_;
};

}  // namespace kz7test
