/*
 * Tests AutoRegistration against an engine environment with four customers: two sharing an address
 * up to letter case and one deleted. The fixture writes the queue files directly, builds the
 * object with scripted prompts and a stepping clock, and reads results back from the files on
 * disk. Parameterized cases cover refusals and registration conflicts. Other tests cover a failing
 * customer file write, attribute checks, an empty address, discarding and rows queued while the
 * list is open. The last two tests drive QueueWindows and HeadlessQueueWindows to check the order
 * of windows after a receive and what a run without prompts does.
 */
#include "engine/auto_registration.h"

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/queue_windows.h"
#include "platform/file_system.h"
#include "shell/test_prompts_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RecordingSink;
using engine_test::StepClock;
using mailstore_test::Customer;
using mailstore_test::ReadTable;
using mailstore_test::Rows;
using mailstore_test::WriteTable;

// Fixed time given to the stepping clock; registered customers show it in their stored date
// element.
const DateTime kNow(2026, 5, 6, 10, 13, 20);

// A queued row in the 56-field customer layout, with id "-1", the address in element 1 and element
// 21, the consent the refusal tests read, set to "Y". `fields` overrides elements by index.
std::vector<std::string> Queued(const std::string& address, std::map<int, std::string> fields = {}) {
  std::vector<std::string> row(56);
  row[0] = "-1";
  row[1] = address;
  row[21] = "Y";
  row[22] = "Y";
  for (const auto& f : fields) row[f.first] = f.second;
  return row;
}

class AutoRegistrationTest : public ::testing::Test {
 protected:
  AutoRegistrationTest() : env_(25), clock_(kNow) {
    env_.Set(34, "1");  // extra attribute A: a number
    env_.Set(35, "2");  // B: a date
    // Customer 4's address differs from customer 1's only in letter case, and customer 3 is
    // deleted; several cases depend on both.
    env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp"),
                    Customer(3, "gone@example.jp", "Y", "Y"), Customer(4, "A@Example.JP")});
    env_.Open();
  }
  // Returned by value even though AutoRegistration cannot be copied, which works because C++17
  // elides the copy. The object borrows the fixture's members, so it must not outlive the fixture.
  AutoRegistration Make() {
    return AutoRegistration(env_.e.env(), &env_.options, env_.db.get(), &prompts_, &clock_);
  }
  std::string RefusalPath() { return env_.e.Data() + "/DB/autoref.dat"; }
  std::string RegistrationPath() { return env_.e.Data() + "/DB/autoreg.dat"; }
  // Writes one single-field row per address, replacing any earlier queue.
  void QueueRefusals(const std::vector<std::string>& addresses) {
    Rows rows;
    for (const auto& a : addresses) rows.push_back({a});
    WriteTable(RefusalPath(), rows);
  }
  // Captions of the message boxes shown so far, in the order they were shown.
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (const auto& b : prompts_.Boxes()) out.push_back(b.caption);
    return out;
  }
  // The customer with `address` as stored on disk.
  std::vector<std::string> StoredCustomer(const std::string& address) {
    for (auto& r : ReadTable(env_.e.Database()))
      if (r[1] == address) return r;
    return {};
  }

  mailstore_test::FixedClock library_clock_{kNow};
  EngineEnvironment env_;
  StepClock clock_;
  ScriptedPrompts prompts_;
};

// One refusal scenario: the queued addresses, the ids expected to end with consent "N" and the
// expected result text.
struct RefusalCase {
  const char* name;
  std::vector<std::string> queued;
  std::vector<int> refused;   // customers whose consent is "N" afterwards
  std::string text;           // what the refusal window shows
};

class RefusalQueueTest : public AutoRegistrationTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalQueueTest, AppliedAndEmptied) {
  const RefusalCase& c = GetParam();
  QueueRefusals(c.queued);
  AutoRegistration queues = Make();
  RefusalOutcome outcome;
  ASSERT_EQ(0, queues.ApplyRefusalQueue(&outcome)) << queues.GetErrMsg().GetLastMsg();

  EXPECT_EQ(c.text, outcome.text);
  // All four customers are checked, so a case also fails when a customer it should leave alone was
  // changed.
  for (int id = 1; id <= 4; ++id) {
    bool refused = std::find(c.refused.begin(), c.refused.end(), id) != c.refused.end();
    EXPECT_EQ(refused ? "N" : "Y", env_.CustomerField(id, 21)) << id;
  }
  EXPECT_TRUE(ReadTable(RefusalPath()).empty());
}

// Together the cases cover no match, one match, a match up to letter case, a deleted customer, a
// repeated request and a mix of matched and unmatched addresses.
const RefusalCase kRefusals[] = {
    {"NoSuchCustomer", {"x@example.jp"}, {}, "(登録されている個人情報に該当のメールアドレスはありません)"},
    {"OneCustomer", {"b@example.jp"}, {2}, "[b@example.jp] "},
    // Every customer with the address, whatever the case of its letters.
    {"EveryCustomerWithTheAddress", {"a@example.jp"}, {1, 4}, "[a@example.jp] "},
    {"DeletedCustomerToo", {"gone@example.jp"}, {3}, "[gone@example.jp] "},
    {"TwiceForOneCustomer", {"b@example.jp", "b@example.jp"}, {2}, "[b@example.jp] [b@example.jp] "},
    {"MatchedAndUnmatched", {"x@example.jp", "b@example.jp"}, {2}, "[b@example.jp] "},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalQueueTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails every rename whose target contains `name_` and passes all others through, so a save ending
// in such a rename fails.
class FailingRename : public ForwardingFileSystem {
 public:
  explicit FailingRename(std::string name) : ForwardingFileSystem(RealFileSystem()), name_(std::move(name)) {}
  int Rename(const char* from, const char* to) override {
    if (std::string(to).find(name_) != std::string::npos) return -1;
    return ForwardingFileSystem::Rename(from, to);
  }

 private:
  std::string name_;
};

// The queue is only emptied once the customers are on disk.
TEST_F(AutoRegistrationTest, RefusalsStayQueuedWhenTheCustomerFileCannotBeWritten) {
  QueueRefusals({"b@example.jp"});
  AutoRegistration queues = Make();
  {
    // Making renames into the customer file fail makes ApplyRefusalQueue fail after editing the
    // customers in memory but before shortening the queue.
    FailingRename fs("database.dat");
    SetFileSystemForTesting(&fs);
    EXPECT_EQ(-1, queues.ApplyRefusalQueue(nullptr));
    SetFileSystemForTesting(nullptr);
  }
  // The queue and the stored consent are both unchanged, and the second call then applies the same
  // request.
  EXPECT_EQ((Rows{{"b@example.jp"}}), ReadTable(RefusalPath()));
  EXPECT_EQ("Y", env_.CustomerField(2, 21));

  EXPECT_EQ(0, queues.ApplyRefusalQueue(nullptr));
  EXPECT_EQ("N", env_.CustomerField(2, 21));
  EXPECT_TRUE(ReadTable(RefusalPath()).empty());
}

TEST_F(AutoRegistrationTest, NewAddressIsRegisteredWithCheckedAttributes) {
  // The first row has a non-number in attribute A and an impossible day in attribute B, both of
  // which must be stored empty; the second row's values pass the checks, and a leading "+" and
  // zeros are kept.
  WriteTable(RegistrationPath(), {Queued("new@example.jp", {{2, "山田"}, {28, "12a"}, {29, "2026/2/30"}}),
                                  Queued("two@example.jp", {{28, "+0042"}, {29, "2026/02/03"}})});
  AutoRegistration queues = Make();
  ASSERT_EQ(2, queues.LoadRegistrations(nullptr));
  EXPECT_EQ(2, queues.Register({0, 1}, nullptr));

  std::vector<std::string> first = StoredCustomer("new@example.jp");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ("山田", first[2]);
  EXPECT_EQ("", first[28]);  // not a number
  EXPECT_EQ("", first[29]);  // not a date
  EXPECT_EQ("2026/05/06 10:13:20", first[54]);
  std::vector<std::string> second = StoredCustomer("two@example.jp");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ("+0042", second[28]);
  EXPECT_EQ("2026/02/03", second[29]);
  EXPECT_TRUE(ReadTable(RegistrationPath()).empty());
  EXPECT_EQ((std::vector<std::string>{"自動登録の完了", "自動登録の完了"}), Captions());
}

TEST_F(AutoRegistrationTest, RowWithoutAddressEndsTheSelection) {
  // The empty address comes first, so the valid second row is never reached: nothing is
  // registered, one message appears and both rows stay queued.
  WriteTable(RegistrationPath(), {Queued(""), Queued("new@example.jp")});
  AutoRegistration queues = Make();
  ASSERT_EQ(2, queues.LoadRegistrations(nullptr));
  EXPECT_EQ(0, queues.Register({0, 1}, nullptr));
  EXPECT_EQ((std::vector<std::string>{"メールアドレス未入力"}), Captions());
  EXPECT_EQ(2u, ReadTable(RegistrationPath()).size());
}

// A queued address that a customer already has.
struct ConflictCase {
  const char* name;
  std::string address;
  bool overwrite;          // the conflict window's choice
  std::vector<int> answers;  // to the overwrite question
  int registered;
  std::string heading;
  std::vector<std::string> captions;
  std::string name_after;  // element 2 of the existing customer afterwards
  std::string deleted_after;
};

class ConflictTest : public AutoRegistrationTest, public ::testing::WithParamInterface<ConflictCase> {};

TEST_P(ConflictTest, OverwriteOnlyWhenChosenAndConfirmed) {
  const ConflictCase& c = GetParam();
  WriteTable(RegistrationPath(), {Queued(c.address, {{2, "新"}})});
  AutoRegistration queues = Make();
  ASSERT_EQ(1, queues.LoadRegistrations(nullptr));
  prompts_.Script(c.answers);
  std::string heading;
  // The chooser records the heading it was shown and returns the case's choice.
  EXPECT_EQ(c.registered, queues.Register({0}, [&](const RegistrationConflict& conflict) {
    heading = conflict.heading;
    return c.overwrite;
  }));
  EXPECT_EQ(c.heading, heading);
  EXPECT_EQ(c.captions, Captions());
  std::vector<std::string> stored = StoredCustomer(c.address);
  EXPECT_EQ(c.name_after, stored[2]);
  EXPECT_EQ(c.deleted_after, stored[53]);
  // A registered row leaves the queue; a kept one stays.
  EXPECT_EQ(c.registered == 1 ? 0u : 1u, ReadTable(RegistrationPath()).size());
}

// Closed shows no question at all; Declined answers No; the deleted cases check that an overwrite
// clears the delete flag and a decline keeps it "Y".
const ConflictCase kConflicts[] = {
    {"Closed", "b@example.jp", false, {}, 0, "個人情報ID[2] に上書きします", {}, "", ""},
    {"Confirmed", "b@example.jp", true, {IDYES}, 1, "個人情報ID[2] に上書きします",
     {"個人情報ID[2] への上書き確認", "上書き登録の完了"}, "新", ""},
    {"Declined", "b@example.jp", true, {IDNO}, 0, "個人情報ID[2] に上書きします",
     {"個人情報ID[2] への上書き確認", "上書き登録のｷｬﾝｾﾙ"}, "", ""},
    // The overwrite of a deleted customer brings it back.
    {"DeletedCustomer", "gone@example.jp", true, {IDYES}, 1, "削除済み個人情報ID[3] に上書きします",
     {"削除済み個人情報ID[3] への上書き確認", "上書き登録の完了"}, "新", ""},
    {"DeletedDeclined", "gone@example.jp", true, {IDNO}, 0, "削除済み個人情報ID[3] に上書きします",
     {"削除済み個人情報ID[3] への上書き確認", "上書き登録のｷｬﾝｾﾙ"}, "", "Y"},
};

INSTANTIATE_TEST_SUITE_P(Conflicts, ConflictTest, ::testing::ValuesIn(kConflicts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutoRegistrationTest, DiscardAsksForEachRow) {
  WriteTable(RegistrationPath(), {Queued("one@example.jp"), Queued("two@example.jp")});
  AutoRegistration queues = Make();
  ASSERT_EQ(2, queues.LoadRegistrations(nullptr));
  // No for the first row and Yes for the second, so only the second is discarded.
  prompts_.Script({IDNO, IDYES});
  EXPECT_EQ(1, queues.Discard({0, 1}));
  EXPECT_EQ((Rows{Queued("one@example.jp")}), ReadTable(RegistrationPath()));
  EXPECT_EQ((std::vector<std::string>{"自動登録メール情報破棄の確認", "自動登録メール情報破棄の確認"}), Captions());
}

// Rows queued by a receive while the list was open are kept.
TEST_F(AutoRegistrationTest, HandlingARowKeepsRowsQueuedMeanwhile) {
  WriteTable(RegistrationPath(), {Queued("one@example.jp")});
  AutoRegistration queues = Make();
  ASSERT_EQ(1, queues.LoadRegistrations(nullptr));
  // Rewriting the file after loading stands in for a receive that queued another row, which the
  // removal must keep.
  WriteTable(RegistrationPath(), {Queued("one@example.jp"), Queued("late@example.jp")});
  EXPECT_EQ(1, queues.DiscardWithoutAsking({0}));
  EXPECT_EQ((Rows{Queued("late@example.jp")}), ReadTable(RegistrationPath()));
}

// The windows of an attended cycle: the registrations are offered before
// the refusals are applied; the headless ones keep the registrations.
class RecordingWindows : public QueueWindows {
 public:
  std::vector<std::string> calls;
  int refusals_left = -1;

 protected:
  void ShowRegistrationQueue(AutoRegistration&, const std::vector<std::vector<std::string>>& rows) override {
    calls.push_back("registrations " + std::to_string(rows.size()));
  }
  void ShowRefusalResult(const RefusalOutcome& outcome) override { calls.push_back("refusals " + outcome.text); }
};

TEST_F(AutoRegistrationTest, AttendedWindowsShowRegistrationsThenRefusals) {
  WriteTable(RegistrationPath(), {Queued("one@example.jp")});
  QueueRefusals({"b@example.jp"});
  AutoRegistration queues = Make();
  RecordingWindows windows;
  // The registrations window must come before the refusal result.
  EXPECT_EQ(0, windows.AfterReceive(queues));
  EXPECT_EQ((std::vector<std::string>{"registrations 1", "refusals [b@example.jp] "}), windows.calls);
}

TEST_F(AutoRegistrationTest, HeadlessWindowsApplyRefusalsAndKeepRegistrations) {
  WriteTable(RegistrationPath(), {Queued("one@example.jp")});
  QueueRefusals({"b@example.jp"});
  // Null prompts make this object ask nothing, as a run without anyone at the terminal would.
  AutoRegistration queues(env_.e.env(), &env_.options, env_.db.get(), nullptr, &clock_);
  RecordingSink sink;
  HeadlessQueueWindows windows(&sink);
  EXPECT_EQ(0, windows.AfterReceive(queues));
  EXPECT_EQ("N", env_.CustomerField(2, 21));
  // The refusal is applied, the registration stays queued, and the sink reports both the refusal
  // text and the count of pending registrations.
  EXPECT_EQ(1u, ReadTable(RegistrationPath()).size());
  EXPECT_TRUE(sink.Saw("[b@example.jp] "));
  EXPECT_TRUE(sink.Saw("未処理の自動登録メールが1件あります"));
}

}  // namespace
