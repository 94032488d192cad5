// One-step unsubscribe end to end against the real Postfix and Dovecot of
// the tests: a send run delivers a mail with List-Unsubscribe, the reader's
// mail client sends the unsubscribe mail that header describes, and the
// next receive stops mailing the customer.
#include <gtest/gtest.h>

#include "engine/auto_registration.h"
#include "engine/engine_test_support.h"
#include "engine/list_unsubscribe.h"
#include "engine/list_unsubscribe_test_support.h"
#include "engine/receive_engine.h"
#include "engine/send_engine.h"
#include "mime/mime_decode.h"
#include "shell/environment_ini.h"
#include "transport/mail_servers_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RecordingSink;
using engine_test::StepClock;
using mailstore_test::Customer;
using unsubscribe_test::ListUris;
using unsubscribe_test::Mailto;
using unsubscribe_test::ParseMailto;

// The clock starts at the same moment as the scheduled time given to mail 7 below.
const DateTime kNow(2026, 5, 6, 10, 10, 0);

// The unfolded value of the first field `name` of a raw message.
std::string FieldOf(const std::string& message, const std::string& name) {
  // The whole message goes through the MIME decoder, so a folded field comes back as one value; a
  // missing field gives the text "(missing)", so the find or ListUris that follows fails on that
  // text.
  MimeDecodeTool tool;
  MimeFormatStruct m;
  tool.MimeDecode(message, m);
  std::vector<MimeHeaderStruct> found;
  tool.GetHeaderInfo(name.c_str(), found, m);
  return found.empty() ? std::string("(missing)") : found[0].value;
}

class UnsubscribeServersTest : public ::testing::Test {
 protected:
  // Both mailboxes are created once per suite; if the servers cannot start, the error is kept and
  // every test skips with it.
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{TestMailServers::Address("tanaka"), "pw"}, {TestMailServers::Address("shop"), "pw"}})) {
      skip_ = servers_->Error();
    }
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // Each test empties both mailboxes, so WaitForMessages only counts mail this test caused.
    for (const char* who : {"tanaka", "shop"}) servers_->ClearMailbox(TestMailServers::Address(who));
    env_ = std::make_unique<EngineEnvironment>(servers_->SmtpPort());
    const std::string shop = TestMailServers::Address("shop");
    // The shop address goes in at 0 and at 4, the POP port of the test servers at 2 and the
    // mailbox's "pw" at 5, so the receive run reads the mailbox the unsubscribe mail is sent to.
    env_->Set(0, shop);
    env_->Set(1, "127.0.0.1");
    env_->Set(2, std::to_string(servers_->PopPort()));
    env_->Set(3, "0");
    env_->Set(4, shop);
    env_->Set(5, "pw");
    env_->Set(6, "Y");
  }

  static TestMailServers* servers_;
  static std::string skip_;
  std::unique_ptr<EngineEnvironment> env_;
  StepClock clock_{kNow};
  RecordingSink sink_;
};

TestMailServers* UnsubscribeServersTest::servers_ = nullptr;
std::string UnsubscribeServersTest::skip_;

TEST_F(UnsubscribeServersTest, MailClientsUnsubscribeMailStopsTheCustomerAtTheNextReceive) {
  const std::string tanaka = TestMailServers::Address("tanaka");
  // Customer 2 is a control: its field 21 must still read "Y" at the end.
  env_->Customers({Customer(1, tanaka, "Y", "", {{2, "田中"}}), Customer(2, "suzuki@elsewhere.example", "Y")});
  env_->Mail(7, "W", "2026/05/06 10:10:00", "ご案内", "<%名前(姓)%>様\r\n新商品のお知らせです。\r\n", {1});
  env_->Open();
  ListUnsubscribeSettings settings;
  settings.enabled = true;
  settings.url_template = "https://example.jp/unsubscribe?t={TOKEN}";
  // Without a key the mailto URI carries no token, and the forwarder's sender address below could
  // not name customer 1.
  settings.key = EnvironmentIni(*env_->e.env()).LoadUnsubscribeKey(true);
  ASSERT_FALSE(settings.key.empty());
  {
    SendEngine send(env_->e.env(), &env_->options, env_->db.get(), env_->list.get(), &sink_, nullptr, &clock_);
    send.SetListUnsubscribe(settings);
    ASSERT_EQ(0, send.RunSend(7)) << send.GetErrMsg().GetLastMsg();
    ASSERT_EQ(0, send.SaveSendResult(1));
  }
  ASSERT_TRUE(servers_->WaitForMessages(tanaka, 1)) << servers_->MailLog();
  const std::string arrived = servers_->MaildirMessages(tanaka)[0];
  EXPECT_NE(std::string::npos, FieldOf(arrived, "List-Unsubscribe-Post").find("List-Unsubscribe=One-Click"));

  // The mail client: the first mailto URI of the field (RFC 2369), its
  // address, subject and body (RFC 6068). It sends from another address of
  // the reader's (a forwarder), so only the token can name the customer.
  const std::vector<std::string> uris = ListUris(FieldOf(arrived, "List-Unsubscribe"));
  // The mailto URI comes first and the https URL second; customer 1's token starts with "1-".
  ASSERT_EQ(2u, uris.size()) << arrived;
  EXPECT_EQ(0u, uris[1].rfind("https://example.jp/unsubscribe?t=1-", 0)) << uris[1];
  const Mailto m = ParseMailto(uris[0]);
  ASSERT_TRUE(m.ok) << uris[0];
  EXPECT_EQ(TestMailServers::Address("shop"), m.to);
  // The mail is built from the URI's address, subject and body, as a mail client would send it,
  // but from an address no customer has.
  const std::string unsubscribe = "From: Tanaka <tanaka.forward@relay.example.net>\r\nTo: " + m.to +
                                  "\r\nSubject: " + m.subject +
                                  "\r\nMessage-ID: <unsub-1@relay.example.net>\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
                                  m.body + "\r\n";
  ASSERT_TRUE(servers_->SubmitMessage("tanaka.forward@relay.example.net", {m.to}, unsubscribe))
      << servers_->MailLog();
  ASSERT_TRUE(servers_->WaitForMessages(m.to, 1)) << servers_->MailLog();
  // The arrival alone changes nothing; the customer still reads "Y" until the receive run and the
  // queue are processed.
  EXPECT_EQ("Y", env_->CustomerField(1, 21));

  {
    ReceiveEngine receive(env_->e.env(), &env_->options, env_->db.get(), env_->list.get(), &sink_, nullptr, &clock_);
    // The receive run only queues the request; ApplyRefusalQueue then applies it.
    ASSERT_EQ(0, receive.RunReceive("", nullptr, 10000, 10000)) << receive.GetErrMsg().GetLastMsg();
  }
  AutoRegistration queues(env_->e.env(), &env_->options, env_->db.get(), nullptr, &clock_);
  RefusalOutcome outcome;
  ASSERT_EQ(0, queues.ApplyRefusalQueue(&outcome)) << queues.GetErrMsg().GetLastMsg();
  // The applied address is the customer's own, not the forwarder's, so the customer was found
  // through the token.
  EXPECT_EQ(std::vector<std::string>{tanaka}, outcome.applied);
  EXPECT_EQ("N", env_->CustomerField(1, 21));
  EXPECT_EQ("Y", env_->CustomerField(2, 21));
}

}  // namespace
