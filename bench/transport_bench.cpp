// SMTP throughput of MailSend against Postfix's own load generator.
//
// Both deliver the same N messages of about 10 KB to Postfix's smtp-sink on
// the loopback interface, one connection per message and one session at a
// time, as a send run does, in alternating rounds. The counters give both
// rates and MailSend's share of smtp-source's rate (ratio).
//
//   LORWEN_SMTP_BENCH_MESSAGES=5000 brindle_bench --benchmark_filter=Smtp
//
// Needs the Debian package postfix (smtp-sink, smtp-source).
//
// BM_SmtpStartTlsWithReuse sends the same N messages over one connection
// kept for all of them, once in plain text and once with STARTTLS, to a
// sink of its own (smtp-sink has no TLS):
//
//   brindle_bench --benchmark_filter=StartTls
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <openssl/ssl.h>

#include "platform/process.h"
#include "transport/mail_send.h"
#include "transport/tls_test_support.h"

namespace {

constexpr int kMessageBytes = 10240;
const char kSink[] = "/usr/sbin/smtp-sink";
const char kSource[] = "/usr/sbin/smtp-source";

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// smtp-sink on 127.0.0.1:port, in a process of its own.
class SmtpSink {
 public:
  explicit SmtpSink(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    pid_ = fork();
    if (pid_ == 0) {
      // It refuses to run as root without a user to switch to.
      if (geteuid() == 0) {
        execl(kSink, "smtp-sink", "-u", "postfix", address.c_str(), "256", static_cast<char*>(nullptr));
      } else {
        execl(kSink, "smtp-sink", address.c_str(), "256", static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    for (int i = 0; i < 250 && pid_ > 0; ++i) {
      if (Accepts(port)) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~SmtpSink() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

int MessageCount() {
  const char* text = std::getenv("LORWEN_SMTP_BENCH_MESSAGES");
  int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 5000;
}

// A 10 KB body of 78-character lines.
std::string Body() {
  std::string line(78, 'x');
  std::string body;
  while (body.size() + 80 <= kMessageBytes) body += line + "\r\n";
  return body;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void BM_SmtpThroughputVersusSmtpSource(benchmark::State& state) {
  if (access(kSink, X_OK) != 0 || access(kSource, X_OK) != 0) {
    state.SkipWithError("smtp-sink and smtp-source are missing (package postfix)");
    return;
  }
  const int n = MessageCount();
  const int port = FreeLoopbackPort();
  SmtpSink sink(port);
  if (!sink.ready()) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  const std::string body = Body();
  // The machine is shared: the two run in alternating rounds, so a busy
  // moment slows both rather than one.
  const int rounds = n >= 1000 ? 10 : 1;
  double sourceSeconds = 0, mailSendSeconds = 0;
  for (auto _ : state) {
    MailSend mail;
    mail.SetSmtpHost("127.0.0.1", port);
    mail.SetTimeOutTime(10000);
    mail.SetTimeOutTimeBeforeConnect(10000);
    int sent = 0;
    for (int round = 0; round < rounds; ++round) {
      int count = n / rounds + (round < n % rounds ? 1 : 0);
      // smtp-source: one session at a time, one message per connection.
      auto runSource = [&]() {
        std::string command = std::string(kSource) + " -s 1 -l " + std::to_string(kMessageBytes) + " -m " +
                              std::to_string(count) + " -f dm@example.test -t to@example.test 127.0.0.1:" +
                              std::to_string(port);
        auto start = std::chrono::steady_clock::now();
        int exitCode = -1;
        if (RunProcess(command.c_str(), &exitCode) != 0 || exitCode != 0) {
          state.SkipWithError("smtp-source failed");
          return false;
        }
        sourceSeconds += Seconds(start);
        return true;
      };
      auto runMailSend = [&]() {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i, ++sent) {
          mail.ClearMail();
          mail.SetSenderAddr("dm@example.test");
          mail.AddRecipient("to@example.test");
          mail.AddHeader("From", "", "dm@example.test");
          mail.AddHeader("To", "", "to@example.test");
          mail.AddHeader("Subject", "bench", nullptr);
          std::string id = MailSend::MakeMessageID("example.test", std::to_string(sent).c_str(), "");
          mail.SetMessageID(id.c_str());
          mail.SetBody(body.c_str());
          if (mail.Send() != 1) {
            state.SkipWithError(mail.GetErrMsg().GetLastMsg());
            return false;
          }
        }
        mailSendSeconds += Seconds(start);
        return true;
      };
      // Each goes first in every other round.
      bool ok = round % 2 == 0 ? runSource() && runMailSend() : runMailSend() && runSource();
      if (!ok) return;
    }
  }
  double sourceRate = sourceSeconds > 0 ? n / sourceSeconds : 0;
  double mailSendRate = mailSendSeconds > 0 ? n / mailSendSeconds : 0;
  state.counters["messages"] = n;
  state.counters["smtp_source_msg_per_s"] = sourceRate;
  state.counters["mailsend_msg_per_s"] = mailSendRate;
  state.counters["ratio"] = sourceRate > 0 ? mailSendRate / sourceRate : 0;
}

BENCHMARK(BM_SmtpThroughputVersusSmtpSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A minimal SMTP sink on 127.0.0.1 that offers STARTTLS (smtp-sink does
// not), one session at a time on a thread of its own: every command gets
// a success reply, the data are read and dropped.
class TlsSink {
 public:
  TlsSink(const std::string& cert, const std::string& key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 16) == 0) {
      socklen_t len = sizeof a;
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TlsSink() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    close(listen_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }

 private:
  struct Conn {
    int fd;
    SSL* ssl = nullptr;
    std::string buffer;
    bool Line(std::string& line) {
      for (;;) {
        size_t lf = buffer.find('\n');
        if (lf != std::string::npos) {
          line = buffer.substr(0, lf + 1);
          buffer.erase(0, lf + 1);
          return true;
        }
        char chunk[16384];
        int n = ssl != nullptr ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(recv(fd, chunk, sizeof chunk, 0));
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<size_t>(n));
      }
    }
    void Put(const char* text) {
      size_t length = std::strlen(text);
      if (ssl != nullptr) {
        SSL_write(ssl, text, static_cast<int>(length));
      } else {
        (void)!send(fd, text, length, MSG_NOSIGNAL);
      }
    }
  };

  void Serve() {
    while (!stop_) {
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      Conn c{fd};
      c.Put("220 sink ESMTP\r\n");
      std::string line;
      while (c.Line(line)) {
        std::string verb = line.substr(0, 4);
        if (verb == "EHLO") {
          c.Put(c.ssl != nullptr ? "250 sink\r\n" : "250-sink\r\n250 STARTTLS\r\n");
        } else if (verb == "STAR") {
          c.Put("220 go ahead\r\n");
          c.buffer.clear();
          c.ssl = SSL_new(ctx_);
          SSL_set_fd(c.ssl, fd);
          if (SSL_accept(c.ssl) != 1) break;
        } else if (verb == "DATA") {
          c.Put("354 go\r\n");
          while (c.Line(line) && line != ".\r\n") {
          }
          c.Put("250 queued\r\n");
        } else if (verb == "QUIT") {
          c.Put("221 bye\r\n");
          break;
        } else {
          c.Put("250 ok\r\n");
        }
      }
      if (c.ssl != nullptr) SSL_free(c.ssl);
      close(fd);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// N messages of about 10 KB over one reused connection, with STARTTLS
// (argument 1) or in plain text (0): the price of TLS for a send run that
// keeps its connection.
void BM_SmtpStartTlsWithReuse(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  TestCertificates certs;
  if (!certs.Make()) {
    state.SkipWithError("cannot make the test certificates");
    return;
  }
  TlsSink sink(certs.CertFile(TestCertificates::kGood), certs.KeyFile(TestCertificates::kGood));
  const int n = MessageCount();
  const std::string body = Body();
  for (auto _ : state) {
    MailSend mail;
    mail.SetSmtpHost("127.0.0.1", sink.port());
    mail.SetTimeOutTime(10000);
    mail.SetTimeOutTimeBeforeConnect(10000);
    mail.SetContCountMax(n);
    mail.SetHelloName("bench.example.test");
    if (tls) {
      mail.SetSecurity(MailSend::kSecurityStartTls);
      mail.SetTlsCaFile(certs.CaFile().c_str());
    }
    for (int i = 0; i < n; ++i) {
      mail.ClearMail();
      mail.SetSenderAddr("dm@example.test");
      mail.AddRecipient("to@example.test");
      mail.AddHeader("From", "", "dm@example.test");
      mail.AddHeader("To", "", "to@example.test");
      mail.AddHeader("Subject", "bench", nullptr);
      mail.SetBody(body.c_str());
      if (mail.Send() != 1) {
        state.SkipWithError(mail.GetErrMsg().GetLastMsg());
        return;
      }
    }
  }
  state.counters["messages"] = n;
  state.counters["msg_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SmtpStartTlsWithReuse)->ArgName("starttls")->Arg(0)->Arg(1)->Iterations(1)->Unit(
    benchmark::kMillisecond)->UseRealTime();

}  // namespace
