// The secured mail clients against real servers: Postfix with STARTTLS on
// a submission port and TLS from the first byte, SASL through Dovecot;
// Dovecot with STLS and POP3S. Certificates come from a test authority made
// at test time.
#include <gtest/gtest.h>

#include <memory>

#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/mail_servers_test_support.h"
#include "transport/tls_test_support.h"

namespace {

// Runs the library's SMTP sender and POP3 receiver against real Postfix and Dovecot with TLS. A
// suite fixture starts one shared pair of servers with a good certificate from a test authority,
// and each test first empties both mailboxes. Parameterised cases cover submission over STARTTLS
// and implicit TLS under several SASL mechanisms, and POP3 over STLS and POP3S with USER/PASS and
// APOP. Other tests check refusals for a wrong password, for missing STARTTLS and for sending
// without a login. For each failing certificate, a private server shows the clients refusing it
// and then accepting it once its fingerprint is trusted.
const char kAlice[] = "alice@example.test";
const char kBob[] = "bob@example.test";

class SecureMailServers : public ::testing::Test {
 protected:
  // The servers start once for the whole suite. A failure is not asserted here but kept in error_,
  // so that SetUp fails every test with the same reason. If the certificates cannot be made, the
  // servers are never started.
  static void SetUpTestSuite() {
    certs_ = new TestCertificates;
    servers_ = new TestMailServers;
    if (!certs_->Make()) {
      error_ = certs_->Error();
      return;
    }
    servers_->EnableTls(certs_->CertFile(TestCertificates::kGood), certs_->KeyFile(TestCertificates::kGood));
    if (!servers_->Start({{kAlice, "alice-pw"}, {kBob, "bob-pw"}})) error_ = servers_->Error();
  }
  // Deleting servers_ runs its destructor, which stops both servers and removes their folder.
  static void TearDownTestSuite() {
    delete servers_;
    delete certs_;
    servers_ = nullptr;
    certs_ = nullptr;
  }

  // The mailboxes are shared by all tests, so clearing them makes every count start at zero.
  // WaitForMessages(kBob, 1) then sees only this test's mail.
  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << "the mail servers for this test could not be started: " << error_;
    servers_->ClearMailbox(kAlice);
    servers_->ClearMailbox(kBob);
  }

  // Builds a message from alice to bob with a Japanese subject and body. It validates the server
  // against the test authority's CA file, so only the good certificate passes without a trusted
  // fingerprint.
  static std::unique_ptr<MailSend> Sender(int port, int security) {
    std::unique_ptr<MailSend> mail(new MailSend);
    mail->SetSmtpHost("127.0.0.1", port);
    mail->SetSecurity(security);
    mail->SetTlsCaFile(certs_->CaFile().c_str());
    mail->SetTimeOutTime(10000);
    mail->SetTimeOutTimeBeforeConnect(5000);
    mail->SetSenderAddr(kAlice);
    mail->AddRecipient(kBob);
    mail->AddHeader("From", "", kAlice);
    mail->AddHeader("To", "", kBob);
    mail->AddHeader("Subject", "安全な経路", nullptr);
    mail->SetBody("山田様\r\nTLSで届きました。\r\n");
    return mail;
  }

  // type is passed on to SetPopHost; the cases below pair 0 with USER/PASS names and 1 with APOP
  // names.
  static std::unique_ptr<MailPop> Receiver(int port, int security, int type) {
    std::unique_ptr<MailPop> pop(new MailPop);
    pop->SetPopHost("127.0.0.1", port, type);
    pop->SetSecurity(security);
    pop->SetTlsCaFile(certs_->CaFile().c_str());
    pop->SetTimeOutTime(10000);
    pop->SetTimeOutTimeBeforeConnect(5000);
    return pop;
  }

  static TestCertificates* certs_;
  static TestMailServers* servers_;
  static std::string error_;
};

TestCertificates* SecureMailServers::certs_ = nullptr;
TestMailServers* SecureMailServers::servers_ = nullptr;
std::string SecureMailServers::error_;

struct SendCase {
  const char* name;
  bool submission;  // else the port with TLS from the first byte
  int security;
  const char* mechanism;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class SecureSend : public SecureMailServers, public ::testing::WithParamInterface<SendCase> {};

// A delivered message must carry the subject as an ISO-2022-JP B-encoded word, which shows the
// library's header encoding survives TLS and SASL.
TEST_P(SecureSend, AuthenticatedMessageArrives) {
  const SendCase& c = GetParam();
  auto mail = Sender(c.submission ? servers_->SubmissionPort() : servers_->SmtpsPort(), c.security);
  ASSERT_EQ(1, mail->SetAuthAccount(kAlice, "alice-pw", c.mechanism));
  EXPECT_EQ(1, mail->Send()) << mail->GetErrMsg().GetLastMsg() << "\n" << servers_->MailLog();
  ASSERT_TRUE(servers_->WaitForMessages(kBob, 1)) << servers_->MailLog();
  // Index 0 exists because WaitForMessages has just seen at least one message and SetUp emptied
  // the box.
  std::string message = servers_->MaildirMessages(kBob)[0];
  EXPECT_NE(std::string::npos, message.find("=?ISO-2022-JP?B?")) << message;
  // Postfix notes a protected, authenticated submission in its Received line.
  EXPECT_NE(std::string::npos, message.find("ESMTPSA")) << message;
}

// The first and last cases pass an empty mechanism to SetAuthAccount.
const SendCase kSendCases[] = {
    {"SubmissionStartTlsPlain", true, MailSend::kSecurityStartTls, ""},
    {"SubmissionStartTlsLogin", true, MailSend::kSecurityStartTls, "LOGIN"},
    {"SubmissionStartTlsCramMd5", true, MailSend::kSecurityStartTls, "CRAM-MD5"},
    {"ImplicitTls", false, MailSend::kSecurityTls, ""},
};

INSTANTIATE_TEST_SUITE_P(Transport, SecureSend, ::testing::ValuesIn(kSendCases),
                         [](const ::testing::TestParamInfo<SendCase>& info) { return std::string(info.param.name); });

// Postfix answers AUTH with 535. The test expects Send to return -4, error code 2106 and the auth
// step as the last reply step.
TEST_F(SecureMailServers, WrongPasswordIsRefusedAtAuth) {
  auto mail = Sender(servers_->SubmissionPort(), MailSend::kSecurityStartTls);
  ASSERT_EQ(1, mail->SetAuthAccount(kAlice, "wrong"));
  EXPECT_EQ(-4, mail->Send());
  EXPECT_EQ(2106, mail->GetErrMsg().GetLastCode()) << mail->GetErrMsg().GetLastMsg();
  EXPECT_EQ(535, mail->GetLastReplyCode());
  EXPECT_EQ(MailSend::kStepAuth, mail->GetLastReplyStep());
}

TEST_F(SecureMailServers, StartTlsRequiredButNotOfferedIsRefused) {
  // Port 25 of the test Postfix offers no STARTTLS.
  auto mail = Sender(servers_->SmtpPort(), MailSend::kSecurityStartTls);
  // The test expects Send to give up with -4 and code 2109 before any mail is handed over.
  EXPECT_EQ(-4, mail->Send());
  EXPECT_EQ(2109, mail->GetErrMsg().GetLastCode()) << mail->GetErrMsg().GetLastMsg();
  // A 300 ms wait is enough to show that no message arrived, without the 10 s default.
  EXPECT_FALSE(servers_->WaitForMessages(kBob, 1, 300)) << "nothing went in plain text";
}

// The submission port relays only for SASL-authenticated clients, so without SetAuthAccount
// Postfix refuses bob at RCPT. Send returns 0, and the one refusal is listed with a 5xx reply
// code.
TEST_F(SecureMailServers, SubmissionWithoutLoginCannotSend) {
  auto mail = Sender(servers_->SubmissionPort(), MailSend::kSecurityStartTls);
  EXPECT_EQ(0, mail->Send()) << mail->GetErrMsg().GetLastMsg();
  std::vector<MailSendErr> refused;
  ASSERT_EQ(1, mail->GetErrList(refused));
  EXPECT_EQ(5, refused[0].GetReplyCode() / 100) << refused[0].message;
}

struct ReceiveCase {
  const char* name;
  bool pop3s;
  int security;
  int type;
};

void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class SecureReceive : public SecureMailServers, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(SecureReceive, MailComesBackInsideTls) {
  const ReceiveCase& c = GetParam();
  // SubmitMessage dot-stuffs the ".dot" line on the way in. Dovecot stuffs it again in RETR, and
  // the test expects GetMailData to keep that "..dot" form.
  ASSERT_TRUE(servers_->SubmitMessage(kAlice, {kBob}, "Subject: over tls\r\n\r\nline one\r\n.dot\r\n"));
  ASSERT_TRUE(servers_->WaitForMessages(kBob, 1)) << servers_->MailLog();
  auto pop = Receiver(c.pop3s ? servers_->Pop3sPort() : servers_->PopPort(), c.security, c.type);
  ASSERT_EQ(1, pop->PopLogin(kBob, "bob-pw")) << pop->GetErrMsg().GetLastMsg() << "\n" << servers_->DovecotLog();
  ASSERT_EQ(1, pop->PopListUidl());
  ASSERT_EQ(1, pop->GetMailNumber());
  ASSERT_EQ(1, pop->PopRetr(0));
  EXPECT_NE(std::string::npos, pop->GetMailData().find("\r\n..dot\r\n"));
  EXPECT_EQ(1, pop->PopLogout());
  // A non-empty peer fingerprint shows the POP3 session ran inside TLS.
  EXPECT_FALSE(pop->GetPeerFingerprint().empty());
}

const ReceiveCase kReceiveCases[] = {
    {"StlsUserPass", false, MailPop::kSecurityStls, 0},
    {"StlsApop", false, MailPop::kSecurityStls, 1},
    {"Pop3sUserPass", true, MailPop::kSecurityTls, 0},
    {"Pop3sApop", true, MailPop::kSecurityTls, 1},
};

INSTANTIATE_TEST_SUITE_P(Transport, SecureReceive, ::testing::ValuesIn(kReceiveCases),
                         [](const ::testing::TestParamInfo<ReceiveCase>& info) {
                           return std::string(info.param.name);
                         });

// PopLogout still runs after the refused login, to close the connection.
TEST_F(SecureMailServers, WrongPopPasswordInsideTls) {
  auto pop = Receiver(servers_->Pop3sPort(), MailPop::kSecurityTls, 0);
  EXPECT_EQ(0, pop->PopLogin(kBob, "nope"));
  EXPECT_EQ(16007, pop->GetErrMsg().GetLastCode());
  pop->PopLogout();
}

// Servers with a certificate that fails the check: each refused with its
// reason and fingerprint by both clients, accepted once trusted.
struct BadCertificateCase {
  const char* name;
  TestCertificates::Kind kind;
  int code;
};

void PrintTo(const BadCertificateCase& c, std::ostream* os) { *os << c.name; }

class BadCertificateServers : public SecureMailServers, public ::testing::WithParamInterface<BadCertificateCase> {};

// Each case starts its own TestMailServers, with its own folder and ports, next to the shared
// pair. Its destructor stops it when the test ends.
TEST_P(BadCertificateServers, AreRefusedUntilTrusted) {
  const BadCertificateCase& c = GetParam();
  TestMailServers bad;
  bad.EnableTls(certs_->CertFile(c.kind), certs_->KeyFile(c.kind));
  ASSERT_TRUE(bad.Start({{kAlice, "alice-pw"}, {kBob, "bob-pw"}})) << bad.Error();
  std::string fingerprint = TestCertificates::Fingerprint(certs_->CertFile(c.kind));

  auto mail = Sender(bad.SubmissionPort(), MailSend::kSecurityStartTls);
  ASSERT_EQ(1, mail->SetAuthAccount(kAlice, "alice-pw"));
  EXPECT_EQ(-2, mail->Send());
  EXPECT_EQ(c.code, mail->GetErrMsg().GetLastCode());
  EXPECT_NE(std::string::npos, std::string(mail->GetErrMsg().GetLastMsg()).find(fingerprint));
  // The refusal must come before any SASL login reaches Postfix.
  EXPECT_EQ(std::string::npos, bad.MailLog().find("sasl_method")) << "no login over a refused connection";

  auto pop = Receiver(bad.Pop3sPort(), MailPop::kSecurityTls, 0);
  EXPECT_EQ(0, pop->PopLogin(kBob, "bob-pw"));
  EXPECT_EQ(c.code, pop->GetErrMsg().GetLastCode());
  EXPECT_EQ(fingerprint, pop->GetPeerFingerprint());

  // The same sender and receiver objects must succeed once the failing certificate's fingerprint
  // is trusted.
  mail->SetTrustedFingerprints({fingerprint});
  mail->AddRecipient(kBob);
  EXPECT_EQ(1, mail->Send()) << mail->GetErrMsg().GetLastMsg();
  ASSERT_TRUE(bad.WaitForMessages(kBob, 1)) << bad.MailLog();
  pop->SetTrustedFingerprints({fingerprint});
  EXPECT_EQ(1, pop->PopLogin(kBob, "bob-pw")) << pop->GetErrMsg().GetLastMsg();
  EXPECT_EQ(1, pop->PopLogout());
}

// Each kind of bad certificate has its own error code, expected from both clients.
const BadCertificateCase kBadCertificates[] = {
    {"Expired", TestCertificates::kExpired, 2332},
    {"WrongName", TestCertificates::kWrongName, 2333},
    {"UnknownIssuer", TestCertificates::kUnknownIssuer, 2334},
};

INSTANTIATE_TEST_SUITE_P(Transport, BadCertificateServers, ::testing::ValuesIn(kBadCertificates),
                         [](const ::testing::TestParamInfo<BadCertificateCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
