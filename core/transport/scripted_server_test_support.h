// ScriptedServer: a fake mail server for tests that plays a transcript.
//
// It listens on 127.0.0.1 with a port the kernel picks and, on a thread of
// its own, runs a script of steps against the connections it accepts:
//
//   ScriptedServer server;
//   server.Send("220 ready\r\n")
//       .Expect("HELO localhost\r\n")
//       .Send("250 hi\r\n")
//       .Silence(2000);          // say nothing; the client times out
//   server.Start();
//   ... run the client against server.port() ...
//   EXPECT_EQ("HELO localhost\r\nQUIT\r\n", server.ClientBytes());
//
// StartTls(cert, key) makes the connection TLS (the server's side of the
// handshake); later steps and the record go through it, so a transcript
// pins the protected dialogue as well. With `anyAddress` the server listens
// on every address of the machine, so a client can reach it other than
// through loopback.
//
// Every byte the client sends is recorded (ClientBytes), so a test asserts
// the exact transcript. An Expect step waits for as many lines as its text
// has (or its byte count when it has no line end) and notes a mismatch in
// Problems(). After the last step the server keeps reading until the client
// closes (at most 10 s), then closes too. Every wait is bounded, so a client
// that misbehaves fails the test instead of hanging it. Header-only: tests
// of other modules include it as it is.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class ScriptedServer {
 public:
  explicit ScriptedServer(bool anyAddress = false) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listenFd_, 8) == 0) {
      socklen_t len = sizeof a;
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }

  ~ScriptedServer() {
    Join();
    if (listenFd_ >= 0) close(listenFd_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  }

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }

  // Sends `bytes` to the client.
  ScriptedServer& Send(std::string bytes) { return Add(kSend, std::move(bytes), 0); }
  // Waits for the client to send `bytes` (see above).
  ScriptedServer& Expect(std::string bytes) { return Add(kExpect, std::move(bytes), 0); }
  // Answers nothing for `ms` milliseconds (less when the client closes),
  // recording what arrives meanwhile.
  ScriptedServer& Silence(int ms) { return Add(kSilence, std::string(), ms); }
  // Like Silence, but the client must not send anything meanwhile (it has
  // to wait for the rest of a reply): bytes that arrive are a problem.
  ScriptedServer& ExpectNothing(int ms) { return Add(kExpectNothing, std::string(), ms); }
  // Closes the connection in an orderly way (FIN).
  ScriptedServer& Close() { return Add(kClose, std::string(), 0); }
  // Tears the connection down with a reset (RST).
  ScriptedServer& Reset() { return Add(kReset, std::string(), 0); }
  // Sends `chunk` again and again until the client stops reading or closes,
  // `maxBytes` are out, or 20 s have passed.
  ScriptedServer& SendForever(std::string chunk, size_t maxBytes = 256u << 20) {
    Step& s = Add(kSendForever, std::move(chunk), 0).steps_.back();
    s.limit = maxBytes;
    return *this;
  }
  // Calls `action` on the server's thread when the script gets here, e.g.
  // a cancel of the client at an exact point of the dialogue.
  ScriptedServer& Do(std::function<void()> action) {
    Add(kDo, std::string(), 0).steps_.back().action = std::move(action);
    return *this;
  }
  // Ends the current connection (after reading until the client closes)
  // and accepts the next one.
  ScriptedServer& NextConnection() { return Add(kNextConnection, std::string(), 0); }
  // The server's side of a TLS handshake with this certificate and key;
  // a handshake the client gives up ends the connection (TlsHandshakes()
  // tells how many succeeded).
  ScriptedServer& StartTls(const std::string& certFile, const std::string& keyFile) {
    Step& s = Add(kStartTls, certFile, 0).steps_.back();
    s.key = keyFile;
    return *this;
  }
  int TlsHandshakes() {
    Join();
    return tlsHandshakes_;
  }

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }

  // Waits until the script is over.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // Everything the clients sent, over all connections, in order.
  std::string ClientBytes() {
    Join();
    return received_;
  }
  // Mismatches of Expect steps and other surprises; empty when all went to plan.
  std::vector<std::string> Problems() {
    Join();
    return problems_;
  }
  int Connections() {
    Join();
    return connections_;
  }
  // Bytes the SendForever steps got out.
  size_t BytesSentForever() {
    Join();
    return sentForever_;
  }

 private:
  enum Kind {
    kSend,
    kExpect,
    kSilence,
    kExpectNothing,
    kClose,
    kReset,
    kSendForever,
    kNextConnection,
    kStartTls,
    kDo
  };
  struct Step {
    Kind kind;
    std::string text;
    int ms;
    size_t limit = 0;
    std::string key;
    std::function<void()> action;
  };

  using Clock = std::chrono::steady_clock;

  ScriptedServer& Add(Kind kind, std::string text, int ms) {
    steps_.push_back(Step{kind, std::move(text), ms, 0, std::string(), nullptr});
    return *this;
  }

  static int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }

  bool Accept() {
    pollfd p = {listenFd_, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) {
      problems_.push_back("no client connected within 10 s");
      return false;
    }
    fd_ = accept(listenFd_, nullptr, nullptr);
    if (fd_ < 0) return false;
    ++connections_;
    pending_.clear();
    eof_ = false;
    return true;
  }

  // Reads what is there within `ms`; false at EOF, error or time-out.
  bool ReadSome(int ms) {
    if (fd_ < 0 || eof_) return false;
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return false;
    }
    char buf[65536];
    ssize_t n = ssl_ != nullptr ? SSL_read(ssl_, buf, sizeof buf) : recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    received_.append(buf, static_cast<size_t>(n));
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  bool SendAll(const char* data, size_t size, Clock::time_point deadline) {
    if (ssl_ != nullptr) return SSL_write(ssl_, data, static_cast<int>(size)) == static_cast<int>(size);
    while (size > 0) {
      pollfd p = {fd_, POLLOUT, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
      ssize_t n = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  void CloseConnection(bool reset) {
    if (ssl_ != nullptr) {
      if (!reset && !eof_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
      ssl_ = nullptr;
    }
    if (fd_ < 0) return;
    if (reset) {
      linger hard = {1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    close(fd_);
    fd_ = -1;
  }

  void DrainUntilClientCloses() {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (fd_ >= 0 && !eof_ && MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
    pending_.clear();
  }

  void RunExpect(size_t index, const std::string& want) {
    size_t lines = static_cast<size_t>(std::count(want.begin(), want.end(), '\n'));
    auto enough = [&] {
      if (lines == 0) return pending_.size() >= want.size();
      size_t seen = 0, end = 0;
      for (; end < pending_.size() && seen < lines; ++end) seen += pending_[end] == '\n';
      return seen == lines;
    };
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!enough() && fd_ >= 0 && !eof_ && MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
    size_t take = 0;
    if (lines == 0) {
      take = std::min(want.size(), pending_.size());
    } else {
      for (size_t seen = 0; take < pending_.size() && seen < lines; ++take) seen += pending_[take] == '\n';
    }
    std::string got = pending_.substr(0, take);
    pending_.erase(0, take);
    if (got != want) {
      problems_.push_back("step " + std::to_string(index) + ": expected [" + want + "] got [" + got + "]");
    }
  }

  void RunStartTls(const std::string& certFile, const std::string& keyFile) {
    if (fd_ < 0 || eof_) return;
    if (ctx_ == nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        problems_.push_back("cannot load " + certFile);
        return;
      }
    }
    // OpenSSL writes with write(): a client that went away must not kill
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    // Blocking with a bound: the handshake and the records after it.
    timeval t = {10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
    pending_.clear();
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) == 1) {
      ++tlsHandshakes_;
      return;
    }
    ERR_clear_error();
    SSL_free(ssl_);
    ssl_ = nullptr;
    eof_ = true;
  }

  void Run() {
    if (port_ == 0) {
      problems_.push_back("could not listen");
      return;
    }
    if (!Accept()) return;
    for (size_t i = 0; i < steps_.size(); ++i) {
      const Step& s = steps_[i];
      switch (s.kind) {
        case kSend:
          if (fd_ >= 0) SendAll(s.text.data(), s.text.size(), Clock::now() + std::chrono::seconds(10));
          break;
        case kExpect:
          RunExpect(i, s.text);
          break;
        case kSilence: {
          auto deadline = Clock::now() + std::chrono::milliseconds(s.ms);
          while (fd_ >= 0 && !eof_ && MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
          break;
        }
        case kExpectNothing: {
          size_t before = pending_.size();
          auto deadline = Clock::now() + std::chrono::milliseconds(s.ms);
          while (fd_ >= 0 && !eof_ && MsLeft(deadline) > 0) ReadSome(MsLeft(deadline));
          if (pending_.size() != before) {
            problems_.push_back("step " + std::to_string(i) + ": the client sent [" + pending_.substr(before) +
                                "] too early");
          }
          break;
        }
        case kClose:
          CloseConnection(false);
          break;
        case kReset:
          CloseConnection(true);
          break;
        case kSendForever: {
          auto deadline = Clock::now() + std::chrono::seconds(20);
          while (fd_ >= 0 && sentForever_ < s.limit && MsLeft(deadline) > 0) {
            // A client that stopped reading for a second has given up.
            if (!SendAll(s.text.data(), s.text.size(), std::min(deadline, Clock::now() + std::chrono::seconds(1)))) {
              break;
            }
            sentForever_ += s.text.size();
          }
          break;
        }
        case kStartTls:
          RunStartTls(s.text, s.key);
          break;
        case kDo:
          s.action();
          break;
        case kNextConnection:
          DrainUntilClientCloses();
          CloseConnection(false);
          if (!Accept()) return;
          break;
      }
    }
    DrainUntilClientCloses();
    CloseConnection(false);
  }

  int listenFd_ = -1;
  int port_ = 0;
  int fd_ = -1;
  bool eof_ = false;
  std::vector<Step> steps_;
  std::thread thread_;
  std::string received_;
  std::string pending_;
  std::vector<std::string> problems_;
  int connections_ = 0;
  size_t sentForever_ = 0;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int tlsHandshakes_ = 0;
};
