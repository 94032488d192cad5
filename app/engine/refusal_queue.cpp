#include "engine/refusal_queue.h"

#include <algorithm>

#include "engine/queue_file.h"
#include "storage/env_manager.h"

std::string RefusalQueue::PathFor(const EnvManager& env) {
  return env.GetEnvRoot() + env.GetEnvName() + "/DB/autoref.dat";
}

RefusalQueue::RefusalQueue(std::string path) : path_(std::move(path)) {}

int RefusalQueue::Load() {
  addresses_.clear();
  dirty_ = false;
  QueueRows rows;
  if (LoadQueueRows(path_, 1, &rows) != 0) {
    unreadable_ = true;
    return -1;
  }
  unreadable_ = false;
  for (auto& row : rows) addresses_.push_back(std::move(row[0]));
  return 0;
}

int RefusalQueue::Save(bool compel) {
  if (unreadable_) return -1;  // never replace a file we could not read
  if (!dirty_ && !compel) return 0;
  QueueRows rows;
  rows.reserve(addresses_.size());
  for (const auto& a : addresses_) rows.push_back({a});
  if (SaveQueueRows(path_, 1, rows) != 0) return -1;
  dirty_ = false;
  return 0;
}

int RefusalQueue::Add(const std::string& address) {
  if (address.empty() || address.size() > kMaxAddressBytes) return -1;
  addresses_.push_back(address);
  dirty_ = true;
  return 0;
}

void RefusalQueue::RemoveFront(int count) {
  count = std::min<int>(std::max(count, 0), addresses_.size());
  if (count == 0) return;
  addresses_.erase(addresses_.begin(), addresses_.begin() + count);
  dirty_ = true;
}
