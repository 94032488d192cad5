// RecipientDispatcher: hands the recipients of one send run to its SMTP
// sessions, in list order, and keeps the optional pace per receiving domain.
//
// With a limit of N messages per minute, at most N recipients of one domain
// are handed out within any 60 seconds (a sliding window over the times of
// the last N hand-outs). A recipient whose domain has used its minute waits
// in that domain's queue while the recipients of other domains go on, so one
// slow receiver never holds up the rest of the list; when nothing is due,
// Next() says how long to wait. Without a limit the list is handed out as it
// stands.
//
// Not thread-safe: the send run calls it under its own lock.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/date_time.h"

class RecipientDispatcher {
 public:
  // `ids` in list order; `domains` the receiving domain of each (same
  // length) when `perMinute` > 0, else ignored.
  RecipientDispatcher(std::vector<int> ids, std::vector<std::string> domains, int perMinute);

  enum Result { kNone = 0, kRecipient = 1, kWait = 2 };
  // kRecipient with *id; kWait with *waitSeconds (>= 1) until a held
  // recipient's domain is free again; kNone when every recipient was handed
  // out.
  Result Next(const DateTime& now, int* id, long long* waitSeconds);
  // Every recipient was handed out.
  bool Exhausted() const { return cursor_ >= ids_.size() && held_ == 0; }

  // The domain of an address ("user@Example.JP" -> "example.jp"); empty
  // without an '@'.
  static std::string DomainOf(const std::string& address);

 private:
  struct Domain {
    std::deque<DateTime> recent;  // hand-out times within the window, oldest first
    std::deque<size_t> waiting;   // list positions held back
  };
  // Forgets hand-outs older than the window; the time the domain is free
  // again (`now` when it is free now).
  DateTime FreeAt(Domain& d, const DateTime& now);
  int HandOut(Domain& d, size_t position, const DateTime& now);

  std::vector<int> ids_;
  std::vector<std::string> domains_;
  int perMinute_;
  size_t cursor_ = 0;
  size_t held_ = 0;
  std::map<std::string, Domain> paced_;
};
