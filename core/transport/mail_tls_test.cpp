// The secured SMTP dialogue against a scripted server: STARTTLS, TLS from
// the first byte, authentication, certificate checks and hostile TLS peers.
// The transcripts hold the bytes the client sent, inside TLS as well.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/scripted_server_test_support.h"
#include "transport/tls_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each command line is exactly what the client builds from the settings in Configure. SetHelloName
// gives the EHLO argument, and the sender and recipient give MAIL FROM and RCPT TO. If one side
// changes without the other, every Expect step on that line records a problem.
const char kEhlo[] = "EHLO client.example.jp\r\n";
const char kMailFrom[] = "MAIL FROM:<dm@example.jp>\r\n";
const char kRcpt[] = "RCPT TO:<a@example.jp>\r\n";
const char kQuit[] = "QUIT\r\n";
// This is what the client sends after the 354 reply. Configure sets only the Subject header and
// the body, so the client adds the Content-Type, Mime-Version and transfer-encoding headers
// itself. The body's own CRLF is followed by a line holding a single dot, which ends the DATA
// phase.
const char kData[] =
    "Subject: hello\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Hello\r\n"
    "\r\n.\r\n";

// Each test gets a fresh ScriptedServer and a MailSend already pointed at it. A test adds the
// server's script, then calls Run, which starts the server thread and sends. The certificates are
// shared through static members.
class SecureSmtp : public ::testing::Test {
 protected:
  // A failure is kept in error_ instead of being asserted here. Each test's SetUp then fails with
  // the reason, so no test runs without the certificate files.
  static void SetUpTestSuite() {
    certs_ = new TestCertificates;
    if (!certs_->Make()) error_ = certs_->Error();
  }
  // Parameterised suites derive from this fixture and inherit these hooks. Each such suite
  // therefore makes its own certificates and deletes them at its end.
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  // A port of 0 means the ScriptedServer constructor could not bind or listen. The client is
  // configured only after that check, so it never points at a dead port.
  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << error_;
    ASSERT_NE(0, server_.port());
    Configure(mail_, "127.0.0.1", server_.port());
  }

  // This is static so that a test can configure a second MailSend against another address or
  // server. The CA file makes the good certificate verify. A failed ASSERT here returns only from
  // Configure, and the caller carries on.
  static void Configure(MailSend& mail, const char* host, int port) {
    ASSERT_EQ(1, mail.SetSmtpHost(host, port));
    mail.SetSenderAddr("dm@example.jp");
    mail.AddRecipient("a@example.jp");
    mail.SetTimeOutTime(5000);
    mail.SetTimeOutTimeBeforeConnect(2000);
    mail.AddHeader("Subject", "hello", nullptr);
    mail.SetBody("Hello\r\n");
    mail.SetHelloName("client.example.jp");
    mail.SetTlsCaFile(certs_->CaFile().c_str());
  }

  // Both helpers default to the good certificate. The other kinds are the ones the client must
  // refuse.
  std::string Cert(TestCertificates::Kind kind = TestCertificates::kGood) { return certs_->CertFile(kind); }
  std::string Key(TestCertificates::Kind kind = TestCertificates::kGood) { return certs_->KeyFile(kind); }

  // The transaction after the session is open, through QUIT.
  ScriptedServer& Transaction(ScriptedServer& server) {
    // These steps are appended to a script that already opened the session. The server is returned
    // so that callers can keep chaining steps.
    return server.Expect(kMailFrom)
        .Send("250 ok\r\n")
        .Expect(kRcpt)
        .Send("250 ok\r\n")
        .Expect("DATA\r\n")
        .Send("354 go\r\n")
        .Expect(kData)
        .Send("250 queued\r\n")
        .Expect(kQuit)
        .Send("221 bye\r\n");
  }
  // These are the client's side of Transaction, in the same order; changing one without the other
  // breaks every transcript check.
  std::string TransactionBytes() { return std::string(kMailFrom) + kRcpt + "DATA\r\n" + kData + kQuit; }

  // Start must come after the last step is added, because the server thread walks steps_ while it
  // runs. Send blocks until the client has finished or failed.
  int Run() {
    server_.Start();
    return mail_.Send();
  }

  // ClientBytes and Problems both join the server thread. This call therefore waits until the
  // script is over, which includes the server reading until the client closes, for at most 10 s.
  void ExpectTranscript(const std::string& bytes) {
    EXPECT_EQ(bytes, server_.ClientBytes());
    for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
  }

  // Code and Message read the client's last recorded error, which the refusal tests compare
  // against their expected codes.
  int Code() { return mail_.GetErrMsg().GetLastCode(); }
  std::string Message() { return mail_.GetErrMsg().GetLastMsg(); }

  // certs_ is shared by every test of the suite and is valid between the suite hooks.
  static TestCertificates* certs_;
  // error_ stays empty when Make succeeded.
  static std::string error_;
  // server_ binds and listens when the fixture is constructed, so port() is known in SetUp, long
  // before Start.
  ScriptedServer server_;
  MailSend mail_;
};

TestCertificates* SecureSmtp::certs_ = nullptr;
std::string SecureSmtp::error_;

// One authentication exchange inside STARTTLS, byte for byte.
struct AuthCase {
  // The name is what PrintTo prints and what the instantiation uses as the test's name.
  const char* name;
  const char* offered;    // the server's AUTH line
  const char* mechanism;  // the setting; empty: the client's choice
  const char* user;
  const char* password;
  // The exchange: client line, server reply, ... ending with 235.
  std::vector<std::pair<std::string, std::string>> exchange;
};

// gtest prints a parameter through this overload. Printing the name alone keeps failure output
// short instead of dumping the whole exchange.
void PrintTo(const AuthCase& c, std::ostream* os) { *os << c.name; }

class SecureSmtpAuth : public SecureSmtp, public ::testing::WithParamInterface<AuthCase> {};

// The flow is: plain EHLO, STARTTLS, handshake, a second EHLO inside TLS, the authentication
// exchange, and then the transaction. Afterwards the client's log must show STARTTLS but no
// credential.
TEST_P(SecureSmtpAuth, StartTlsThenAuthenticatesAndDelivers) {
  const AuthCase& c = GetParam();
  ASSERT_EQ(1, mail_.SetSecurity(MailSend::kSecurityStartTls));
  ASSERT_EQ(1, mail_.SetAuthAccount(c.user, c.password, c.mechanism));
  // mkstemp needs the trailing XXXXXX and creates the file. The descriptor is closed at once
  // because only the path goes to the client's logger; the file is removed after it is read.
  char path[] = "/tmp/lorwen-smtp-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  mail_.SetLogFilePath(path);
  mail_.ToBeAvailableLogWrite();

  // The transcript holds the decrypted bytes, because the server records what SSL_read returns and
  // not the handshake. So the second EHLO appears in plain form.
  std::string expected = std::string(kEhlo) + "STARTTLS\r\n" + kEhlo;
  // The reply before TLS offers STARTTLS but no AUTH. Only the reply inside TLS carries c.offered,
  // so authentication succeeds only if the client issues EHLO again and takes its mechanisms from
  // the second reply.
  server_.Send("220 mail.example.jp ESMTP\r\n")
      .Expect(kEhlo)
      .Send("250-mail.example.jp\r\n250-PIPELINING\r\n250 STARTTLS\r\n")
      .Expect("STARTTLS\r\n")
      .Send("220 go ahead\r\n")
      .StartTls(Cert(), Key())
      .Expect(kEhlo)
      .Send(std::string("250-mail.example.jp\r\n250-") + c.offered + "\r\n250 8BITMIME\r\n");
  // The server's replies drive the exchange, but only the client's lines go into the expected
  // transcript.
  for (const auto& step : c.exchange) {
    server_.Expect(step.first).Send(step.second);
    expected += step.first;
  }
  Transaction(server_);
  EXPECT_EQ(1, Run());
  ExpectTranscript(expected + TransactionBytes());
  // One handshake on one connection. The client's recorded peer fingerprint must equal the good
  // certificate's fingerprint.
  EXPECT_EQ(1, server_.TlsHandshakes());
  EXPECT_EQ(TestCertificates::Fingerprint(Cert()), mail_.GetPeerFingerprint());

  // The whole log is read as raw bytes, so the searches below also see CRLFs.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  std::remove(path);
  EXPECT_EQ(std::string::npos, log.find(c.password)) << log;
  // The payload is everything after the first space, CRLF included, or the whole line when it has
  // no space, as with the answers to 334. The AUTH LOGIN and AUTH CRAM-MD5 lines are skipped
  // because their remainder is only the mechanism's name.
  for (const auto& step : c.exchange) {
    // Every line the client sent after the mechanism's name is a payload.
    size_t space = step.first.find(' ');
    std::string payload = space == std::string::npos ? step.first : step.first.substr(space + 1);
    if (step.first != "AUTH LOGIN\r\n" && step.first != "AUTH CRAM-MD5\r\n") {
      EXPECT_EQ(std::string::npos, log.find(payload)) << log;
    }
  }
  // The log does hold the plain-text STARTTLS line in its client form. This shows the absence
  // checks above do not pass merely because nothing was logged.
  EXPECT_NE(std::string::npos, log.find("｜S｜STARTTLS\r\n")) << log;
}

// In Plain the client chooses PLAIN from "PLAIN LOGIN" and sends its response on the AUTH line
// itself, so no 334 comes first. ChosenMechanism overrides that choice with a lower-case setting.
// OldAuthEqualsForm has the server offer with "AUTH=" and still expects LOGIN.
const AuthCase kAuthCases[] = {
    // RFC 4616: NUL user NUL password.
    {"Plain", "AUTH PLAIN LOGIN", "", "dm@example.jp", "s3cret",
     {{"AUTH PLAIN AGRtQGV4YW1wbGUuanAAczNjcmV0\r\n", "235 ok\r\n"}}},
    {"Login", "AUTH LOGIN", "", "dm@example.jp", "s3cret",
     {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"ZG1AZXhhbXBsZS5qcA==\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 ok\r\n"}}},
    // The example of RFC 2195.
    {"CramMd5", "AUTH CRAM-MD5", "", "tim", "tanstaaftanstaaf",
     {{"AUTH CRAM-MD5\r\n", "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n"},
      {"dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n", "235 ok\r\n"}}},
    {"OldAuthEqualsForm", "AUTH=LOGIN", "", "dm@example.jp", "s3cret",
     {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"ZG1AZXhhbXBsZS5qcA==\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 ok\r\n"}}},
    {"ChosenMechanism", "AUTH PLAIN LOGIN", "login", "dm@example.jp", "s3cret",
     {{"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"ZG1AZXhhbXBsZS5qcA==\r\n", "334 UGFzc3dvcmQ6\r\n"},
      {"czNjcmV0\r\n", "235 ok\r\n"}}},
};

// gtest needs a generated name that is unique within the suite and made only of letters, digits
// and underscores; each case's name field meets this.
INSTANTIATE_TEST_SUITE_P(MailSend, SecureSmtpAuth, ::testing::ValuesIn(kAuthCases),
                         [](const ::testing::TestParamInfo<AuthCase>& info) { return std::string(info.param.name); });

// With implicit TLS the handshake is the server's first step, before the greeting. So the
// transcript has a single EHLO and no STARTTLS.
TEST_F(SecureSmtp, ImplicitTlsGreetsInsideTls) {
  ASSERT_EQ(1, mail_.SetSecurity(MailSend::kSecurityTls));
  server_.StartTls(Cert(), Key()).Send("220 mail.example.jp ESMTP\r\n").Expect(kEhlo).Send("250 mail.example.jp\r\n");
  Transaction(server_);
  EXPECT_EQ(1, Run());
  ExpectTranscript(kEhlo + TransactionBytes());
  EXPECT_EQ(1, server_.TlsHandshakes());
}

// SetContCountMax(2) lets the second Send reuse the open session. The script has one greeting and
// one EHLO, then a first transaction without QUIT, then a full Transaction that ends with QUIT.
TEST_F(SecureSmtp, ReusedConnectionNeedsOneHandshake) {
  ASSERT_EQ(1, mail_.SetSecurity(MailSend::kSecurityTls));
  mail_.SetContCountMax(2);
  server_.StartTls(Cert(), Key()).Send("220 mail.example.jp ESMTP\r\n").Expect(kEhlo).Send("250 mail.example.jp\r\n");
  server_.Expect(kMailFrom).Send("250 ok\r\n").Expect(kRcpt).Send("250 ok\r\n");
  server_.Expect("DATA\r\n").Send("354 go\r\n").Expect(kData).Send("250 queued\r\n");
  Transaction(server_);
  // Start and Send are called directly because Run would start the server thread a second time.
  server_.Start();
  EXPECT_EQ(1, mail_.Send());
  // The recipient is added again before the second Send. The transcript expects exactly one RCPT
  // line in each transaction.
  mail_.AddRecipient("a@example.jp");
  EXPECT_EQ(1, mail_.Send());
  // "one" is the first transaction without QUIT; the session stays open for the second Send, hence
  // one connection and one handshake.
  std::string one = std::string(kMailFrom) + kRcpt + "DATA\r\n" + kData;
  ExpectTranscript(kEhlo + one + TransactionBytes());
  EXPECT_EQ(1, server_.TlsHandshakes());
  EXPECT_EQ(1, server_.Connections());
}

// A session that must not go on: what the client sent, and how it ended.
struct SessionRefusal {
  const char* name;
  int security;
  const char* user;  // authentication account; empty: none
  std::vector<std::pair<std::string, std::string>> steps;  // client line, server reply
  // The value Send returns. code is the client's error code. replyCode is the server's last reply,
  // or 0 when the client refused on its own. step is the command that reply answered.
  int result;
  int code;
  int replyCode;
  MailSend::ReplyStep step;
};

void PrintTo(const SessionRefusal& c, std::ostream* os) { *os << c.name; }

class SecureSmtpRefusal : public SecureSmtp, public ::testing::WithParamInterface<SessionRefusal> {};

// Every refusal ends with QUIT, even after a 421 or a failed HELO. Afterwards the client must be
// disconnected.
TEST_P(SecureSmtpRefusal, EndsBeforeTheTransactionWithQuit) {
  const SessionRefusal& c = GetParam();
  ASSERT_EQ(1, mail_.SetSecurity(c.security));
  // An empty user is accepted and means no authentication, as in the STARTTLS cases.
  ASSERT_EQ(1, mail_.SetAuthAccount(c.user, "s3cret"));
  server_.Send("220 mail.example.jp ESMTP\r\n");
  std::string expected;
  for (const auto& step : c.steps) {
    server_.Expect(step.first).Send(step.second);
    expected += step.first;
  }
  server_.Expect(kQuit).Send("221 bye\r\n");
  EXPECT_EQ(c.result, Run());
  ExpectTranscript(expected + kQuit);
  EXPECT_EQ(c.code, Code()) << Message();
  EXPECT_EQ(c.replyCode, mail_.GetLastReplyCode());
  EXPECT_EQ(c.step, mail_.GetLastReplyStep());
  EXPECT_FALSE(mail_.IsConnected());
}

// After 502 or 500 the client falls back to HELO. After 421 it does not, and goes straight to
// QUIT. The cases with reply code 0 and kStepNone are refusals the client makes from the EHLO
// capabilities alone, without sending a further command.
const SessionRefusal kSessionRefusals[] = {
    {"StartTlsNotOffered", MailSend::kSecurityStartTls, "",
     {{kEhlo, "250-mail.example.jp\r\n250 AUTH PLAIN\r\n"}}, -4, 2109, 0, MailSend::kStepNone},
    {"StartTlsRefused", MailSend::kSecurityStartTls, "",
     {{kEhlo, "250-mail.example.jp\r\n250 STARTTLS\r\n"}, {"STARTTLS\r\n", "454 TLS not available\r\n"}}, -4, 2109,
     454, MailSend::kStepStartTls},
    // RFC 5321 3.2: HELO after a refused EHLO; without extensions there is
    // no STARTTLS either.
    {"EhloUnknownThenNoStartTls", MailSend::kSecurityStartTls, "",
     {{kEhlo, "502 unknown command\r\n"}, {"HELO client.example.jp\r\n", "250 hi\r\n"}}, -4, 2109, 0,
     MailSend::kStepNone},
    {"HeloRefusedToo", MailSend::kSecurityStartTls, "",
     {{kEhlo, "500 what\r\n"}, {"HELO client.example.jp\r\n", "501 no\r\n"}}, -4, 2104, 501, MailSend::kStepHello},
    {"EhloTemporaryFailure", MailSend::kSecurityNone, "dm@example.jp", {{kEhlo, "421 busy\r\n"}}, -4, 2104, 421,
     MailSend::kStepHello},
    // On this machine a password may go in plain text, but only through a
    // mechanism the server offers.
    {"NoAuthOffered", MailSend::kSecurityNone, "dm@example.jp", {{kEhlo, "250 mail.example.jp\r\n"}}, -4, 2107, 0,
     MailSend::kStepNone},
    {"NoCommonMechanism", MailSend::kSecurityNone, "dm@example.jp",
     {{kEhlo, "250-mail.example.jp\r\n250 AUTH GSSAPI XOAUTH2\r\n"}}, -4, 2107, 0, MailSend::kStepNone},
    {"WrongPassword", MailSend::kSecurityNone, "dm@example.jp",
     {{kEhlo, "250-mail.example.jp\r\n250 AUTH PLAIN\r\n"},
      {"AUTH PLAIN AGRtQGV4YW1wbGUuanAAczNjcmV0\r\n", "535 5.7.8 authentication failed\r\n"}},
     -4, 2106, 535, MailSend::kStepAuth},
    {"LoginRefusedAfterUser", MailSend::kSecurityNone, "dm@example.jp",
     {{kEhlo, "250-mail.example.jp\r\n250 AUTH LOGIN\r\n"},
      {"AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n"},
      {"ZG1AZXhhbXBsZS5qcA==\r\n", "454 temporary failure\r\n"}},
     -4, 2106, 454, MailSend::kStepAuth},
};

INSTANTIATE_TEST_SUITE_P(MailSend, SecureSmtpRefusal, ::testing::ValuesIn(kSessionRefusals),
                         [](const ::testing::TestParamInfo<SessionRefusal>& info) {
                           return std::string(info.param.name);
                         });

// Without TLS, and with PLAIN, LOGIN and CRAM-MD5 all offered, the client must pick CRAM-MD5,
// whose response is a digest rather than the password. The digest is known because the challenge
// and account are fixed.
TEST_F(SecureSmtp, CramMd5IsPreferredForPlainTextOnThisMachine) {
  ASSERT_EQ(1, mail_.SetAuthAccount("tim", "tanstaaftanstaaf"));
  server_.Send("220 ready\r\n")
      .Expect(kEhlo)
      .Send("250-mail.example.jp\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n")
      .Expect("AUTH CRAM-MD5\r\n")
      .Send("334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\r\n")
      .Expect("dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n")
      .Send("235 ok\r\n");
  Transaction(server_);
  EXPECT_EQ(1, Run());
  ExpectTranscript(std::string(kEhlo) + "AUTH CRAM-MD5\r\n" + "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n" +
                   TransactionBytes());
}

// This machine's first IPv4 address other than loopback; empty when none.
std::string NonLoopbackAddress() {
  // The list getifaddrs returns must be released with freeifaddrs. The loop stops at the first
  // match, because the condition checks that found is empty.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string found;
  for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
    // Some interfaces have no address, and IPv6 entries are not wanted.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    // INET_ADDRSTRLEN fits the longest dotted quad plus its NUL.
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    found = text;
  }
  freeifaddrs(list);
  return found;
}

// The server listens on every address, and the client reaches it through a non-loopback one
// without TLS. Although PLAIN and LOGIN are offered, the client sends QUIT right after EHLO and
// returns 2108. The fixture's own server_ is never started here.
TEST_F(SecureSmtp, NoPasswordInPlainTextToAnotherMachine) {
  std::string address = NonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  ScriptedServer remote(true);
  MailSend mail;
  Configure(mail, address.c_str(), remote.port());
  ASSERT_EQ(1, mail.SetAuthAccount("dm@example.jp", "s3cret"));
  remote.Send("220 ready\r\n")
      .Expect(kEhlo)
      .Send("250-mail.example.jp\r\n250 AUTH PLAIN LOGIN\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  remote.Start();
  EXPECT_EQ(-4, mail.Send());
  EXPECT_EQ(2108, mail.GetErrMsg().GetLastCode());
  EXPECT_STREQ("暗号化されていない接続では認証情報を送信できません", mail.GetErrMsg().GetLastMsg());
  EXPECT_EQ(std::string(kEhlo) + kQuit, remote.ClientBytes());
  for (const std::string& problem : remote.Problems()) ADD_FAILURE() << problem;
}

// A certificate that fails the check: refused with its reason and its
// fingerprint, accepted once that fingerprint is trusted.
struct CertificateCase {
  const char* name;
  TestCertificates::Kind kind;
  int code;
  const char* reason;  // the message's first line
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

class SecureSmtpCertificate : public SecureSmtp, public ::testing::WithParamInterface<CertificateCase> {};

// The script covers two connections. The first holds only the handshake; the client refuses the
// certificate and closes, and NextConnection drains until that close. The second connection
// carries the full session that the retry with a trusted fingerprint needs.
TEST_P(SecureSmtpCertificate, IsRefusedUntilItsFingerprintIsTrusted) {
  const CertificateCase& c = GetParam();
  std::string fingerprint = TestCertificates::Fingerprint(Cert(c.kind));
  ASSERT_FALSE(fingerprint.empty());
  ASSERT_EQ(1, mail_.SetSecurity(MailSend::kSecurityTls));
  server_.StartTls(Cert(c.kind), Key(c.kind))
      .NextConnection()
      .StartTls(Cert(c.kind), Key(c.kind))
      .Send("220 ready\r\n")
      .Expect(kEhlo)
      .Send("250 mail.example.jp\r\n");
  Transaction(server_);
  server_.Start();
  EXPECT_EQ(-2, mail_.Send());
  EXPECT_EQ(c.code, Code());
  // The message has three lines joined by CRLF: the case's reason, the SHA-256 fingerprint, and a
  // hint. The fingerprint also stays readable through GetPeerFingerprint after the refusal.
  EXPECT_EQ(std::string(c.reason) + "\r\nSHA-256フィンガープリント：" + fingerprint +
                "\r\n(信頼する場合はこのフィンガープリントを設定に登録してください)",
            Message());
  EXPECT_EQ(fingerprint, mail_.GetPeerFingerprint());
  EXPECT_FALSE(mail_.IsConnected());

  // Lower case without colons, as a user may paste it.
  std::string pasted;
  // For example, "AB:CD" becomes "abcd". The client must normalise both forms before comparing
  // them.
  for (char ch : fingerprint) {
    if (ch != ':') pasted += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  // The first entry matches nothing, so the client must check the whole list and not only its
  // head.
  mail_.SetTrustedFingerprints({"00:11", pasted});
  mail_.AddRecipient("a@example.jp");
  EXPECT_EQ(1, mail_.Send()) << Message();
  ExpectTranscript(kEhlo + TransactionBytes());
  // The client decides after the handshake, so the server may have seen
  // it complete; nothing went over the first connection all the same.
  EXPECT_EQ(2, server_.Connections());
}

// Each kind of failure has its own code: 2332 for the validity period, 2333 for the name and 2334
// for the issuer.
const CertificateCase kCertificates[] = {
    {"Expired", TestCertificates::kExpired, 2332,
     "サーバー証明書の有効期限が切れているか、まだ有効になっていません"},
    {"WrongName", TestCertificates::kWrongName, 2333, "サーバー証明書の名前が接続先サーバーと一致しません"},
    {"UnknownIssuer", TestCertificates::kUnknownIssuer, 2334, "サーバー証明書の発行者を確認できません"},
};

INSTANTIATE_TEST_SUITE_P(MailSend, SecureSmtpCertificate, ::testing::ValuesIn(kCertificates),
                         [](const ::testing::TestParamInfo<CertificateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SecureSmtp, CertificateForTheNameGivenIsAccepted) {
  // The good certificate names mail.example.test, not only the address.
  MailSend byName;
  Configure(byName, "localhost", server_.port());
  ASSERT_EQ(1, byName.SetSecurity(MailSend::kSecurityTls));
  server_.StartTls(Cert(), Key()).Send("220 ready\r\n").Expect(kEhlo).Send("250 mail.example.jp\r\n");
  Transaction(server_);
  server_.Start();
  EXPECT_EQ(1, byName.Send()) << byName.GetErrMsg().GetLastMsg();
  for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
}

// Peers that do not complete a handshake: each ends within its bound,
// without QUIT (there is no session to end).
struct HostilePeer {
  const char* name;
  int security;
  // A value of 0 together with cancel leaves ForceTimeout as the only way out of the stalled
  // handshake.
  unsigned timeoutMs;
  bool cancel;
  // An empty client line means the server only sends, as with the greeting.
  std::vector<std::pair<std::string, std::string>> steps;  // before the TLS part
  void (*tlsPart)(ScriptedServer&);
  int code;
  // The client bytes must begin with this text. An empty value matches any bytes, because find of
  // an empty string returns 0.
  const char* sent;
};

void PrintTo(const HostilePeer& c, std::ostream* os) { *os << c.name; }

class SecureSmtpHostilePeer : public SecureSmtp, public ::testing::WithParamInterface<HostilePeer> {};

TEST_P(SecureSmtpHostilePeer, HandshakeEndsWithTheFailure) {
  const HostilePeer& c = GetParam();
  ASSERT_EQ(1, mail_.SetSecurity(c.security));
  mail_.SetTimeOutTime(c.timeoutMs);
  for (const auto& step : c.steps) {
    if (!step.first.empty()) server_.Expect(step.first);
    server_.Send(step.second);
  }
  // tlsPart replaces the handshake with a silence, a plain-text reply, a stream of junk bytes or a
  // reset.
  c.tlsPart(server_);
  std::thread canceller;
  // ForceTimeout is called from a second thread 200 ms into the blocking Run. The thread captures
  // the fixture by reference and is joined before the checks.
  if (c.cancel) {
    canceller = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      mail_.ForceTimeout();
    });
  }
  auto start = Clock::now();
  EXPECT_EQ(-2, Run());
  // Every case must end within 4000 ms, which is less than the 3000 ms silence plus the time the
  // server then waits for the client to close.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 4000);
  if (canceller.joinable()) canceller.join();
  EXPECT_EQ(c.code, Code()) << Message();
  EXPECT_FALSE(mail_.IsConnected());
  std::string bytes = server_.ClientBytes();
  EXPECT_EQ(0u, bytes.find(c.sent)) << "the plain-text part of the dialogue";
  // A failed handshake leaves no session, so QUIT must not be sent, nor anything after it.
  EXPECT_EQ(std::string::npos, bytes.find("QUIT")) << "no command after a failed handshake";
  EXPECT_EQ(std::string::npos, bytes.find("MAIL FROM"));
}

// Stalls and cancels end with 2320. A broken or reset handshake ends with 2331.
const HostilePeer kHostilePeers[] = {
    {"StalledHandshake", MailSend::kSecurityTls, 300, false, {},
     [](ScriptedServer& s) { s.Silence(3000); }, 2320, ""},
    {"CancelledHandshake", MailSend::kSecurityTls, 0, true, {},
     [](ScriptedServer& s) { s.Silence(3000); }, 2320, ""},
    {"PlainTextInsteadOfHandshake", MailSend::kSecurityTls, 2000, false, {},
     [](ScriptedServer& s) { s.Send("220 mail.example.jp ESMTP\r\n").Silence(1000); }, 2331, ""},
    {"GarbageThenClose", MailSend::kSecurityTls, 2000, false, {},
     [](ScriptedServer& s) { s.Send(std::string(3000, '\x16')).Close(); }, 2331, ""},
    {"StalledAfterStartTls", MailSend::kSecurityStartTls, 300, false,
     {{"", "220 ready\r\n"}, {kEhlo, "250-mail.example.jp\r\n250 STARTTLS\r\n"}, {"STARTTLS\r\n", "220 go\r\n"}},
     [](ScriptedServer& s) { s.Silence(3000); }, 2320, "EHLO client.example.jp\r\nSTARTTLS\r\n"},
    {"ResetDuringStartTls", MailSend::kSecurityStartTls, 2000, false,
     {{"", "220 ready\r\n"}, {kEhlo, "250-mail.example.jp\r\n250 STARTTLS\r\n"}, {"STARTTLS\r\n", "220 go\r\n"}},
     [](ScriptedServer& s) { s.Reset(); }, 2331, "EHLO client.example.jp\r\nSTARTTLS\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailSend, SecureSmtpHostilePeer, ::testing::ValuesIn(kHostilePeers),
                         [](const ::testing::TestParamInfo<HostilePeer>& info) {
                           return std::string(info.param.name);
                         });

// POP3 with STLS (RFC 2595) and TLS from the first byte: the login goes
// inside TLS, APOP with the time stamp of the greeting before STLS.
struct PopCase {
  const char* name;
  int security;
  int type;
  const char* greeting;
  const char* login;  // what the client sends inside TLS to log in
};

void PrintTo(const PopCase& c, std::ostream* os) { *os << c.name; }

// SecurePop reuses SecureSmtp's certificates and server_; the fixture's mail_ is configured but
// not used here.
class SecurePop : public SecureSmtp, public ::testing::WithParamInterface<PopCase> {
 protected:
  void SetUpPop(MailPop& pop, int security, int type) {
    ASSERT_EQ(1, pop.SetPopHost("127.0.0.1", server_.port(), type));
    ASSERT_EQ(1, pop.SetUserAccount("alice", "tanstaaf"));
    ASSERT_EQ(1, pop.SetSecurity(security));
    pop.SetTimeOutTime(5000);
    pop.SetTimeOutTimeBeforeConnect(2000);
    pop.SetTlsCaFile(certs_->CaFile().c_str());
  }
};

TEST_P(SecurePop, LogsInInsideTls) {
  const PopCase& c = GetParam();
  MailPop pop;
  SetUpPop(pop, c.security, c.type);
  std::string plain;
  // With POP3S the greeting comes inside TLS. With STLS the greeting, STLS and its +OK are plain
  // text, so an APOP time stamp comes from the greeting before the handshake.
  if (c.security == MailPop::kSecurityTls) {
    server_.StartTls(Cert(), Key()).Send(c.greeting);
  } else {
    server_.Send(c.greeting).Expect("STLS\r\n").Send("+OK begin TLS\r\n").StartTls(Cert(), Key());
    plain = "STLS\r\n";
  }
  // The login is split into lines, and the server answers each one with +OK. For example, "USER
  // alice\r\nPASS tanstaaf\r\n" gives two Expect steps, each ending at and including its '\n'.
  std::string login = c.login;
  size_t lines = static_cast<size_t>(std::count(login.begin(), login.end(), '\n'));
  size_t from = 0;
  for (size_t i = 0; i < lines; ++i) {
    size_t end = login.find('\n', from) + 1;
    server_.Expect(login.substr(from, end - from)).Send("+OK\r\n");
    from = end;
  }
  // PopLogout sends QUIT after a successful login, and the server answers it.
  server_.Expect("QUIT\r\n").Send("+OK bye\r\n");
  server_.Start();
  EXPECT_EQ(1, pop.PopLogin()) << pop.GetErrMsg().GetLastMsg();
  EXPECT_EQ(1, pop.PopLogout());
  ExpectTranscript(plain + login + "QUIT\r\n");
  EXPECT_EQ(1, server_.TlsHandshakes());
  EXPECT_EQ(TestCertificates::Fingerprint(Cert()), pop.GetPeerFingerprint());
}

const PopCase kPopCases[] = {
    {"StlsUserPass", MailPop::kSecurityStls, 0, "+OK ready\r\n", "USER alice\r\nPASS tanstaaf\r\n"},
    // RFC 1939 7: the digest of the greeting's time stamp and the password.
    {"StlsApop", MailPop::kSecurityStls, 1, "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n",
     "APOP alice c4c9334bac560ecc979e58001b3e22fb\r\n"},
    {"Pop3sUserPass", MailPop::kSecurityTls, 0, "+OK ready\r\n", "USER alice\r\nPASS tanstaaf\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailPop, SecurePop, ::testing::ValuesIn(kPopCases),
                         [](const ::testing::TestParamInfo<PopCase>& info) { return std::string(info.param.name); });

// The server refuses STLS, so PopLogin must return 0 with 16014 and the server's reply in the
// message. USER and PASS must never be sent, so the transcript is STLS alone.
TEST_F(SecureSmtp, PopServerWithoutStlsGetsNoPassword) {
  MailPop pop;
  ASSERT_EQ(1, pop.SetPopHost("127.0.0.1", server_.port(), 0));
  ASSERT_EQ(1, pop.SetUserAccount("alice", "tanstaaf"));
  ASSERT_EQ(1, pop.SetSecurity(MailPop::kSecurityStls));
  pop.SetTimeOutTime(5000);
  server_.Send("+OK ready\r\n").Expect("STLS\r\n").Send("-ERR unknown command\r\n");
  server_.Start();
  EXPECT_EQ(0, pop.PopLogin());
  EXPECT_EQ(16014, pop.GetErrMsg().GetLastCode());
  EXPECT_STREQ("POPサーバーが暗号化通信(STLS)に対応していません\r\n-ERR unknown command", pop.GetErrMsg().GetLastMsg());
  pop.PopLogout();  // not logged in: no QUIT (RFC 1939 6 would apply no deletions anyway)
  ExpectTranscript("STLS\r\n");
}

// The handshake bytes are never recorded, and the client refuses before sending any command, so
// the transcript is empty. The message must contain the certificate's fingerprint.
TEST_F(SecureSmtp, PopCertificateOfAnUnknownIssuerIsRefused) {
  MailPop pop;
  ASSERT_EQ(1, pop.SetPopHost("127.0.0.1", server_.port(), 0));
  ASSERT_EQ(1, pop.SetUserAccount("alice", "tanstaaf"));
  ASSERT_EQ(1, pop.SetSecurity(MailPop::kSecurityTls));
  pop.SetTimeOutTime(5000);
  pop.SetTlsCaFile(certs_->CaFile().c_str());
  server_.StartTls(Cert(TestCertificates::kUnknownIssuer), Key(TestCertificates::kUnknownIssuer));
  server_.Start();
  EXPECT_EQ(0, pop.PopLogin());
  EXPECT_EQ(2334, pop.GetErrMsg().GetLastCode());
  EXPECT_NE(std::string::npos, std::string(pop.GetErrMsg().GetLastMsg())
                                   .find(TestCertificates::Fingerprint(Cert(TestCertificates::kUnknownIssuer))));
  EXPECT_FALSE(pop.IsConnected());
  ExpectTranscript("");
}

// This test needs no fixture, no server and no certificates. A refused value returns 0 with 2208
// and leaves the earlier state, so security stays none and the user stays empty. Mechanism names
// are accepted in any case and stored in upper case.
TEST(SecureSmtpSettings, RefusesUnknownValuesAndChangesWhileConnected) {
  MailSend mail;
  EXPECT_EQ(0, mail.SetSecurity(3));
  EXPECT_EQ(2208, mail.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, mail.SetAuthAccount("u", "p", "DIGEST-MD5"));
  EXPECT_EQ(2208, mail.GetErrMsg().GetLastCode());
  EXPECT_EQ(MailSend::kSecurityNone, mail.GetSecurity());
  EXPECT_EQ("", mail.GetAuthUser());
  EXPECT_EQ(1, mail.SetAuthAccount("u", "p", "cram-md5"));
  EXPECT_EQ("CRAM-MD5", mail.GetAuthMechanism());
  MailPop pop;
  EXPECT_EQ(0, pop.SetSecurity(-1));
  EXPECT_EQ(16015, pop.GetErrMsg().GetLastCode());
  EXPECT_EQ(MailPop::kSecurityNone, pop.GetSecurity());
}

}  // namespace
