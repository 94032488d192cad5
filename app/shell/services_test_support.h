// Test support of the shell services: a throw-away environment on disk with
// its open objects, customers written straight into the customer file, a
// fixed clock and prompts that answer from a script and record what the user
// was shown.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "shell/clock.h"
#include "shell/mail_recipients.h"
#include "shell/prompts.h"
#include "storage/base_record_structer.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace services_test {

using Rows = std::vector<std::vector<std::string>>;

// One message box as ScriptedPrompts recorded it.
struct Shown {
  std::string text;
  std::string caption;
  unsigned type = 0;
};

// Answers questions from `answers` in order (the default button once they
// run out) and records every box.
class ScriptedPrompts : public Prompts {
 public:
  int MessageBox(const char* text, const char* caption, unsigned type) override {
    shown.push_back({text ? text : "", caption ? caption : "", type});
    // Plain OK boxes are answered IDOK without using a scripted answer, so only questions consume
    // the script.
    if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
    // Once the script is used up, DefaultAnswer(type) gives the answer.
    if (answers.empty()) return DefaultAnswer(type);
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  int ChooseFile(FileChoice* choice) override {
    // An empty file cancels the choice, so a test sets file before the code under test asks.
    if (file.empty()) return IDCANCEL;
    choice->path = file;
    return IDOK;
  }
  std::deque<int> answers;
  std::vector<Shown> shown;
  std::string file;
};

class FixedClock : public Clock {
 public:
  DateTime Now() override { return now; }
  // Sleep returns true at once and leaves now unchanged, so only SetNow moves this clock.
  bool Sleep(int, const std::atomic<int>*) override { return true; }
  DateTime now;
};

// An insert or save that fails stops the helper through ASSERT_EQ, which returns from this void
// function only and marks the test failed.
inline void WriteTable(const std::string& path, const Rows& rows, int elements) {
  BaseRecordStructer table;
  table.SetElementNumber(elements);
  for (const auto& row : rows) {
    std::vector<const char*> fields;
    for (const auto& f : row) fields.push_back(f.c_str());
    ASSERT_EQ(1, table.InsertString(fields.data()));
  }
  ASSERT_EQ(1, table.SaveCSVFileCompel(path.c_str()));
}

inline Rows ReadTable(const std::string& path) {
  BaseRecordStructer table;
  Rows rows;
  // A file that does not load gives no rows rather than a failure.
  if (table.LoadCSVFile(path.c_str()) != 0) return rows;
  for (int r = 0; r < table.GetRecordNumber(); ++r) {
    std::vector<std::string> row;
    // GetStringElement takes the element first and the record second.
    for (int e = 0; e < table.GetElementNumber(); ++e) row.push_back(table.GetStringElement(e, r));
    rows.push_back(row);
  }
  return rows;
}

// A customer line: ID, address, family name, consent flag, delete flag.
inline std::vector<std::string> Customer(int id, const std::string& mail,
                                         const std::string& name = "", const std::string& dm = "Y",
                                         const std::string& deleted = "") {
  // Fields not set here stay empty; the other-mail flag and both dates are fixed so rows compare
  // the same in every run.
  std::vector<std::string> f(kCustomerElementNumber);
  f[kElementID] = std::to_string(id);
  f[kElementEMail] = mail;
  f[kElementNameSei] = name;
  f[kElementDMOK] = dm;
  f[kElementOtherMailOK] = "Y";
  f[kElementDeleteFlag] = deleted;
  f[kElementEntryDate] = "2001/02/03 04:05:06";
  f[kElementUpdateDate] = "2001/02/03 04:05:06";
  return f;
}

// Environment "Shop" in a private folder; Open() makes its objects. The
// clock stands at 2024/05/06 07:08:09.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces XXXXXX and creates the folder, so each test gets its own environment.
    char tmpl[] = "/tmp/kestrel-services-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    for (const char* sub : {"/Shop", "/Shop/DB", "/Shop/MAIL", "/Shop/EXTRACT"}) {
      ASSERT_EQ(0, Fs().MakeDirectory((dir_ + sub).c_str()));
    }
    // The empty marker Shop.env sits beside the Shop folder, and the empty mail list exists before
    // anything reads it.
    ASSERT_EQ(0, WriteFileAtomically((dir_ + "/Shop.env").c_str(), ""));
    ASSERT_EQ(0, WriteFileAtomically(MailList().c_str(), ""));
    ASSERT_EQ(0, env_.SetEnvVariable((dir_ + "/Shop.env").c_str()));
    // The environment name and its parent folder, with a trailing slash, go to
    // MakeSystemOptionRenew.
    ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
    SetNow(DateTime(2024, 5, 6, 7, 8, 9));
    SetUserPrompt(&prompts_);
  }
  void TearDown() override {
    // The objects go in the reverse of the order Open makes them, before the hooks are reset and
    // the folder is removed.
    list_.reset();
    db_.reset();
    options_.reset();
    DateTime::SetClockForTesting(nullptr);
    SetFileSystemForTesting(nullptr);
    SetUserPrompt(nullptr);
    std::filesystem::remove_all(dir_);
  }

  void SetNow(DateTime t) {
    clock_.now = t;
    // The lambda reads clock_.now at each call, so a later SetNow or a direct change of clock_.now
    // takes effect at once.
    DateTime::SetClockForTesting([this] { return clock_.now; });
  }
  // Rows are written with every customer field, which is what Customer builds.
  void WriteCustomers(const Rows& rows) { WriteTable(Database(), rows, kCustomerElementNumber); }

  // Creates the objects of the open environment from the files.
  MailContext& Open() {
    // db_ holds a pointer to options_, so db_ and list_ are released before options_ is replaced.
    list_.reset();
    db_.reset();
    options_ = std::make_unique<SystemOption>();
    EXPECT_EQ(1, options_->SetEnvManager(&env_));
    db_ = std::make_unique<CDatabaseEdit>();
    EXPECT_EQ(1, db_->SetSystemOption(options_.get()));
    EXPECT_EQ(1, db_->SetEnvManager(&env_));
    list_ = std::make_unique<MailListViewer>();
    EXPECT_EQ(1, list_->SetEnvManager(&env_));
    // ctx_ holds raw pointers into these members, valid until the next Open or TearDown.
    ctx_ = MailContext{&env_, options_.get(), db_.get(), list_.get()};
    return ctx_;
  }

  std::string Data() const { return dir_ + "/Shop"; }
  std::string Database() const { return Data() + "/DB/database.dat"; }
  std::string MailList() const { return Data() + "/MAIL/maillist.dat"; }
  // MailFile(7, "R") gives <dir>/Shop/MAIL/7/R7.dat.
  std::string MailFile(int id, const char* prefix) const {
    return Data() + "/MAIL/" + std::to_string(id) + "/" + prefix + std::to_string(id) + ".dat";
  }
  // ExtractFile(3, "E") gives <dir>/Shop/EXTRACT/E3.dat.
  std::string ExtractFile(int id, const char* prefix) const {
    return Data() + "/EXTRACT/" + prefix + std::to_string(id) + ".dat";
  }

  std::string dir_;
  EnvManager env_;
  std::unique_ptr<SystemOption> options_;
  std::unique_ptr<CDatabaseEdit> db_;
  std::unique_ptr<MailListViewer> list_;
  MailContext ctx_;
  ScriptedPrompts prompts_;
  FixedClock clock_;
};

}  // namespace services_test
