#include "engine/registration_queue.h"

#include <strings.h>

#include "customers/element_rules.h"
#include "engine/queue_file.h"
#include "storage/env_manager.h"
#include "storage/sjis_char.h"

std::string RegistrationQueue::PathFor(const EnvManager& env) {
  return env.GetEnvRoot() + env.GetEnvName() + "/DB/autoreg.dat";
}

RegistrationQueue::RegistrationQueue(std::string path) : path_(std::move(path)) {}

int RegistrationQueue::Load() {
  rows_.clear();
  dirty_ = false;
  if (LoadQueueRows(path_, kFields, &rows_) != 0) {
    unreadable_ = true;
    return -1;
  }
  unreadable_ = false;
  return 0;
}

int RegistrationQueue::Save(bool compel) {
  if (unreadable_) return -1;  // never replace a file we could not read
  if (!dirty_ && !compel) return 0;
  if (SaveQueueRows(path_, kFields, rows_) != 0) return -1;
  dirty_ = false;
  return 0;
}

int RegistrationQueue::Find(const std::string& address) const {
  if (address.empty()) return -1;
  for (size_t r = 0; r < rows_.size(); ++r) {
    // Addresses are plain ASCII (MailAddressChecker), so a byte-wise
    // case-insensitive comparison is exact.
    if (strcasecmp(rows_[r][1].c_str(), address.c_str()) == 0) return static_cast<int>(r);
  }
  return -1;
}

std::string RegistrationQueue::CleanValue(const std::string& value) {
  if (!IsCleanSjisText(value.data(), value.size())) return std::string();
  if (value.size() <= kMaxValueBytes) return value;
  size_t end = 0;
  while (end < value.size()) {
    size_t len = SjisCharLength(value.data() + end, value.data() + value.size());
    if (end + len > kMaxValueBytes) break;
    end += len;
  }
  return value.substr(0, end);
}

int RegistrationQueue::Add(std::vector<std::string> fields) {
  fields.resize(kFields);
  // A cut address would be another address: an overlong one is refused.
  if (fields[1].size() > kMaxValueBytes) return ADD_NO_ADDRESS;
  for (auto& f : fields) f = CleanValue(f);
  fields[0] = "-1";
  if (fields[1].empty()) return ADD_NO_ADDRESS;
  int existing = Find(fields[1]);
  if (existing >= 0) {
    rows_[existing] = std::move(fields);
    dirty_ = true;
    return ADD_REPLACED;
  }
  if (Count() >= kMaxRows) return ADD_FULL;
  rows_.push_back(std::move(fields));
  dirty_ = true;
  return ADD_APPENDED;
}

int RegistrationQueue::Remove(int row) {
  if (row < 0 || row >= Count()) return 0;
  rows_.erase(rows_.begin() + row);
  dirty_ = true;
  return 1;
}
