// The send run against real Postfix and Dovecot on loopback: what arrives
// in the mailboxes decodes to the merged text, the history names the
// messages that arrived, and the unsubscribe mail a reader's client makes
// from the List-Unsubscribe header comes back as a refusal.
#include <gtest/gtest.h>

#include <map>

#include "engine/auto_registration.h"
#include "engine/engine_test_support.h"
#include "engine/list_unsubscribe.h"
#include "engine/list_unsubscribe_test_support.h"
#include "engine/receive_engine.h"
#include "engine/send_engine.h"
#include "mime/eml_file_encoder.h"
#include "mime/kcode.h"
#include "mime/mime_decode.h"
#include "mime/mime_header.h"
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

// A fixed start for StepClock, so the dates the run writes into history do not depend on the real
// clock.
const DateTime kNow(2026, 5, 6, 10, 10, 0);

// Takes the first header of that name and strips only leading spaces: " <id@host>" becomes
// "<id@host>". Returns empty when the header is absent.
std::string Header(MimeFormatStruct& m, const char* name) {
  MimeDecodeTool tool;
  std::vector<MimeHeaderStruct> found;
  tool.GetHeaderInfo(name, found, m);
  if (found.empty()) return std::string();
  std::string v = found[0].value;
  while (!v.empty() && v[0] == ' ') v.erase(0, 1);
  return v;
}

std::string FieldOf(const std::string& message, const char* name) {
  MimeDecodeTool tool;
  MimeFormatStruct m;
  tool.MimeDecode(message, m);
  return Header(m, name);
}

class SendServersTest : public ::testing::Test {
 protected:
  // The servers start once for the whole suite with three accounts; if they cannot start, the
  // error text is kept so that each test skips with it instead of failing.
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{TestMailServers::Address("tanaka"), "pw"},
                          {TestMailServers::Address("suzuki"), "pw"},
                          {TestMailServers::Address("shop"), "pw"}})) {
      skip_ = servers_->Error();
    }
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // The servers outlive each test, so mailboxes are emptied first and Arrived sees only this
    // test's messages.
    for (const char* who : {"tanaka", "suzuki", "shop"}) servers_->ClearMailbox(TestMailServers::Address(who));
    // A fresh environment per test, sending through the loopback SMTP port, with setting 0 set to
    // the shop account's address.
    env_ = std::make_unique<EngineEnvironment>(servers_->SmtpPort());
    env_->Set(0, TestMailServers::Address("shop"));
  }
  // The save must return 0 whatever RunSend returned, so a run that ends in E still saves its
  // history.
  int Run(int mailId, int perSession = 1, int sessions = 1) {
    env_->Open();
    SendEngine engine(env_->e.env(), &env_->options, env_->db.get(), env_->list.get(), &sink_, nullptr, &clock_);
    engine.SetMessagesPerSession(perSession);
    engine.SetSessions(sessions);
    int result = engine.RunSend(mailId);
    EXPECT_EQ(0, engine.SaveSendResult(1));
    return result;
  }
  // Waits for count messages and prints the mail log if they never arrive; it returns every
  // message in the mailbox, and the caller checks the exact number.
  std::vector<std::string> Arrived(const char* who, size_t count) {
    std::string address = TestMailServers::Address(who);
    EXPECT_TRUE(servers_->WaitForMessages(address, count)) << servers_->MailLog();
    return servers_->MaildirMessages(address);
  }

  static TestMailServers* servers_;
  static std::string skip_;
  std::unique_ptr<EngineEnvironment> env_;
  StepClock clock_{kNow};
  RecordingSink sink_;
  mailstore_test::RecordingPrompt prompt_;
};

TestMailServers* SendServersTest::servers_ = nullptr;
std::string SendServersTest::skip_;

TEST_F(SendServersTest, MergedTextMailArrivesOncePerCustomerAndDecodesToTheMergedText) {
  // Fields 2 and 3 hold the merge values for the two local customers; customer 3's domain is not
  // served by the loopback Postfix.
  env_->Customers({Customer(1, TestMailServers::Address("tanaka"), "Y", "", {{2, "田中"}, {3, "太郎"}}),
                   Customer(2, TestMailServers::Address("suzuki"), "Y", "", {{2, "鈴木"}, {3, "花子"}}),
                   Customer(3, "someone@elsewhere.example", "Y")});
  env_->Mail(7, "W", "2026/05/06 10:10:00", "<%名前(姓)%>様へのご案内",
             "<%名前(姓)%> <%名前(名)%>様\r\n新商品のお知らせです。\r\n", {1, 2, 3});

  Run(7);

  struct Expect {
    int id;
    const char* who;
    std::string subject, body;
  };
  for (const Expect& x : {Expect{1, "tanaka", "田中様へのご案内", "田中 太郎様\r\n新商品のお知らせです。"},
                          Expect{2, "suzuki", "鈴木様へのご案内", "鈴木 花子様\r\n新商品のお知らせです。"}}) {
    std::vector<std::string> got = Arrived(x.who, 1);
    ASSERT_EQ(1u, got.size()) << x.who;
    MimeDecodeTool tool;
    MimeFormatStruct m;
    tool.MimeDecode(got[0], m);
    // The subject arrives MIME-encoded and the body in ISO-2022-JP, so both are decoded before
    // comparing with the merged text.
    EXPECT_EQ(x.subject, DecodeHeaderWords(Header(m, "Subject")));
    EXPECT_NE(std::string::npos, JisToSjis(m.body).find(x.body)) << m.body;
    EXPECT_NE(std::string::npos, Header(m, "Content-Type").find("ISO-2022-JP"));
    mailstore_test::Rows history = env_->History(7);
    bool matched = false;
    for (const auto& h : history) {
      if (h[0] == std::to_string(x.id)) {
        EXPECT_EQ("C", h[1]);
        // History field 4 holds the Message-ID without angle brackets, while the header carries
        // them.
        EXPECT_EQ("<" + h[4] + ">", Header(m, "Message-Id"));
        matched = true;
      }
    }
    EXPECT_TRUE(matched);
  }
  // The outside domain is refused at RCPT (5xx): for good, as resending is off.
  EXPECT_EQ("N", env_->CustomerField(3, 21));
  // One refused recipient makes the whole row E.
  EXPECT_EQ("E", env_->Row(7)[MAILLIST_STATE]);
  // The refused recipient is handled too, so nothing stays pending.
  EXPECT_TRUE(env_->Pending(7).empty());
}

// Reused connections and two sessions on the real Postfix: a recipient it
// refuses at RCPT leaves the session usable (RSET), and every mailbox gets
// its one message, named in the history.
TEST_F(SendServersTest, ReusedSessionsDeliverOnceEachAndSurviveARefusal) {
  const char* const who[] = {"tanaka", "suzuki", "shop"};
  env_->Customers({Customer(1, TestMailServers::Address(who[0])), Customer(2, "someone@elsewhere.example"),
                   Customer(3, TestMailServers::Address(who[1])), Customer(4, TestMailServers::Address(who[2]))});
  env_->Mail(7, "W", "2026/05/06 10:10:00", "ご案内", "本文です。\r\n", {1, 2, 3, 4});

  // With 100 messages per session, each of the two sessions keeps reusing one connection.
  Run(7, 100, 2);

  std::map<std::string, std::vector<std::string>> history;
  for (const auto& h : env_->History(7)) history[h[0]] = h;
  // Four rows, including an E row for the refused customer 2.
  ASSERT_EQ(4u, history.size());
  EXPECT_EQ("E", history["2"][1]);
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> got = Arrived(who[i], 1);
    ASSERT_EQ(1u, got.size()) << who[i];
    MimeDecodeTool tool;
    MimeFormatStruct m;
    tool.MimeDecode(got[0], m);
    // Maps mailbox index to customer ID (0 to 1, 1 to 3, 2 to 4), skipping the refused customer 2.
    const std::vector<std::string>& row = history[std::to_string(i == 0 ? 1 : i + 2)];
    EXPECT_EQ("C", row[1]) << who[i];
    EXPECT_EQ("<" + row[4] + ">", Header(m, "Message-Id")) << who[i];
  }
  EXPECT_TRUE(env_->Pending(7).empty());
}

TEST_F(SendServersTest, HtmlMailGoesAsAlternativeToOrdinaryAddressesOnly) {
  EmlFileEncoder eml;
  eml.SetEmlSubject("ご案内");
  eml.SetEmlPlainTextBody("<%名前(姓)%>様\r\n");
  eml.SetEmlHtmlTextBody("<HTML><BODY><P>&lt;%名前(姓)%&gt;様</P></BODY></HTML>\r\n");
  std::string text;
  // EmlEncode returns 1 on success; text then holds the encoded plain and HTML parts.
  ASSERT_EQ(1, eml.EmlEncode(text));
  env_->Customers({Customer(1, TestMailServers::Address("tanaka"), "Y", "", {{2, "田中"}}),
                   Customer(2, "someone@docomo.ne.jp", "Y")});
  env_->Mail(8, "W", "2026/05/06 10:10:00", "ご案内", text, {1, 2}, "NY");

  EXPECT_EQ(0, Run(8));

  std::vector<std::string> got = Arrived("tanaka", 1);
  ASSERT_EQ(1u, got.size());
  MimeDecodeTool tool;
  MimeFormatStruct m;
  tool.MimeDecode(got[0], m);
  EXPECT_NE(std::string::npos, Header(m, "Content-Type").find("multipart/alternative"));
  ASSERT_EQ(1, m.isMultipart);
  std::string all;
  // The parts are joined after conversion, so the merge is checked in the plain part and the HTML
  // part together.
  for (auto& part : m.parts) all += JisToSjis(part.body);
  EXPECT_NE(std::string::npos, all.find("田中様")) << all;
  // No unmerged tag may remain in either part.
  EXPECT_EQ(std::string::npos, all.find("名前(姓)"));
  // The mobile address is left out without a history row.
  EXPECT_EQ(1u, env_->History(8).size());
  // The left-out address does not count as a failure, so the row ends C rather than E.
  EXPECT_EQ("C", env_->Row(8)[MAILLIST_STATE]);
}

// One-step unsubscribe: a send run delivers a mail with List-Unsubscribe,
// the reader's mail client sends the unsubscribe mail that header
// describes, and the next receive stops mailing the customer.
TEST_F(SendServersTest, MailClientsUnsubscribeMailStopsTheCustomerAtTheNextReceive) {
  const std::string tanaka = TestMailServers::Address("tanaka");
  const std::string shop = TestMailServers::Address("shop");
  // Settings 1 and 2 point the receive side at the loopback host and POP port; 4 and 5 carry the
  // shop account and its password.
  env_->Set(1, "127.0.0.1");
  env_->Set(2, std::to_string(servers_->PopPort()));
  env_->Set(3, "0");
  env_->Set(4, shop);
  env_->Set(5, "pw");
  env_->Set(6, "Y");
  env_->Customers({Customer(1, tanaka, "Y", "", {{2, "田中"}}), Customer(2, "suzuki@elsewhere.example", "Y")});
  env_->Mail(7, "W", "2026/05/06 10:10:00", "ご案内", "<%名前(姓)%>様\r\n新商品のお知らせです。\r\n", {1});
  env_->Open();
  ListUnsubscribeSettings settings;
  settings.enabled = true;
  settings.url_template = "https://example.jp/unsubscribe?t={TOKEN}";
  settings.key = EnvironmentIni(*env_->e.env()).LoadUnsubscribeKey(true);
  ASSERT_FALSE(settings.key.empty());
  {
    // Scoped so the send engine is gone before receiving starts.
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
  ASSERT_EQ(2u, uris.size()) << arrived;
  // rfind with position 0 is a prefix test: the https URI must start with the template's address
  // followed by "1-".
  EXPECT_EQ(0u, uris[1].rfind("https://example.jp/unsubscribe?t=1-", 0)) << uris[1];
  const Mailto m = ParseMailto(uris[0]);
  ASSERT_TRUE(m.ok) << uris[0];
  EXPECT_EQ(shop, m.to);
  const std::string unsubscribe = "From: Tanaka <tanaka.forward@relay.example.net>\r\nTo: " + m.to +
                                  "\r\nSubject: " + m.subject +
                                  "\r\nMessage-ID: <unsub-1@relay.example.net>\r\nMIME-Version: 1.0\r\n"
                                  "Content-Type: text/plain; charset=us-ascii\r\n\r\n" +
                                  m.body + "\r\n";
  ASSERT_TRUE(servers_->SubmitMessage("tanaka.forward@relay.example.net", {m.to}, unsubscribe))
      << servers_->MailLog();
  ASSERT_TRUE(servers_->WaitForMessages(m.to, 1)) << servers_->MailLog();
  // Submitting the unsubscribe mail alone changes nothing; the customer stays Y until a receive.
  EXPECT_EQ("Y", env_->CustomerField(1, 21));

  {
    ReceiveEngine receive(env_->e.env(), &env_->options, env_->db.get(), env_->list.get(), &sink_, nullptr, &clock_);
    ASSERT_EQ(0, receive.RunReceive("", nullptr, 10000, 10000)) << receive.GetErrMsg().GetLastMsg();
  }
  AutoRegistration queues(env_->e.env(), &env_->options, env_->db.get(), nullptr, &clock_);
  RefusalOutcome outcome;
  // The applied list holds customer 1's stored address, not the forwarder's address, so the
  // customer was found through the token.
  ASSERT_EQ(0, queues.ApplyRefusalQueue(&outcome)) << queues.GetErrMsg().GetLastMsg();
  EXPECT_EQ(std::vector<std::string>{tanaka}, outcome.applied);
  EXPECT_EQ("N", env_->CustomerField(1, 21));
  // Customer 2 got nothing and is left unchanged.
  EXPECT_EQ("Y", env_->CustomerField(2, 21));
}

}  // namespace
