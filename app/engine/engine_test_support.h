// Test support of the engine tests: a clock whose waits take no time, a
// status sink that records, a small SMTP server that answers by rule (so
// tests need not pin the greeting dialogue), and an environment on disk
// with customers, a mail, its body and its pending recipients.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "customers/database_edit.h"
#include "engine/comm_status_sink.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_writer.h"
#include "mailstore/mailstore_test_support.h"
#include "shell/clock.h"
#include "storage/system_option.h"

namespace engine_test {

// "Now" stands still until a wait moves it on by the waited time.
class StepClock : public Clock {
 public:
  explicit StepClock(DateTime now) : now_(now) {}
  DateTime Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  bool Sleep(int ms, const std::atomic<int>* cancel = nullptr) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pendingMs_ += ms;
      now_ = now_.AddSeconds(pendingMs_ / 1000);
      pendingMs_ %= 1000;
    }
    if (onSleep) onSleep(ms);
    return cancel == nullptr || cancel->load() == 0;
  }
  void Set(DateTime now) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = now;
  }
  std::function<void(int)> onSleep;

 private:
  std::mutex mutex_;
  DateTime now_;
  long long pendingMs_ = 0;
};

class RecordingSink : public CommStatusSink {
 public:
  void StatusText(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.push_back(text);
    if (onStatus) onStatus(text);
  }
  void Phase(int phase) override {
    std::lock_guard<std::mutex> lock(mutex_);
    phases.push_back(phase);
  }
  void Processed(int count) override {
    if (onProcessed) onProcessed(count);
  }
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& t : texts) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> texts;
  std::vector<int> phases;
  std::function<void(const std::string&)> onStatus;
  std::function<void(int)> onProcessed;

 private:
  std::mutex mutex_;
};

// An SMTP server on 127.0.0.1 that answers every command by rule: "250" to
// anything, "354" to DATA, the configured reply to MAIL FROM, to RCPT TO of
// an address and to the end of the data of an address. Delivered messages
// (accepted end of data) are kept per recipient. Connections are served at
// the same time, each on a thread of its own.
//
// Scripts for broken connections: the next MAIL FROM (over all
// connections) takes the first entry of mailFromScript, the next end of
// data the first of endDataScript, each used once; "" means the connection
// is dropped without a reply (after the data: the message was taken), a
// reply starting "421" is sent and the connection closed.
class RuleSmtpServer {
 public:
  RuleSmtpServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0) {
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~RuleSmtpServer() {
    stop_ = true;
    thread_.join();
    for (std::thread& t : sessions_) t.join();
    close(fd_);
  }
  int port() const { return port_; }

  std::string mailFromReply = "250 ok";
  std::map<std::string, std::string> rcptReply;     // address -> reply
  std::map<std::string, std::string> endDataReply;  // address -> reply

  std::vector<std::string> mailFromScript;
  std::vector<std::string> endDataScript;
  int endDataDelayMs = 0;  // pause before each reply to the end of the data

  std::vector<std::string> Messages(const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_[address];
  }
  int Connections() const { return connections_.load(); }
  // The most connections open at one time.
  int MostAtOnce() const { return mostAtOnce_.load(); }
  // How often a command (its first four letters, e.g. "RSET") came.
  int Commands(const std::string& verb) {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_[verb];
  }

 private:
  static bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      if (read(fd, &c, 1) != 1) return false;
      *line += c;
      if (c == '\n') return true;
    }
  }
  static void Reply(int fd, const std::string& text) {
    std::string s = text + "\r\n";
    (void)!write(fd, s.data(), s.size());
  }
  void Serve() {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      sessions_.emplace_back([this, c] {
        int now = ++open_;
        for (int most = mostAtOnce_.load(); now > most && !mostAtOnce_.compare_exchange_weak(most, now);) {
        }
        Session(c);
        --open_;
        close(c);
      });
    }
  }
  // The next entry of a script; false when it is used up.
  bool Scripted(std::vector<std::string>& script, std::string* reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (script.empty()) return false;
    *reply = script.front();
    script.erase(script.begin());
    return true;
  }
  void Session(int c) {
    Reply(c, "220 rule server");
    std::string line, rcpt, data, scripted;
    bool inData = false;
    while (ReadLine(c, &line)) {
      if (inData) {
        if (line == ".\r\n") {
          inData = false;
          if (endDataDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(endDataDelayMs));
          bool script = Scripted(endDataScript, &scripted);
          std::string reply = script ? scripted : endDataReply.count(rcpt) ? endDataReply[rcpt] : "250 queued";
          if (reply.empty() || reply[0] == '2') {
            std::lock_guard<std::mutex> lock(mutex_);
            delivered_[rcpt].push_back(data);
          }
          if (reply.empty()) return;
          Reply(c, reply);
          if (script && reply.compare(0, 3, "421") == 0) return;
        } else {
          data += line;
        }
        continue;
      }
      std::string upper = line.substr(0, 4);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++commands_[upper];
      }
      if (upper == "MAIL") {
        if (Scripted(mailFromScript, &scripted)) {
          if (scripted.empty()) return;
          Reply(c, scripted);
          if (scripted.compare(0, 3, "421") == 0) return;
          continue;
        }
        Reply(c, mailFromReply);
      } else if (upper == "RCPT") {
        size_t open = line.find('<'), close_ = line.find('>');
        rcpt = line.substr(open + 1, close_ - open - 1);
        Reply(c, rcptReply.count(rcpt) ? rcptReply[rcpt] : "250 ok");
      } else if (upper == "DATA") {
        inData = true;
        data.clear();
        Reply(c, "354 go ahead");
      } else if (upper == "QUIT") {
        Reply(c, "221 bye");
        return;
      } else {
        Reply(c, "250 ok");
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::atomic<int> mostAtOnce_{0};
  std::thread thread_;
  std::vector<std::thread> sessions_;
  std::map<std::string, int> commands_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> delivered_;
};

// An environment with options pointing at `smtpPort`, and the objects of an
// open environment.
class EngineEnvironment {
 public:
  explicit EngineEnvironment(int smtpPort) {
    options.SetEnvManager(e.env());
    Set(0, "shop@example.jp");
    Set(1, "pop.example.jp");
    Set(4, "shop");
    Set(8, "127.0.0.1");
    Set(9, std::to_string(smtpPort));
  }
  void Set(int index, const std::string& value) {
    options.SetSODataToMemoryPinPoint(index, value);
    options.WriteSODataFromMemoryToFile();
  }
  // Customers, then the mails (rows of the list) and their bodies and
  // pending lists; finally opens database and mail list.
  void Customers(const std::vector<mailstore_test::Customer>& customers) {
    mailstore_test::WriteCustomers(e, customers);
  }
  void Mail(int id, const std::string& state, const std::string& reserve, const std::string& subject,
            const std::string& body, const std::vector<int>& pending, const std::string& flags = "NN") {
    e.MakeMailFolder(id);
    rows.push_back(mailstore_test::MailRow(id, state, flags));
    rows.back()[MAILLIST_RESERVEDATE] = reserve;
    mailstore_test::WriteTable(e.MailList(), rows);
    MailWriter w;
    w.SetTermNum(7);
    w.SetEnvManager(e.env());
    w.SetMailFromFile(id);
    w.SetMailRecordToMemory(subject.c_str(), body.c_str(), 0);
    w.WriteMailAllTypeToFile();
    mailstore_test::Rows ids;
    for (int p : pending) ids.push_back({std::to_string(p)});
    if (!ids.empty()) mailstore_test::WriteTable(e.MailFile(id, "meli"), ids);
  }
  void Open() {
    db = std::make_unique<CDatabaseEdit>(e.env(), &options);
    list = std::make_unique<MailListViewer>(e.env());
  }
  // Reads back from disk.
  mailstore_test::Rows History(int id) { return mailstore_test::ReadTable(e.MailFile(id, "hist")); }
  mailstore_test::Rows Pending(int id) { return mailstore_test::ReadTable(e.MailFile(id, "meli")); }
  std::vector<std::string> Row(int id) {
    for (auto& r : mailstore_test::ReadTable(e.MailList())) {
      if (r[0] == std::to_string(id)) return r;
    }
    return {};
  }
  std::string CustomerField(int id, int element) {
    for (auto& r : mailstore_test::ReadTable(e.Database())) {
      if (r[0] == std::to_string(id)) return r[element];
    }
    return "?";
  }

  mailstore_test::TestEnvironment e;
  SystemOption options;
  std::unique_ptr<CDatabaseEdit> db;
  std::unique_ptr<MailListViewer> list;
  mailstore_test::Rows rows;
};

}  // namespace engine_test
