/*
 * Keeps a set of (account, key) pairs twice over: as a vector in insertion order, which is what
 * gets written, and as a hash set of joined strings for lookup. Load rebuilds both from a
 * two-field table. Add and Prune keep them in step and mark the set dirty. Save writes only a
 * dirty set, and never after a failed Load.
 */
#include "engine/processed_messages.h"

#include <algorithm>

#include "engine/queue_file.h"
#include "storage/env_manager.h"
#include "transport/vel_md5_encoder.h"

std::string ProcessedMessages::PathFor(const EnvManager& env) {
  return env.GetEnvRoot() + env.GetEnvName() + "/popdone.dat";
}

std::string ProcessedMessages::Account(const std::string& user, const std::string& host, int port) {
  return user + "@" + host + ":" + std::to_string(port);
}

std::string ProcessedMessages::MessageKey(const std::string& uid, const std::string& message_id,
                                          const std::string& raw_text) {
  // The first non-empty source wins: uid "abc" gives "Uabc" whatever the Message-ID is.
  if (!uid.empty()) return "U" + uid;
  if (!message_id.empty()) return "M" + message_id;
  std::string digest;
  VelMD5Encoder::Encode(raw_text, digest);
  return "H" + digest;
}

ProcessedMessages::ProcessedMessages(std::string path) : path_(std::move(path)) {}

std::string ProcessedMessages::Joined(const std::string& account, const std::string& key) {
  // A NUL never occurs in either part (both come from text lines).
  return account + '\0' + key;
}

int ProcessedMessages::Load() {
  rows_.clear();
  index_.clear();
  dirty_ = false;
  QueueRows rows;
  if (LoadQueueRows(path_, 2, &rows) != 0) {
    unreadable_ = true;
    return -1;
  }
  unreadable_ = false;
  for (auto& row : rows) {
    if (row[1].empty()) continue;
    // A pair that appears twice in the file is kept once, at its first position, so the order
    // stays oldest first.
    if (index_.insert(Joined(row[0], row[1])).second) rows_.emplace_back(row[0], row[1]);
  }
  return 0;
}

int ProcessedMessages::Save() {
  // After a failed Load the set is empty, and writing it would wipe the records on disk.
  if (unreadable_) return -1;
  if (!dirty_) return 0;
  QueueRows rows;
  rows.reserve(rows_.size());
  for (const auto& r : rows_) rows.push_back({r.first, r.second});
  if (SaveQueueRows(path_, 2, rows) != 0) return -1;
  dirty_ = false;
  return 0;
}

bool ProcessedMessages::Contains(const std::string& account, const std::string& key) const {
  return index_.count(Joined(account, key)) != 0;
}

void ProcessedMessages::Add(const std::string& account, const std::string& key) {
  // An empty key is ignored. A key already present keeps its old position and is not moved to the
  // newest end.
  if (key.empty() || !index_.insert(Joined(account, key)).second) return;
  rows_.emplace_back(account, key);
  dirty_ = true;
  // With kMaxRows at 200000, the 200001st distinct Add drops row 0 from both the index and the
  // vector.
  if (static_cast<int>(rows_.size()) > kMaxRows) {
    size_t drop = rows_.size() - kMaxRows;
    for (size_t i = 0; i < drop; ++i) index_.erase(Joined(rows_[i].first, rows_[i].second));
    rows_.erase(rows_.begin(), rows_.begin() + drop);
  }
}

void ProcessedMessages::Prune(const std::string& account,
                              const std::unordered_set<std::string>& present) {
  auto gone = [&](const std::pair<std::string, std::string>& r) {
    return r.first == account && present.count(r.second) == 0;
  };
  bool any = false;
  for (const auto& r : rows_) {
    if (gone(r)) {
      index_.erase(Joined(r.first, r.second));
      any = true;
    }
  }
  // The index entries were erased above; remove_if then drops the same rows from the vector with
  // the same predicate.
  if (!any) return;
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), gone), rows_.end());
  dirty_ = true;
}
