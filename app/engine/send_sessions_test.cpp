// The send run's SMTP sessions: connection reuse, broken connections,
// several sessions at once and the pace per receiving domain.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/engine_test_support.h"
#include "engine/recipient_dispatcher.h"
#include "engine/send_engine.h"
#include "engine/send_journal.h"
#include "platform/file_system.h"
#include "storage/date_utils.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RecordingSink;
using engine_test::RuleSmtpServer;
using engine_test::StepClock;
using mailstore_test::Customer;

const DateTime kNow(2026, 5, 6, 10, 13, 20);

std::string Address(int id) { return "c" + std::to_string(id) + "@example.jp"; }

class SendSessionsTest : public ::testing::Test {
 protected:
  SendSessionsTest() : env_(server_.port()), clock_(kNow) {}

  // Customers 1..n at Address(i), or at the given addresses, and mail 7 to
  // all of them.
  void MailTo(int n) {
    std::vector<std::string> addresses;
    for (int i = 1; i <= n; ++i) addresses.push_back(Address(i));
    MailTo(addresses);
  }
  void MailTo(const std::vector<std::string>& addresses) {
    std::vector<Customer> customers;
    std::vector<int> ids;
    for (size_t i = 0; i < addresses.size(); ++i) {
      customers.push_back(Customer(static_cast<int>(i) + 1, addresses[i]));
      ids.push_back(static_cast<int>(i) + 1);
    }
    env_.Customers(customers);
    env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", ids);
  }
  std::unique_ptr<SendEngine> Engine(int perSession, int sessions, int perMinute = 0) {
    auto engine = std::make_unique<SendEngine>(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_,
                                               nullptr, &clock_);
    engine->SetMessagesPerSession(perSession);
    engine->SetSessions(sessions);
    engine->SetDomainPerMinute(perMinute);
    return engine;
  }
  int Run(int perSession, int sessions, int perMinute = 0) {
    env_.Open();
    engine_ = Engine(perSession, sessions, perMinute);
    int result = engine_->RunSend(7);
    EXPECT_EQ(0, engine_->SaveSendResult(1));
    return result;
  }
  // History state per customer ("" without a row); fails on a second row.
  std::map<int, std::string> HistoryStates() {
    std::map<int, std::string> states;
    for (const auto& h : env_.History(7)) {
      int id = std::stoi(h[0]);
      EXPECT_EQ(0u, states.count(id)) << "two history rows for " << id;
      states[id] = h[1];
    }
    return states;
  }

  RuleSmtpServer server_;
  EngineEnvironment env_;
  StepClock clock_;
  RecordingSink sink_;
  std::unique_ptr<SendEngine> engine_;
};

// One session, five recipients (c1..c5), c2 refused for good at RCPT.
struct ReuseCase {
  const char* name;
  int perSession;
  std::vector<std::string> mailFromScript;
  std::vector<std::string> endDataScript;
  int result;
  int connections;
  int resets;
  std::vector<int> received;  // messages per recipient c1..c5
  std::string history;        // per recipient: C, E or '-' (no row)
  const char* rowState;
};

const ReuseCase kReuse[] = {
    {"OneConnectionCarriesAll", 100, {}, {}, 0, 1, 1, {1, 0, 1, 1, 1}, "CECCC", "E"},
    {"SessionLimitOpensTheNext", 2, {}, {}, 0, 3, 0, {1, 0, 1, 1, 1}, "CECCC", "E"},
    // The connection dies before the third transaction: c3 goes again on a
    // fresh connection and nobody is charged.
    {"DroppedConnectionIsReplaced", 100, {"250 ok", "250 ok", ""}, {}, 0, 2, 1, {1, 0, 1, 1, 1}, "CECCC", "E"},
    {"ClosingReplyIsReplaced", 100, {"250 ok", "250 ok", "421 closing"}, {}, 0, 2, 1, {1, 0, 1, 1, 1}, "CECCC", "E"},
    // The server took c3's data and then went silent: c3 may have the
    // message, so it is not sent again in this run; it stays pending.
    {"NoSecondSendAfterTheData", 100, {}, {"250 queued", ""}, 0, 2, 1, {1, 0, 1, 1, 1}, "CE-CC", "R"},
    // The fresh connection fails too: the run ends as without reuse.
    {"FreshConnectionFailingEndsTheRun", 100, {"250 ok", "250 ok", "421 a", "421 b"}, {}, -11, 2, 1,
     {1, 0, 0, 0, 0}, "CE---", "R"},
};

class SendReuseTest : public SendSessionsTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(SendReuseTest, EveryRecipientAtMostOnceWithOneRecord) {
  const ReuseCase& c = GetParam();
  server_.rcptReply[Address(2)] = "550 no such user";
  server_.mailFromScript = c.mailFromScript;
  server_.endDataScript = c.endDataScript;
  MailTo(5);

  EXPECT_EQ(c.result, Run(c.perSession, 1));

  EXPECT_EQ(c.connections, server_.Connections());
  // A refused RCPT leaves an open transaction: RSET before the next one on
  // that connection.
  EXPECT_EQ(c.resets, server_.Commands("RSET"));
  std::map<int, std::string> states = HistoryStates();
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(static_cast<size_t>(c.received[static_cast<size_t>(i - 1)]), server_.Messages(Address(i)).size())
        << Address(i);
    std::string expected(1, c.history[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(expected == "-" ? "" : expected, states.count(i) ? states[i] : "") << Address(i);
  }
  size_t pending = static_cast<size_t>(std::count(c.history.begin(), c.history.end(), '-'));
  EXPECT_EQ(pending, env_.Pending(7).size());
  EXPECT_EQ(c.rowState, env_.Row(7)[MAILLIST_STATE]);
}

INSTANTIATE_TEST_SUITE_P(Reuse, SendReuseTest, ::testing::ValuesIn(kReuse),
                         [](const auto& info) { return std::string(info.param.name); });

// Several sessions: every recipient exactly once, one history row each, the
// processed count only grows.
TEST_F(SendSessionsTest, ParallelSessionsDeliverEveryRecipientOnce) {
  server_.endDataDelayMs = 5;
  MailTo(40);
  std::vector<int> posted;
  sink_.onProcessed = [&posted](int n) { posted.push_back(n); };

  EXPECT_EQ(0, Run(100, 4));

  for (int i = 1; i <= 40; ++i) EXPECT_EQ(1u, server_.Messages(Address(i)).size()) << Address(i);
  std::map<int, std::string> states = HistoryStates();
  EXPECT_EQ(40u, states.size());
  for (const auto& s : states) EXPECT_EQ("C", s.second) << s.first;
  EXPECT_TRUE(env_.Pending(7).empty());
  EXPECT_EQ("C", env_.Row(7)[MAILLIST_STATE]);
  EXPECT_EQ("40", env_.Row(7)[MAILLIST_SENTALL]);
  EXPECT_GT(server_.MostAtOnce(), 1);
  EXPECT_LE(server_.Connections(), 4);
  ASSERT_FALSE(posted.empty());
  EXPECT_TRUE(std::is_sorted(posted.begin(), posted.end()));
  EXPECT_EQ(40, posted.back());
}

// A cancel, or a failure that ends the run, stops every session: what was
// delivered has its row, the rest stays pending, nobody twice.
struct StopCase {
  const char* name;
  bool cancel;
  int result;
  const char* rowState;
};

const StopCase kStops[] = {
    {"Cancel", true, -1, "D"},
    {"SenderRefused", false, -11, "E"},
};

class SendStopTest : public SendSessionsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SendStopTest, StopsEverySession) {
  server_.endDataDelayMs = 5;
  MailTo(40);
  if (GetParam().cancel) {
    sink_.onProcessed = [this](int n) {
      if (n == 6) engine_->Cancel();
    };
  } else {
    server_.mailFromScript.assign(6, "250 ok");
    server_.mailFromScript.push_back("550 sender rejected");
  }

  EXPECT_EQ(GetParam().result, Run(100, 4));

  std::map<int, std::string> states = HistoryStates();
  size_t delivered = 0;
  for (int i = 1; i <= 40; ++i) {
    size_t got = server_.Messages(Address(i)).size();
    EXPECT_LE(got, 1u) << Address(i);
    // A row only for a delivered message; a delivery without a row is one
    // whose reply the cancel cut off: it stays pending.
    if (states.count(i)) {
      EXPECT_EQ(1u, got) << Address(i);
      EXPECT_EQ("C", states[i]) << Address(i);
    }
    delivered += got;
  }
  // At most the recipients already in flight in the other sessions follow.
  EXPECT_GE(states.size(), 6u);
  EXPECT_LE(delivered, 6u + 3u);
  EXPECT_EQ(40u - states.size(), env_.Pending(7).size());
  EXPECT_EQ(GetParam().rowState, env_.Row(7)[MAILLIST_STATE]);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SendStopTest, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// A process killed halfway through a run of four sessions leaves the files
// of its last checkpoint and the journal since; the next run replays it and
// sends only to those not in it. With more recipients than a checkpoint
// holds, the kill comes after one.
struct CrashCase {
  const char* name;
  int recipients;
  int killedAt;  // processed count at the kill
};

const CrashCase kCrashes[] = {
    {"BeforeAnyCheckpoint", 30, 15},
    {"AfterACheckpoint", SendEngine::kCheckpointEvery + 100, SendEngine::kCheckpointEvery + 50},
};

class SendCrashReplayTest : public SendSessionsTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(SendCrashReplayTest, ReplayAfterAParallelRunSendsOnlyTheRest) {
  namespace fs = std::filesystem;
  const CrashCase& c = GetParam();
  server_.endDataDelayMs = 1;
  MailTo(c.recipients);
  const fs::path data(env_.e.Data());
  const fs::path saved(env_.e.Data() + "-crash");
  std::string journal;
  sink_.onProcessed = [&](int n) {
    // Called under the run's lock: the files and the journal are whole here.
    if (n != c.killedAt) return;
    fs::copy(data, saved, fs::copy_options::recursive);
    ReadWholeFile(SendJournal::PathFor(env_.e.env(), 7).c_str(), &journal);
  };
  ASSERT_EQ(0, Run(100, 4));
  ASSERT_FALSE(journal.empty());
  // The crash: the files as the killed process left them.
  fs::remove_all(data);
  fs::rename(saved, data);

  // Recipients already folded into the files, and those in the journal.
  std::set<int> done;
  for (const auto& h : env_.History(7)) done.insert(std::stoi(h[0]));
  SendJournalBase base;
  std::vector<SendJournalRecord> records;
  ASSERT_EQ(1, SendJournal::Read(SendJournal::PathFor(env_.e.env(), 7), &base, &records));
  for (const auto& r : records) EXPECT_TRUE(done.insert(r.customerId).second) << r.customerId;
  EXPECT_GE(done.size(), static_cast<size_t>(c.killedAt));
  EXPECT_EQ(static_cast<size_t>(c.recipients) - done.size(), env_.Pending(7).size() - records.size());

  sink_.onProcessed = nullptr;
  EXPECT_EQ(0, Run(100, 4));

  std::map<int, std::string> states = HistoryStates();
  EXPECT_EQ(static_cast<size_t>(c.recipients), states.size());
  for (int i = 1; i <= c.recipients; ++i) {
    // Those on record were not sent again; the others were sent once
    // before the crash (lost with it) and once after.
    EXPECT_EQ(done.count(i) ? 1u : 2u, server_.Messages(Address(i)).size()) << Address(i);
    EXPECT_EQ("C", states[i]);
  }
  EXPECT_TRUE(env_.Pending(7).empty());
  EXPECT_EQ(std::to_string(c.recipients), env_.Row(7)[MAILLIST_SENTALL]);
  EXPECT_EQ("C", env_.Row(7)[MAILLIST_STATE]);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SendCrashReplayTest, ::testing::ValuesIn(kCrashes),
                         [](const auto& info) { return std::string(info.param.name); });

// The pace per domain: two messages a minute to a.example; b.example is not
// held up by it; virtual time. (Sessions share the dispatcher tested below;
// one session keeps the virtual dates apart from the other's waits.)
TEST_F(SendSessionsTest, DomainOverItsPaceWaitsWithoutHoldingUpOthers) {
  MailTo({"a1@a.example", "a2@A.Example", "a3@a.example", "a4@a.example", "b1@b.example", "b2@b.example"});

  EXPECT_EQ(0, Run(100, 1, 2));

  std::map<std::string, DateTime> sent;
  for (const auto& h : env_.History(7)) {
    EXPECT_EQ("C", h[1]);
    sent[h[0]] = Convert_DateData2COleDateTime(h[5].c_str());
  }
  ASSERT_EQ(6u, sent.size());
  const DateTime first = sent["1"];
  EXPECT_LT(sent["2"].SecondsSince(first), 60);
  EXPECT_GE(sent["3"].SecondsSince(first), 60);
  EXPECT_GE(sent["4"].SecondsSince(sent["2"]), 60);
  EXPECT_LT(sent["5"].SecondsSince(first), 60);
  EXPECT_LT(sent["6"].SecondsSince(first), 60);
  for (const char* who : {"a1@a.example", "b2@b.example"}) EXPECT_EQ(1u, server_.Messages(who).size());
}

TEST(RecipientDispatcherTest, HoldsAPacedDomainInOrderAndSaysHowLongToWait) {
  const DateTime t0(2026, 5, 6, 10, 0, 0);
  RecipientDispatcher d({1, 2, 3, 4, 5}, {"a", "a", "a", "b", "a"}, 2);
  int id = 0;
  long long wait = 0;
  std::vector<int> got;
  while (d.Next(t0, &id, &wait) == RecipientDispatcher::kRecipient) got.push_back(id);
  EXPECT_EQ((std::vector<int>{1, 2, 4}), got);
  ASSERT_EQ(RecipientDispatcher::kWait, d.Next(t0.AddSeconds(20), &id, &wait));
  EXPECT_EQ(40, wait);
  ASSERT_EQ(RecipientDispatcher::kRecipient, d.Next(t0.AddSeconds(60), &id, &wait));
  EXPECT_EQ(3, id);
  ASSERT_EQ(RecipientDispatcher::kRecipient, d.Next(t0.AddSeconds(61), &id, &wait));
  EXPECT_EQ(5, id);
  EXPECT_TRUE(d.Exhausted());
  EXPECT_EQ(RecipientDispatcher::kNone, d.Next(t0.AddSeconds(200), &id, &wait));

  RecipientDispatcher unpaced({3, 1, 2}, {}, 0);
  got.clear();
  while (unpaced.Next(t0, &id, &wait) == RecipientDispatcher::kRecipient) got.push_back(id);
  EXPECT_EQ((std::vector<int>{3, 1, 2}), got);
}

}  // namespace
