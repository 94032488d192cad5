// The recognition of returned mail on what a real Postfix sends: a message
// to an unknown user comes back as a failure report, and a message to a
// recipient whose delivery keeps being deferred first brings a delay
// warning (delay_warning_time) and then, once maximal_queue_lifetime has
// passed, a failure report whose status has the temporary class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/delivery_report.h"
#include "analysis/mail_analyzer.h"
#include "transport/mail_send.h"
#include "transport/mail_servers_test_support.h"

namespace {

const char kSender[] = "dm@example.test";
const char kUnknown[] = "nobody@example.test";
const char kDeferred[] = "slow@example.test";

class ReportsFromPostfix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{kSender, "dm-pw"}})) {
      error_ = servers_->Error();
      return;
    }
    // Deliveries to kDeferred are deferred (the "retry" pseudo-transport,
    // error(8)) with this reason; a warning goes out after one second and
    // the message is given up after a few, with the queue scanned every
    // second so that both come within a short test.
    std::string dir = servers_->Directory() + "/postfix";
    std::string add =
        "transport_maps = texthash:" + dir + "/transport\n"
        "delay_warning_time = 1s\n"
        "maximal_queue_lifetime = 6s\n"
        "bounce_queue_lifetime = 6s\n"
        "queue_run_delay = 1s\n"
        "minimal_backoff_time = 1s\n"
        "maximal_backoff_time = 2s\n";
    std::string transport = std::string(kDeferred) + " retry:4.2.1 mailbox temporarily disabled\n";
    if (!Append(dir + "/main.cf", add) || !Append(dir + "/transport", transport) ||
        std::system(("/usr/sbin/postfix -c " + dir + " reload >/dev/null 2>&1").c_str()) != 0) {
      error_ = "cannot configure the deferring recipient in " + dir;
    }
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << "the mail servers for this test could not be started: " << error_;
    servers_->ClearMailbox(kSender);
  }

  static bool Append(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  }

  // Sends one message the way the send run does; the Message-ID it got.
  std::string Send(const char* to) {
    MailSend mail;
    mail.SetSmtpHost("127.0.0.1", servers_->SmtpPort());
    mail.SetTimeOutTime(10000);
    mail.SetTimeOutTimeBeforeConnect(5000);
    mail.SetSenderAddr(kSender);
    mail.AddRecipient(to);
    mail.AddHeader("From", "", kSender);
    mail.AddHeader("To", "", to);
    mail.AddHeader("Subject", "六月のご案内", nullptr);
    mail.AddHeader("Date", MailSend::MakeSmtpDateNow("").c_str(), nullptr);
    std::string id = MailSend::MakeMessageID(TestMailServers::kHost, "12.34", "");
    mail.SetMessageID(id.c_str());
    mail.SetBody("六月のご案内です。\r\n");
    int sent = mail.Send();
    EXPECT_EQ(sent, 1) << mail.GetErrMsg().GetLastMsg() << "\n" << servers_->MailLog();
    return sent == 1 ? id : std::string();
  }

  // The `n`th mail (1-based) that arrives in the sender's mailbox.
  std::string Arrival(size_t n) {
    EXPECT_TRUE(servers_->WaitForMessages(kSender, n, 60000)) << servers_->MailLog();
    std::vector<std::string> mails = servers_->MaildirMessages(kSender);
    return mails.size() >= n ? mails[n - 1] : std::string();
  }

  static TestMailServers* servers_;
  static std::string error_;
};

TestMailServers* ReportsFromPostfix::servers_ = nullptr;
std::string ReportsFromPostfix::error_;

TEST_F(ReportsFromPostfix, UnknownUserIsAPermanentFailureOfADeadAddress) {
  std::string id = Send(kUnknown);
  ASSERT_FALSE(id.empty());
  std::string mail = Arrival(1);
  ReturnedMailReport r = AnalyzeReturnedMail(mail);
  EXPECT_EQ(r.kind, ReturnedMailKind::kFailed) << mail.substr(0, 3000);
  EXPECT_TRUE(r.machine_readable);
  EXPECT_EQ(r.recipient_address, kUnknown);
  EXPECT_EQ(r.status, "5.1.1");
  EXPECT_TRUE(r.NamesDeadAddress());
  EXPECT_EQ(r.original_message_id, id);
  EXPECT_EQ(r.original_id_source, OriginalIdSource::kEnclosedMessage);
}

TEST_F(ReportsFromPostfix, DeferredRecipientWarnsFirstAndFailsTemporarilyAtTheEnd) {
  std::string id = Send(kDeferred);
  ASSERT_FALSE(id.empty());

  std::string warning = Arrival(1);
  ReturnedMailReport w = AnalyzeReturnedMail(warning);
  EXPECT_EQ(w.kind, ReturnedMailKind::kDelayedOnly) << warning.substr(0, 3000);
  ASSERT_EQ(w.recipients.size(), 1u);
  EXPECT_EQ(w.recipients[0].action, "delayed");
  EXPECT_EQ(w.recipients[0].status, "4.2.1");
  EXPECT_EQ(w.original_message_id, id);
  // The analyzer's own rules call the warning returned mail (it comes from
  // MAILER-DAEMON): the reason the receive run asks this reading as well.
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(warning), 0);
  EXPECT_EQ(analyzer.GetMailType(), MailAnalyzer::kReturnedMail);

  std::string bounce = Arrival(2);
  ReturnedMailReport b = AnalyzeReturnedMail(bounce);
  EXPECT_EQ(b.kind, ReturnedMailKind::kFailed) << bounce.substr(0, 3000);
  EXPECT_EQ(b.recipient_address, kDeferred);
  EXPECT_EQ(b.status, "4.2.1");
  EXPECT_FALSE(b.permanent);
  EXPECT_FALSE(b.NamesDeadAddress());
  EXPECT_EQ(b.original_message_id, id);
}

}  // namespace
