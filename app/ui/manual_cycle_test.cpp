// Manual send/receive cycles started from the main window's menu, run by the
// engine's worker against local POP3 and SMTP servers, watched in the
// send/receive window: the phase and status lines, the counts, what the
// engine stored, cancel, and the dial-up questions of a manual cycle.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "comm_net_window.h"
#include "engine/comm_cycle.h"
#include "engine/comm_status_sink.h"
#include "engine/engine_test_support.h"
#include "engine/pop_mailbox_test_support.h"
#include "engine/remote_access.h"
#include "mail_list_model.h"
#include "mail_windows_env.h"
#include "main_window.h"
#include "storage/system_option.h"

namespace {

// A dial-up back end that connects at once and records what it was asked.
class FakeRemote : public RemoteAccess {
 public:
  int ListEntries(std::vector<std::string>* names) override {
    *names = {"isp"};
    return 0;
  }
  int IsActive(const std::string&) override { return 0; }
  int CheckEntry(const std::string& entry) override { return entry == "isp" ? 0 : RAS_ERROR_NO_ENTRY; }
  int StartConnect(const std::string&, const std::string&, const std::string&, Notify notify) override {
    ++connects;
    notify(RAS_CONNECTED, 0);
    return 0;
  }
  int Disconnect(const std::string&) override {
    ++disconnects;
    return 0;
  }
  std::string ErrorText(int) override { return "failed"; }

  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
};

// Views of the main window, in menu order.
constexpr int kWaitingView = 2;
constexpr int kSentView = 3;

const char kUnrelatedMail[] =
    "From: someone@example.org\r\nTo: shop@example.jp\r\nSubject: hello\r\n\r\nhello\r\n";

class ManualCycleTest : public MailWindowsTest {
 protected:
  void SetUp() override {
    MailWindowsTest::SetUp();
    if (HasFatalFailure()) return;
    box_.Add("UID-1", kUnrelatedMail);
    SetOption(0, "shop@example.jp");
    SetOption(1, "127.0.0.1");
    SetOption(2, std::to_string(box_.port()));
    SetOption(3, "0");
    SetOption(4, "shop");
    SetOption(5, "secret");
    SetOption(6, "Y");
    SetOption(8, "127.0.0.1");
    SetOption(9, std::to_string(smtp_.port()));
    mail_ = SaveSimpleMail(QStringLiteral("春の案内"));
    ASSERT_GE(mail_, 0);
    SetState(mail_, "W");
    MailListViewer* list = session_->GetMailListViewer();
    ASSERT_EQ(1, list->CorrectMailListPinPoint("2020/01/01 09:00:00", mail_, MAILLIST_RESERVEDATE));
    ASSERT_EQ(1, list->WriteAllMailListToFileCompel());
    window_ = std::make_unique<MainWindow>(*session_, prompts_);
    auto remote = std::make_unique<FakeRemote>();
    remote_ = remote.get();
    window_->SetRemoteAccess(std::move(remote));
    window_->AttachEnvironment();
    window_->show();
  }
  void TearDown() override {
    if (window_) window_->WaitForCycle();
    window_.reset();
    MailWindowsTest::TearDown();
  }

  void SetOption(int index, const std::string& value) {
    SystemOption* options = session_->GetSystemOption();
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(index, value));
    options->WriteSODataFromMemoryToFile();
  }
  QAction* Command(const QString& text) {
    for (QAction* a : window_->CommMenu()->actions()) {
      if (a->text() == text) return a;
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
  }
  // Chooses the menu item and waits for the cycle it started to end.
  void RunFromMenu(const QString& text) {
    QSignalSpy finished(window_.get(), &MainWindow::cycleFinished);
    QAction* command = Command(text);
    ASSERT_NE(command, nullptr);
    command->trigger();
    EXPECT_TRUE(window_->CommWindow()->isVisible());
    ASSERT_TRUE(finished.count() > 0 || finished.wait(60000)) << "the cycle never ended";
    QCoreApplication::processEvents();
  }
  // Whether the view `view` of the main window lists the mail.
  bool Shows(int view) {
    window_->SetView(view);
    for (int r = 0; r < window_->Model()->rowCount(); ++r) {
      if (window_->Model()->MailIdAt(r) == mail_) return true;
    }
    return false;
  }
  std::string RowState() { return session_->GetMailListViewer()->GetMailListElement(mail_, MAILLIST_STATE); }
  std::vector<std::string> HistoryStates() {
    std::vector<std::string> states;
    for (const auto& row : services_test::ReadTable(MailFile(mail_, "hist"))) states.push_back(row.at(1));
    return states;
  }

  engine_test::PopMailbox box_;
  engine_test::RuleSmtpServer smtp_;
  FakeRemote* remote_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  int mail_ = -1;
};

struct CycleCase {
  const char* name;
  const char* command;
  int unrelated;            // received mails counted as unrelated
  const char* status;       // the status line at the end
  const char* row_state;    // the mail's state afterwards
  bool delivered;           // both recipients got the mail
};

const CycleCase kCycles[] = {
    {"SendAndReceive", "手動送受信(&A)", 1, "送信が正常に終了しました", "C", true},
    {"ReceiveOnly", "手動受信(&R)", 1, "受信が正常に終了しました", "W", false},
    {"SendOnly", "手動送信(&S)", 0, "送信が正常に終了しました", "C", true},
};

class ManualCycle : public ManualCycleTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(ManualCycle, RunsFromTheMenuAndShowsItsEnd) {
  const CycleCase& c = GetParam();
  RunFromMenu(QString::fromUtf8(c.command));
  CommNetWindow* comm = window_->CommWindow();
  EXPECT_EQ(window_->CommStateNow(), COMM_IDLE);
  EXPECT_EQ(comm->PhaseText(), QStringLiteral("無通信モード"));
  EXPECT_EQ(comm->StatusTextShown(), QString::fromUtf8(c.status));
  EXPECT_EQ(comm->CountText(CATEGORY_UNRELATED), QStringLiteral("%1通").arg(c.unrelated));
  EXPECT_EQ(comm->CountText(CATEGORY_RETURNED), QStringLiteral("0通"));
  EXPECT_FALSE(comm->CancelButton()->isEnabled());
  EXPECT_EQ(RowState(), c.row_state);
  EXPECT_EQ(!smtp_.Messages("yamada@example.jp").empty(), c.delivered);
  EXPECT_EQ(!smtp_.Messages("suzuki@docomo.ne.jp").empty(), c.delivered);
  if (c.delivered) {
    EXPECT_EQ(HistoryStates(), (std::vector<std::string>{"C", "C"}));
  } else {
    EXPECT_TRUE(HistoryStates().empty());
  }
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Captions().join('|').toStdString();
  // The list, refreshed at the cycle's end, shows the mail in its new view.
  EXPECT_EQ(Shows(kSentView), c.delivered);
  EXPECT_EQ(Shows(kWaitingView), !c.delivered);
}

INSTANTIATE_TEST_SUITE_P(Rows, ManualCycle, ::testing::ValuesIn(kCycles),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel while the receive run connects to a server that never greets: the
// cycle ends at once, long before the POP time-outs, and nothing is sent.
TEST_F(ManualCycleTest, CancelStopsAReceiveThatWaitsForTheServer) {
  // A server that takes the connection but never greets.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a));
  ASSERT_EQ(0, listen(silent, 4));
  socklen_t len = sizeof a;
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  SetOption(2, std::to_string(ntohs(a.sin_port)));

  QSignalSpy finished(window_.get(), &MainWindow::cycleFinished);
  Command(QStringLiteral("手動送受信(&A)"))->trigger();
  CommNetWindow* comm = window_->CommWindow();
  QTRY_VERIFY_WITH_TIMEOUT(comm->StatusTextShown() == QStringLiteral("受信サーバに接続中です"), 30000);
  EXPECT_EQ(window_->CommStateNow(), COMM_SEND_RECEIVE);
  // The main window refuses to close while the cycle runs.
  EXPECT_FALSE(window_->close());
  QTest::mouseClick(comm->CancelButton(), Qt::LeftButton);
  // Far less than the time-outs: only the cancel can end it this soon.
  ASSERT_TRUE(finished.count() > 0 || finished.wait(20000)) << "the cancel did not end the cycle";
  QCoreApplication::processEvents();
  close(silent);
  EXPECT_EQ(comm->PhaseText(), QStringLiteral("無通信モード"));
  EXPECT_TRUE(comm->StatusTextShown().contains(QStringLiteral("キャンセル"))) << comm->StatusTextShown().toStdString();
  EXPECT_EQ(RowState(), "W");  // the due mail waits for the next cycle
  EXPECT_TRUE(smtp_.Messages("yamada@example.jp").empty());
  EXPECT_EQ(box_.Count(), 1u);
}

struct DialCase {
  const char* name;
  std::vector<int> answers;      // connect question, then the hang-up question
  int connects;
  int disconnects;
  bool received;
  std::vector<const char*> captions;
};

const DialCase kDials[] = {
    {"ConnectAndHangUp", {IDYES, IDYES}, 1, 1, true, {"ダイアルアップ接続", "ダイアルアップ切断確認"}},
    {"ConnectAndStayOnline", {IDYES, IDNO}, 1, 0, true, {"ダイアルアップ接続", "ダイアルアップ切断確認"}},
    {"NoDialUpStillReceives", {IDNO}, 0, 0, true, {"ダイアルアップ接続"}},
    {"CancelReceivesNothing", {IDCANCEL}, 0, 0, false, {"ダイアルアップ接続"}},
};

class ManualDialUp : public ManualCycleTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(ManualDialUp, AsksBeforeConnectingAndBeforeHangingUp) {
  const DialCase& c = GetParam();
  SetOption(69, "Y");
  SetOption(70, "isp");
  SetOption(71, "user");
  SetOption(72, "pw");
  SetOption(73, "Y");
  for (int answer : c.answers) prompts_.Answer({answer});
  RunFromMenu(QStringLiteral("手動受信(&R)"));
  QStringList expected;
  for (const char* caption : c.captions) expected << QString::fromUtf8(caption);
  EXPECT_EQ(prompts_.Captions(), expected);
  EXPECT_EQ(remote_->connects.load(), c.connects);
  EXPECT_EQ(remote_->disconnects.load(), c.disconnects);
  EXPECT_EQ(window_->CommWindow()->CountText(CATEGORY_UNRELATED), c.received ? QStringLiteral("1通")
                                                                             : QStringLiteral("0通"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ManualDialUp, ::testing::ValuesIn(kDials),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
