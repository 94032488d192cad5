#include "engine/receive_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "engine/engine_test_support.h"
#include "engine/fake_keyring_test_support.h"
#include "engine/list_unsubscribe.h"
#include "engine/pop_mailbox_test_support.h"
#include "engine/processed_messages.h"
#include "engine/receive_journal.h"
#include "engine/stalling_server_test_support.h"
#include "platform/file_system.h"
#include "shell/environment_ini.h"
#include "shell/test_prompts_test_support.h"
#include "storage/ini_manager.h"
#include "transport/transport_options.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::PopMailbox;
using engine_test::RecordingSink;
using engine_test::StepClock;
using mailstore_test::Customer;
using mailstore_test::ReadTable;
using mailstore_test::Rows;

const DateTime kNow(2003, 4, 2, 12, 3, 0);
const char kId1[] = "20030401033456789.00000.17@mail.example.jp";
const char kId2[] = "20030401033456790.00001.17@mail.example.jp";
const char kId3[] = "20030401033456791.00002.17@mail.example.jp";

// A delivery report (RFC 3464) from the mailer daemon, returning the
// headers of our message `id`.
std::string Bounce(const std::string& id) {
  return "From: MAILER-DAEMON@mx.example.jp\r\n"
         "To: shop@example.jp\r\n"
         "Subject: Undelivered Mail Returned to Sender\r\n"
         "Message-ID: <bounce." + id + ">\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B\"\r\n"
         "\r\n"
         "--B\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "The mail could not be delivered.\r\n"
         "--B\r\n"
         "Content-Type: message/delivery-status\r\n"
         "\r\n"
         "Final-Recipient: rfc822; a@example.jp\r\n"
         "Action: failed\r\n"
         "Status: 5.1.1\r\n"
         "--B\r\n"
         "Content-Type: text/rfc822-headers\r\n"
         "\r\n"
         "From: shop@example.jp\r\n"
         "Message-ID: <" + id + ">\r\n"
         "Subject: Sale\r\n"
         "--B--\r\n";
}

// A delivery report (RFC 3464) with one recipient, in the shape the
// standards-based reading needs: `id` empty leaves out the original's
// header; `closed` false cuts the report short before its closing
// delimiter (the mail analyzer calls that irregular).
std::string Report(const std::string& action, const std::string& status, const std::string& recipient,
                   const std::string& id, bool closed = true) {
  std::string mail =
      "From: Mail Delivery System <MAILER-DAEMON@mx.example.jp>\r\n"
      "Subject: Undelivered Mail Returned to Sender\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=\"D\"\r\n"
      "\r\n"
      "--D\r\n"
      "Content-Type: message/delivery-status\r\n"
      "\r\n"
      "Reporting-MTA: dns; mx.example.jp\r\n"
      "\r\n"
      "Final-Recipient: rfc822; " + recipient + "\r\n"
      "Action: " + action + "\r\n"
      "Status: " + status + "\r\n";
  if (!id.empty()) {
    mail += "--D\r\nContent-Type: text/rfc822-headers\r\n\r\nTo: " + recipient + "\r\nMessage-ID: <" + id +
            ">\r\n";
  }
  return closed ? mail + "--D--\r\n" : mail;
}

// A spam complaint (RFC 5965) about our message `id`, its recipient blanked
// by the provider.
std::string Complaint(const std::string& id) {
  return "From: feedback@isp.example.net\r\n"
         "Subject: complaint\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=feedback-report; boundary=\"F\"\r\n"
         "\r\n"
         "--F\r\nContent-Type: text/plain\r\n\r\nThis is an abuse report.\r\n"
         "--F\r\nContent-Type: message/feedback-report\r\n\r\nFeedback-Type: abuse\r\nVersion: 1\r\n"
         "--F\r\nContent-Type: text/rfc822-headers\r\n\r\nTo: redacted@isp.example.net\r\nMessage-ID: <" +
         id + ">\r\n--F--\r\n";
}

// A disposition notification (RFC 8098) for our message `id`.
std::string Receipt(const std::string& id) {
  return "From: a@example.jp\r\n"
         "Subject: Read: Sale\r\n"
         "Message-ID: <mdn." + id + ">\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=disposition-notification; boundary=\"R\"\r\n"
         "\r\n"
         "--R\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "Your message was displayed.\r\n"
         "--R\r\n"
         "Content-Type: message/disposition-notification\r\n"
         "\r\n"
         "Final-Recipient: rfc822; a@example.jp\r\n"
         "Original-Message-ID: <" + id + ">\r\n"
         "Disposition: manual-action/MDN-sent-manually; displayed\r\n"
         "--R--\r\n";
}

std::string Request(const std::string& from, const std::string& body, const std::string& id) {
  return "From: " + from + "\r\nSubject: request\r\nMessage-ID: <" + id + ">\r\n\r\n" + body;
}

std::string Plain(const std::string& id) {
  return "From: friend@example.jp\r\nSubject: hello\r\nMessage-ID: <" + id + ">\r\n\r\nHello.\r\n";
}

class CategorySink : public RecordingSink {
 public:
  void Category(int category) override { ++categories[category]; }
  std::map<int, int> categories;
};

class ReceiveTest : public ::testing::Test {
 protected:
  ReceiveTest() : env_(25), clock_(kNow) {
    env_.Set(1, "127.0.0.1");
    env_.Set(2, std::to_string(box_.port()));
    env_.Set(3, "0");
    env_.Set(4, "shop");
    env_.Set(5, "secret");
    env_.Set(6, "Y");
    env_.Set(54, "Y");  // bounces are retried
    env_.Set(65, "3");
    env_.Set(66, "60");
    env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp"),
                    Customer(3, "c@example.jp")});
    env_.Mail(17, "C", "2003/04/01 12:00:00", "Sale", "Buy now\r\n", {});
    mailstore_test::WriteTable(env_.e.MailFile(17, "hist"),
                               {{"1", "C", "0", "N", kId1, "2003/04/01 12:00:00"},
                                {"2", "C", "3", "N", kId2, "2003/04/01 12:00:00"},
                                {"3", "W", "1", "N", kId3, "2003/04/01 12:00:00"}});
  }

  // One run against the mailbox; the engine's LAST_UID in last_uid_.
  int Run(const std::string& last_uid = "", const std::atomic<int>* editing = nullptr) {
    if (!env_.db) env_.Open();
    ReceiveEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, &prompts_,
                         &clock_);
    int result = engine.RunReceive(last_uid, editing, 5000, 5000);
    last_uid_ = engine.LastUid();
    error_ = engine.GetErrMsg().GetLastMsg();
    return result;
  }
  std::vector<std::string> HistoryOf(int customer) {
    for (auto& h : env_.History(17))
      if (h[0] == std::to_string(customer)) return h;
    return {};
  }
  Rows Registrations() { return ReadTable(env_.e.Data() + "/DB/autoreg.dat"); }
  Rows Refusals() { return ReadTable(env_.e.Data() + "/DB/autoref.dat"); }

  PopMailbox box_;
  EngineEnvironment env_;
  StepClock clock_;
  CategorySink sink_;
  ScriptedPrompts prompts_;
  std::string last_uid_;
  std::string error_;
};

// What each kind of received mail does on disk and on the server.
struct KindCase {
  const char* name;
  std::string mail;
  bool deleted;                // with deleting on
  std::vector<std::string> history1;  // record of customer 1 afterwards (state, retry, open)
  std::vector<std::string> history2;  // record of customer 2 afterwards
  std::string row_state;
  std::string sent_error;
  std::string sent_open;
  std::string dm_ok2;          // customer 2's consent afterwards
  size_t refusals;
  size_t registrations;
  int category;
};

class ReceiveKindTest : public ReceiveTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ReceiveKindTest, EffectOnDiskAndServer) {
  const KindCase& c = GetParam();
  env_.Set(7, "Y");
  box_.Add("U1", c.mail);

  EXPECT_EQ(0, Run()) << error_;

  EXPECT_EQ(c.deleted ? 0u : 1u, box_.Count());
  std::vector<std::string> h1 = HistoryOf(1), h2 = HistoryOf(2);
  EXPECT_EQ(c.history1, (std::vector<std::string>{h1[1], h1[2], h1[3]}));
  EXPECT_EQ(c.history2, (std::vector<std::string>{h2[1], h2[2], h2[3]}));
  std::vector<std::string> row = env_.Row(17);
  EXPECT_EQ(c.row_state, row[MAILLIST_STATE]);
  EXPECT_EQ(c.sent_error, row[MAILLIST_SENTERROR]);
  EXPECT_EQ(c.sent_open, row[MAILLIST_SENTOPEN]);
  EXPECT_EQ(c.dm_ok2, env_.CustomerField(2, 21));
  EXPECT_EQ(c.refusals, Refusals().size());
  EXPECT_EQ(c.registrations, Registrations().size());
  EXPECT_EQ((std::map<int, int>{{c.category, 1}}), sink_.categories);
}

const KindCase kKinds[] = {
    // Customer 1 may be tried again: pending again, the mail waits to resend.
    {"BounceRetried", Bounce(kId1), true, {"W", "1", "N"}, {"C", "3", "N"}, "R", "2", "2", "Y", 0, 0, 3},
    // Customer 2 has used up its retries: failed for good, no more mail.
    {"BounceGivenUp", Bounce(kId2), true, {"C", "0", "N"}, {"E", "3", "N"}, "E", "2", "2", "N", 0, 0, 3},
    {"ReadReceipt", Receipt(kId1), true, {"C", "0", "Y"}, {"C", "3", "N"}, "C", "1", "3", "Y", 0, 0, 4},
    {"Refusal", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"), true, {"C", "0", "N"},
     {"C", "3", "N"}, "C", "1", "2", "Y", 1, 0, 2},
    {"Registration",
     Request("new@example.jp", "<REGISTER>\r\n<EMAIL>new@example.jp</EMAIL>\r\n", "g1@example.jp"), true,
     {"C", "0", "N"}, {"C", "3", "N"}, "C", "1", "2", "Y", 0, 1, 1},
    // Not ours: left on the server, nothing changes.
    {"Unrelated", Plain("p1@example.jp"), false, {"C", "0", "N"}, {"C", "3", "N"}, "C", "1", "2", "Y", 0, 0, 0},
    {"BounceOfUnknownMessage", Bounce("20030401033456789.00000.99@mail.example.jp"), false, {"C", "0", "N"},
     {"C", "3", "N"}, "C", "1", "2", "Y", 0, 0, 0},
    // A mail ID of ten digits is no mail of ours.
    {"BounceWithOverlongMailId", Bounce("20030401033456789.00000.1234567890@mail.example.jp"), false,
     {"C", "0", "N"}, {"C", "3", "N"}, "C", "1", "2", "Y", 0, 0, 0},
    // A delay warning from the mailer daemon is no bounce: nothing counts.
    {"DelayWarningIsNoBounce", Report("delayed", "4.4.1", "b@example.jp", kId2), false, {"C", "0", "N"},
     {"C", "3", "N"}, "C", "1", "2", "Y", 0, 0, 0},
    {"AutoReplyIsNoBounce",
     // (from an address the analyzer's own rules take for a mail system)
     "From: admin@example.jp\r\nAuto-Submitted: auto-replied\r\nSubject: Out of office\r\n"
     "In-Reply-To: <" + std::string(kId2) + ">\r\n\r\nI am away until Monday.\r\n",
     false, {"C", "0", "N"}, {"C", "3", "N"}, "C", "1", "2", "Y", 0, 0, 0},
    // A report cut short is still a returned mail.
    {"CutShortBounceGivenUp", Report("failed", "5.1.1", "b@example.jp", kId2, false), true, {"C", "0", "N"},
     {"E", "3", "N"}, "E", "2", "2", "N", 0, 0, 3},
    // A complaint queues a refusal for the customer it was sent to.
    {"ComplaintQueuesARefusal", Complaint(kId2), true, {"C", "0", "N"}, {"C", "3", "N"}, "C", "1", "2", "Y", 1, 0,
     2},
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReceiveKindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, ComplaintRefusesTheAddressOfTheCustomerItWasSentTo) {
  box_.Add("U1", Complaint(kId2));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ((Rows{{"b@example.jp"}}), Refusals());
}

// A List-Unsubscribe request refuses for the customer its token names,
// whoever sends it; without a valid token, for its sender.
struct TokenCase {
  const char* name;
  const char* subject;  // "{T}" stands for the token
  const char* body;
  int token_customer;        // whose token; -1: none
  const char* token_address; // the address the token was made for
  bool stored_key;           // the token's key is the environment's
  bool tampered;
  std::string queued;        // the refusal queue afterwards
};
std::ostream& operator<<(std::ostream& os, const TokenCase& c) { return os << c.name; }

class ReceiveTokenTest : public ReceiveTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(ReceiveTokenTest, RefusalGoesToTheTokensCustomer) {
  const TokenCase& c = GetParam();
  std::string key = EnvironmentIni(*env_.e.env()).LoadUnsubscribeKey(true);
  ASSERT_EQ(32u, key.size());
  if (!c.stored_key) key = std::string(32, 'k');
  std::string token = c.token_customer >= 0 ? UnsubscribeToken(key, c.token_customer, c.token_address) : "";
  if (c.tampered) token.back() = token.back() == '0' ? '1' : '0';
  auto fill = [&token](std::string text) {
    const size_t at = text.find("{T}");
    if (at != std::string::npos) text.replace(at, 3, token);
    return text;
  };
  box_.Add("U1", "From: Forwarder <forward@relay.example.net>\r\nSubject: " + fill(c.subject) +
                     "\r\nMessage-ID: <u1@relay.example.net>\r\n\r\n" + fill(c.body));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ((Rows{{c.queued}}), Refusals());
  EXPECT_EQ((std::map<int, int>{{2, 1}}), sink_.categories);
}

const TokenCase kTokens[] = {
    {"ProviderBodyTokenInSubject", "<REFUSE> {T}", "The recipient asked to unsubscribe.\r\n", 2, "b@example.jp", true,
     false, "b@example.jp"},
    {"TokenInBodyOnly", "unsubscribe", "<REFUSE> {T}\r\n", 2, "B@Example.jp", true, false, "b@example.jp"},
    {"TamperedTokenFallsBackToTheSender", "<REFUSE> {T}", "", 2, "b@example.jp", true, true,
     "forward@relay.example.net"},
    {"TokenOfAnOldAddress", "<REFUSE> {T}", "", 2, "old-b@example.jp", true, false, "forward@relay.example.net"},
    {"TokenOfAnotherEnvironment", "<REFUSE> {T}", "", 2, "b@example.jp", false, false,
     "forward@relay.example.net"},
    {"UnknownCustomer", "<REFUSE> {T}", "", 99, "b@example.jp", true, false, "forward@relay.example.net"},
    {"NoToken", "<REFUSE>", "", -1, "", true, false, "forward@relay.example.net"},
};

INSTANTIATE_TEST_SUITE_P(Tokens, ReceiveTokenTest, ::testing::ValuesIn(kTokens),
                         [](const auto& info) { return std::string(info.param.name); });

// A permanent failure that says the address does not exist stops mailing it
// at once only when KestrelT.ini says so; otherwise the resend rule holds.
struct DeadAddressCase {
  const char* name;
  const char* setting;  // [POPINFO] STOP_DEAD_ADDRESS; null: no key
  const char* status;
  std::vector<std::string> history1;  // state, retry count of customer 1
  std::string dm_ok1;
};

class ReceiveDeadAddressTest : public ReceiveTest, public ::testing::WithParamInterface<DeadAddressCase> {};

TEST_P(ReceiveDeadAddressTest, StopOrRetry) {
  const DeadAddressCase& c = GetParam();
  if (c.setting != nullptr) {
    ASSERT_TRUE(CIniManager::WriteProfileStringA(EnvironmentIni(*env_.e.env()).Path().c_str(), "POPINFO",
                                                 "STOP_DEAD_ADDRESS", c.setting));
  }
  box_.Add("U1", Report("failed", c.status, "a@example.jp", kId1));
  EXPECT_EQ(0, Run()) << error_;
  std::vector<std::string> h1 = HistoryOf(1);
  EXPECT_EQ(c.history1, (std::vector<std::string>{h1[1], h1[2]}));
  EXPECT_EQ(c.dm_ok1, env_.CustomerField(1, 21));
}

const DeadAddressCase kDeadAddresses[] = {
    {"OffByDefault", nullptr, "5.1.1", {"W", "1"}, "Y"},
    {"OffUnlessY", "N", "5.1.1", {"W", "1"}, "Y"},
    {"BadMailboxStopsAtOnce", "Y", "5.1.1", {"E", "0"}, "N"},
    {"BadSystemStopsAtOnce", "Y", "5.1.2", {"E", "0"}, "N"},
    {"NullMxStopsAtOnce", "Y", "5.1.10", {"E", "0"}, "N"},
    // A full mailbox may empty again: the resend rule holds.
    {"MailboxFullIsRetried", "Y", "5.2.2", {"W", "1"}, "Y"},
    {"TemporaryClassIsRetried", "Y", "4.1.1", {"W", "1"}, "Y"},
};

INSTANTIATE_TEST_SUITE_P(DeadAddress, ReceiveDeadAddressTest, ::testing::ValuesIn(kDeadAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

// A report without our Message-ID but with the failed address applies to
// the most recent send to that address, and says so.
TEST_F(ReceiveTest, ReportWithoutOriginalAppliesToTheLatestSendToTheAddress) {
  const char kLater[] = "20030401063456789.00000.18@mail.example.jp";
  env_.Mail(18, "C", "2003/04/01 15:00:00", "Sale 2", "Buy again\r\n", {});
  mailstore_test::WriteTable(env_.e.MailFile(18, "hist"), {{"1", "C", "0", "N", kLater, "2003/04/01 15:00:00"}});
  box_.Add("U1", Report("failed", "5.1.1", "A@Example.jp", ""));
  EXPECT_EQ(0, Run()) << error_;

  EXPECT_EQ("C", HistoryOf(1)[1]);  // mail 17 untouched
  Rows later = env_.History(18);
  ASSERT_EQ(1u, later.size());
  EXPECT_EQ("W", later[0][1]);
  EXPECT_EQ("1", later[0][2]);
  EXPECT_TRUE(sink_.Saw("元のメッセージIDのないエラーメールを、宛先A@Example.jpへの最新の送信(メールID:18)に反映しました"));
  EXPECT_EQ((std::map<int, int>{{3, 1}}), sink_.categories);
}

TEST_F(ReceiveTest, ReportWithoutOriginalForAnUnknownAddressIsUnrelated) {
  box_.Add("U1", Report("failed", "5.1.1", "stranger@example.jp", ""));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ((std::map<int, int>{{0, 1}}), sink_.categories);
  EXPECT_EQ("C", HistoryOf(1)[1]);
}

TEST_F(ReceiveTest, RetriedBounceWaitsForTheIntervalAndRejoinsThePendingList) {
  box_.Add("U1", Bounce(kId1));
  EXPECT_EQ(0, Run()) << error_;
  // 12:03 + 60 minutes, on the next ten-minute slot.
  EXPECT_EQ("2003/04/02 13:10:00", env_.Row(17)[MAILLIST_RESERVEDATE]);
  EXPECT_EQ((Rows{{"1"}}), env_.Pending(17));
}

TEST_F(ReceiveTest, BounceForARecipientAlreadyWaitingCountsWithoutASecondRetry) {
  box_.Add("U1", Bounce(kId3));
  EXPECT_EQ(0, Run()) << error_;
  std::vector<std::string> h3 = HistoryOf(3);
  EXPECT_EQ("W", h3[1]);
  EXPECT_EQ("1", h3[2]);
  EXPECT_EQ("2", env_.Row(17)[MAILLIST_SENTERROR]);
}

TEST_F(ReceiveTest, ReceiptForAnOpenedRecipientStillCountsOnTheRow) {
  mailstore_test::WriteTable(env_.e.MailFile(17, "hist"),
                             {{"1", "C", "0", "Y", kId1, "2003/04/01 12:00:00"}});
  box_.Add("U1", Receipt(kId1));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ("Y", HistoryOf(1)[3]);
  EXPECT_EQ("3", env_.Row(17)[MAILLIST_SENTOPEN]);
}

// Where a run starts in the listing and where LAST_UID ends.
struct StartCase {
  const char* name;
  std::string last_uid;
  bool refuse_uidl;
  int fetched;            // RETR commands
  std::string last_after;
  const char* status;     // a status text the run shows
};

class ReceiveStartTest : public ReceiveTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ReceiveStartTest, FetchesOnlyNewMessages) {
  const StartCase& c = GetParam();
  box_.refuseUidl = c.refuse_uidl;
  for (const char* uid : {"U1", "U2", "U3"}) box_.Add(uid, Plain(std::string(uid) + "@example.jp"));

  EXPECT_EQ(0, Run(c.last_uid)) << error_;
  EXPECT_EQ(c.fetched, box_.Count("RETR"));
  EXPECT_EQ(c.last_after, last_uid_);
  EXPECT_TRUE(sink_.Saw(c.status));
}

const StartCase kStarts[] = {
    {"EmptyLastUid", "", false, 3, "U3", "受信中です"},
    {"AfterFirst", "U1", false, 2, "U3", "受信中です"},
    {"LastIsNewest", "U3", false, 0, "U3", "受信メールはありません"},
    {"UnknownLastUid", "GONE", false, 3, "U3", "受信中です"},
    // Without UIDL every message is new and LAST_UID cannot move.
    {"UidlRefused", "U2", true, 3, "U2", "受信中です"},
};

INSTANTIATE_TEST_SUITE_P(Starts, ReceiveStartTest, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, MailOpenInTheEditorIsDeferredAndLastUidStopsBeforeIt) {
  env_.Set(7, "Y");
  box_.Add("U1", Plain("p1@example.jp"));
  box_.Add("U2", Bounce(kId1));
  box_.Add("U3", Plain("p3@example.jp"));
  std::atomic<int> editing{17};

  EXPECT_EQ(0, Run("", &editing)) << error_;
  EXPECT_EQ("U1", last_uid_);
  EXPECT_EQ(3u, box_.Count());
  EXPECT_EQ("C", HistoryOf(1)[1]);

  // Once the editor is closed, the next run applies it.
  editing = -1;
  EXPECT_EQ(0, Run(last_uid_, &editing)) << error_;
  EXPECT_EQ("W", HistoryOf(1)[1]);
  EXPECT_EQ((std::vector<std::string>{"U1", "U3"}), box_.Uids());
}

// A lost or stale LAST_UID, or deletions lost with the connection, never
// apply a message twice.
TEST_F(ReceiveTest, ProcessedMessagesAreNeverAppliedTwice) {
  box_.Add("U1", Bounce(kId1));
  box_.Add("U2", Receipt(kId1));
  box_.Add("U3", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.Add("U4", Request("new@example.jp", "<REGISTER>\r\n<EMAIL>new@example.jp</EMAIL>\r\n", "g1@example.jp"));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(0, Run("")) << error_;  // LAST_UID lost

  EXPECT_EQ("1", HistoryOf(1)[2]);
  EXPECT_EQ("2", env_.Row(17)[MAILLIST_SENTERROR]);
  EXPECT_EQ("3", env_.Row(17)[MAILLIST_SENTOPEN]);
  EXPECT_EQ(1u, Refusals().size());
  EXPECT_EQ(1u, Registrations().size());
  EXPECT_EQ(4, box_.Count("RETR"));  // the second run knew them by UID
}

TEST_F(ReceiveTest, DeletionsLostBeforeQuitAreDoneByTheNextRunWithoutReapplying) {
  env_.Set(7, "Y");
  box_.Add("U1", Bounce(kId1));
  box_.Add("U2", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.loseQuit = true;
  Run();
  EXPECT_EQ(2u, box_.Count());
  box_.loseQuit = false;

  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(0u, box_.Count());
  EXPECT_EQ("1", HistoryOf(1)[2]);
  EXPECT_EQ("2", env_.Row(17)[MAILLIST_SENTERROR]);
  EXPECT_EQ(1u, Refusals().size());
}

TEST_F(ReceiveTest, MessagesWithoutUidsAreKnownByTheirMessageId) {
  box_.refuseUidl = true;
  box_.Add("", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.Add("", Request("c@example.jp", "<REFUSE>\r\n", "r2@example.jp"));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(2u, Refusals().size());
}

// A file system that refuses to replace one file.
class FailingRename : public ForwardingFileSystem {
 public:
  FailingRename(const std::string& name) : ForwardingFileSystem(RealFileSystem()), name_(name) {}
  int Rename(const char* from, const char* to) override {
    if (std::string(to).find(name_) != std::string::npos) return -1;
    return ForwardingFileSystem::Rename(from, to);
  }

 private:
  std::string name_;
};

// Nothing is deleted from the server unless its effect is on disk: when any
// write of the commit fails, the deletions are withdrawn, LAST_UID stays, and
// the next run applies every message exactly once.
class ReceiveCommitFailureTest : public ReceiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReceiveCommitFailureTest, NothingDeletedNothingDoubled) {
  env_.Set(7, "Y");
  box_.Add("U1", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.Add("U2", Bounce(kId1));
  box_.Add("U3", Request("new@example.jp", "<REGISTER>\r\n<EMAIL>new@example.jp</EMAIL>\r\n", "g1@example.jp"));
  {
    FailingRename fs(GetParam());
    SetFileSystemForTesting(&fs);
    EXPECT_EQ(-1, Run("OLD"));
    SetFileSystemForTesting(nullptr);
  }
  EXPECT_EQ(3u, box_.Count());
  EXPECT_EQ("OLD", last_uid_);
  EXPECT_EQ(1, box_.Count("RSET"));

  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(0u, box_.Count());
  EXPECT_EQ(1u, Refusals().size());
  EXPECT_EQ(1u, Registrations().size());
  EXPECT_EQ("1", HistoryOf(1)[2]);
  EXPECT_EQ("2", env_.Row(17)[MAILLIST_SENTERROR]);
  EXPECT_EQ((Rows{{"1"}}), env_.Pending(17));
  EXPECT_FALSE(FileExists((env_.e.Data() + "/recvjrnl.dat").c_str()));
}

INSTANTIATE_TEST_SUITE_P(Files, ReceiveCommitFailureTest,
                         ::testing::Values("recvjrnl.dat", "hist17.dat", "meli17.dat", "maillist.dat",
                                           "autoreg.dat", "autoref.dat", "popdone.dat"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

// The dialogue (RFC 1939): deletions are only marked while the messages are
// processed; QUIT, which makes them take effect, follows the commit, and a
// failed commit withdraws them with RSET first.
TEST_F(ReceiveTest, DeletionsTakeEffectOnlyAfterTheCommit) {
  env_.Set(7, "Y");
  box_.Add("U1", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.Add("U2", Bounce(kId1));
  const std::vector<std::string> fetch_and_mark = {"USER shop", "PASS secret", "STAT", "LIST", "UIDL",
                                                   "RETR 1", "DELE 1", "RETR 2", "DELE 2"};
  {
    FailingRename fs("maillist.dat");
    SetFileSystemForTesting(&fs);
    EXPECT_EQ(-1, Run());
    SetFileSystemForTesting(nullptr);
  }
  std::vector<std::string> failed = fetch_and_mark;
  failed.insert(failed.end(), {"RSET", "QUIT"});
  EXPECT_EQ(failed, box_.Commands());

  // The journal of the failed commit is finished before the next run logs
  // in; the messages are then known as processed and only deleted.
  EXPECT_EQ(0, Run()) << error_;
  std::vector<std::string> both = failed;
  both.insert(both.end(), {"USER shop", "PASS secret", "STAT", "LIST", "UIDL", "DELE 1", "DELE 2", "QUIT"});
  EXPECT_EQ(both, box_.Commands());
}

// A run killed after its effects reached the files but before the
// processed-message set did: the journal is applied once more, which
// changes nothing that was already done.
TEST_F(ReceiveTest, JournalAppliedAgainChangesNothingTwice) {
  env_.Open();
  ReceiveStore store{env_.e.env(), &env_.options, env_.db.get(), env_.list.get()};
  ReceiveEffects effects;
  effects.histories.push_back({17, 1, "W", 1, "N"});
  effects.pending.push_back({17, 1});
  effects.refused_customers.push_back(2);
  effects.rows.push_back({17, "R", "2003/04/02 13:10:00", 2, 2});
  effects.registrations.push_back(std::vector<std::string>(56));
  effects.registrations.back()[1] = "new@example.jp";
  effects.refusals.push_back("b@example.jp");
  effects.account = "shop@127.0.0.1:110";
  effects.keys.push_back("UU1");
  CErrMsg err;
  {
    FailingRename fs("popdone.dat");
    SetFileSystemForTesting(&fs);
    EXPECT_EQ(-1, CommitReceiveEffects(store, effects, err));
    SetFileSystemForTesting(nullptr);
  }
  ASSERT_TRUE(FileExists(ReceiveJournalPath(*env_.e.env()).c_str()));
  ASSERT_EQ(0, RecoverReceiveJournal(store, err)) << err.GetLastMsg();

  EXPECT_FALSE(FileExists(ReceiveJournalPath(*env_.e.env()).c_str()));
  EXPECT_EQ("1", HistoryOf(1)[2]);
  EXPECT_EQ("2", env_.Row(17)[MAILLIST_SENTERROR]);
  EXPECT_EQ("R", env_.Row(17)[MAILLIST_STATE]);
  EXPECT_EQ("N", env_.CustomerField(2, 21));
  EXPECT_EQ(1u, Refusals().size());
  EXPECT_EQ(1u, Registrations().size());
  EXPECT_EQ((Rows{{"1"}}), env_.Pending(17));
  ProcessedMessages set(ProcessedMessages::PathFor(*env_.e.env()));
  ASSERT_EQ(0, set.Load());
  EXPECT_TRUE(set.Contains("shop@127.0.0.1:110", "UU1"));
}

TEST_F(ReceiveTest, UnattendedRunNeverAsksForThePassword) {
  env_.Set(6, "N");
  prompts_.SetUnattended(true);
  prompts_.ScriptText({"secret"});
  EXPECT_EQ(-1, Run());
  EXPECT_TRUE(box_.Commands().empty());
  EXPECT_TRUE(sink_.Saw("パスワードが入力されなかったので"));
}

TEST_F(ReceiveTest, PasswordAskedWhenNotSaved) {
  env_.Set(6, "N");
  prompts_.ScriptText({"secret"});
  box_.Add("U1", Plain("p1@example.jp"));
  EXPECT_EQ(0, Run()) << error_;
  EXPECT_EQ(1, box_.Count("RETR"));
}

// A saved password kept in the keyring: the option holds a reference, and
// the login gets the secret it names. One the keyring cannot give ends the
// run (and POP before SMTP) with the reason, before anything is sent.
struct KeyringCase {
  const char* name;
  bool keyring_up;   // at the time of the run
  bool entry_kept;   // the secret is still in the keyring
  int result;
  const char* status;
};

class ReceiveKeyringTest : public ReceiveTest, public ::testing::WithParamInterface<KeyringCase> {};

TEST_P(ReceiveKeyringTest, SavedPasswordComesFromTheKeyring) {
  const KeyringCase& c = GetParam();
  engine_test::FakeKeyring keyring(true);
  ASSERT_EQ(1, SetPasswordOption(env_.options, kOptPopPassword, "secret", env_.e.Data()));
  std::string reference;
  ASSERT_EQ(0, env_.options.GetSODataFromMemoryPinPoint(kOptPopPassword, reference));
  ASSERT_EQ(0u, reference.find(kKeyringReferencePrefix));
  if (!c.entry_kept) keyring.secrets.clear();
  keyring.available = c.keyring_up;
  box_.Add("U1", Plain("p1@example.jp"));

  EXPECT_EQ(c.result, Run());
  EXPECT_TRUE(sink_.Saw(c.status)) << error_;
  ReceiveEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, &prompts_, &clock_);
  EXPECT_EQ(c.result, engine.PopBeforeSmtp(5000, 5000));
  const auto commands = box_.Commands();
  const bool logged_in = std::find(commands.begin(), commands.end(), "PASS secret") != commands.end();
  EXPECT_EQ(c.result == 0, logged_in);
  if (c.result != 0) {
    EXPECT_TRUE(commands.empty()) << "nothing reaches the server without the password";
  }
}

const KeyringCase kKeyringCases[] = {
    {"ReferenceGivesThePassword", true, true, 0, "受信が正常に終了しました"},
    {"EntryDeleted", true, false, -1, "受信パスワードをキーリングから読み出せません"},
    {"KeyringUnavailable", false, true, -1, "受信パスワードをキーリングから読み出せません"},
};

INSTANTIATE_TEST_SUITE_P(Keyring, ReceiveKeyringTest, ::testing::ValuesIn(kKeyringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Login failures end the run with the server's reason; nothing is touched.
struct LoginCase {
  const char* name;
  int type;
  std::string password;
  bool server_up;
  int result;
  const char* status;
};

class ReceiveLoginTest : public ReceiveTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ReceiveLoginTest, Outcome) {
  const LoginCase& c = GetParam();
  env_.Set(3, std::to_string(c.type));
  env_.Set(5, c.password);
  if (!c.server_up) {
    // A port nobody listens on.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    env_.Set(2, std::to_string(ntohs(a.sin_port)));
  }
  box_.Add("U1", Bounce(kId1));
  EXPECT_EQ(c.result, Run());
  EXPECT_TRUE(sink_.Saw(c.status)) << error_;
  EXPECT_EQ(1u, box_.Count());
  // Only a run that logged in applies the bounce.
  EXPECT_EQ(c.result == 0 ? "W" : "C", HistoryOf(1)[1]);
}

const LoginCase kLogins[] = {
    {"UserPass", 0, "secret", true, 0, "受信が正常に終了しました"},
    {"Apop", 1, "secret", true, 0, "受信が正常に終了しました"},
    {"WrongPassword", 0, "wrong", true, -1, "ログインに失敗しました"},
    {"WrongApopPassword", 1, "wrong", true, -1, "ログインに失敗しました"},
    {"ServerDown", 0, "secret", false, -1, "受信が正常に終了しませんでした"},
};

INSTANTIATE_TEST_SUITE_P(Logins, ReceiveLoginTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReceiveTest, CancelBetweenMessagesKeepsWhatWasDoneAndEndsCancelled) {
  box_.Add("U1", Request("b@example.jp", "<REFUSE>\r\n", "r1@example.jp"));
  box_.Add("U2", Request("c@example.jp", "<REFUSE>\r\n", "r2@example.jp"));
  env_.Open();
  ReceiveEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, &prompts_, &clock_);
  sink_.onProcessed = [&](int count) {
    if (count == 1) engine.Cancel();
  };
  EXPECT_EQ(1, engine.RunReceive("", nullptr, 5000, 5000));
  EXPECT_EQ("U1", engine.LastUid());
  EXPECT_EQ((Rows{{"b@example.jp"}}), Refusals());
  EXPECT_TRUE(sink_.Saw("受信をキャンセルしました"));
}

TEST_F(ReceiveTest, PopBeforeSmtpLogsInAndOut) {
  env_.Open();
  ReceiveEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, &prompts_, &clock_);
  EXPECT_EQ(0, engine.PopBeforeSmtp(5000, 5000));
  EXPECT_EQ((std::vector<std::string>{"USER shop", "PASS secret", "QUIT"}), box_.Commands());
  env_.Set(5, "wrong");
  EXPECT_EQ(-1, engine.PopBeforeSmtp(5000, 5000));
  EXPECT_TRUE(sink_.Saw("受信サーバ接続中にエラーが発生しました"));
  engine.Cancel();
  EXPECT_EQ(ReceiveEngine::POP_BEFORE_SMTP_CANCELLED_BEFORE, engine.PopBeforeSmtp(5000, 5000));
}

// A cancel at any moment of a receive run (or of the login before a send)
// against a server that stops answering: the run ends at once as
// cancelled, not as failed or finished, although the time-outs are long,
// and nothing more goes to the server.
struct CancelCase {
  const char* name;
  bool pop_before_smtp;
  std::vector<std::string> replies;  // then the server falls silent
  bool server_cancels;               // when it falls silent
  const char* cancel_at_status;      // or when the run shows this status
  std::vector<std::string> commands;
};

class ReceiveCancelTest : public ReceiveTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ReceiveCancelTest, EndsTheRunAtOnce) {
  const CancelCase& c = GetParam();
  env_.Open();
  ReceiveEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_,
                       &prompts_, &clock_);
  engine_test::StallingServer server(c.replies, [&] {
    if (c.server_cancels) engine.Cancel();
  });
  env_.Set(2, std::to_string(server.port()));
  sink_.onStatus = [&](const std::string& text) {
    if (c.cancel_at_status != nullptr && text == c.cancel_at_status) engine.Cancel();
  };
  auto start = std::chrono::steady_clock::now();
  if (c.pop_before_smtp) {
    EXPECT_EQ(ReceiveEngine::POP_BEFORE_SMTP_CANCELLED_DURING, engine.PopBeforeSmtp(20000, 20000));
    EXPECT_TRUE(sink_.Saw("受信サーバ接続をキャンセルしました"));
  } else {
    EXPECT_EQ(1, engine.RunReceive("", nullptr, 20000, 20000));
    EXPECT_TRUE(sink_.Saw("受信をキャンセルしました"));
  }
  EXPECT_LT(engine_test::MsSince(start), 5000);
  EXPECT_FALSE(engine.ErrorFlag()) << engine.GetErrMsg().GetLastMsg();
  EXPECT_EQ(c.commands, server.Commands());
  EXPECT_EQ(!c.replies.empty() || c.server_cancels, server.Connected());
}

const char kConnecting[] = "受信サーバに接続中です";
const std::vector<std::string> kLogin = {"+OK ready", "+OK", "+OK"};

const CancelCase kCancels[] = {
    {"BeforeTheClientExists", false, {}, false, kConnecting, {}},
    {"DuringTheGreeting", false, {}, true, nullptr, {}},
    {"DuringTheLogin", false, {"+OK ready"}, true, nullptr, {"USER shop"}},
    {"BetweenCommands", false, kLogin, false, "受信状態を取得中です", {"USER shop", "PASS secret"}},
    {"DuringTheListing",
     false,
     {"+OK ready", "+OK", "+OK", "+OK 1 40"},
     true,
     nullptr,
     {"USER shop", "PASS secret", "STAT", "LIST"}},
    {"DuringRetr",
     false,
     {"+OK ready", "+OK", "+OK", "+OK 1 40", "+OK\r\n1 40\r\n.", "+OK\r\n1 U1\r\n.",
      "+OK\r\nSubject: a"},
     true,
     nullptr,
     {"USER shop", "PASS secret", "STAT", "LIST", "UIDL", "RETR 1"}},
    {"PopBeforeSmtpBeforeTheClientExists", true, {}, false, kConnecting, {}},
    {"PopBeforeSmtpDuringTheGreeting", true, {}, true, nullptr, {}},
};

INSTANTIATE_TEST_SUITE_P(Moments, ReceiveCancelTest, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

struct MailIdCase {
  const char* name;
  const char* message_id;
  int mail_id;
};

class MailIdTest : public ::testing::TestWithParam<MailIdCase> {};

TEST_P(MailIdTest, Parsed) { EXPECT_EQ(GetParam().mail_id, MailIdFromMessageId(GetParam().message_id)); }

const MailIdCase kMailIds[] = {
    {"Plain", "20030401033456789.00000.17@mail.example.jp", 17},
    {"WithSuffix", "20030401033456789.00000.17.3@mail.example.jp", 17},
    {"NineDigits", "1.2.999999999@h", 999999999},
    {"TenDigits", "1.2.1234567890@h", -1},
    {"Overflowing", "1.2.99999999999999999999@h", -1},
    {"LettersInId", "1.2.17a@h", -1},
    {"LettersInStamp", "1x.2.17@h", -1},
    {"TwoParts", "1.17@h", -1},
    {"Empty", "", -1},
    {"NoHost", "1.2.17", 17},
};

INSTANTIATE_TEST_SUITE_P(Ids, MailIdTest, ::testing::ValuesIn(kMailIds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
