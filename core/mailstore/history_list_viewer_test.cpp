/*
 * Runs the history viewer against a scratch environment with one mail in the list and five
 * customers. It covers binding errors, the loading of missing, empty and damaged files, row
 * ranges, appends, single-field transfers, Message-ID search, customer lists, the resend rule and
 * a failed write. Each fixture test binds all parts in SetUp, writes the history file with
 * WriteTable and loads it through LoadRows before calling the methods under test. The resend rule
 * is driven by a table of cases. A final test runs two threads to show that switching mails does
 * not deadlock against the list owner's lock order.
 */
#include "mailstore/history_list_viewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mailstore_test_support.h"
#include "platform/named_mutex.h"
#include "storage/system_option.h"

namespace {

using namespace mailstore_test;

// Builds a raw file row in field order. The defaults give a not-opened record with a shared
// Message-ID and a fixed date, so each test states only the fields it cares about.
std::vector<std::string> HistoryRow(int customer, const std::string& state, int retries,
                                    const std::string& open = "N",
                                    const std::string& messageId = "<m@x>") {
  return {std::to_string(customer), state, std::to_string(retries), open, messageId,
          "2003/04/01 10:00:00"};
}

// Builds an append record whose Message-ID comes from the customer, so customer 2 gives <2@shop>
// and written files can be compared field for field.
HistorySet History(int customer, const std::string& state = "C", int retries = 0) {
  HistorySet h;
  h.customerId = customer;
  h.state = state;
  h.retryNum = retries;
  h.openFlag = "N";
  h.messageId = "<" + std::to_string(customer) + "@shop>";
  h.lastSendDate = DateTime(2003, 4, 1, 10, 0, 0);
  return h;
}

// Mail 1 in the list; customers 1-5 (4 deleted); everything bound.
class HistoryListViewerTest : public testing::Test {
 protected:
  // Every bind is asserted, so a later failure points at the viewer, not the setup. SetMailID(1,
  // 0) succeeds only because mail 1 is written to the list first.
  void SetUp() override {
    WriteTable(env_.MailList(), {MailRow(1, "C")});
    env_.MakeMailFolder(1);
    WriteCustomers(env_, {{1, "a@x.jp"}, {2, "b@x.jp"}, {3, "c@x.jp"},
                          {4, "d@x.jp", "Y", "Y"}, {5, "e@x.jp"}});
    ASSERT_EQ(1, list_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, options_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, db_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, history_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, history_.SetSystemOption(&options_));
    ASSERT_EQ(1, history_.SetDatabaseEdit(&db_));
    ASSERT_EQ(1, history_.SetMailListViewer(&list_));
    ASSERT_EQ(0, history_.SetMailID(1, 0));
  }
  // Writes the rows as the history of mail 1 and asserts a clean load (0).
  void LoadRows(const Rows& rows) {
    WriteTable(env_.MailFile(1, "hist"), rows);
    ASSERT_EQ(0, history_.GetHDataFromFileToMemory());
  }
  void SetOption(int index, const std::string& value) {
    ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(index, value));
  }

  TestEnvironment env_;
  // Collects the message boxes, which the constructor test reads back.
  RecordingPrompt prompt_;
  MailListViewer list_;
  SystemOption options_;
  CDatabaseEdit db_;
  HistoryListViewer history_;
};

// Walks SetMailID through its checks in order: no environment, no list, unknown mail, then forced.
// The last line uses a viewer that never chose a mail, so its load stops at -13.
TEST_F(HistoryListViewerTest, MailMustBeSetAndKnown) {
  HistoryListViewer h;
  EXPECT_EQ(-1, h.SetMailID(1, 0));
  EXPECT_EQ(5001, h.GetErrMsg().GetLastCode());
  ASSERT_EQ(1, h.SetEnvManager(env_.env()));
  EXPECT_EQ(-11, h.SetMailID(1, 0));
  EXPECT_EQ(5011, h.GetErrMsg().GetLastCode());
  ASSERT_EQ(1, h.SetMailListViewer(&list_));
  EXPECT_EQ(-14, h.SetMailID(9, 0));
  EXPECT_EQ(5014, h.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, h.SetMailID(9, 1));
  EXPECT_EQ(9, h.GetMailID());
  // A second list is refused even when it is the same object.
  EXPECT_EQ(0, h.SetMailListViewer(&list_));
  EXPECT_EQ(-13, HistoryListViewer(env_.env()).GetHDataFromFileToMemory());
}

// Exactly two boxes are expected, for the options failure (5009) and for mail 7 missing from the
// list (5014). The successful constructor adds none.
TEST_F(HistoryListViewerTest, ConstructorsReportTheFirstMissingPart) {
  EXPECT_THROW(HistoryListViewer(env_.env(), nullptr, &db_, &list_), UserAbortException);
  EXPECT_THROW(HistoryListViewer(env_.env(), &options_, &db_, &list_, 7), UserAbortException);
  ASSERT_EQ(2u, prompt_.boxes.size());
  EXPECT_EQ("システム設定の設定に失敗しました", prompt_.boxes[0].text);
  EXPECT_EQ("対象のメールIDは不正です", prompt_.boxes[1].text);
  HistoryListViewer ok(env_.env(), &options_, &db_, &list_, 1);
  EXPECT_EQ(1, ok.GetMailID());
}

// Missing and empty files both leave a six-column table that accepts an append, and the written
// file holds exactly the appended record.
TEST_F(HistoryListViewerTest, MissingOrEmptyFileStillTakesRecordsAndWritesANewFile) {
  EXPECT_EQ(-21, history_.GetHDataFromFileToMemory());
  EXPECT_EQ(5201, history_.GetErrMsg().GetLastCode());
  HistorySet h = History(2);
  ASSERT_EQ(0, history_.SetHDataFromStructToMemory(h));
  ASSERT_EQ(0, history_.WriteHDataFromMemoryToFile());
  EXPECT_EQ((Rows{{"2", "C", "0", "N", "<2@shop>", "2003/04/01 10:00:00"}}),
            ReadTable(env_.MailFile(1, "hist")));

  WriteEmptyFile(env_.MailFile(1, "hist"));
  EXPECT_EQ(-22, history_.GetHDataFromFileToMemory());
  EXPECT_EQ(5202, history_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, history_.SetHDataFromStructToMemory(h));
}

// Five fields instead of six counts as damage. The table is emptied, so the lookup sees an empty
// history (-3) rather than the half-read row.
TEST_F(HistoryListViewerTest, DamagedFileIsRefusedAndNotKeptHalf) {
  WriteTable(env_.MailFile(1, "hist"), {{"1", "C", "0", "N", "<m@x>"}});
  EXPECT_EQ(-23, history_.GetHDataFromFileToMemory());
  EXPECT_EQ(5203, history_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-3, history_.DBID2RowNumber(1));
}

// With five rows, (2, 100) is clipped to rows 2 to 4. (-1, 0) selects all five because one bound
// is negative, and (7, 9) starts past the end and gives 0.
TEST_F(HistoryListViewerTest, RowRangesAreClipped) {
  LoadRows({HistoryRow(1, "C", 0), HistoryRow(2, "W", 1), HistoryRow(3, "E", 2),
            HistoryRow(4, "C", 0), HistoryRow(5, "C", 0)});
  std::vector<HistorySet> out;
  ASSERT_EQ(3, history_.GetHDataFromMemoryToStruct(out, 2, 100));
  EXPECT_EQ(3, out[0].customerId);
  EXPECT_EQ("E", out[0].state);
  EXPECT_EQ(2, out[0].retryNum);
  EXPECT_EQ(5, out[2].customerId);
  EXPECT_EQ(5, history_.GetHDataFromMemoryToStruct(out, -1, 0));
  EXPECT_EQ(DateTime(2003, 4, 1, 10, 0, 0), out[4].lastSendDate);
  EXPECT_EQ(1, history_.GetHDataFromMemoryToStruct(out, 4, 4));
  EXPECT_EQ(0, history_.GetHDataFromMemoryToStruct(out, 7, 9));
}

// The rejected append must not set the dirty flag. After the file is deleted, the normal write
// does nothing, and only the forced write recreates the file.
TEST_F(HistoryListViewerTest, AppendingAKnownCustomerChangesNothing) {
  LoadRows({HistoryRow(1, "C", 0)});
  HistorySet h = History(1, "E", 3);
  EXPECT_EQ(-7, history_.SetHDataFromStructToMemory(h));
  EXPECT_EQ(5007, history_.GetErrMsg().GetLastCode());
  EXPECT_EQ("C", history_.GetElementFromMemoryPinPoint(1, HISTORY_STATE));
  // Nothing changed, so nothing is written.
  ASSERT_EQ(0, Fs().Remove(env_.MailFile(1, "hist").c_str()));
  EXPECT_EQ(0, history_.WriteHDataFromMemoryToFile());
  EXPECT_FALSE(FileExists(env_.MailFile(1, "hist").c_str()));
  EXPECT_EQ(0, history_.WriteHDataFromMemoryToFileCompel());
  EXPECT_TRUE(FileExists(env_.MailFile(1, "hist").c_str()));
}

// Reads, stores and increments through the variable forms, then checks the file. Customer 2 goes
// from C with count 1 to E with count 2. Customer 1 keeps W and 0 but gets the new flag,
// Message-ID and date.
TEST_F(HistoryListViewerTest, TransfersReadAndWriteOneField) {
  LoadRows({HistoryRow(1, "W", 0), HistoryRow(2, "C", 1)});
  std::string text;
  ASSERT_EQ(0, history_.TransferState(2, text, 0));
  EXPECT_EQ("C", text);
  text = "E";
  ASSERT_EQ(0, history_.TransferState(2, text, 1));
  int retries = 0;
  ASSERT_EQ(0, history_.TransferRetryNum(2, retries, 0));
  EXPECT_EQ(1, retries);
  ASSERT_EQ(0, history_.RetryNumInc(2));
  ASSERT_EQ(0, history_.TransferRetryNum(2, retries, 0));
  EXPECT_EQ(2, retries);
  text = "Y";
  ASSERT_EQ(0, history_.TransferOpenFlag(1, text, 1));
  text = "<new@shop>";
  ASSERT_EQ(0, history_.TransferMessageID(1, text, 1));
  DateTime when(2003, 5, 6, 7, 8, 9);
  ASSERT_EQ(0, history_.TransferLastSendDate(1, when, 1));
  DateTime back;
  ASSERT_EQ(0, history_.TransferLastSendDate(1, back, 0));
  EXPECT_EQ(when, back);

  // Customer 9 has no record, and elements 6 and -1 lie outside 0 to 5.
  EXPECT_EQ(-4, history_.TransferState(9, text, 0));
  EXPECT_EQ(5004, history_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-4, history_.RetryNumInc(9));
  EXPECT_EQ(-6, history_.SetElementToMemoryPinPoint(1, 6, "x"));
  EXPECT_EQ(5006, history_.GetErrMsg().GetLastCode());
  EXPECT_EQ("", history_.GetElementFromMemoryPinPoint(1, -1));

  ASSERT_EQ(0, history_.WriteHDataFromMemoryToFile());
  EXPECT_EQ((Rows{{"1", "W", "0", "Y", "<new@shop>", "2003/05/06 07:08:09"},
                  {"2", "E", "2", "N", "<m@x>", "2003/04/01 10:00:00"}}),
            ReadTable(env_.MailFile(1, "hist")));
}

// Literals and temporaries bind to the const overloads and store just like the variable forms.
TEST_F(HistoryListViewerTest, TransfersStoreValuesThatAreNotVariables) {
  LoadRows({HistoryRow(1, "W", 0)});
  ASSERT_EQ(0, history_.TransferState(1, "C", 1));
  ASSERT_EQ(0, history_.TransferRetryNum(1, 3, 1));
  ASSERT_EQ(0, history_.TransferOpenFlag(1, "Y", 1));
  ASSERT_EQ(0, history_.TransferMessageID(1, std::string("<lit@shop>"), 1));
  ASSERT_EQ(0, history_.TransferLastSendDate(1, DateTime(2004, 1, 2, 3, 4, 5), 1));
  ASSERT_EQ(0, history_.WriteHDataFromMemoryToFile());
  EXPECT_EQ((Rows{{"1", "C", "3", "Y", "<lit@shop>", "2004/01/02 03:04:05"}}),
            ReadTable(env_.MailFile(1, "hist")));
  // Read mode cannot fill a constant: it only tells whether a record exists.
  EXPECT_EQ(0, history_.TransferOpenFlag(1, "N", 0));
  // The read with "N" left the stored "Y" untouched.
  EXPECT_EQ("Y", history_.GetElementFromMemoryPinPoint(1, HISTORY_OPENFLAG));
  EXPECT_EQ(-4, history_.TransferState(9, "C", 1));
  EXPECT_EQ(5004, history_.GetErrMsg().GetLastCode());
}

// Matching is case-sensitive, so <abc@shop> finds nothing although rows 1 and 3 hold <Abc@shop>.
// out starts non-empty to show that every call clears it. Customer 5's empty Message-ID must not
// be returned by the empty search.
TEST_F(HistoryListViewerTest, CustomersByMessageIdAreFoundByExactText) {
  LoadRows({HistoryRow(1, "C", 0, "N", "<Abc@shop>"), HistoryRow(2, "C", 0, "N", "<x@shop>"),
            HistoryRow(3, "C", 0, "N", "<Abc@shop>"), HistoryRow(5, "W", 0, "N", "")});
  std::vector<int> out{99};
  ASSERT_EQ(0, history_.GetCustomerIDFromMessageID("<Abc@shop>", out));
  EXPECT_EQ((std::vector<int>{1, 3}), out);
  ASSERT_EQ(0, history_.GetCustomerIDFromMessageID("<abc@shop>", out));
  EXPECT_TRUE(out.empty());
  // A reference that could not be read finds nobody, not the unsent.
  ASSERT_EQ(0, history_.GetCustomerIDFromMessageID("", out));
  EXPECT_TRUE(out.empty());
}

// Customer 9 has a history row but no customer record, and customer 4 is deleted. With both
// filters only 1 remains, since 2 is W and 3 is E. Without the database, 4 and 9 come back as
// sent. The W and E rows (2 and 3) give the error count 2.
TEST_F(HistoryListViewerTest, CustomerListsAndErrorCount) {
  LoadRows({HistoryRow(1, "C", 0), HistoryRow(2, "W", 1), HistoryRow(4, "C", 0),
            HistoryRow(9, "C", 0), HistoryRow(3, "E", 3)});
  std::vector<int> out;
  ASSERT_EQ(0, history_.GetCustomerIDList(out, 0, 0));
  EXPECT_EQ((std::vector<int>{1, 2, 4, 9, 3}), out);
  ASSERT_EQ(0, history_.GetCustomerIDList(out, 1, 0));  // 4 deleted, 9 unknown
  EXPECT_EQ((std::vector<int>{1, 2, 3}), out);
  ASSERT_EQ(0, history_.GetCustomerIDList(out, 1, 1));
  EXPECT_EQ((std::vector<int>{1}), out);
  ASSERT_EQ(0, history_.GetCustomerIDListNotDBE(out, 1));
  EXPECT_EQ((std::vector<int>{1, 4, 9}), out);
  EXPECT_EQ(2, history_.CountErrorCustomerNum());

  // Bound to the environment only, so the missing database gives -3 and the missing mail gives
  // -13.
  HistoryListViewer noDb(env_.env());
  EXPECT_EQ(-3, noDb.GetCustomerIDList(out, 0, 0));
  EXPECT_EQ(-13, noDb.CountErrorCustomerNum());
}

// One resend case: the state and count written into every history row, the texts of the two
// options, and the expected result and error code.
struct RetryCase {
  const char* name;
  int customer;
  const char* state;
  int retries;
  const char* unconditional;  // option 54
  const char* maximum;        // option 65
  int ignoreState;
  int expected;
  int code;
};

// Customer 4 is deleted; 8 has a history record but is not in the database;
// 7 has no record.
const RetryCase kRetryCases[] = {
    {"Allowed", 2, "W", 2, "Y", "3", 0, 0, 0},
    {"RetryLimitReached", 2, "W", 3, "Y", "3", 0, -41, 5401},
    {"RetryLimitEvenIgnoringState", 2, "C", 3, "Y", "3", 1, -41, 5401},
    {"DeliveredRefused", 2, "C", 0, "Y", "3", 0, -44, 5404},
    {"DeliveredIgnoringState", 2, "C", 0, "Y", "3", 1, 0, 0},
    {"NoResendBeforeStateAndCount", 2, "C", 5, "N", "3", 0, -43, 5403},
    {"DeletedBeforeOption", 4, "C", 5, "N", "3", 0, -42, 5402},
    {"NotInDatabase", 8, "W", 0, "N", "3", 0, -42, 5402},
    {"NoRecord", 7, "W", 0, "N", "3", 0, -4, 5004},
    {"NeverAgain", 2, "E", -1, "Y", "3", 0, -43, 5403},
    {"HigherLimit", 2, "W", 4, "Y", "5", 0, 0, 0},
};

class CheckRetrySendTest : public HistoryListViewerTest,
                           public testing::WithParamInterface<RetryCase> {};

// Rows 2, 4 and 8 all take the case's state and count. The error is cleared first, so an allowed
// case must leave code 0.
TEST_P(CheckRetrySendTest, ChecksInOrder) {
  const RetryCase& c = GetParam();
  Rows rows{HistoryRow(2, "W", 0), HistoryRow(4, "W", 0), HistoryRow(8, "W", 0)};
  for (auto& row : rows) {
    row[HISTORY_STATE] = c.state;
    row[HISTORY_RETRYNUM] = std::to_string(c.retries);
  }
  LoadRows(rows);
  SetOption(54, c.unconditional);
  SetOption(65, c.maximum);
  history_.GetErrMsg().Clear();
  EXPECT_EQ(c.expected, history_.CheckRetrySendOK(c.customer, c.ignoreState));
  EXPECT_EQ(c.code, history_.GetErrMsg().GetLastCode());
}

// Each case name becomes the test name, so a failure is reported by case.
INSTANTIATE_TEST_SUITE_P(Cases, CheckRetrySendTest, testing::ValuesIn(kRetryCases),
                         [](const testing::TestParamInfo<RetryCase>& i) {
                           return std::string(i.param.name);
                         });

// A viewer without options fails on them first, even though the database is missing too. After
// options are bound, the missing database is reported.
TEST_F(HistoryListViewerTest, ResendRuleNeedsOptionsAndDatabase) {
  HistoryListViewer h(env_.env());
  EXPECT_EQ(-2, h.CheckRetrySendOK(1, 0));
  EXPECT_EQ(5002, h.GetErrMsg().GetLastCode());
  ASSERT_EQ(1, h.SetSystemOption(&options_));
  EXPECT_EQ(-3, h.CheckRetrySendOK(1, 0));
  EXPECT_EQ(5003, h.GetErrMsg().GetLastCode());

  // Options whose file could not be read.
  TestEnvironment other;
  // A second environment without its options file gives an options object that cannot read option
  // 54. The customer and deletion checks pass, so the rule stops at -15.
  ASSERT_EQ(0, Fs().Remove((other.Data() + "/systemoption.dat").c_str()));
  SystemOption unreadable;
  unreadable.SetEnvManager(other.env());
  HistoryListViewer broken(env_.env(), &unreadable, &db_, &list_, 1);
  WriteTable(env_.MailFile(1, "hist"), {HistoryRow(2, "W", 0)});
  ASSERT_EQ(0, broken.GetHDataFromFileToMemory());
  EXPECT_EQ(-15, broken.CheckRetrySendOK(2, 0));
  EXPECT_EQ(5015, broken.GetErrMsg().GetLastCode());
}

// Removing the mail folder makes the save fail. The changed row stays dirty, so the next write
// succeeds once the folder exists again and stores "C".
TEST_F(HistoryListViewerTest, FailedWriteKeepsTheOldFile) {
  LoadRows({HistoryRow(1, "W", 0)});
  std::string state = "C";
  ASSERT_EQ(0, history_.TransferState(1, state, 1));
  ASSERT_EQ(0, Fs().Remove(env_.MailFile(1, "hist").c_str()));
  ASSERT_EQ(0, Fs().RemoveDirectory(env_.MailFolder(1).c_str()));
  EXPECT_EQ(-24, history_.WriteHDataFromMemoryToFile());
  EXPECT_EQ(5204, history_.GetErrMsg().GetLastCode());
  env_.MakeMailFolder(1);
  EXPECT_EQ(0, history_.WriteHDataFromMemoryToFile());
  EXPECT_EQ("C", ReadTable(env_.MailFile(1, "hist"))[0][HISTORY_STATE]);
}

// The mail list's repair holds the list's mutex and then reads a history;
// switching a history to another mail asks the mail list. Both at once must
// not deadlock.
TEST_F(HistoryListViewerTest, SwitchingMailsDoesNotDeadlockAgainstTheListOwner) {
  std::atomic<bool> listHeld{false};
  std::atomic<bool> switched{false};
  std::atomic<bool> ownerDone{false};
  // Takes the two mutexes in the repair's order: the list's first, then a pause long enough for
  // the switch to start, then the history's.
  std::thread owner([&] {
    NamedMutex listMutex("MAIL_LIST_VIEWER_MUTEX");
    NamedMutex historyMutex("HISTORY_LIST_VIEWER_MUTEX");
    NamedMutexLock holdList(listMutex);
    listHeld = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the switch is waiting now
    NamedMutexLock holdHistory(historyMutex);
    ownerDone = true;
  });
  while (!listHeld) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // SetMailID asks the list before locking the history, so it never holds the history mutex while
  // waiting, and the owner can still take it.
  std::thread user([&] {
    history_.SetMailID(1, 0);
    switched = true;
  });
  // Polls for about ten seconds instead of joining, so a deadlock fails the test rather than
  // hanging it.
  for (int i = 0; i < 10000 && !(switched && ownerDone); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (switched && ownerDone) {
    owner.join();
    user.join();
  } else {
    ADD_FAILURE() << "deadlock";
    // Hung threads are detached, because joining them would block forever.
    owner.detach();
    user.detach();
  }
}

}  // namespace
