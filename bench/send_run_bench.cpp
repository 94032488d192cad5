// The send run's cost, side by side in one run:
//
//   BM_SendRunVersusSmtpSource  a send run of N recipients (default 5,000;
//       LORWEN_SEND_BENCH_RECIPIENTS) of a 10 KB mail to smtp-sink, one
//       connection per message, and Postfix's smtp-source with the same
//       count and size; counter "ratio" = send run rate / smtp-source rate
//       (the goal is at least 0.8).
//   BM_SendRunReuseVersusSmtpSource  the same with one session carrying
//       LORWEN_SEND_BENCH_PER_SESSION messages per connection (default 100,
//       the setting's default) against `smtp-source -d`, N from
//       LORWEN_SEND_BENCH_REUSE_RECIPIENTS (default 20,000).
//   BM_SendRunFourSessionsVersusSmtpSource  four sessions with reuse against
//       `smtp-source -s 4 -d`, the same N.
//   BM_SendRunScaling  send runs of 1,000 and of 100,000 recipients
//       (LORWEN_SEND_BENCH_LARGE) in child processes; counters "cost_ratio"
//       (large time / small time, linear means about 100; the goal is at
//       most 110) and "peak_memory_ratio" (the large run's peak resident
//       memory / the resident memory of the opened environment; the goal is
//       at most 2).
//   BM_SendRunFourSessionsLarge  the whole send run of 100,000 customers
//       (LORWEN_SEND_BENCH_LARGE) with four sessions and reuse in a child
//       process: "recipients_per_s", "peak_rss_mb" and "opened_rss_mb".
//
//   kestrel_bench --benchmark_filter=SendRun
//
// Needs the Debian package postfix (smtp-sink, smtp-source). The pauses of
// the run (status texts) go through a clock that does not wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "customers/database_edit.h"
#include "engine/send_engine.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/clock.h"
#include "storage/base_record_structer.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

constexpr int kMessageBytes = 10240;
const char kSink[] = "/usr/sbin/smtp-sink";
const char kSource[] = "/usr/sbin/smtp-source";

class NoWaitClock : public Clock {
 public:
  DateTime Now() override { return DateTime::Now(); }
  bool Sleep(int, const std::atomic<int>* cancel) override { return cancel == nullptr || cancel->load() == 0; }
};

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

class SmtpSink {
 public:
  explicit SmtpSink(int port) {
    std::string address = "127.0.0.1:" + std::to_string(port);
    pid_ = fork();
    if (pid_ == 0) {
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

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

std::string Body() {
  std::string line(78, 'x');
  std::string body;
  while (body.size() + 80 <= kMessageBytes) body += line + "\r\n";
  return body;
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool SaveRows(const std::string& path, int elements, const std::vector<std::vector<std::string>>& rows) {
  BaseRecordStructer table;
  table.SetElementNumber(elements);
  for (const auto& row : rows) {
    std::vector<const char*> fields;
    for (const auto& f : row) fields.push_back(f.c_str());
    if (table.InsertString(fields.data()) != 1) return false;
  }
  return table.SaveCSVFileCompel(path.c_str()) == 1;
}

// An environment with `n` customers and one mail to all of them, sent to
// 127.0.0.1:port. Its folder is removed with the object.
class BenchEnvironment {
 public:
  BenchEnvironment(int n, int port) {
    char tmpl[] = "/tmp/lorwen-send-bench-XXXXXX";
    dir_ = mkdtemp(tmpl) != nullptr ? tmpl : "";
    std::string data = dir_ + "/Bench";
    for (const char* sub : {"", "/DB", "/MAIL", "/EXTRACT", "/MAIL/1"}) Fs().MakeDirectory((data + sub).c_str());
    WriteFileAtomically((dir_ + "/Bench.env").c_str(), "");
    ok_ = env_.SetEnvVariable((dir_ + "/Bench.env").c_str()) == 0 &&
          env_.MakeSystemOptionRenew("Bench", (dir_ + "/").c_str()) == 0;
    options_.SetEnvManager(&env_);
    const std::pair<int, std::string> settings[] = {
        {0, "dm@example.test"}, {1, "pop.example.test"}, {4, "dm"}, {8, "127.0.0.1"}, {9, std::to_string(port)}};
    for (const auto& s : settings) options_.SetSODataToMemoryPinPoint(s.first, s.second);
    options_.WriteSODataFromMemoryToFile();
    std::vector<std::vector<std::string>> customers, pending;
    for (int i = 1; i <= n; ++i) {
      std::vector<std::string> row(56);
      row[0] = std::to_string(i);
      row[1] = "r" + std::to_string(i) + "@example.test";
      row[2] = "顧客";
      row[21] = row[22] = "Y";
      row[54] = row[55] = "2026/01/01 00:00:00";
      customers.push_back(row);
      pending.push_back({std::to_string(i)});
    }
    ok_ = ok_ && SaveRows(data + "/DB/database.dat", 56, customers) &&
          SaveRows(data + "/MAIL/1/meli1.dat", 1, pending) &&
          SaveRows(data + "/MAIL/maillist.dat", 12,
                   {{"1", "Bench", "all", "W", "2026/01/01 00:00:00", "2026/01/01 00:00:00",
                     "2026/01/01 00:00:00", "0", "0", "0", "2026/01/01 00:00:00", "NN"}});
    MailWriter writer;
    writer.SetTermNum(7);
    writer.SetEnvManager(&env_);
    writer.SetMailFromFile(1);
    writer.SetMailRecordToMemory("Bench <%名前(姓)%>", Body().c_str(), 0);
    ok_ = ok_ && writer.WriteMailAllTypeToFile() == 1;
  }
  ~BenchEnvironment() {
    if (!dir_.empty()) RunProcess(("rm -rf " + dir_).c_str(), nullptr);
  }
  bool ok() const { return ok_; }

  // Opens the environment and runs the send with `perSession` messages per
  // connection and `sessions` sessions; the seconds of the run, or -1.
  double Send(int perSession = 1, int sessions = 1) {
    CDatabaseEdit db(&env_, &options_);
    MailListViewer list(&env_);
    opened_rss_kb_ = ResidentKb("VmRSS:");
    NoWaitClock clock;
    SendEngine engine(&env_, &options_, &db, &list, nullptr, nullptr, &clock);
    engine.SetMessagesPerSession(perSession);
    engine.SetSessions(sessions);
    auto start = std::chrono::steady_clock::now();
    int result = engine.RunSend(1);
    engine.SaveSendResult(1);
    double seconds = Seconds(start);
    return result == 0 && engine.Succeeded() > 0 ? seconds : -1;
  }
  long opened_rss_kb() const { return opened_rss_kb_; }

  static long ResidentKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + strlen(key));
    }
    return 0;
  }

 private:
  std::string dir_;
  EnvManager env_;
  SystemOption options_;
  bool ok_ = false;
  long opened_rss_kb_ = 0;
};

bool HaveTools(benchmark::State& state) {
  if (access(kSink, X_OK) != 0 || access(kSource, X_OK) != 0) {
    state.SkipWithError("smtp-sink and smtp-source are missing (package postfix)");
    return false;
  }
  return true;
}

// A send run against smtp-source on one smtp-sink: `sourceFlags` are
// smtp-source's session flags ("-s 1", "-s 4 -d"), the run uses `perSession`
// and `sessions` likewise.
void SendRunVersusSmtpSource(benchmark::State& state, int n, const std::string& sourceFlags, int perSession,
                             int sessions) {
  if (!HaveTools(state)) return;
  const int port = FreeLoopbackPort();
  SmtpSink sink(port);
  if (!sink.ready()) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  // The machine is shared: the two run in alternating rounds, so a busy
  // moment slows both rather than one.
  const int rounds = n >= 1000 ? 5 : 1;
  double sourceSeconds = 0, runSeconds = 0;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      int count = n / rounds + (round < n % rounds ? 1 : 0);
      BenchEnvironment env(count, port);
      if (!env.ok()) {
        state.SkipWithError("the environment could not be made");
        return;
      }
      auto runSource = [&]() {
        std::string command = std::string(kSource) + " " + sourceFlags + " -l " + std::to_string(kMessageBytes) +
                              " -m " + std::to_string(count) + " -f dm@example.test -t to@example.test 127.0.0.1:" +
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
      auto runSend = [&]() {
        double seconds = env.Send(perSession, sessions);
        if (seconds < 0) {
          state.SkipWithError("the send run failed");
          return false;
        }
        runSeconds += seconds;
        return true;
      };
      bool ok = round % 2 == 0 ? runSource() && runSend() : runSend() && runSource();
      if (!ok) return;
    }
  }
  state.counters["recipients"] = n;
  state.counters["smtp_source_msg_per_s"] = n / sourceSeconds;
  state.counters["send_run_msg_per_s"] = n / runSeconds;
  state.counters["ratio"] = sourceSeconds / runSeconds;
}

void BM_SendRunVersusSmtpSource(benchmark::State& state) {
  SendRunVersusSmtpSource(state, EnvInt("LORWEN_SEND_BENCH_RECIPIENTS", 5000), "-s 1", 1, 1);
}

void BM_SendRunReuseVersusSmtpSource(benchmark::State& state) {
  SendRunVersusSmtpSource(state, EnvInt("LORWEN_SEND_BENCH_REUSE_RECIPIENTS", 20000), "-s 1 -d",
                          EnvInt("LORWEN_SEND_BENCH_PER_SESSION", 100), 1);
}

void BM_SendRunFourSessionsVersusSmtpSource(benchmark::State& state) {
  SendRunVersusSmtpSource(state, EnvInt("LORWEN_SEND_BENCH_REUSE_RECIPIENTS", 20000), "-s 4 -d",
                          EnvInt("LORWEN_SEND_BENCH_PER_SESSION", 100), 4);
}

// Runs a send of `n` recipients in a child; seconds, opened RSS and peak RSS.
bool MeasureInChild(int n, int port, double* seconds, long* openedKb, long* peakKb, int perSession = 1,
                    int sessions = 1) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    BenchEnvironment env(n, port);
    double s = env.ok() ? env.Send(perSession, sessions) : -1;
    char line[128];
    int len = snprintf(line, sizeof line, "%f %ld %ld\n", s, env.opened_rss_kb(),
                       BenchEnvironment::ResidentKb("VmHWM:"));
    (void)!write(fds[1], line, static_cast<size_t>(len));
    _exit(0);
  }
  close(fds[1]);
  char buffer[128] = {};
  ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return got > 0 && sscanf(buffer, "%lf %ld %ld", seconds, openedKb, peakKb) == 3 && *seconds > 0;
}

void BM_SendRunScaling(benchmark::State& state) {
  if (!HaveTools(state)) return;
  const int small = 1000;
  const int large = EnvInt("LORWEN_SEND_BENCH_LARGE", 100000);
  const int port = FreeLoopbackPort();
  SmtpSink sink(port);
  if (!sink.ready()) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  double smallSeconds = 0, largeSeconds = 0;
  long openedKb = 0, peakKb = 0, ignored1 = 0, ignored2 = 0;
  for (auto _ : state) {
    if (!MeasureInChild(small, port, &smallSeconds, &ignored1, &ignored2) ||
        !MeasureInChild(large, port, &largeSeconds, &openedKb, &peakKb)) {
      state.SkipWithError("a send run failed");
      return;
    }
  }
  state.counters["small_s"] = smallSeconds;
  state.counters["large_s"] = largeSeconds;
  state.counters["cost_ratio"] = largeSeconds / smallSeconds;
  state.counters["size_ratio"] = static_cast<double>(large) / small;
  state.counters["peak_memory_ratio"] = openedKb > 0 ? static_cast<double>(peakKb) / openedKb : 0;
}

void BM_SendRunFourSessionsLarge(benchmark::State& state) {
  if (!HaveTools(state)) return;
  const int n = EnvInt("LORWEN_SEND_BENCH_LARGE", 100000);
  const int port = FreeLoopbackPort();
  SmtpSink sink(port);
  if (!sink.ready()) {
    state.SkipWithError("smtp-sink did not start");
    return;
  }
  double seconds = 0;
  long openedKb = 0, peakKb = 0;
  for (auto _ : state) {
    if (!MeasureInChild(n, port, &seconds, &openedKb, &peakKb, EnvInt("LORWEN_SEND_BENCH_PER_SESSION", 100), 4)) {
      state.SkipWithError("the send run failed");
      return;
    }
  }
  state.counters["recipients"] = n;
  state.counters["run_s"] = seconds;
  state.counters["recipients_per_s"] = n / seconds;
  state.counters["opened_rss_mb"] = openedKb / 1024.0;
  state.counters["peak_rss_mb"] = peakKb / 1024.0;
}

}  // namespace

BENCHMARK(BM_SendRunReuseVersusSmtpSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendRunFourSessionsVersusSmtpSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendRunFourSessionsLarge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendRunVersusSmtpSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendRunScaling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
