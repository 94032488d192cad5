// StallingServer: a line server on 127.0.0.1 that answers a fixed number of
// commands and then falls silent, for the tests of a cancel while a client
// waits for its server.
//
//   StallingServer server({"+OK ready", "+OK", "+OK"}, [&] { engine.Cancel(); });
//   ... run the client against 127.0.0.1:server.port() ...
//   EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER shop", "PASS secret"}));
//
// On the first connection it sends the first reply at once (the greeting;
// none when `replies` is empty), then one reply per command line it reads.
// When the replies are used up it waits 200 ms, long enough for the client
// to be waiting in its next call, calls `stalled` (may be empty) and says
// nothing more: it records what still arrives until the client closes.
// Every wait is bounded (10 s), so a client that never gives up fails its
// test instead of hanging it. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

// Milliseconds since `start`.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

class StallingServer {
 public:
  StallingServer(std::vector<std::string> replies, std::function<void()> stalled)
      : replies_(std::move(replies)), stalled_(std::move(stalled)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0) {
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~StallingServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  int port() const { return port_; }
  bool Connected() const { return connected_; }
  // Command lines received, without their line ends.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }

 private:
  // Waits up to 10 s (less when the test ends) for `fd` to be readable.
  bool Readable(int fd) {
    for (int i = 0; i < 100 && !stop_; ++i) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 100) != 0) return true;
    }
    return false;
  }
  bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
      if (!Readable(fd) || read(fd, &c, 1) != 1) return false;
      if (c == '\n') break;
      if (c != '\r') *line += c;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(*line);
    return true;
  }
  static void Say(int fd, const std::string& text) {
    std::string bytes = text + "\r\n";
    (void)!write(fd, bytes.data(), bytes.size());
  }
  void Serve() {
    if (port_ == 0 || !Readable(fd_)) return;
    int peer = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    connected_ = true;
    std::string line;
    bool open = true;
    for (size_t i = 0; i < replies_.size() && open; ++i) {
      if (i > 0) open = ReadLine(peer, &line);
      if (open) Say(peer, replies_[i]);
    }
    if (open) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (stalled_) stalled_();
      while (ReadLine(peer, &line)) {
      }
    }
    close(peer);
  }

  std::vector<std::string> replies_;
  std::function<void()> stalled_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace engine_test
