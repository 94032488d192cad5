// Test support of the customer tests: a private environment on disk with
// default options, and helpers that write and read customer files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/base_record_structer.h"
#include "storage/csv_scramble.h"
#include "storage/directory.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

// One customer line of 56 fields: ID, address, family name, prefecture,
// delete flag and the two dates; everything else empty, both consent flags
// "Y".
inline std::vector<std::string> CustomerLine(int id, const std::string& email,
                                             const std::string& name = "",
                                             const std::string& prefecture = "",
                                             const std::string& deleted = "",
                                             const std::string& entry = "2001/02/03 04:05:06",
                                             const std::string& update = "2001/02/03 04:05:06") {
  std::vector<std::string> f(kCustomerElementNumber);
  f[kElementID] = std::to_string(id);
  f[kElementEMail] = email;
  f[kElementNameSei] = name;
  f[kElementPrefecture] = prefecture;
  f[kElementDMOK] = "Y";
  f[kElementOtherMailOK] = "Y";
  f[kElementDeleteFlag] = deleted;
  f[kElementEntryDate] = entry;
  f[kElementUpdateDate] = update;
  return f;
}

// Writes `lines` as a scrambled customer file through the record table.
inline void WriteCustomerFile(const std::string& path,
                              const std::vector<std::vector<std::string>>& lines) {
  BaseRecordStructer table;
  table.SetElementNumber(kCustomerElementNumber);
  for (const auto& line : lines) {
    std::vector<const char*> fields;
    for (const auto& f : line) fields.push_back(f.c_str());
    ASSERT_EQ(1, table.InsertString(fields.data()));
  }
  ASSERT_EQ(1, table.SaveCSVFileCompel(path.c_str()));
}

// Reads a customer file back as rows of fields.
inline std::vector<std::vector<std::string>> ReadCustomerFile(const std::string& path) {
  BaseRecordStructer table;
  std::vector<std::vector<std::string>> rows;
  if (table.LoadCSVFile(path.c_str()) != 0) return rows;
  for (int r = 0; r < table.GetRecordNumber(); ++r) {
    std::vector<std::string> row;
    for (int e = 0; e < table.GetElementNumber(); ++e) row.push_back(table.GetStringElement(e, r));
    rows.push_back(row);
  }
  return rows;
}

// Writes plain text lines scrambled like a data file (for damaged files).
inline void WriteScrambled(const std::string& path, std::string plain) {
  BytesEncode(&plain);
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), plain));
}

inline std::string ReadBytes(const std::string& path) {
  std::string s;
  ReadWholeFile(path.c_str(), &s);
  return s;
}

// Collects the messages the library shows instead of showing them.
class RecordingPrompt : public UserPrompt {
 public:
  int MessageBox(const char* text, const char*, unsigned) override {
    shown.push_back(text);
    return IDOK;
  }
  int ChooseFile(FileChoice* choice) override {
    choices.push_back(*choice);
    if (answer.empty()) return IDCANCEL;
    choice->path = answer;
    return IDOK;
  }
  std::vector<std::string> shown;
  std::vector<FileChoice> choices;
  std::string answer;
};

// A private environment "Shop" in a temporary folder, with default options
// and an empty DB folder. The clock is fixed at 2024/05/06 07:08:09 and can
// be moved with SetNow.
class CustomerEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/customers_testXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/Shop/DB").c_str()));
    ASSERT_EQ(0, WriteFileAtomically((dir_ + "/Shop.env").c_str(), ""));
    ASSERT_EQ(0, env_.SetEnvVariable((dir_ + "/Shop.env").c_str()));
    ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
    ASSERT_EQ(1, options_.SetEnvManager(&env_));
    dbPath_ = dir_ + "/Shop/DB/database.dat";
    seqPath_ = dir_ + "/Shop/DB/dbseq.dat";
    SetNow(DateTime(2024, 5, 6, 7, 8, 9));
    SetUserPrompt(&prompt_);
  }
  void TearDown() override {
    db_.reset();
    DateTime::SetClockForTesting(nullptr);
    SetFileSystemForTesting(nullptr);
    SetUserPrompt(nullptr);
    std::filesystem::remove_all(dir_);
  }

  void SetNow(DateTime t) {
    now_ = t;
    DateTime::SetClockForTesting([this] { return now_; });
  }
  // Opens the database of the environment, with the options.
  CDatabaseEdit& Open() {
    db_ = std::make_unique<CDatabaseEdit>(&env_, &options_);
    return *db_;
  }
  // Sets the type of extra attribute `index` (0 = A) in the options.
  void SetExtraType(int index, int type) {
    std::string value = std::to_string(type);
    ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(34 + index, value));
  }
  void WriteSeq(const std::string& text) {
    ASSERT_EQ(0, WriteFileAtomically(seqPath_.c_str(), text));
  }
  std::string TempFile(const std::string& name, const std::string& contents) {
    std::string path = dir_ + "/" + name;
    EXPECT_EQ(0, WriteFileAtomically(path.c_str(), contents));
    return path;
  }

  std::string dir_;
  std::string dbPath_;
  std::string seqPath_;
  EnvManager env_;
  SystemOption options_;
  RecordingPrompt prompt_;
  DateTime now_;
  std::unique_ptr<CDatabaseEdit> db_;
};
