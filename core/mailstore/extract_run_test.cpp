/*
 * Runs ExecuteExtraction end to end on a seven-customer database. A condition set of fifteen rows,
 * three tabs of five conditions, is either written as a mail's merd file and loaded through
 * ExtractAction, or fed row by row into a new address list's action. A fresh ExtractResultDetail
 * receives the result, and the IDs left in it are compared. Mail 1 is plain and mail 2 is HTML,
 * and the history, database and viewers share one environment and option set.
 */
#include "mailstore/extract_run.h"

#include <gtest/gtest.h>

#include "customers/database_edit.h"
#include "mailstore/extract_action.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mailstore_test_support.h"
#include "storage/system_option.h"

namespace {

using namespace mailstore_test;

// The customer elements the conditions examine; each customer in SetUp gets a value for both.
constexpr int kPrefecture = 11;
constexpr int kExtraNumber = 28;

// Element -1 marks an unused row; the other six fields are read at 638-643 as kind, values,
// equalFlag, rangeFrom, rangeTo and rangeFlag.
const std::vector<std::string> kUnused{"-1", "E", "", "Y", "", "", "Y"};

// Row index is tab * 5 + condition, the same split as 645.
Rows ConditionSet(const std::vector<std::pair<int, std::vector<std::string>>>& used) {
  Rows set(15, kUnused);
  for (const auto& u : used) set[u.first] = u.second;
  return set;
}

// Kind "E" with 東京, which the tests show matching 東京都; kind "R" with only rangeFrom 30, which
// keeps values of 30 and above.
const std::vector<std::string> kTokyo{"11", "E", "東京", "Y", "", "", "Y"};
const std::vector<std::string> kAtLeast30{"28", "R", "", "Y", "30", "", "Y"};

// Mail 1 plain, mail 2 HTML; the database lists customer 8 first.
class ExtractRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // The second flag letter "Y" makes mail 2 the HTML mail that ExecuteExtraction filters.
    WriteTable(env_.MailList(), {MailRow(1, "D", "NN"), MailRow(2, "D", "NY")});
    env_.MakeMailFolder(1);
    env_.MakeMailFolder(2);
    // Customer 4 refuses mail and customer 5 has "Y" in the fourth field; neither appears in any
    // result, though both match the Tokyo and range conditions.
    WriteCustomers(env_,
                   {{8, "g@x.jp", "Y", "", {{kPrefecture, "北海道"}, {kExtraNumber, "50"}}},
                    {1, "a@x.jp", "Y", "", {{kPrefecture, "東京都"}, {kExtraNumber, "5"}}},
                    {2, "b@docomo.ne.jp", "Y", "", {{kPrefecture, "東京都"}, {kExtraNumber, "30"}}},
                    {3, "c@x.jp", "Y", "", {{kPrefecture, "大阪府"}, {kExtraNumber, "30"}}},
                    {4, "d@x.jp", "N", "", {{kPrefecture, "東京都"}, {kExtraNumber, "99"}}},
                    {5, "e@x.jp", "Y", "Y", {{kPrefecture, "東京都"}, {kExtraNumber, "99"}}},
                    {6, "f@ezweb.ne.jp", "Y", "", {{kPrefecture, "京都府"}, {kExtraNumber, "1"}}}});
    ASSERT_EQ(1, options_.SetEnvManager(env_.env()));
    ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(34, "1"));
    ASSERT_EQ(1, db_.SetSystemOption(&options_));
    ASSERT_EQ(1, db_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, list_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, lists_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, history_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, history_.SetSystemOption(&options_));
    ASSERT_EQ(1, history_.SetDatabaseEdit(&db_));
    ASSERT_EQ(1, history_.SetMailListViewer(&list_));
  }

  // Runs the extraction of mail `mailId` with the conditions `set`.
  int RunForMail(int mailId, const Rows& set, std::vector<int>* ids,
                 ExtractRunError* error = nullptr) {
    WriteTable(env_.MailFile(mailId, "merd"), set);
    ExtractAction action(env_.env(), &db_, ECTYPE_MAIL, mailId);
    EXPECT_EQ(0, action.GetExtractConditionFromFileToMemory());
    ExtractResultDetail target(env_.env(), &list_, &lists_, &db_, ERTYPE_MAIL, mailId);
    target.AddDBID(4);  // whatever was there before is replaced
    const int count = ExecuteExtraction(action, target, &history_, &list_, error);
    target.GetDBIDToCListInt(*ids, 0);
    return count;
  }

  // Runs the extraction of a new address list.
  int RunForNewList(const Rows& set, std::vector<int>* ids) {
    // An unnamed list has no condition file, so the rows are set into memory one by one.
    ExtractAction action(env_.env(), &db_, ECTYPE_EXTRACT, -1);
    EXPECT_EQ(0, action.GetExtractConditionFromFileToMemory());
    for (int row = 0; row < 15; ++row) {
      OneExtractCondition c;
      c.element = std::stoi(set[row][0]);
      c.kind = set[row][1];
      action.DivideExtractCsv(set[row][2], c.values);
      c.equalFlag = set[row][3];
      c.rangeFrom = set[row][4];
      c.rangeTo = set[row][5];
      c.rangeFlag = set[row][6];
      EXPECT_EQ(0, action.SetExtractConditionFromStructToMemory(
                       c, static_cast<EC_TAB_NUM>(row / 5), static_cast<EC_CON_NUM>(row % 5)));
    }
    ExtractResultDetail target(env_.env(), &list_, &lists_, &db_, ERTYPE_EXTRACT, -1);
    // History and mail list may be null because the owner is an address list.
    const int count = ExecuteExtraction(action, target, nullptr, nullptr);
    target.GetDBIDToCListInt(*ids, 0);
    return count;
  }

  TestEnvironment env_;
  RecordingPrompt prompt_;
  SystemOption options_;
  CDatabaseEdit db_;
  MailListViewer list_;
  ExtractListViewer lists_;
  HistoryListViewer history_;
};

TEST_F(ExtractRunTest, WithoutConditionsEveryLiveCustomerTakingMailInDatabaseOrder) {
  std::vector<int> ids;
  EXPECT_EQ(5, RunForNewList(ConditionSet({}), &ids));
  // A single source without a tab keeps database order, so 8 comes first.
  EXPECT_EQ((std::vector<int>{8, 1, 2, 3, 6}), ids);
}

TEST_F(ExtractRunTest, OneTabNarrowsDownAndKeepsDatabaseOrder) {
  std::vector<int> ids;
  // Conditions 0 and 3 of tab 1: in Tokyo and at least 30.
  EXPECT_EQ(1, RunForNewList(ConditionSet({{5, kTokyo}, {8, kAtLeast30}}), &ids));
  EXPECT_EQ(std::vector<int>{2}, ids);
  // Row 7 is tab 1 alone; one tab keeps database order rather than sorting: 8, 2, 3.
  EXPECT_EQ(3, RunForNewList(ConditionSet({{7, kAtLeast30}}), &ids));
  EXPECT_EQ((std::vector<int>{8, 2, 3}), ids);
}

TEST_F(ExtractRunTest, TabsAreAddedTogetherAndSortedById) {
  std::vector<int> ids;
  // Row 0 is tab 0 and gives 1, 2; row 14 is tab 2 and gives 8, 2, 3; their union is sorted.
  EXPECT_EQ(4, RunForNewList(ConditionSet({{0, kTokyo}, {14, kAtLeast30}}), &ids));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 8}), ids);
}

TEST_F(ExtractRunTest, HtmlMailGoesToOrdinaryAddressesOnly) {
  std::vector<int> ids;
  EXPECT_EQ(3, RunForMail(2, ConditionSet({}), &ids));
  // Customers 2 and 6 are dropped because their addresses are rated other than TERM_NORMAL.
  EXPECT_EQ((std::vector<int>{8, 1, 3}), ids);
}

struct ResendCase {
  const char* name;
  const char* unconditional;
  std::vector<int> expected;
};

class ExtractRunResendTest : public ExtractRunTest,
                             public testing::WithParamInterface<ResendCase> {};

TEST_P(ExtractRunResendTest, HistoryDecidesWhoIsSentAgain) {
  WriteTable(env_.MailFile(1, "hist"),
             {{"1", "C", "0", "N", "<1@shop>", "2003/04/01 10:00:00"},
              {"3", "W", "1", "N", "<3@shop>", "2003/04/01 10:00:00"},
              {"8", "W", "3", "N", "<8@shop>", "2003/04/01 10:00:00"},
              {"6", "E", "-1", "N", "<6@shop>", "2003/04/01 10:00:00"}});
  // The case's resend flag is stored as option 54 before the run reads the history.
  ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(54, GetParam().unconditional));
  std::vector<int> ids;
  // The returned count must equal the number of IDs left in the list.
  EXPECT_EQ(static_cast<int>(GetParam().expected.size()), RunForMail(1, ConditionSet({}), &ids));
  EXPECT_EQ(GetParam().expected, ids);
}

// 1 was delivered, 3 may be retried, 8 reached the limit of 3, 6 must never
// be sent again, 2 was never sent to.
const ResendCase kResendCases[] = {
    {"ResendOn", "Y", {2, 3}},
    {"ResendOffKeepsOnlyTheNeverSent", "N", {2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractRunResendTest, testing::ValuesIn(kResendCases),
                         [](const testing::TestParamInfo<ResendCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(ExtractRunTest, DamagedHistoryEndsTheRun) {
  // A two-field history record makes the history load fail outright, so the run stops with the
  // fixed list text.
  WriteTable(env_.MailFile(1, "hist"), {{"1", "C"}});
  std::vector<int> ids;
  ExtractRunError error;
  EXPECT_EQ(-1, RunForMail(1, ConditionSet({}), &ids, &error));
  EXPECT_EQ("送信先リストの作成に失敗しました", error.text);
  EXPECT_EQ("抽出実行エラー", error.caption);
}

TEST_F(ExtractRunTest, BadConditionEndsTheRunWithItsMessage) {
  std::vector<int> ids;
  ExtractRunError error;
  // Kind "Q" is not a recognised kind, so CheckExtractEffective fails and its own message reaches
  // `error`.
  EXPECT_EQ(-1, RunForMail(1, ConditionSet({{3, {"11", "Q", "", "Y", "", "", "Y"}}}), &ids,
                           &error));
  EXPECT_EQ("抽出条件のラジオボタンの設定が不正です", error.text);
  EXPECT_EQ("抽出実行エラー", error.caption);
}

TEST(ExtractRunTextsTest, MessagesShownAroundARun) {
  EXPECT_EQ("抽出件数は12件でした", ExtractCountMessage(12));
  EXPECT_STREQ("抽出件数", ExtractCountCaption());
  EXPECT_STREQ("抽出を実行します\r\n数分かかる可能性がありますがよろしいでしょうか？",
               ExtractConfirmMessage());
  EXPECT_STREQ("特殊宛先変更確認", CopiedDestinationCaption());
}

}  // namespace
