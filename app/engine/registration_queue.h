// RegistrationQueue: the queued registration requests, DB/autoreg.dat.
//
// One row of 56 fields per request in the layout of the customer file
// (customer ID "-1"), in the order the requests arrived. Registration mails
// come from anybody, so the queue takes them defensively: a value that is
// not clean Shift-JIS is dropped, every value is cut to kMaxValueBytes (at a
// character boundary), a request for an address already queued replaces
// the queued row (addresses compared without regard to ASCII case), and the
// queue holds at most kMaxRows rows.
//
// Load accepts a missing or empty file as an empty queue; rows of another
// field count are padded or cut to 56 fields instead of being dropped. Save
// replaces the file atomically. Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "storage/base_record_structer.h"

class EnvManager;

class RegistrationQueue {
 public:
  static constexpr int kFields = 56;
  static constexpr size_t kMaxValueBytes = 1024;
  static constexpr int kMaxRows = 10000;

  // Results of Add.
  enum { ADD_APPENDED = 0, ADD_REPLACED = 1, ADD_FULL = -1, ADD_NO_ADDRESS = -2 };

  // The queue file of the environment (DB/autoreg.dat).
  static std::string PathFor(const EnvManager& env);

  explicit RegistrationQueue(std::string path);

  // 0; -1 when the file exists but cannot be read as a table (then the
  // queue is empty and Save refuses to overwrite the file).
  int Load();
  // Writes the queue when it changed (always with `compel`); 0 or -1.
  int Save(bool compel = false);

  int Count() const { return static_cast<int>(rows_.size()); }
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
  // The row whose address (field 1) equals `address` ignoring ASCII case,
  // or -1.
  int Find(const std::string& address) const;

  // Queues a customer record (56 fields; field 0 becomes "-1") after the
  // cleaning above. ADD_APPENDED, ADD_REPLACED, ADD_FULL (queue at its
  // limit, nothing changed) or ADD_NO_ADDRESS (empty address after
  // cleaning).
  int Add(std::vector<std::string> fields);
  // Removes row `row`; 1, or 0 when there is no such row.
  int Remove(int row);

  // Applies the cleaning rules to one value: empty when it is not clean
  // Shift-JIS, else cut to kMaxValueBytes without splitting a character.
  static std::string CleanValue(const std::string& value);

 private:
  std::string path_;
  std::vector<std::vector<std::string>> rows_;
  bool dirty_ = false;
  bool unreadable_ = false;
};
