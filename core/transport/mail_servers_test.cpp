// The mail clients against real servers: Postfix for SMTP and Dovecot for
// POP3, private instances on 127.0.0.1 started by the test itself.
#include <gtest/gtest.h>

#include <memory>

#include "mime/kcode.h"
#include "mime/mime_header.h"
#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/mail_servers_test_support.h"

namespace {

const char kAlice[] = "alice@example.test";
const char kBob[] = "bob@example.test";

// A header field's value with its folded lines joined. The folding white
// space goes too: between encoded words it is not part of the text
// (RFC 2047 6.2).
std::string HeaderValue(const std::string& message, const std::string& name) {
  // Without a blank line, end is npos and the whole message counts as header. Prefixing CRLF lets
  // the first line match and requires the name to start a line. The match is case-sensitive.
  size_t end = message.find("\r\n\r\n");
  std::string head = message.substr(0, end);
  size_t at = ("\r\n" + head).find("\r\n" + name + ":");
  if (at == std::string::npos) return std::string();
  // at indexes the prefixed string, so in head it is where the name starts. For "Subject: x" at is
  // 0 and from is 8, just past the colon.
  size_t from = at + name.size() + 1;
  std::string value;
  for (;;) {
    size_t lineEnd = head.find("\r\n", from);
    value += head.substr(from, lineEnd == std::string::npos ? std::string::npos : lineEnd - from);
    // Stops after the last header line, or before a line that does not begin with space or tab and
    // so starts a new field.
    if (lineEnd == std::string::npos || lineEnd + 2 >= head.size()) break;
    if (head[lineEnd + 2] != ' ' && head[lineEnd + 2] != '\t') break;
    // A continuation's leading white space is dropped, so adjacent encoded words join with nothing
    // between them.
    from = head.find_first_not_of(" \t", lineEnd + 2);
  }
  // Only leading white space after the colon is trimmed; trailing white space stays.
  size_t first = value.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : value.substr(first);
}

// Everything after the first blank line, or empty when the message has none.
std::string Body(const std::string& message) {
  size_t end = message.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : message.substr(end + 4);
}

// Maildir files end their lines with LF alone.
std::string WithCrLf(const std::string& text) {
  std::string out;
  // Each LF gets a CR in front, so text that already has CRLF would end up with CR CR LF.
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The raw text of a POP3 retrieval without its dot-stuffing and final line.
std::string Unstuffed(const std::string& raw) {
  std::string out;
  size_t from = 0;
  // Walks CRLF-ended lines, stopping at the lone "." terminator and removing one leading dot from
  // any other line. For example, a retrieved "..." line becomes "..".
  while (from < raw.size()) {
    size_t end = raw.find("\r\n", from);
    std::string line = raw.substr(from, end - from);
    if (line == ".") break;
    if (!line.empty() && line[0] == '.') line.erase(0, 1);
    out += line + "\r\n";
    from = end + 2;
  }
  return out;
}

class RealMailServers : public ::testing::Test {
 protected:
  // The servers start once for the whole suite. A failure is stored rather than asserted, so every
  // test reports it in its own SetUp.
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{kAlice, "alice-pw"}, {kBob, "bob-pw"}})) {
      error_ = servers_->Error();
    }
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  void SetUp() override {
    // Failing here skips the test body, so no test runs against servers that never started.
    ASSERT_TRUE(error_.empty()) << "the mail servers for this test could not be started: " << error_;
    // Emptying both mailboxes before each test means counts such as one or three messages cover
    // only that test's mail.
    servers_->ClearMailbox(kAlice);
    servers_->ClearMailbox(kBob);
  }

  std::unique_ptr<MailSend> Sender() {
    std::unique_ptr<MailSend> mail(new MailSend);
    mail->SetSmtpHost("127.0.0.1", servers_->SmtpPort());
    mail->SetTimeOutTime(10000);
    mail->SetTimeOutTimeBeforeConnect(5000);
    return mail;
  }

  // Dovecot answers a wrong password after about two seconds.
  std::unique_ptr<MailPop> Receiver() {
    std::unique_ptr<MailPop> pop(new MailPop);
    pop->SetTimeOutTime(10000);
    pop->SetTimeOutTimeBeforeConnect(5000);
    return pop;
  }

  static TestMailServers* servers_;
  static std::string error_;
};

TestMailServers* RealMailServers::servers_ = nullptr;
std::string RealMailServers::error_;

TEST_F(RealMailServers, JapaneseMessageArrivesAndComesBackThroughPop) {
  // The subject, sender and body mix full-width and half-width katakana, so encoding has to
  // survive both ways. The body's "." and "..二つ" lines exercise dot-stuffing.
  const std::string subject = "【ご案内】春のｾｰﾙ開催のお知らせ、ぜひお越しください";
  const std::string sender = "ロルウェン商店";
  const std::string body = "山田様\r\n\r\nいつもご利用ありがとうございます。\r\nｾｰﾙ会場：本店\r\n.\r\n..二つ\r\n以上";
  std::unique_ptr<MailSend> mail = Sender();
  mail->SetSenderAddr(kAlice);
  mail->AddRecipient(kBob);
  mail->AddHeader("From", sender.c_str(), kAlice);
  mail->AddHeader("To", "", kBob);
  mail->AddHeader("Subject", subject.c_str(), nullptr);
  mail->AddHeader("Date", MailSend::MakeSmtpDateNow("").c_str(), nullptr);
  std::string id = MailSend::MakeMessageID("mail.example.test", "7", "");
  mail->SetMessageID(id.c_str());
  mail->SetBody(body.c_str());
  // Send returns 1 on success. The Postfix log is attached so a failure shows the server's side.
  ASSERT_EQ(1, mail->Send()) << mail->GetErrMsg().GetLastMsg() << "\n" << servers_->MailLog();

  ASSERT_TRUE(servers_->WaitForMessages(kBob, 1)) << servers_->MailLog();
  // Maildir stores LF lines, so the first stored message is converted to CRLF before it is
  // compared with POP data.
  std::string stored = WithCrLf(servers_->MaildirMessages(kBob)[0]);
  EXPECT_EQ(subject, DecodeHeaderWords(HeaderValue(stored, "Subject")));
  std::string from = DecodeHeaderWords(HeaderValue(stored, "From"));
  EXPECT_EQ("\"" + sender + "\" <" + kAlice + ">", from);
  EXPECT_EQ("<" + id + ">", HeaderValue(stored, "Message-Id"));
  // The stored body is JIS-coded and gains a final CRLF. Converted back, it must equal the
  // original, including the lone "." line.
  EXPECT_EQ(body + "\r\n", JisToSjis(Body(stored))) << "dot lines arrive unstuffed";

  std::unique_ptr<MailPop> pop = Receiver();
  ASSERT_EQ(1, pop->PopLogin(kBob, "bob-pw", "127.0.0.1", servers_->PopPort(), 0))
      << pop->GetErrMsg().GetLastMsg() << "\n" << servers_->DovecotLog();
  ASSERT_EQ(1, pop->PopListUidl()) << pop->GetErrMsg().GetLastMsg();
  ASSERT_EQ(1, pop->GetMailNumber());
  EXPECT_EQ(1, pop->GetListComplete());
  EXPECT_FALSE(pop->GetUidl(0).empty());
  ASSERT_EQ(1, pop->PopRetr(0)) << pop->GetErrMsg().GetLastMsg();
  const std::string& raw = pop->GetMailData();
  // The raw data ends with CRLF "." CRLF: the last match plus its 5 bytes reaches exactly the end.
  EXPECT_EQ(0u, raw.size() - raw.rfind("\r\n.\r\n") - 5) << "the final line stays";
  EXPECT_NE(std::string::npos, raw.find("\r\n..\r\n")) << "and so does the stuffing";
  // Once the stuffing and terminator are removed, the retrieved message matches the stored file
  // byte for byte.
  EXPECT_EQ(stored, Unstuffed(raw));
  // The deletion is only marked here. The second session below shows that it took effect at
  // logout.
  ASSERT_EQ(1, pop->PopDelete(0));
  EXPECT_EQ(1, pop->PopLogout());

  std::unique_ptr<MailPop> again = Receiver();
  ASSERT_EQ(1, again->PopLogin(kBob, "bob-pw", "127.0.0.1", servers_->PopPort(), 0));
  ASSERT_EQ(1, again->PopListUidl());
  EXPECT_EQ(0, again->GetMailNumber()) << "deleted at QUIT";
  again->PopLogout();
}

TEST_F(RealMailServers, ApopLoginListsEveryMessageWithItsId) {
  for (int i = 0; i < 3; ++i) {
    // SubmitMessage puts mail in without going through MailSend, so this test checks only the POP
    // side.
    ASSERT_TRUE(servers_->SubmitMessage(kAlice, {kBob}, "Subject: n" + std::to_string(i) + "\r\n\r\nbody\r\n"));
  }
  ASSERT_TRUE(servers_->WaitForMessages(kBob, 3)) << servers_->MailLog();
  std::unique_ptr<MailPop> pop = Receiver();
  // The login's last argument is 1 here, against 0 in the other tests.
  ASSERT_EQ(1, pop->PopLogin(kBob, "bob-pw", "127.0.0.1", servers_->PopPort(), 1))
      << pop->GetErrMsg().GetLastMsg() << "\n" << servers_->DovecotLog();
  ASSERT_EQ(1, pop->PopListUidl());
  ASSERT_EQ(3, pop->GetMailNumber());
  EXPECT_EQ(1, pop->GetListComplete());
  for (int i = 0; i < 3; ++i) {
    // List numbers are 1-based while the index passed to the accessors is 0-based.
    EXPECT_EQ(i + 1, pop->GetMailList()[i].number);
    EXPECT_GT(pop->GetMailList()[i].size, 0);
    EXPECT_FALSE(pop->GetUidl(i).empty());
    ASSERT_EQ(1, pop->PopRetr(i));
    EXPECT_NE(std::string::npos, pop->GetMailData().find("Subject: n"));
  }
  EXPECT_NE(pop->GetUidl(0), pop->GetUidl(1));
  EXPECT_EQ(1, pop->PopLogout());
}

TEST_F(RealMailServers, WrongPasswordsAreRefused) {
  // Both login types are tried with a bad password. Each must fail with the same error code.
  for (int type : {0, 1}) {
    std::unique_ptr<MailPop> pop = Receiver();
    EXPECT_EQ(0, pop->PopLogin(kBob, "wrong", "127.0.0.1", servers_->PopPort(), type));
    EXPECT_EQ(16007, pop->GetErrMsg().GetLastCode()) << pop->GetErrMsg().GetLastMsg();
    // Logout still returns 1 after a refused login.
    EXPECT_EQ(1, pop->PopLogout());
  }
}

TEST_F(RealMailServers, OutsideRecipientIsRefusedWhileTheOtherGetsTheMail) {
  std::unique_ptr<MailSend> mail = Sender();
  mail->SetSenderAddr(kAlice);
  // The server refuses the outside address at the recipient stage. Send still returns 1 because
  // Bob is accepted. The refusal is only recorded in the error list, whose size GetErrList
  // returns.
  mail->AddRecipient("someone@outside.test");
  mail->AddRecipient(kBob);
  mail->AddHeader("Subject", "two recipients", nullptr);
  mail->SetBody("hello");
  ASSERT_EQ(1, mail->Send()) << mail->GetErrMsg().GetLastMsg();
  std::vector<MailSendErr> refused;
  ASSERT_EQ(1, mail->GetErrList(refused));
  EXPECT_EQ("someone@outside.test", refused[0].address);
  EXPECT_EQ(2105, refused[0].errorCode);
  // The server's own refusal text is kept in the entry's message.
  EXPECT_NE(std::string::npos, refused[0].message.find("Relay access denied")) << refused[0].message;
  EXPECT_TRUE(servers_->WaitForMessages(kBob, 1));
}

// An unknown local user is accepted during the SMTP session. The bounce arrives later in the
// sender's mailbox, which this test reads over POP.
TEST_F(RealMailServers, UnknownUserBouncesWithADeliveryReport) {
  std::unique_ptr<MailSend> mail = Sender();
  mail->SetSenderAddr(kAlice);
  mail->AddRecipient("nobody@example.test");
  mail->AddHeader("Subject", "宛先不明", nullptr);
  std::string id = MailSend::MakeMessageID("mail.example.test", "12", "");
  mail->SetMessageID(id.c_str());
  mail->SetBody("届かないはずのメール");
  ASSERT_EQ(1, mail->Send()) << "accepted first, bounced later";

  ASSERT_TRUE(servers_->WaitForMessages(kAlice, 1)) << servers_->MailLog();
  std::unique_ptr<MailPop> pop = Receiver();
  ASSERT_EQ(1, pop->PopLogin(kAlice, "alice-pw", "127.0.0.1", servers_->PopPort(), 0));
  ASSERT_EQ(1, pop->PopListUidl());
  ASSERT_EQ(1, pop->GetMailNumber());
  ASSERT_EQ(1, pop->PopRetr(0));
  const std::string& report = pop->GetMailData();
  // RFC 3464: a multipart/report with the delivery status of the recipient
  // and the returned message with its Message-Id.
  EXPECT_NE(std::string::npos, report.find("report-type=delivery-status")) << report;
  EXPECT_NE(std::string::npos, report.find("Final-Recipient: rfc822; nobody@example.test"));
  EXPECT_NE(std::string::npos, report.find("Status: 5.1.1"));
  // The returned message keeps the Message-Id set before sending, which ties the report to that
  // mail.
  EXPECT_NE(std::string::npos, report.find("Message-Id: <" + id + ">"));
  EXPECT_NE(std::string::npos, HeaderValue(report, "From").find("MAILER-DAEMON"));
  pop->PopLogout();
}

}  // namespace
