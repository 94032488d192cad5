/*
 * Tests drive SendEngine end to end against a local rule-driven SMTP server, a step clock and a
 * recording status sink, then check what ends up on disk: the mail-list row, the history, the
 * pending list, customer field 21 and the send journal. The fixture's Run opens the environment,
 * builds a fresh engine and calls RunSend followed by SaveSendResult(1), which is the cycle's own
 * order. Parameter tables cover refusals, cancels at several moments and failing saves.
 * FailingSaves swaps the process file system so that chosen saves fail. Other tests replay a
 * journal left by a crash and check NextResendTime slot by slot.
 */
#include "engine/send_engine.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/engine_test_support.h"
#include "engine/send_journal.h"
#include "engine/stalling_server_test_support.h"
#include "platform/file_system.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/test_prompts_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RecordingSink;
using engine_test::RuleSmtpServer;
using engine_test::StepClock;
using mailstore_test::Customer;

// Fixed start time of every run; with no interval the next ten-minute slot after it is 10:20:00.
const DateTime kNow(2026, 5, 6, 10, 13, 20);

class SendEngineTest : public ::testing::Test {
 protected:
  // server_ is declared before env_, so it is built first and its port already exists when env_ is
  // pointed at it.
  SendEngineTest() : env_(server_.port()), clock_(kNow) {}

  // Each call opens the environment and replaces engine_, so a test can inspect the engine's
  // counters and error message after the run.
  int Run(int mailId) {
    env_.Open();
    engine_ = std::make_unique<SendEngine>(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(),
                                           &sink_, nullptr, &clock_);
    int result = engine_->RunSend(mailId);
    // The end-state save must succeed whatever RunSend returned; the row states checked below are
    // only written here.
    EXPECT_EQ(0, engine_->SaveSendResult(1));
    return result;
  }

  RuleSmtpServer server_;
  EngineEnvironment env_;
  StepClock clock_;
  RecordingSink sink_;
  mailstore_test::RecordingPrompt prompt_;
  std::unique_ptr<SendEngine> engine_;
};

// One message per valid, consenting customer; subject and body merged; the
// history holds the Message-ID each mailbox got; nobody else is contacted.
TEST_F(SendEngineTest, MergedMailReachesEachConsentingCustomerOnce) {
  // Customer 3 carries "Y" in its fourth field, customer 4 has "N" in its third, and customer 5
  // has a malformed address; the test expects none of them to be contacted.
  env_.Customers({Customer(1, "a@example.jp", "Y", "", {{2, "Tanaka"}}),
                  Customer(2, "b@example.jp", "Y", "", {{2, "Suzuki"}}),
                  Customer(3, "gone@example.jp", "Y", "Y"),
                  Customer(4, "no@example.jp", "N"),
                  Customer(5, "broken@@example", "Y")});
  // Subject and body both hold the merge field, so each message must carry the recipient's own
  // value 2 (Tanaka or Suzuki).
  env_.Mail(7, "W", "2026/05/06 10:10:00", "Hi <%名前(姓)%>", "Dear <%名前(姓)%>\r\n", {1, 2, 3, 4, 5});

  EXPECT_EQ(0, Run(7));

  // For each expected recipient, its one message and its history row (column 0 id, 1 state, 4
  // Message-ID) are matched to each other.
  for (auto [id, address, name] : {std::tuple{1, "a@example.jp", "Tanaka"}, {2, "b@example.jp", "Suzuki"}}) {
    std::vector<std::string> got = server_.Messages(address);
    ASSERT_EQ(1u, got.size()) << address;
    EXPECT_NE(std::string::npos, got[0].find(std::string("Subject: Hi ") + name)) << got[0];
    EXPECT_NE(std::string::npos, got[0].find(std::string("Dear ") + name)) << got[0];
    bool found = false;
    for (const auto& h : env_.History(7)) {
      if (h[0] != std::to_string(id)) continue;
      found = true;
      EXPECT_EQ("C", h[1]);
      // The history's Message-ID must be the one the mailbox actually received, not merely any
      // stored value.
      EXPECT_NE(std::string::npos, got[0].find("Message-Id: <" + h[4] + ">"));
    }
    EXPECT_TRUE(found) << id;
  }
  EXPECT_EQ(2u, env_.History(7).size());
  // Two connections for two messages, because one connection per message is the default.
  EXPECT_EQ(2, server_.Connections());
  EXPECT_TRUE(env_.Pending(7).empty());
  EXPECT_EQ("C", env_.Row(7)[MAILLIST_STATE]);
  // The malformed address is only reported through the status sink, never sent to the server.
  EXPECT_TRUE(sink_.Saw("broken@@example"));
  // A run that ends normally folds in and removes its journal.
  EXPECT_FALSE(FileExists(SendJournal::PathFor(env_.e.env(), 7).c_str()));
}

// One row per reply pattern. The server's replies to RCPT, MAIL FROM and end of data decide the
// outcome; the other fields are what the disk must show afterwards.
struct RefusalCase {
  const char* name;
  const char* resendOption;   // option 54
  const char* rcptReply;
  const char* mailFromReply;
  int result;
  const char* rowState;
  const char* historyState;   // "" = no history row
  bool stillPending;
  const char* dmOk;
  const char* reserve;        // the row's reserved time afterwards
  // The default end-of-data reply accepts, so only the cases that override it refuse after the
  // data.
  const char* endDataReply = "250 queued";
};

// Reserve times: "E" rows keep 10:10:00; retries with no interval move to 10:20:00; 11:20:00 is
// what NextResendTime gives for kNow with a 60-minute interval, the IntervalRoundedUp case below.
const RefusalCase kRefusals[] = {
    {"PermanentWithoutResend", "N", "550 no such user", "250 ok", 0, "E", "E", false, "N",
     "2026/05/06 10:10:00"},
    {"PermanentWithResend", "Y", "550 no such user", "250 ok", 0, "R", "W", true, "Y",
     "2026/05/06 11:20:00"},
    {"TemporaryLeavesCustomerAlone", "N", "450 greylisted", "250 ok", 0, "R", "", true, "Y",
     "2026/05/06 10:20:00"},
    {"RefusedAtEndOfDataLikeAtRcpt", "N", "250 ok", "250 ok", 0, "E", "E", false, "N",
     "2026/05/06 10:10:00", "554 content rejected"},
    {"DeferredAtEndOfData", "N", "250 ok", "250 ok", 0, "R", "", true, "Y", "2026/05/06 10:20:00",
     "452 try later"},
    {"SenderRefusedEndsRun", "Y", "250 ok", "550 sender rejected", -11, "E", "", true, "Y",
     "2026/05/06 10:10:00"},
    {"SenderDeferredEndsRun", "Y", "250 ok", "421 try later", -11, "R", "", true, "Y",
     "2026/05/06 10:20:00"},
};

class SendRefusalTest : public SendEngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SendRefusalTest, OutcomeOnDisk) {
  const RefusalCase& c = GetParam();
  // Option 54 decides whether a permanent refusal gets another attempt ("W", row "R") or is final
  // ("E", field 21 "N").
  env_.Set(54, c.resendOption);
  server_.rcptReply["a@example.jp"] = c.rcptReply;
  server_.mailFromReply = c.mailFromReply;
  server_.endDataReply["a@example.jp"] = c.endDataReply;
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1});

  EXPECT_EQ(c.result, Run(7));

  std::vector<std::string> row = env_.Row(7);
  EXPECT_EQ(c.rowState, row[MAILLIST_STATE]);
  EXPECT_EQ(c.reserve, row[MAILLIST_RESERVEDATE]);
  mailstore_test::Rows history = env_.History(7);
  if (std::string(c.historyState).empty()) {
    EXPECT_TRUE(history.empty());
  } else {
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ(c.historyState, history[0][1]);
  }
  EXPECT_EQ(c.stillPending, !env_.Pending(7).empty());
  EXPECT_EQ(c.dmOk, env_.CustomerField(1, 21));
  // No case may leave a stored message for the address, the end-of-data refusals included.
  EXPECT_TRUE(server_.Messages("a@example.jp").empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, SendRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendEngineTest, ServerDownKeepsEveryRecipientPendingAndRetriesAtNextSlot) {
  // Option 9 is the port the engine connects to; port 1 refuses the connection, so the run fails
  // before any dialogue.
  env_.Set(9, "1");  // nothing listens there
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2});

  EXPECT_EQ(-11, Run(7));

  EXPECT_EQ("R", env_.Row(7)[MAILLIST_STATE]);
  // A connection failure counts as temporary, so both recipients stay pending and the row is set
  // to the next ten-minute slot.
  EXPECT_EQ("2026/05/06 10:20:00", env_.Row(7)[MAILLIST_RESERVEDATE]);
  EXPECT_EQ(2u, env_.Pending(7).size());
  EXPECT_TRUE(env_.History(7).empty());
  EXPECT_TRUE(sink_.Saw("送信が正常に終了しませんでした"));
}

TEST_F(SendEngineTest, EmptyNormalBodyIsAnErrorNotASuccess) {
  env_.Customers({Customer(1, "a@example.jp")});
  // An empty normal body ends the run with -5 and error code 14001, and the row is saved as "E",
  // not "C".
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "", {1});

  EXPECT_EQ(-5, Run(7));
  EXPECT_EQ("E", env_.Row(7)[MAILLIST_STATE]);
  EXPECT_EQ(14001, engine_->GetErrMsg().GetLastCode());
}

// An empty pending list returns 0 and must not open any connection.
TEST_F(SendEngineTest, NoPendingListEndsNormallyWithoutContact) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {});

  EXPECT_EQ(0, Run(7));
  EXPECT_TRUE(sink_.Saw("送信対象が0件です"));
  EXPECT_EQ(0, server_.Connections());
}

TEST_F(SendEngineTest, CancelDuringTheRunStopsBeforeTheNextRecipient) {
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp"), Customer(3, "c@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2, 3});
  // onProcessed reports the processed count; cancelling after the first recipient must leave
  // recipients 2 and 3 pending and untouched.
  sink_.onProcessed = [this](int n) {
    if (n == 1) engine_->Cancel();
  };

  EXPECT_EQ(-1, Run(7));

  // A cancelled run leaves the row "D", not "R" or "C".
  EXPECT_EQ("D", env_.Row(7)[MAILLIST_STATE]);
  EXPECT_EQ(1, server_.Connections());
  EXPECT_EQ(2u, env_.Pending(7).size());
  EXPECT_EQ(1u, env_.History(7).size());
}

TEST_F(SendEngineTest, CancelTogetherWithWindowEndMeansCancel) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1});
  env_.Open();
  SendEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, nullptr, &clock_);
  // Both flags are set before RunSend; the row ends "D", the cancel outcome, and no connection is
  // opened.
  engine.Cancel();
  engine.EndWindow();
  EXPECT_EQ(-1, engine.RunSend(7));
  EXPECT_EQ(0, engine.SaveSendResult(1));
  EXPECT_EQ("D", env_.Row(7)[MAILLIST_STATE]);
  EXPECT_EQ(0, server_.Connections());
}

// A cancel while the SMTP server withholds its answer ends the run at once
// (the time-outs are long), as cancelled, with the recipient still pending.
struct SendCancelCase {
  const char* name;
  // The replies the stalling server gives before it stops answering; server_cancels calls Cancel
  // at that moment.
  std::vector<std::string> replies;  // then the server falls silent
  bool server_cancels;               // when it falls silent
  bool cancel_before_sending;        // or as the run starts sending
  std::vector<std::string> commands;
};

class SendCancelTest : public SendEngineTest,
                       public ::testing::WithParamInterface<SendCancelCase> {};

TEST_P(SendCancelTest, EndsTheRunAtOnce) {
  const SendCancelCase& c = GetParam();
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1});
  env_.Open();
  SendEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, nullptr,
                    &clock_);
  // Twenty-second time-outs against a five-second limit below: the run can only end in time if
  // Cancel aborts the SMTP call that is waiting.
  engine.SetTimeouts(20000, 20000);
  engine_test::StallingServer server(c.replies, [&] {
    if (c.server_cancels) engine.Cancel();
  });
  env_.Set(9, std::to_string(server.port()));
  sink_.onProcessed = [&](int n) {
    // Count 0 is reported as sending starts, so this cancel lands before any command is sent.
    if (c.cancel_before_sending && n == 0) engine.Cancel();
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, engine.RunSend(7));
  EXPECT_LT(engine_test::MsSince(start), 5000);
  EXPECT_TRUE(sink_.Saw("送信をキャンセルしました"));
  EXPECT_EQ(0, engine.SaveSendResult(1));
  EXPECT_EQ("D", env_.Row(7)[MAILLIST_STATE]);
  EXPECT_EQ(1u, env_.Pending(7).size());
  // The commands the server saw show how far the dialogue got; in the greeting case it is cut off
  // before HELO.
  EXPECT_EQ(c.commands, server.Commands());
}

// Cancel moments: before sending, while the greeting is withheld, and after MAIL FROM once HELO
// was answered.
const SendCancelCase kSendCancels[] = {
    {"BeforeSending", {}, false, true, {}},
    {"DuringTheGreeting", {}, true, false, {}},
    {"DuringTheDialogue",
     {"220 ready", "250 hi"},
     true,
     false,
     {"HELO localhost", "MAIL FROM:<shop@example.jp>"}},
};

INSTANTIATE_TEST_SUITE_P(Moments, SendCancelTest, ::testing::ValuesIn(kSendCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendEngineTest, JournalLeftByACrashIsFoldedInBeforeTheNextRun) {
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp"), Customer(3, "c@example.jp")});
  env_.Mail(7, "A", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2, 3});
  {
    // What a killed run leaves: customer 1 delivered, customer 2 refused for
    // good, then half a record.
    SendJournal journal;
    // The journal is written by hand with a zero base, as a killed process would leave it.
    ASSERT_EQ(0, journal.Begin(env_.e.env(), 7, SendJournalBase{0, 0, 0, 0}));
    SendJournalRecord delivered{1, "C", 0, 0, 1, kNow, "m1@x"};
    SendJournalRecord refused{2, "E", 0, 1, 1, kNow, "m2@x"};
    ASSERT_EQ(0, journal.Append(delivered));
    ASSERT_EQ(0, journal.Append(refused));
  }
  std::string path = SendJournal::PathFor(env_.e.env(), 7);
  std::string text;
  ReadWholeFile(path.c_str(), &text);
  // Appends a half-written record for customer 3, which replay must ignore so that customer 3 is
  // sent again.
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), text + "R\t3\tC\t0\t0\t1\t2026/05"));

  // The run replays the journal first, so only customer 3 is contacted; customers 1 and 2 get
  // their history rows and field values from the records.
  EXPECT_EQ(0, Run(7));

  // Only customer 3 was contacted again.
  EXPECT_TRUE(server_.Messages("a@example.jp").empty());
  EXPECT_TRUE(server_.Messages("b@example.jp").empty());
  EXPECT_EQ(1u, server_.Messages("c@example.jp").size());
  mailstore_test::Rows history = env_.History(7);
  ASSERT_EQ(3u, history.size());
  EXPECT_EQ("m1@x", history[0][4]);
  EXPECT_EQ("E", history[1][1]);
  EXPECT_EQ("N", env_.CustomerField(2, 21));
  // SENTALL counts all three recipients: two from the journal and one from this run.
  EXPECT_EQ("3", env_.Row(7)[MAILLIST_SENTALL]);
  EXPECT_FALSE(FileExists(path.c_str()));
}

TEST_F(SendEngineTest, OpeningTheEnvironmentFoldsInAJournalACrashLeft) {
  // A killed run leaves its journal; the next process to open the
  // environment must show the history as it was, before any cycle runs.
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp")});
  env_.Mail(7, "A", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2});
  {
    SendJournal journal;
    ASSERT_EQ(0, journal.Begin(env_.e.env(), 7, SendJournalBase{0, 0, 0, 0}));
    ASSERT_EQ(0, journal.Append(SendJournalRecord{1, "C", 0, 0, 1, kNow, "m1@x"}));
  }
  const std::string journal_path = SendJournal::PathFor(env_.e.env(), 7);
  ASSERT_TRUE(FileExists(journal_path.c_str()));

  ScriptedPrompts prompts;
  ProgramIni ini(env_.e.Data() + "-Kestrel.ini");
  EnvironmentSession session(prompts, ini);
  // Recovery is installed on the session, so opening the environment alone folds in the journal
  // before any engine exists.
  InstallSendJournalRecovery(session);
  ASSERT_EQ(1, session.Open(env_.e.Data() + ".env", nullptr));

  EXPECT_FALSE(FileExists(journal_path.c_str()));
  mailstore_test::Rows history = env_.History(7);
  ASSERT_EQ(1u, history.size());
  EXPECT_EQ("m1@x", history[0][4]);
  EXPECT_EQ(std::vector<std::string>{"2"}, env_.Pending(7).at(0));
  // Recovery shows no message boxes.
  EXPECT_TRUE(prompts.Boxes().empty());
}

TEST_F(SendEngineTest, ReplayIsSafeToRepeat) {
  env_.Customers({Customer(1, "a@example.jp")});
  env_.Mail(7, "A", "2026/05/06 10:10:00", "S", "B\r\n", {1});
  env_.Open();
  SendJournal journal;
  ASSERT_EQ(0, journal.Begin(env_.e.env(), 7, SendJournalBase{0, 0, 0, 0}));
  // A "W" record keeps the customer pending while its refusal is written to the history.
  ASSERT_EQ(0, journal.Append(SendJournalRecord{1, "W", 1, 0, 0, kNow, "m1@x"}));
  std::string path = SendJournal::PathFor(env_.e.env(), 7);
  std::string saved;
  ReadWholeFile(path.c_str(), &saved);

  CErrMsg err;
  // Returns 1 when a journal was folded in and 0 when none is left, as the third call shows.
  EXPECT_EQ(1, ReplaySendJournal(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), 7, &err));
  // A replay cut short before the journal was removed runs again.
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), saved));
  EXPECT_EQ(1, ReplaySendJournal(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), 7, &err));
  EXPECT_EQ(0, ReplaySendJournal(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), 7, &err));

  mailstore_test::Rows history = env_.History(7);
  ASSERT_EQ(1u, history.size());
  EXPECT_EQ("W", history[0][1]);
  // The third history column carries the record's value 1.
  EXPECT_EQ("1", history[0][2]);
  EXPECT_EQ(1u, env_.Pending(7).size());
}

struct ResendCase {
  const char* name;
  DateTime now;
  int interval;
  DateTime expected;
};

// Worked slots: 10:13:20 rounds to 10:20; exactly 10:10:00 moves on to 10:20 because the slot must
// be strictly later; 10:10 plus 60 minutes is 11:10, already a boundary; 10:13:20 plus 60 is
// 11:13:20, which rounds up to 11:20; 23:55 rolls over to midnight of the next day.
const ResendCase kResend[] = {
    {"MidSlot", DateTime(2026, 5, 6, 10, 13, 20), 0, DateTime(2026, 5, 6, 10, 20, 0)},
    {"OnABoundaryMovesToTheNext", DateTime(2026, 5, 6, 10, 10, 0), 0, DateTime(2026, 5, 6, 10, 20, 0)},
    {"IntervalEndingOnABoundary", DateTime(2026, 5, 6, 10, 10, 0), 60, DateTime(2026, 5, 6, 11, 10, 0)},
    {"IntervalRoundedUp", DateTime(2026, 5, 6, 10, 13, 20), 60, DateTime(2026, 5, 6, 11, 20, 0)},
    {"OverMidnight", DateTime(2026, 5, 6, 23, 55, 0), 0, DateTime(2026, 5, 7, 0, 0, 0)},
};

class NextResendTimeTest : public ::testing::TestWithParam<ResendCase> {};

TEST_P(NextResendTimeTest, FirstSlotAfterNowAndInterval) {
  EXPECT_EQ(GetParam().expected.ToString(), NextResendTime(GetParam().now, GetParam().interval).ToString());
}

INSTANTIATE_TEST_SUITE_P(Slots, NextResendTimeTest, ::testing::ValuesIn(kResend),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(SendEngineTest, MobileAddressGetsItsBodyOrFallsBackToTheNormalOne) {
  env_.Customers({Customer(1, "k@docomo.ne.jp"), Customer(2, "e@ezweb.ne.jp"), Customer(3, "p@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "Normal", "normal body\r\n", {1, 2, 3});
  // Adds an Imode subject and body to mail 7 next to the normal ones already written by env_.Mail.
  MailWriter w;
  w.SetTermNum(7);
  w.SetEnvManager(env_.e.env());
  w.SetMailFromFile(7);
  w.SetMailRecordToMemory("Imode", "imode body\r\n", TERM_IMODE);
  ASSERT_EQ(1, w.WriteMailAllTypeToFile());

  EXPECT_EQ(0, Run(7));

  struct Row {
    const char* address;
    const char* subject;
    const char* body;
  };
  // Only the docomo address gets the Imode texts; the ezweb address, which has no body of its own
  // here, falls back to the normal subject and body, as does the ordinary address.
  for (Row r : {Row{"k@docomo.ne.jp", "Subject: Imode", "imode body"},
                Row{"e@ezweb.ne.jp", "Subject: Normal", "normal body"},
                Row{"p@example.jp", "Subject: Normal", "normal body"}}) {
    std::vector<std::string> got = server_.Messages(r.address);
    ASSERT_EQ(1u, got.size()) << r.address;
    EXPECT_NE(std::string::npos, got[0].find(r.subject)) << r.address;
    EXPECT_NE(std::string::npos, got[0].find(r.body)) << r.address;
  }
}

}  // namespace

namespace {

// Fails every replacement of a file whose path holds `needle` (the atomic
// saves end in a rename), and every open of such a file for writing.
class FailingSaves : public ForwardingFileSystem {
 public:
  // Forwards every call to the real file system and installs itself process-wide until destroyed,
  // so the fault lasts only for its scope.
  explicit FailingSaves(std::string needle) : ForwardingFileSystem(RealFileSystem()), needle_(std::move(needle)) {
    SetFileSystemForTesting(this);
  }
  ~FailingSaves() override { SetFileSystemForTesting(nullptr); }
  // Atomic saves end in a rename onto the target, so refusing renames whose target holds the
  // needle fails the save after the temporary file was written.
  int Rename(const char* from, const char* to) override {
    if (std::string(to).find(needle_) != std::string::npos) return -1;
    return target_.Rename(from, to);
  }
  FILE* Open(const char* path, const char* mode) override {
    // Modes not starting with 'r' (write or append) are refused, so reads of the same file still
    // work.
    if (mode[0] != 'r' && std::string(path).find(needle_) != std::string::npos) return nullptr;
    return target_.Open(path, mode);
  }

 private:
  std::string needle_;
};

struct SaveFailureCase {
  const char* name;
  const char* file;
  int result;
  int connections;
};

// Failing the mail-list row or the journal stops the run before any connection; failing the
// history still lets both messages go out, and the run only fails at the checkpoint.
const SaveFailureCase kSaveFailures[] = {
    {"MailListRowBeforeSending", "maillist.dat", -14, 0},
    {"JournalBeforeSending", "sendjournal", -12, 0},
    {"HistoryAtTheEnd", "hist7.dat", -13, 2},
};

class SendSaveFailureTest : public SendEngineTest, public ::testing::WithParamInterface<SaveFailureCase> {};

// A save that fails is never reported as success, and nothing is sent twice
// once the fault is gone.
TEST_P(SendSaveFailureTest, FailureEndsTheRunAndTheNextRunResumes) {
  env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2});
  env_.Open();
  {
    FailingSaves fault(GetParam().file);
    SendEngine engine(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, nullptr, &clock_);
    EXPECT_EQ(GetParam().result, engine.RunSend(7));
    // Every failing save leaves the error flag set, so the row cannot end "C".
    EXPECT_EQ(1, engine.ErrorFlag());
    EXPECT_EQ(GetParam().connections, server_.Connections());
  }
  SendEngine again(env_.e.env(), &env_.options, env_.db.get(), env_.list.get(), &sink_, nullptr, &clock_);
  // With the fault gone a new engine finishes the mail; the one-message-per-address checks prove
  // that nothing sent in the failed run was sent again.
  EXPECT_EQ(0, again.RunSend(7));
  EXPECT_EQ(0, again.SaveSendResult(1));
  EXPECT_EQ(1u, server_.Messages("a@example.jp").size());
  EXPECT_EQ(1u, server_.Messages("b@example.jp").size());
  EXPECT_EQ(2u, env_.History(7).size());
  EXPECT_EQ("C", env_.Row(7)[MAILLIST_STATE]);
}

INSTANTIATE_TEST_SUITE_P(Saves, SendSaveFailureTest, ::testing::ValuesIn(kSaveFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
