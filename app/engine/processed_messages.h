// ProcessedMessages: the messages of the POP mailbox whose effect is already
// on disk (popdone.dat in the environment's data directory, beside
// KestrelT.ini).
//
// LAST_UID alone cannot tell a message that was applied but not deleted (a
// run killed before QUIT, a lost or stale LAST_UID, a server without UIDL)
// from a new one; fetched again it would queue a refusal or registration
// twice and count a bounce twice. Every message the receive run handled is
// therefore recorded here under its key (MessageKey) and the account it
// came from, in the same commit as its effects, and a message found here is
// not applied again (only deleted, when deleting is on).
//
// The set is kept small: Prune drops the keys of an account that are no
// longer on its server (RFC 1939: a server never reuses a unique-id in a
// maildrop), and at most kMaxRows are kept, the oldest dropped first.
// Save replaces the file atomically. Not thread-safe.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

class EnvManager;

class ProcessedMessages {
 public:
  static constexpr int kMaxRows = 200000;

  static std::string PathFor(const EnvManager& env);
  // The account a key belongs to: "user@host:port".
  static std::string Account(const std::string& user, const std::string& host, int port);
  // The key of a message: its server UID ("U" + uid); where the server gave
  // none, its own Message-ID ("M" + id); without that, the MD5 of its text
  // ("H" + 32 hex digits).
  static std::string MessageKey(const std::string& uid, const std::string& message_id,
                                const std::string& raw_text);

  explicit ProcessedMessages(std::string path);

  // 0 (a missing file is an empty set); -1 when the file cannot be read
  // (the set is empty and Save refuses to overwrite the file).
  int Load();
  // Writes the set when it changed; 0 or -1.
  int Save();

  bool Contains(const std::string& account, const std::string& key) const;
  void Add(const std::string& account, const std::string& key);
  // Drops the keys of `account` that are not in `present`.
  void Prune(const std::string& account, const std::unordered_set<std::string>& present);
  int Count() const { return static_cast<int>(rows_.size()); }

 private:
  static std::string Joined(const std::string& account, const std::string& key);
  std::string path_;
  std::vector<std::pair<std::string, std::string>> rows_;  // account, key; oldest first
  std::unordered_set<std::string> index_;
  bool dirty_ = false;
  bool unreadable_ = false;
};
