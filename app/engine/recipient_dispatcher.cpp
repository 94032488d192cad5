#include "engine/recipient_dispatcher.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr long long kWindowSeconds = 60;

}  // namespace

RecipientDispatcher::RecipientDispatcher(std::vector<int> ids, std::vector<std::string> domains, int perMinute)
    : ids_(std::move(ids)), domains_(std::move(domains)), perMinute_(perMinute > 0 ? perMinute : 0) {
  if (domains_.size() != ids_.size()) perMinute_ = 0;
  if (perMinute_ == 0) domains_.clear();
}

std::string RecipientDispatcher::DomainOf(const std::string& address) {
  size_t at = address.rfind('@');
  if (at == std::string::npos) return std::string();
  std::string domain = address.substr(at + 1);
  for (char& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return domain;
}

DateTime RecipientDispatcher::FreeAt(Domain& d, const DateTime& now) {
  while (!d.recent.empty() && now.SecondsSince(d.recent.front()) >= kWindowSeconds) d.recent.pop_front();
  if (static_cast<int>(d.recent.size()) < perMinute_) return now;
  return d.recent.front().AddSeconds(kWindowSeconds);
}

int RecipientDispatcher::HandOut(Domain& d, size_t position, const DateTime& now) {
  d.recent.push_back(now);
  return ids_[position];
}

RecipientDispatcher::Result RecipientDispatcher::Next(const DateTime& now, int* id, long long* waitSeconds) {
  if (perMinute_ == 0) {
    if (cursor_ >= ids_.size()) return kNone;
    *id = ids_[cursor_++];
    return kRecipient;
  }
  // Held recipients first (they all lie before the cursor), the earliest in
  // the list among the free domains.
  Domain* best = nullptr;
  for (auto& entry : paced_) {
    Domain& d = entry.second;
    if (d.waiting.empty() || FreeAt(d, now) > now) continue;
    if (best == nullptr || d.waiting.front() < best->waiting.front()) best = &d;
  }
  if (best != nullptr) {
    size_t position = best->waiting.front();
    best->waiting.pop_front();
    --held_;
    *id = HandOut(*best, position, now);
    return kRecipient;
  }
  while (cursor_ < ids_.size()) {
    size_t position = cursor_++;
    Domain& d = paced_[domains_[position]];
    // A domain with recipients held keeps their order.
    if (d.waiting.empty() && FreeAt(d, now) <= now) {
      *id = HandOut(d, position, now);
      return kRecipient;
    }
    d.waiting.push_back(position);
    ++held_;
  }
  if (held_ == 0) return kNone;
  DateTime earliest;
  bool any = false;
  for (auto& entry : paced_) {
    Domain& d = entry.second;
    if (d.waiting.empty()) continue;
    DateTime free = FreeAt(d, now);
    if (!any || free < earliest) earliest = free;
    any = true;
  }
  *waitSeconds = std::max(1LL, earliest.SecondsSince(now));
  return kWait;
}
