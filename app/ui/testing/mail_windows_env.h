// Fixture of the mail windows' tests: an environment "店舗" made by the shell
// in a scratch folder, four customers written into its customer file, the
// environment opened by a session, and an address list "全員" over the live
// customers who accept direct mail.
//
// Customers: 1 山田 (PC), 2 鈴木 (i-mode), 3 佐藤 (PC, no consent),
// 4 田中 (PC, deleted).
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "customers/customer_record.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/one_mail_maker.h"
#include "shell/address_list_service.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/mail_save.h"
#include "shell/program_ini.h"
#include "shell/services_test_support.h"
#include "sjis.h"
#include "storage/env_manager.h"
#include "ui_prompts.h"

// Builds a fresh environment before each test and closes it after, and lets tests read and change
// that environment through the same session objects the mail windows use. SetUp runs in a fixed
// order: the prompts are installed first, then the ini and the session; the environment is created
// and its customer table written before Open, so the session loads the four customers; then the
// address list is created and extracted. Ctx bundles the session's objects for the shell calls.
// SaveSimpleMail stores a mail, Recipients and Stored read it back, and WriteHistory and SetState
// give it a history and a list state.
class MailWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the scratch folder every later path would point nowhere, so the test stops here.
    ASSERT_TRUE(dir_.isValid());
    // The library reports to these prompts from now on; TearDown removes them only after the
    // session is gone.
    SetUserPrompt(&prompts_);
    // The library side takes paths as Shift-JIS strings, hence the conversion of the Qt path.
    ini_ = std::make_unique<ProgramIni>(ToSjis(dir_.filePath(QStringLiteral("Kestrel.ini"))));
    session_ = std::make_unique<EnvironmentSession>(prompts_, *ini_);
    const std::string name = ToSjis(QStringLiteral("店舗"));
    // CreateEnvironment returns 0 on success; the marker path derived from the same name and
    // folder is what Open expects.
    ASSERT_EQ(0, EnvironmentCreator::CreateEnvironment(name, ToSjis(dir_.path())));
    marker_ = EnvironmentCreator::MarkerPathFor(name, ToSjis(dir_.path()));
    using services_test::Customer;
    // The table is written after the environment exists but before Open, so the session reads
    // these four rows when it loads the customers.
    services_test::WriteTable(Data() + "/DB/database.dat",
                              {Customer(1, "yamada@example.jp", ToSjis(QStringLiteral("山田"))),
                               Customer(2, "suzuki@docomo.ne.jp", ToSjis(QStringLiteral("鈴木"))),
                               Customer(3, "sato@example.jp", ToSjis(QStringLiteral("佐藤")), "N"),
                               Customer(4, "tanaka@example.jp", ToSjis(QStringLiteral("田中")), "Y", "Y")},
                              kCustomerElementNumber);
    // Open returns 1 when the environment is open.
    ASSERT_EQ(1, session_->Open(marker_, nullptr));
    std::string error;
    // No conditions are given; a negative ID means failure, and the library's error text is shown
    // with the assertion.
    everyone_ = CreateAddressList(Ctx(), ToSjis(QStringLiteral("全員")), {}, &error);
    ASSERT_GE(everyone_, 0) << error;
    // The queued Yes answers the question the extraction asks, so it runs without a real box.
    prompts_.Answer({IDYES});
    int count = 0;
    ASSERT_EQ(1, RunExtraction(Ctx(), ECTYPE_EXTRACT, everyone_, prompts_, &count));
    // Two customers: 1 and 2 qualify, 3 gave no consent and 4 is deleted.
    ASSERT_EQ(2, count);
    // Clear drops only the recorded questions, so each test sees just its own; unused scripted
    // answers stay queued.
    prompts_.Clear();
  }
  void TearDown() override {
    // The session may still prompt while it closes, so it goes before the prompts are uninstalled.
    session_.reset();
    SetUserPrompt(nullptr);
  }

  MailContext& Ctx() {
    // Rebuilt on each call from the session's current objects; the returned reference is the
    // member, so an earlier reference sees the new values too.
    ctx_ = MailContext{session_->GetEnvManager(), session_->GetSystemOption(), session_->GetDatabaseEdit(),
                       session_->GetMailListViewer()};
    return ctx_;
  }
  std::string Data() const { return ToSjis(dir_.filePath(QStringLiteral("店舗"))); }
  std::string MailFile(int id, const char* prefix) const {
    // For example MailFile(3, "meli") gives Data() + "/MAIL/3/meli3.dat".
    return Data() + "/MAIL/" + std::to_string(id) + "/" + prefix + std::to_string(id) + ".dat";
  }
  // The customer IDs of the mail's recipient list, in file order.
  std::vector<std::string> Recipients(int mail_id) const {
    std::vector<std::string> ids;
    for (const auto& row : services_test::ReadTable(MailFile(mail_id, "meli"))) ids.push_back(row[0]);
    return ids;
  }
  // The stored mail.
  OneMail Stored(int mail_id) {
    OneMailMaker maker;
    maker.SetEnvManager(session_->GetEnvManager());
    maker.SetMailListViewer(session_->GetMailListViewer());
    OneMail mail;
    // EXPECT rather than ASSERT because the helper returns a value; on failure the test goes on
    // with whatever the maker filled in.
    EXPECT_EQ(0, maker.SetMailID(mail_id));
    EXPECT_EQ(0, maker.GetOneMailData(mail));
    return mail;
  }
  // A plain mail to the address list, saved through the shell.
  int SaveSimpleMail(const QString& subject) {
    MailSaveRequest r;
    r.draft.subjects[0] = ToSjis(subject);
    r.draft.bodies[0] = ToSjis(QStringLiteral("本文です"));
    // The destination text must match the name the address list was created with in SetUp.
    r.draft.destination = ToSjis(QStringLiteral("全員"));
    r.address_list = everyone_;
    int id = -1;
    // id stays -1 when SaveMail does not report one.
    EXPECT_EQ(MAILSAVE_SAVED, SaveMail(Ctx(), r, prompts_, &id));
    prompts_.Clear();
    return id;
  }
  // Gives the mail a history: customer -> state.
  void WriteHistory(int mail_id, const std::vector<std::pair<int, const char*>>& rows) {
    HistoryListViewer history(session_->GetEnvManager(), session_->GetSystemOption(), session_->GetDatabaseEdit(),
                              session_->GetMailListViewer(), mail_id);
    // The stored history is read into memory first; the rows are then set in memory and written in
    // one step at the end.
    history.GetHDataFromFileToMemory();
    for (const auto& r : rows) {
      HistorySet h;
      h.customerId = r.first;
      h.state = r.second;
      h.openFlag = "N";
      // A fixed send date keeps the results the same on every run.
      h.lastSendDate = DateTime(2024, 5, 1, 9, 30, 0);
      ASSERT_EQ(0, history.SetHDataFromStructToMemory(h));
    }
    ASSERT_EQ(0, history.WriteHDataFromMemoryToFileCompel());
  }
  void SetState(int mail_id, const char* state) {
    MailListViewer* list = session_->GetMailListViewer();
    // Both calls return 1 on success; the first changes the state in memory, the second writes the
    // list to its file.
    ASSERT_EQ(1, list->CorrectMailListPinPoint(state, mail_id, MAILLIST_STATE));
    ASSERT_EQ(1, list->WriteAllMailListToFileCompel());
  }

  QTemporaryDir dir_;
  UiPrompts prompts_;
  std::unique_ptr<ProgramIni> ini_;
  std::unique_ptr<EnvironmentSession> session_;
  std::string marker_;
  MailContext ctx_;
  int everyone_ = -1;
};
