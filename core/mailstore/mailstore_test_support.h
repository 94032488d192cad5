// Test support for the mail store: a throw-away environment on disk, table
// files written and read the way the library does, a fixed clock and a
// prompt that records what the user would have been shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/base_record_structer.h"
#include "storage/csv_scramble.h"
#include "storage/env_manager.h"

namespace mailstore_test {

using Rows = std::vector<std::vector<std::string>>;

// Writes `rows` as a data table (scrambled CSV) at `path`.
inline void WriteTable(const std::string& path, const Rows& rows) {
  BaseRecordStructer table;
  table.SetElementNumber(rows.empty() ? 1 : static_cast<int>(rows[0].size()));
  for (const auto& row : rows) {
    std::vector<const char*> fields;
    for (const auto& f : row) fields.push_back(f.c_str());
    ASSERT_EQ(1, table.InsertString(fields.data()));
  }
  ASSERT_EQ(1, table.SaveCSVFileCompel(path.c_str()));
}

// Reads a data table; empty when it cannot be loaded.
inline Rows ReadTable(const std::string& path) {
  BaseRecordStructer table;
  Rows rows;
  if (table.LoadCSVFile(path.c_str()) != 0) return rows;
  for (int r = 0; r < table.GetRecordNumber(); ++r) {
    std::vector<std::string> row;
    for (int e = 0; e < table.GetElementNumber(); ++e) row.push_back(table.GetStringElement(e, r));
    rows.push_back(row);
  }
  return rows;
}

// One stray double quote (a single flipped byte) put into the data file at
// `path` right after the first occurrence of `after` in its plain text.
inline void InsertStrayQuote(const std::string& path, const std::string& after) {
  std::string text;
  ASSERT_EQ(0, ReadWholeFile(path.c_str(), &text));
  BytesDecode(&text);
  const size_t at = text.find(after);
  ASSERT_NE(std::string::npos, at);
  text.insert(at + after.size(), "\"");
  BytesEncode(&text);
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), text));
}

inline std::string RawFile(const std::string& path) {
  std::string bytes;
  ReadWholeFile(path.c_str(), &bytes);
  return bytes;
}

inline void WriteEmptyFile(const std::string& path) { ASSERT_EQ(0, WriteFileAtomically(path.c_str(), "")); }

// A fresh environment "Shop" in a private temporary folder: the marker
// file, the data directory with DB/, MAIL/ and EXTRACT/, the default
// options, an empty mail list and an empty address-list catalogue.
class TestEnvironment {
 public:
  TestEnvironment() {
    char tmpl[] = "/tmp/lorwen-mailstore-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp";
    dir_ = tmpl;
    Fs().MakeDirectory(Data().c_str());
    Fs().MakeDirectory((Data() + "/DB").c_str());
    Fs().MakeDirectory((Data() + "/MAIL").c_str());
    Fs().MakeDirectory((Data() + "/EXTRACT").c_str());
    WriteEmptyFile(dir_ + "/Shop.env");
    WriteEmptyFile(Data() + "/MAIL/maillist.dat");
    if (env_.SetEnvVariable((dir_ + "/Shop.env").c_str()) != 0) ADD_FAILURE() << "environment";
    if (env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()) != 0) ADD_FAILURE() << "options";
  }
  ~TestEnvironment() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  }
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  EnvManager* env() { return &env_; }
  std::string Data() const { return dir_ + "/Shop"; }
  std::string MailList() const { return Data() + "/MAIL/maillist.dat"; }
  std::string MailFolder(int id) const { return Data() + "/MAIL/" + std::to_string(id); }
  std::string MailFile(int id, const char* prefix) const {
    return MailFolder(id) + "/" + prefix + std::to_string(id) + ".dat";
  }
  std::string ExtractFile(int id, const char* prefix) const {
    return Data() + "/EXTRACT/" + prefix + std::to_string(id) + ".dat";
  }
  std::string Database() const { return Data() + "/DB/database.dat"; }
  void MakeMailFolder(int id) { Fs().MakeDirectory(MailFolder(id).c_str()); }

 private:
  std::string dir_;
  EnvManager env_;
};

// One mail-list row with the given ID, state and flags; the other fields
// filled with plausible values.
inline std::vector<std::string> MailRow(int id, const std::string& state,
                                        const std::string& flags = "NN") {
  return {std::to_string(id),    "件名" + std::to_string(id), "全員", state,
          "2003/04/01 10:00:00", "2003/04/01 10:00:00",         "2003/04/02 12:30:00",
          "5",                   "1",                           "2",
          "2003/04/01 09:00:00", flags};
}

// A customer record of 56 fields.
struct Customer {
  Customer(int id_, std::string email_, std::string dmOk_ = "Y", std::string deleted_ = "",
           std::map<int, std::string> fields_ = {})
      : id(id_),
        email(std::move(email_)),
        dmOk(std::move(dmOk_)),
        deleted(std::move(deleted_)),
        fields(std::move(fields_)) {}
  int id;
  std::string email;
  std::string dmOk;
  std::string deleted;
  std::map<int, std::string> fields;  // any other element
};

inline std::vector<std::string> CustomerRow(const Customer& c) {
  std::vector<std::string> row(56);
  row[0] = std::to_string(c.id);
  row[1] = c.email;
  row[21] = c.dmOk;
  row[22] = "Y";
  row[53] = c.deleted;
  row[54] = "2003/01/01 00:00:00";
  row[55] = "2003/01/02 00:00:00";
  for (const auto& f : c.fields) row[f.first] = f.second;
  return row;
}

inline void WriteCustomers(const TestEnvironment& e, const std::vector<Customer>& customers) {
  Rows rows;
  for (const Customer& c : customers) rows.push_back(CustomerRow(c));
  WriteTable(e.Database(), rows);
}

// Holds the program's clock at one moment.
class FixedClock {
 public:
  explicit FixedClock(const DateTime& now) {
    DateTime::SetClockForTesting([now] { return now; });
  }
  ~FixedClock() { DateTime::SetClockForTesting(nullptr); }
};

// Records every message box instead of showing it.
class RecordingPrompt : public UserPrompt {
 public:
  struct Box {
    std::string text;
    std::string caption;
    unsigned type;
  };
  RecordingPrompt() { SetUserPrompt(this); }
  ~RecordingPrompt() override { SetUserPrompt(nullptr); }
  int MessageBox(const char* text, const char* caption, unsigned type) override {
    boxes.push_back({text != nullptr ? text : "", caption != nullptr ? caption : "", type});
    return DefaultAnswer(type);
  }
  std::vector<Box> boxes;
};

}  // namespace mailstore_test
