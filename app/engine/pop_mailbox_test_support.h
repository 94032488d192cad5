// PopMailbox: a POP3 server (RFC 1939) on 127.0.0.1 for the receive tests,
// serving a mailbox held in memory.
//
//   PopMailbox box;
//   box.Add("UID-1", "From: a@b\r\n\r\nbody\r\n");
//   ... run the receive against 127.0.0.1:box.port() ...
//   EXPECT_EQ(0u, box.Count());   // deleted at QUIT
//
// USER/PASS and APOP with one account; STAT, LIST, UIDL (or "-ERR" when
// `refuseUidl`), RETR (dot-stuffed), DELE, RSET, QUIT. Deletions take effect
// at QUIT only, as in a real server; with `loseQuit` the connection is
// dropped at QUIT instead, so marked deletions are forgotten (a client
// killed before QUIT). Every command received is recorded. Header-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/vel_md5_encoder.h"

namespace engine_test {

// Runs one listening socket on a loopback port and one server thread that handles connections one
// after another. The message list and the command log are shared with the test thread under
// mutex_. Login state and deletion marks live only inside one session.
class PopMailbox {
 public:
  PopMailbox() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is 0, so the system picks a free port, which getsockname reads back. If bind or
    // listen fails, port_ stays 0 and the thread still starts.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0) {
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve checks stop_ every 50 ms between connections. A session in progress ends only at QUIT,
  // when the client closes, or after 10 s of silence, so join can wait that long.
  ~PopMailbox() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  PopMailbox(const PopMailbox&) = delete;
  PopMailbox& operator=(const PopMailbox&) = delete;

  int port() const { return port_; }

  std::string user = "shop";
  std::string password = "secret";
  bool refuseUidl = false;
  std::atomic<bool> loseQuit{false};

  void Add(const std::string& uid, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({uid, text});
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  std::vector<std::string> Uids() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> uids;
    for (const auto& m : messages_) uids.push_back(m.uid);
    return uids;
  }
  // Commands received, all sessions, each without its CR LF.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  // Matches by prefix on the recorded lines: Count("RETR") counts both "RETR 1" and "RETR 2", and
  // any longer word that begins with the verb counts too.
  int Count(const std::string& verb) {
    int n = 0;
    for (const auto& c : Commands())
      if (c.compare(0, verb.size(), verb) == 0) ++n;
    return n;
  }

 private:
  struct Message {
    std::string uid;
    std::string text;
  };

  // Reads one byte per call until LF and drops a CR just before it. Returns false after 10 s
  // without data, at end of stream or on a read error, so a client that closes ends the session.
  static bool ReadLine(int fd, std::string* line) {
    line->clear();
    char c;
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      if (read(fd, &c, 1) != 1) return false;
      if (c == '\n') {
        if (!line->empty() && line->back() == '\r') line->pop_back();
        return true;
      }
      *line += c;
    }
  }
  // Repeats until every byte of a partial write is sent. A failed write stops, and the rest of the
  // reply is not sent.
  static void Write(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t n = write(fd, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += n;
    }
  }
  // Doubles a leading '.' on each CRLF-delimited line, makes sure the text ends in CRLF, then adds
  // the ".\r\n" terminator. For example, "a\r\n.b" gives "a\r\n..b\r\n.\r\n", and empty text gives
  // "\r\n.\r\n".
  static std::string Stuffed(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      size_t next = end == std::string::npos ? text.size() : end + 2;
      if (text[pos] == '.') out += '.';
      out.append(text, pos, next - pos);
      pos = next;
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out + ".\r\n";
  }

  void Serve() {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      // The short poll lets the loop see stop_ within about 50 ms while no client is connecting.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // Sessions run on this thread one at a time; a second client waits in the listen backlog
      // until this one ends.
      Session(c);
      close(c);
    }
  }

  void Session(int c) {
    const std::string stamp = "<1896.697170952@pop.example.test>";
    Write(c, "+OK POP3 ready " + stamp + "\r\n");
    std::string line, who;
    bool authorised = false;
    // Holds the positions in messages_ marked by DELE in this session. They vanish when the
    // session ends without QUIT, which is how loseQuit and a dropped client lose their deletions.
    std::set<size_t> marked;
    while (ReadLine(c, &line)) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(line);
      }
      std::string verb = line.substr(0, line.find(' '));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      // The lock is held for the whole command, so Add, Count and Uids on the test thread wait
      // until the reply is written.
      std::lock_guard<std::mutex> lock(mutex_);
      if (verb == "USER") {
        who = arg;
        Write(c, "+OK\r\n");
      } else if (verb == "PASS") {
        // With who still empty (PASS without USER), this succeeds only if user is empty too.
        authorised = who == user && arg == password;
        Write(c, authorised ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
      } else if (verb == "APOP") {
        std::string digest;
        // The argument must be the user, one space, then the digest the encoder yields for the
        // greeting timestamp followed by the password.
        VelMD5Encoder::Encode(stamp + password, digest);
        authorised = arg == user + " " + digest;
        Write(c, authorised ? "+OK logged in\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
      } else if (!authorised && verb != "QUIT") {
        Write(c, "-ERR not logged in\r\n");
      } else if (verb == "STAT") {
        size_t n = 0, size = 0;
        for (size_t i = 0; i < messages_.size(); ++i)
          if (!marked.count(i)) ++n, size += messages_[i].text.size();
        Write(c, "+OK " + std::to_string(n) + " " + std::to_string(size) + "\r\n");
      } else if (verb == "LIST" || verb == "UIDL") {
        if (verb == "UIDL" && refuseUidl) {
          Write(c, "-ERR UIDL not supported\r\n");
          continue;
        }
        std::string out = "+OK\r\n";
        for (size_t i = 0; i < messages_.size(); ++i) {
          if (marked.count(i)) continue;
          // Numbers are positions in messages_ plus one, so they do not change after DELE. Marked
          // messages leave gaps: after DELE 1 of three messages, LIST shows 2 and 3.
          out += std::to_string(i + 1) + " " +
                 (verb == "LIST" ? std::to_string(messages_[i].text.size()) : messages_[i].uid) + "\r\n";
        }
        Write(c, out + ".\r\n");
      } else if (verb == "RETR" || verb == "DELE") {
        // An empty or non-numeric argument parses as 0, and 0 - 1 wraps to the largest size_t. The
        // range check below rejects that, as it does any number past the end.
        size_t i = std::strtoul(arg.c_str(), nullptr, 10) - 1;
        if (i >= messages_.size() || marked.count(i)) {
          Write(c, "-ERR no such message\r\n");
        } else if (verb == "RETR") {
          Write(c, "+OK\r\n" + Stuffed(messages_[i].text));
        } else {
          marked.insert(i);
          Write(c, "+OK marked\r\n");
        }
      } else if (verb == "RSET") {
        marked.clear();
        Write(c, "+OK\r\n");
      } else if (verb == "QUIT") {
        // Returns without a reply; Serve then closes the socket and the marks go with the session.
        if (loseQuit) return;  // dropped: the marks are forgotten
        std::vector<Message> kept;
        // Later messages move down when marked ones are removed, so the next session numbers from
        // 1 again.
        for (size_t i = 0; i < messages_.size(); ++i)
          if (!marked.count(i)) kept.push_back(messages_[i]);
        messages_.swap(kept);
        Write(c, "+OK bye\r\n");
        return;
      } else {
        Write(c, "-ERR unknown command\r\n");
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<std::string> commands_;
};

}  // namespace engine_test
