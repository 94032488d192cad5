// A private environment "Shop" opened through EnvironmentSession, as the
// customer windows see it, with the tests' prompts installed for the library
// too, and helpers that write customers to it and read them back.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "customers/database_edit.h"
#include "customers/test_environment.h"
#include "platform/temp_dir_test_support.h"
#include "ui_prompts.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "sjis.h"

// A customer line with Japanese text given as UTF-8.
inline std::vector<std::string> JaCustomer(int id, const char* email, const char* name,
                                           const char* prefecture = "", const char* deleted = "") {
  return CustomerLine(id, email, ToSjis(QString::fromUtf8(name)), ToSjis(QString::fromUtf8(prefecture)),
                      deleted);
}

class CustomerWindowTest : public ::testing::Test {
 protected:
  CustomerWindowTest() : ini_(tmp_.Path("Kestrel.ini")) { SetUserPrompt(&prompts_); }
  ~CustomerWindowTest() override {
    session_.reset();
    SetUserPrompt(nullptr);
  }

  // Creates the environment with `customers` in its customer file and opens it.
  void Open(const std::vector<std::vector<std::string>>& customers) {
    ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment("Shop", tmp_.path()));
    if (!customers.empty()) WriteCustomerFile(Db(), customers);
    session_ = std::make_unique<EnvironmentSession>(prompts_, ini_);
    ASSERT_EQ(1, session_->Open(tmp_.Path("Shop.env"), nullptr));
    prompts_.Clear();
  }
  std::string Data() const { return tmp_.Path("Shop"); }
  std::string Db() const { return Data() + "/DB/database.dat"; }
  CDatabaseEdit& db() { return *session_->GetDatabaseEdit(); }
  // Element `element` of customer `id` in memory, as UTF-8.
  QString Element(int id, int element) {
    std::string v;
    if (db().GetOneCustomerDataPinPoint(v, element, id) < 0) return QStringLiteral("<none>");
    return FromSjis(v);
  }
  // The customer file on disk: ID -> line.
  std::map<int, std::vector<std::string>> OnDisk() {
    std::map<int, std::vector<std::string>> out;
    for (auto& row : ReadCustomerFile(Db())) out[std::stoi(row[0])] = row;
    return out;
  }

  ScopedTempDir tmp_{"lorwen-custui-"};
  ProgramIni ini_;
  UiPrompts prompts_;
  std::unique_ptr<EnvironmentSession> session_;
};
