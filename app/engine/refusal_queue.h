// RefusalQueue: the queued refusal requests, DB/autoref.dat.
//
// One row of one field per request: the sender address, in arrival order
// (the same address may be queued twice). Load accepts a missing or empty
// file as an empty queue and takes field 0 of rows of another field count.
// Save replaces the file atomically. Not thread-safe.
#pragma once

#include <string>
#include <vector>

class EnvManager;

class RefusalQueue {
 public:
  // Longest address kept; a longer sender is no mailbox of ours anyway.
  static constexpr size_t kMaxAddressBytes = 1024;

  static std::string PathFor(const EnvManager& env);

  explicit RefusalQueue(std::string path);

  // 0; -1 when the file exists but cannot be read as a table (the queue is
  // then empty and Save refuses to overwrite the file).
  int Load();
  // Writes the queue when it changed (always with `compel`); 0 or -1.
  int Save(bool compel = false);

  int Count() const { return static_cast<int>(addresses_.size()); }
  const std::vector<std::string>& Addresses() const { return addresses_; }
  // Appends `address`; 0, or -1 for an empty or overlong one.
  int Add(const std::string& address);
  // Removes the first `count` rows.
  void RemoveFront(int count);

 private:
  std::string path_;
  std::vector<std::string> addresses_;
  bool dirty_ = false;
  bool unreadable_ = false;
};
