// The desktop's frame on real environments made by the shell: start-up with
// and without a recent list, the new-environment dialog, the main window's
// title and views, the close question, the timer toggle and a manual send
// with nothing due.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include "comm_net_window.h"
#include "environment_dialogs.h"
#include "mail_list_model.h"
#include "main_window.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mailstore_test_support.h"
#include "modal_driver.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "sjis.h"
#include "startup.h"
#include "ui_prompts.h"

namespace {

// Each test gets a fresh scratch folder, a ProgramIni kept in it, and a session whose questions
// UiPrompts records and answers.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ini_ = std::make_unique<ProgramIni>(Sjis(dir_.filePath(QStringLiteral("Kestrel.ini"))));
    // The session holds prompts_ and *ini_; because members are destroyed in reverse order,
    // session_ goes first, then ini_, and dir_ last, after everything that has files inside it.
    session_ = std::make_unique<EnvironmentSession>(prompts_, *ini_);
  }
  static std::string Sjis(const QString& s) { return ToSjis(s); }
  // A new environment `name` under the scratch folder; its marker path.
  std::string MakeEnvironment(const QString& name) {
    // EXPECT rather than ASSERT, so a failed creation still returns the marker path and the
    // caller's own checks report what follows.
    EXPECT_EQ(0, EnvironmentCreator::CreateEnvironment(Sjis(name), Sjis(dir_.path())));
    return EnvironmentCreator::MarkerPathFor(Sjis(name), Sjis(dir_.path()));
  }

  QTemporaryDir dir_;
  UiPrompts prompts_;
  std::unique_ptr<ProgramIni> ini_;
  std::unique_ptr<EnvironmentSession> session_;
};

// With exactly one saved recent entry, ChooseEnvironment opens it without showing any dialog.
TEST_F(DesktopTest, StartUpOpensTheMostRecentEnvironmentWithoutAsking) {
  const std::string marker = MakeEnvironment(QStringLiteral("本店"));
  ini_->AddRecent(marker);
  ASSERT_EQ(1, ini_->SaveRecentList());
  ASSERT_TRUE(ChooseEnvironment(*session_, prompts_, nullptr, nullptr));
  EXPECT_EQ(session_->MarkerPath(), marker);
}

TEST_F(DesktopTest, StartUpWithoutRecentListCreatesANewEnvironmentThroughTheDialogs) {
  // WhenModal runs its handler once the dialog goes modal; the inner handler is registered for the
  // new-environment dialog that the start dialog opens.
  WhenModal<StartDialog>([this](StartDialog* start) {
    EXPECT_EQ(start->windowTitle(), QStringLiteral("Lorwenの起動環境の選択"));
    WhenModal<NewEnvironmentDialog>([this](NewEnvironmentDialog* dialog) {
      dialog->LocationEdit()->setText(dir_.path());
      dialog->NameEdit()->setText(QStringLiteral("支店"));
      // The preview shows the marker file the dialog will create, "<location>/<name>.env".
      EXPECT_TRUE(dialog->Preview().contains(dir_.path() + QStringLiteral("/支店.env")));
      ButtonNamed(dialog, QStringLiteral("OK"))->click();
    }, start);
    start->accept();  // "新しく環境を作成して起動する" is preselected
  });
  ASSERT_TRUE(ChooseEnvironment(*session_, prompts_, nullptr, nullptr));
  // Creation puts the environment's folder, holding systemoption.dat, beside the marker file.
  EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("支店/systemoption.dat"))));
  EXPECT_EQ(FromSjis(session_->MarkerPath()), dir_.filePath(QStringLiteral("支店.env")));
  ASSERT_FALSE(prompts_.Asked().empty());
  EXPECT_EQ(prompts_.Asked().back().caption, QStringLiteral("環境作成の確認"));
}

TEST_F(DesktopTest, CancelledStartDialogEndsTheStartUp) {
  // Rejecting the start dialog makes ChooseEnvironment return false after exactly one notice.
  WhenModal<StartDialog>([](StartDialog* start) { start->reject(); });
  EXPECT_FALSE(ChooseEnvironment(*session_, prompts_, nullptr, nullptr));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, QStringLiteral("Lorwenを終了します"));
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("終了"));
}

struct NameCase {
  const char* name;
  const char* typed;
  const char* message_start;  // of the refusal
};

// The first three rows share the invalid-file-name message; the last holds a character outside
// CP932, and the message names its code point.
const NameCase kBadNames[] = {
    {"FullStop", "a.b", "作成される環境ﾌｧｲﾙ名が不正です。"},
    {"TrailingSpace", "shop ", "作成される環境ﾌｧｲﾙ名が不正です。"},
    {"Empty", "", "作成される環境ﾌｧｲﾙ名が不正です。"},
    {"NotCp932", "店😀", "このソフトで扱えない文字（U+1F600）が含まれています。"},
};

class NewEnvironmentRefusal : public DesktopTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NewEnvironmentRefusal, KeepsTheDialogOpenWithTheMessage) {
  NewEnvironmentDialog dialog(prompts_, nullptr);
  dialog.LocationEdit()->setText(dir_.path());
  dialog.NameEdit()->setText(QString::fromUtf8(GetParam().typed));
  dialog.show();
  ButtonNamed(&dialog, QStringLiteral("OK"))->click();
  // A refusal leaves the dialog open with the typed name untouched, so the user can correct it.
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QString::fromUtf8(GetParam().message_start)))
      << prompts_.Asked()[0].text.toStdString();
  EXPECT_EQ(dialog.NameEdit()->text(), QString::fromUtf8(GetParam().typed));
}

// Each instance is named after its row, for example
// Rows/NewEnvironmentRefusal.KeepsTheDialogOpenWithTheMessage/FullStop.
INSTANTIATE_TEST_SUITE_P(Rows, NewEnvironmentRefusal, ::testing::ValuesIn(kBadNames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopTest, AMissingLocationIsOfferedAndMadeOnYes) {
  const QString location = dir_.filePath(QStringLiteral("新しい/場所"));
  NewEnvironmentDialog dialog(prompts_, nullptr);
  dialog.LocationEdit()->setText(location);
  dialog.NameEdit()->setText(QStringLiteral("店"));
  // Answers are queued before the click and consumed in order by the questions that follow.
  prompts_.Answer({IDYES});
  dialog.show();
  ButtonNamed(&dialog, QStringLiteral("OK"))->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(prompts_.Asked().at(0).caption, QStringLiteral("ディレクトリ作成の確認"));
  // The question to create the missing folder uses the second button as its default.
  EXPECT_EQ(prompts_.Asked().at(0).type & MB_DEFMASK, unsigned{MB_DEFBUTTON2});
  EXPECT_TRUE(QFileInfo::exists(location + QStringLiteral("/店.env")));
}

class MainWindowTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    const std::string marker = MakeEnvironment(QStringLiteral("本店"));
    // Open returns 1 on success.
    ASSERT_EQ(1, session_->Open(marker, nullptr));
    window_ = std::make_unique<MainWindow>(*session_, prompts_);
    window_->AttachEnvironment();
    window_->show();
  }
  void TearDown() override {
    // The window is destroyed first, so it lets go of the environment's objects while the
    // environment is still open.
    window_.reset();
    session_->Close(false);
  }
  // Adds a mail in `state` to the list on disk and in memory.
  void AddMail(const char* state) {
    MailListViewer* list = session_->GetMailListViewer();
    MailViewData m;
    // Fields: a fresh id, the given state letter, a reservation one day ahead, and flags "NN", so
    // the mail opens in the text editor.
    m.mailId = list->GetNewMailID();
    m.title = Sjis(QStringLiteral("春の案内"));
    m.address = Sjis(QStringLiteral("全員"));
    m.state = state;
    m.entryDate = m.renewalDate = m.addressDate = DateTime::Now();
    m.reserveDate = DateTime::Now().AddDays(1);
    m.flags = "NN";
    // Inserted at position 0 and written to disk, then the model is refreshed so the table shows
    // the new row.
    ASSERT_EQ(1, list->InsertMailListFromMailViewData(m, 0));
    ASSERT_EQ(1, list->WriteAllMailListToFile());
    window_->Model()->Refresh();
  }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, TitleNamesTheEnvironmentAndTheView) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Lorwen[本店][全てのメール]"));
  window_->SetView(4);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Lorwen[本店][レポート]"));
  // View 4 shows six columns.
  EXPECT_EQ(window_->Model()->columnCount(), 6);
}

TEST_F(MainWindowTest, ColumnWidthsComeFromAndGoBackToTheEnvironmentSettings) {
  EXPECT_EQ(window_->Table()->columnWidth(1), 120);  // TITLEW default
  window_->Table()->setColumnWidth(1, 333);
  window_->SaveLayout();
  // A second window attached to the same session reads the saved width back; it is detached
  // explicitly before it goes out of scope.
  MainWindow again(*session_, prompts_);
  again.AttachEnvironment();
  EXPECT_EQ(again.Table()->columnWidth(1), 333);
  again.DetachEnvironment();
}

TEST_F(MainWindowTest, ClosingWithAWaitingMailAsksWithNoAsDefaultAndStaysOnNo) {
  // A mail in state "W" makes closing ask; answering No cancels the close and leaves the session
  // open.
  AddMail("W");
  prompts_.Answer({IDNO});
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("終了の確認"));
  EXPECT_EQ(prompts_.Asked()[0].type & MB_DEFMASK, unsigned{MB_DEFBUTTON2});
  EXPECT_TRUE(session_->IsOpen());
}

TEST_F(MainWindowTest, TheTimerItemSitsInTheReceiveMenuAndShowsItsState) {
  ASSERT_NE(window_->TimerAction(), nullptr);
  // The timer item is the last entry of the send/receive menu, and the timer starts out running,
  // so its first text offers to stop it.
  EXPECT_EQ(window_->CommMenu()->actions().last(), window_->TimerAction());
  window_->RefreshMenus();
  EXPECT_EQ(window_->TimerAction()->text(), QStringLiteral("タイマーを停止する(&T)"));
  window_->ToggleTimer();
  EXPECT_EQ(window_->TimerAction()->text(), QStringLiteral("タイマーを起動する(&T)"));
  EXPECT_EQ(prompts_.Asked().back().text, QStringLiteral("送受信タイマーを停止しました"));
  window_->ToggleTimer();
  EXPECT_EQ(window_->TimerAction()->text(), QStringLiteral("タイマーを停止する(&T)"));
  EXPECT_EQ(prompts_.Asked().back().text, QStringLiteral("送受信タイマーを起動しました"));
}

TEST_F(MainWindowTest, ManualSendWithNothingDueSaysSoAndStartsNothing) {
  // A mail in state "D" is not due, so a manual send only tells the user, starts no cycle and
  // keeps the send/receive window hidden.
  AddMail("D");
  window_->ManualCycle(COMM_SEND);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, QStringLiteral("送信すべきメールが有りません"));
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("手動送信"));
  EXPECT_EQ(window_->CommStateNow(), COMM_IDLE);
  EXPECT_FALSE(window_->CommWindow()->isVisible());
}

TEST_F(MainWindowTest, MissingHelpIsTold) {
  // The folder named here does not exist; the variable is cleared before the checks so that a
  // failed check cannot leave it set.
  qputenv("LORWEN_HELP_DIR", QFile::encodeName(dir_.filePath(QStringLiteral("nohelp"))));
  window_->OpenHelp(true);
  window_->OpenHelp(false);
  qunsetenv("LORWEN_HELP_DIR");
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  EXPECT_EQ(prompts_.Asked()[0].text, QStringLiteral("ヘルプファイル（HTML版）が存在しません"));
  EXPECT_EQ(prompts_.Asked()[1].text, QStringLiteral("ヘルプファイル（テキスト版）が存在しません"));
  EXPECT_EQ(prompts_.Asked()[1].caption, QStringLiteral("ヘルプがありません"));
}

}  // namespace

// The registration window over the real queue: register a new address, and
// a second one that belongs to a customer, overwritten only through the
// conflict window and the question.
#include "customers/database_edit.h"
#include "engine/registration_queue.h"
#include "qt_queue_windows.h"
#include "registration_window.h"
#include <QTableWidget>

namespace {

std::vector<std::string> Request(const char* address, const char* sei) {
  // A 56-field queue row; only the fields set below carry values, with the name converted to
  // Shift-JIS.
  std::vector<std::string> row(56);
  row[0] = "-1";
  row[1] = address;
  row[2] = ToSjis(QString::fromUtf8(sei));
  row[21] = "Y";
  row[22] = "Y";
  return row;
}

TEST_F(MainWindowTest, RegistrationWindowRegistersAndOverwritesOnlyAfterTheConflictWindow) {
  CDatabaseEdit* db = session_->GetDatabaseEdit();
  {
    RegistrationQueue queue(RegistrationQueue::PathFor(*session_->GetEnvManager()));
    ASSERT_EQ(0, queue.Load());
    queue.Add(Request("new@example.jp", "新井"));
    queue.Add(Request("old@example.jp", "古川"));
    ASSERT_EQ(0, queue.Save(true));
  }
  // An existing customer with the second address.
  OneCustomer existing;
  InitOneCustomer(existing);
  db->GetOneCustomerForNew(existing, 1);
  existing.data[0] = "old@example.jp";
  existing.data[1] = ToSjis(QStringLiteral("古田"));
  existing.dmOk = "Y";
  existing.otherMailOk = "Y";
  ASSERT_GE(db->SetOneCustomerInfo(existing, 1), 0);
  // The address is looked up in column 1 to get the existing customer's id for the checks below.
  const int old_id = db->SearchCustomerOneElement(1, "old@example.jp", -1, 0);
  ASSERT_GE(old_id, 0);

  AutoRegistration queues(session_->GetEnvManager(), session_->GetSystemOption(), db, &prompts_, nullptr);
  RegistrationWindow window(queues, db, window_.get(), 3600000);
  ASSERT_EQ(window.List()->rowCount(), 2);
  EXPECT_EQ(window.List()->item(0, 0)->text(), QStringLiteral("new@example.jp"));
  window.show();
  window.List()->selectAll();
  // Consumed in order: the first completion notice, Yes to the overwrite question, the second
  // completion notice.
  prompts_.Answer({IDOK, IDYES, IDOK});  // done; overwrite question; done
  QString heading;
  // The conflict window's first label is kept for the check below, and the overwrite button is
  // chosen.
  WhenModal<ConflictWindow>([&](ConflictWindow* conflict) {
    EXPECT_EQ(conflict->windowTitle(), QStringLiteral("同じメールアドレスが個人情報に存在します"));
    heading = conflict->findChildren<QLabel*>().first()->text();
    ButtonNamed(conflict, QStringLiteral("既存の個人情報に上書きする"))->click();
  });
  ButtonNamed(&window, QStringLiteral("個人情報に登録"))->click();
  EXPECT_EQ(heading, QStringLiteral("個人情報ID[%1] に上書きします").arg(old_id));
  EXPECT_EQ(window.List()->rowCount(), 0);  // both handled, the list refilled
  EXPECT_FALSE(window.AutoCloseActive());    // the user is working with it
  std::string sei;
  // Field 2 of the existing customer now holds the queued name, which shows the overwrite took
  // place.
  ASSERT_GE(db->GetOneCustomerDataPinPoint(sei, 2, old_id), 0);
  EXPECT_EQ(FromSjis(sei), QStringLiteral("古川"));
  EXPECT_GE(db->SearchCustomerOneElement(1, "new@example.jp", -1, 0), 0);
  QStringList captions;
  for (const AskedBox& b : prompts_.Asked()) captions << b.caption;
  // The overwrite question's caption carries the existing id; all captions are printed if the
  // check fails.
  EXPECT_TRUE(captions.contains(QStringLiteral("個人情報ID[%1] への上書き確認").arg(old_id))) << captions.join('|').toStdString();
}

TEST_F(MainWindowTest, RegistrationMenuWithAnEmptyQueueSaysSo) {
  // With an empty queue only one notice appears, and no registration window opens.
  window_->ShowRegistrationQueue();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].text, QStringLiteral("未処理の自動登録メールはありません"));
  EXPECT_EQ(prompts_.Asked()[0].caption, QStringLiteral("自動登録メールはありません"));
}

}  // namespace
