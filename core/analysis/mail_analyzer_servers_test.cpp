// The analyzer on what real servers produce: a message sent with MailSend to
// an unknown user of a private Postfix instance comes back as Postfix's
// delivery report (RFC 3464), is fetched with MailPop from Dovecot, and
// must be classified as returned mail that names the Message-ID MailSend
// gave the original. Postfix returns the whole original as message/rfc822,
// or only its header as text/rfc822-headers when the original is larger
// than its bounce_size_limit (50000 bytes by default).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/mail_analyzer.h"
#include "analysis/test_mail_files.h"
#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/mail_servers_test_support.h"

namespace {

const char kSender[] = "dm@example.test";
const char kSenderPassword[] = "dm-pw";
const char kCustomer[] = "customer@example.test";
const char kCustomerPassword[] = "customer-pw";
const char kUnknown[] = "nobody@example.test";

class AnalyzerOnRealServers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{kSender, kSenderPassword}, {kCustomer, kCustomerPassword}})) error_ = servers_->Error();
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << "the mail servers for this test could not be started: " << error_;
    servers_->ClearMailbox(kSender);
    servers_->ClearMailbox(kCustomer);
  }

  // Sends one message the way the send run does and returns the Message-ID
  // MailSend put on it (empty on failure).
  std::string Send(const char* to, const std::string& subject, const std::string& body,
                   const std::vector<std::string>& extra_headers = {}) {
    MailSend mail;
    mail.SetSmtpHost("127.0.0.1", servers_->SmtpPort());
    mail.SetTimeOutTime(10000);
    mail.SetTimeOutTimeBeforeConnect(5000);
    mail.SetSenderAddr(kSender);
    mail.AddRecipient(to);
    mail.AddHeader("From", "", kSender);
    mail.AddHeader("To", "", to);
    mail.AddHeader("Subject", subject.c_str(), nullptr);
    mail.AddHeader("Date", MailSend::MakeSmtpDateNow("").c_str(), nullptr);
    for (const std::string& line : extra_headers) mail.AddHeader(line.c_str());
    std::string id = MailSend::MakeMessageID(TestMailServers::kHost, "12.34", "");
    mail.SetMessageID(id.c_str());
    mail.SetBody(body.c_str());
    int sent = mail.Send();
    EXPECT_EQ(sent, 1) << mail.GetErrMsg().GetLastMsg() << "\n" << servers_->MailLog();
    return sent == 1 ? id : std::string();
  }

  // Waits for one mail in the mailbox and fetches it over POP3, raw.
  std::string FetchOne(const char* user, const char* password) {
    EXPECT_TRUE(servers_->WaitForMessages(user, 1)) << servers_->MailLog();
    MailPop pop;
    pop.SetTimeOutTime(10000);
    pop.SetTimeOutTimeBeforeConnect(5000);
    std::string raw;
    if (pop.PopLogin(user, password, "127.0.0.1", servers_->PopPort(), 0) == 1 && pop.PopListUidl() == 1 &&
        pop.GetMailNumber() == 1 && pop.PopRetr(0) == 1) {
      raw = pop.GetMailData();
    }
    EXPECT_FALSE(raw.empty()) << pop.GetErrMsg().GetLastMsg() << "\n" << servers_->DovecotLog();
    pop.PopLogout();
    return raw;
  }

  static TestMailServers* servers_;
  static std::string error_;
};

TestMailServers* AnalyzerOnRealServers::servers_ = nullptr;
std::string AnalyzerOnRealServers::error_;

struct BounceCase {
  const char* name;
  size_t body_bytes;
  const char* returned_part;  // the Content-Type Postfix gives the original
};

const BounceCase kBounces[] = {
    {"WholeOriginal", 200, "message/rfc822"},
    {"HeadersOnlyOverBounceSizeLimit", 80000, "text/rfc822-headers"},
};

class PostfixBounceTest : public AnalyzerOnRealServers, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(PostfixBounceTest, ClassifiedAndTracedToTheSentMessageId) {
  const BounceCase& c = GetParam();
  std::string line = "五月のご案内です。ご不明な点はお問い合わせください。\r\n";
  std::string body;
  while (body.size() < c.body_bytes) body += line;
  std::string id = Send(kUnknown, "五月のご案内", body);
  ASSERT_FALSE(id.empty());

  std::string report = FetchOne(kSender, kSenderPassword);
  ASSERT_NE(report.find(c.returned_part), std::string::npos) << report.substr(0, 4000);

  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(report), 0) << report.substr(0, 4000);
  EXPECT_EQ(analyzer.GetMailType(), MailAnalyzer::kReturnedMail);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), id);
  // Postfix signs its reports "MAILER-DAEMON@" + myorigin (Mail Delivery System).
  EXPECT_EQ(analyzer.GetFromAddress(), std::string("MAILER-DAEMON@") + TestMailServers::kDomain);
  EXPECT_FALSE(analyzer.GetMessageID().empty());
  EXPECT_NE(analyzer.GetDecodeMailBody().find(kUnknown), std::string::npos);
  // The Date header of a fresh report is within a minute of now.
  long long age = DateTime::Now().SecondsSince(analyzer.GetMailSendDate());
  EXPECT_GE(age, -60);
  EXPECT_LE(age, 60);
}

INSTANTIATE_TEST_SUITE_P(Postfix, PostfixBounceTest, ::testing::ValuesIn(kBounces),
                         [](const ::testing::TestParamInfo<BounceCase>& i) { return std::string(i.param.name); });

// A customer's refusal, written in Japanese and sent as ISO-2022-JP in
// reply to our message, arrives as a refusal naming that message.
TEST_F(AnalyzerOnRealServers, JapaneseRefusalReplyThroughTheServers) {
  std::string id = Send(kCustomer, "五月のご案内", "ご案内本文\r\n");
  ASSERT_FALSE(id.empty());
  servers_->ClearMailbox(kCustomer);

  MailSend reply;
  reply.SetSmtpHost("127.0.0.1", servers_->SmtpPort());
  reply.SetTimeOutTime(10000);
  reply.SetSenderAddr(kCustomer);
  reply.AddRecipient(kSender);
  reply.AddHeader("From", "山田 花子", kCustomer);
  reply.AddHeader("Subject", "配信停止のお願い", nullptr);
  reply.AddHeader(("In-Reply-To: <" + id + ">").c_str());
  reply.SetBody("<REFUSE>\r\n今後の配信は不要です。\r\n");
  ASSERT_EQ(reply.Send(), 1) << reply.GetErrMsg().GetLastMsg();

  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(FetchOne(kSender, kSenderPassword)), 0);
  EXPECT_EQ(analyzer.GetMailType(), MailAnalyzer::kRefuseRequest);
  EXPECT_EQ(analyzer.GetFromAddress(), kCustomer);
  EXPECT_EQ(analyzer.GetDecodeMailSubject(), "配信停止のお願い");
  // The body is the text as POP3 delivered it, its final "." line included.
  std::string expected_body = "<REFUSE>\r\n今後の配信は不要です。\r\n";
  EXPECT_EQ(analyzer.GetDecodeMailBody().substr(0, expected_body.size()), expected_body);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), id);
}

// A read receipt passes Postfix and Dovecot unchanged in what matters.
TEST_F(AnalyzerOnRealServers, ReadReceiptThroughTheServers) {
  std::string receipt = ReadTestMail("receipt/original-message-id-folded.eml");
  std::string crlf;
  for (char ch : receipt) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  ASSERT_TRUE(servers_->SubmitMessage(kCustomer, {kSender}, crlf)) << servers_->MailLog();

  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(FetchOne(kSender, kSenderPassword)), 0);
  EXPECT_EQ(analyzer.GetMailType(), MailAnalyzer::kReadReceipt);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "20240501031521457.00003.12.37@lorwen.example.jp");
}

}  // namespace
