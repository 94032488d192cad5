/*
 * Tests ExtractResultDetail against files on disk: binding an owner and its error codes, adding
 * and removing customer IDs, loading a recipient file in four states, writing a new address list
 * under its later ID, and reloading the customer database. Each test starts from a fixture that
 * writes one mail, one address list catalogue entry and four customers, binds the four borrowed
 * objects, and leaves the choice of owner to the test through SetTypeAndID.
 */
#include "mailstore/extract_result_detail.h"

#include <gtest/gtest.h>

#include "customers/database_edit.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mailstore_test_support.h"
#include "storage/system_option.h"

namespace {

using namespace mailstore_test;

// Mail 1 and address list 2 exist; customers 9, 10, 100 and 7 (no direct
// mail).
class ExtractResultDetailTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteTable(env_.MailList(), {MailRow(1, "D")});
    env_.MakeMailFolder(1);
    WriteTable(env_.Data() + "/EXTRACT/extrlist.dat", {{"2", "名簿", "2003/01/01 00:00:00", ""}});
    // Customer 7 carries "N" and is refused by AddDBID; customer 9 gets elements 2, 3 and 6, which
    // GetIDPlusDBDataFromDBFile returns as nameSei, nameMei and company.
    WriteCustomers(env_, {{9, "nine@x.jp", "Y", "", {{2, "九"}, {3, "太郎"}, {6, "九商店"}}},
                          {10, "ten@x.jp"},
                          {100, "hundred@x.jp"},
                          {7, "seven@x.jp", "N"}});
    // Each setter returns 1 only on its first binding, so SetUp must be the only place that binds.
    ASSERT_EQ(1, detail_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, detail_.SetMailListViewer(&list_));
    ASSERT_EQ(1, detail_.SetExtractListViewer(&lists_));
    ASSERT_EQ(1, detail_.SetDatabaseEdit(&db_));
  }

  TestEnvironment env_;
  // Collects the message boxes that the throwing constructors show; OwnerChecks compares them in
  // order.
  RecordingPrompt prompt_;
  MailListViewer list_;
  ExtractListViewer lists_;
  CDatabaseEdit db_;
  ExtractResultDetail detail_;
};

TEST_F(ExtractResultDetailTest, OwnerChecks) {
  EXPECT_EQ(-1, detail_.SetTypeAndID(ERTYPE_MAIL, -1));
  EXPECT_EQ(3001, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ("メールの宛先変更で新規作成を行なう事は出来ません",
            std::string(detail_.GetErrMsg().GetLastMsg()));
  EXPECT_EQ(-2, detail_.SetTypeAndID(ERTYPE_MAIL, 5));
  EXPECT_EQ(3002, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-3, detail_.SetTypeAndID(ERTYPE_EXTRACT, 5));
  EXPECT_EQ(3003, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-6, detail_.SetTypeAndID(static_cast<ERTYPE>(2), 1));
  EXPECT_EQ(3006, detail_.GetErrMsg().GetLastCode());
  // The type may be given as a plain number: 0 mail, 1 address list.
  EXPECT_EQ(-6, detail_.SetTypeAndID(2, 1));
  // ID -1 is refused for a mail even with the numeric type, but accepted for an address list,
  // where it marks a list not yet written.
  EXPECT_EQ(-1, detail_.SetTypeAndID(0, -1));
  EXPECT_EQ(0, detail_.SetTypeAndID(1, -1));
  EXPECT_EQ(ERTYPE_EXTRACT, detail_.GetType());
  EXPECT_EQ(0, detail_.SetTypeAndID(ERTYPE_EXTRACT, -1));
  EXPECT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));

  // Without an environment, both binding and loading stop at -4 with code 3004.
  ExtractResultDetail bare;
  EXPECT_EQ(-4, bare.SetTypeAndID(ERTYPE_MAIL, 1));
  EXPECT_EQ(3004, bare.GetErrMsg().GetLastCode());
  EXPECT_EQ(-4, bare.GetDBIDListFromFileToMemory());
  // Null returns 1 but leaves the slot empty, so the real binding still returns 1 and only a
  // second one returns 0.
  EXPECT_EQ(1, bare.SetExtractListViewer(nullptr));
  EXPECT_EQ(1, bare.SetExtractListViewer(&lists_));
  EXPECT_EQ(0, bare.SetExtractListViewer(&lists_));
  // Unlike the address list setter, a null mail list is refused with 0.
  EXPECT_EQ(0, bare.SetMailListViewer(nullptr));

  // A null mail list makes the binding fail; the constructor shows one box and throws, so two
  // failures give exactly two boxes.
  EXPECT_THROW(ExtractResultDetail(env_.env(), nullptr, &lists_, &db_), UserAbortException);
  EXPECT_THROW(ExtractResultDetail(env_.env(), &list_, &lists_, &db_, ERTYPE_MAIL, -1),
               UserAbortException);
  ASSERT_EQ(2u, prompt_.boxes.size());
  EXPECT_EQ("環境の設定に失敗しました", prompt_.boxes[0].text);
  EXPECT_EQ("メールの宛先変更で新規作成を行なう事は出来ません", prompt_.boxes[1].text);
}

TEST_F(ExtractResultDetailTest, AddingIsAUnionWithoutRefusingCustomers) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));
  // A duplicate or a refusing customer leaves the count at 1 without error.
  EXPECT_EQ(1, detail_.AddDBID(10));
  EXPECT_EQ(1, detail_.AddDBID(10));
  EXPECT_EQ(1, detail_.AddDBID(7));
  EXPECT_EQ(-13, detail_.AddDBID(55));
  EXPECT_EQ(3103, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-14, detail_.RemoveDBID(9));
  EXPECT_EQ(3104, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ(2, detail_.AddDBID(9));
  // Rows are zero-based: 10 is row 0 and 9 row 1; after removing 10 the index is rebuilt and 9
  // moves to row 0.
  EXPECT_EQ(1, detail_.ExtractDBID2RowNumber(9));
  EXPECT_EQ(1, detail_.RemoveDBID(10));
  EXPECT_EQ(0, detail_.ExtractDBID2RowNumber(9));
  EXPECT_EQ(-1, detail_.ExtractDBID2RowNumber(10));
}

TEST_F(ExtractResultDetailTest, CustomerRefusingMailDoesNotMarkTheListChanged) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));
  // AddDBID returns 0, the list size, and marks nothing changed, so the write creates no file.
  ASSERT_EQ(0, detail_.AddDBID(7));
  EXPECT_EQ(0, detail_.WriteAllOnMemoryDBIDToFile());
  EXPECT_FALSE(FileExists(env_.MailFile(1, "meli").c_str()));
}

TEST_F(ExtractResultDetailTest, CheckedAdditionAddsNothingWhenOneIdIsUnknown) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_EXTRACT, 2));
  std::vector<int> ids{10, 55, 9};
  // Checked: 55 is unknown, so nothing is added. Unchecked (258): 10 is added, the run stops at
  // 55, and 9 is never reached.
  EXPECT_EQ(-13, detail_.SetDBIDFromCListInt(ids, 1, 0));
  std::vector<int> out;
  ASSERT_EQ(0, detail_.GetDBIDToCListInt(out, 0));
  EXPECT_TRUE(out.empty());
  // Unchecked: the IDs before the unknown one stay.
  EXPECT_EQ(-13, detail_.SetDBIDFromCListInt(ids, 0, 0));
  ASSERT_EQ(0, detail_.GetDBIDToCListInt(out, 0));
  EXPECT_EQ(std::vector<int>{10}, out);
}

TEST_F(ExtractResultDetailTest, SortIsNumeric) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_EXTRACT, 2));
  std::vector<int> ids{10, 9, 100};
  ASSERT_EQ(0, detail_.SetDBIDFromCListInt(ids, 1, 1));
  ASSERT_EQ(0, detail_.WriteAllOnMemoryDBIDToFile());
  // Text order would give "10", "100", "9"; the numeric sort gives 9, 10, 100.
  EXPECT_EQ((Rows{{"9"}, {"10"}, {"100"}}), ReadTable(env_.ExtractFile(2, "exsl")));
}

TEST_F(ExtractResultDetailTest, ListWithAVanishedCustomerIsRefusedWhenChecked) {
  // 42 is absent from the database, yet loading accepts it; only the checked reads refuse it.
  WriteTable(env_.MailFile(1, "meli"), {{"9"}, {"42"}, {"10"}});
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));
  ASSERT_EQ(0, detail_.GetDBIDListFromFileToMemory());
  // Prefilled so the test shows that the failed checked read empties `out`.
  std::vector<int> out{1};
  EXPECT_EQ(-13, detail_.GetDBIDToCListInt(out, 1));
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(0, detail_.GetDBIDToCListInt(out, 0));
  EXPECT_EQ((std::vector<int>{9, 42, 10}), out);
  std::vector<ERDetailPlusDB> rows;
  // Row 1 holds ID 42, so -13; row 0 is customer 9.
  EXPECT_EQ(-13, detail_.GetIDPlusDBDataFromDBFile(rows, 1, 1));
  ASSERT_EQ(1, detail_.GetIDPlusDBDataFromDBFile(rows, 0, 0));
  EXPECT_EQ(9, rows[0].customerId);
  EXPECT_EQ("九", rows[0].nameSei);
  EXPECT_EQ("太郎", rows[0].nameMei);
  EXPECT_EQ("九商店", rows[0].company);
  EXPECT_EQ("nine@x.jp", rows[0].mailAddress);
  EXPECT_EQ(DateTime(2003, 1, 2, 0, 0, 0), rows[0].updateDate);
}

struct FileCase {
  const char* name;
  // kind selects what is written to mail 1's meli file before loading.
  int kind;  // 0 missing, 1 empty, 2 two fields, 3 fine
  int expected;
  int code;
};

const FileCase kFileCases[] = {
    {"Missing", 0, -31, 3201},
    {"Empty", 1, -32, 3202},
    {"TwoFields", 2, -33, 3203},
    {"Fine", 3, 0, 0},
};

class RecipientFileTest : public ExtractResultDetailTest,
                          public testing::WithParamInterface<FileCase> {};

TEST_P(RecipientFileTest, Loads) {
  const FileCase& c = GetParam();
  const std::string path = env_.MailFile(1, "meli");
  if (c.kind == 1) WriteEmptyFile(path);
  if (c.kind == 2) WriteTable(path, {{"9", "x"}});
  if (c.kind == 3) WriteTable(path, {{"100"}, {"9"}});
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));
  // Added before loading to show that a load replaces the list: it vanishes on success and on
  // failure alike.
  ASSERT_EQ(1, detail_.AddDBID(10));
  EXPECT_EQ(c.expected, detail_.GetDBIDListFromFileToMemory());
  EXPECT_EQ(c.code, detail_.GetErrMsg().GetLastCode());
  std::vector<int> out;
  ASSERT_EQ(0, detail_.GetDBIDToCListInt(out, 0));
  const std::vector<int> expected = c.kind == 3 ? std::vector<int>{100, 9} : std::vector<int>{};
  EXPECT_EQ(expected, out);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecipientFileTest, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(ExtractResultDetailTest, NewAddressListIsWrittenUnderItsNewId) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_EXTRACT, -1));
  // A list still under ID -1 has no file, so both loading and the plain write give -5.
  EXPECT_EQ(-5, detail_.GetDBIDListFromFileToMemory());
  ASSERT_EQ(1, detail_.AddDBID(100));
  ASSERT_EQ(2, detail_.AddDBID(9));
  EXPECT_EQ(-5, detail_.WriteAllOnMemoryDBIDToFile());
  ASSERT_EQ(0, detail_.WriteAllOnMemoryDBIDToFileNew(6));
  // WriteAllOnMemoryDBIDToFileNew writes exsl6 but leaves the object on -1.
  EXPECT_EQ(-1, detail_.GetID());
  EXPECT_EQ((Rows{{"100"}, {"9"}}), ReadTable(env_.ExtractFile(6, "exsl")));

  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_EXTRACT, 2));
  // Only an unnamed list may use WriteAllOnMemoryDBIDToFileNew.
  EXPECT_EQ(-8, detail_.WriteAllOnMemoryDBIDToFileNew(7));
  EXPECT_EQ(3008, detail_.GetErrMsg().GetLastCode());
}

TEST_F(ExtractResultDetailTest, RemovingAllAndWriting) {
  ASSERT_EQ(0, detail_.SetTypeAndID(ERTYPE_MAIL, 1));
  detail_.AddDBID(9);
  ASSERT_EQ(0, detail_.WriteAllOnMemoryDBIDToFile());
  ASSERT_EQ(0, detail_.ALLRemoveDBID());
  // An empty list gives -3 rather than -1.
  EXPECT_EQ(-3, detail_.ExtractDBID2RowNumber(9));
  // The list is still marked changed, so an empty file replaces the one holding 9.
  ASSERT_EQ(0, detail_.WriteAllOnMemoryDBIDToFile());
  EXPECT_TRUE(ReadTable(env_.MailFile(1, "meli")).empty());
  std::vector<int> all;
  ASSERT_EQ(0, detail_.GetAllDBIDWithoutDeleteFromDBToCListInt(all));
  // Includes 7: this read ignores the direct mail refusal, in database order.
  EXPECT_EQ((std::vector<int>{9, 10, 100, 7}), all);
  ASSERT_EQ(0, detail_.SetDBIDFromCListInt(all, 0, 0));
  // 9, 10 and 100 were added and 7 skipped; the empty removal just reports 3.
  EXPECT_EQ(3, detail_.RemoveDBIDs({}));  // 7 takes no direct mail
  // 55 is not listed and is ignored, leaving 10.
  EXPECT_EQ(1, detail_.RemoveDBIDs({9, 100, 55}));
  ASSERT_EQ(0, detail_.GetDBIDToCListInt(all, 1));
  EXPECT_EQ(std::vector<int>{10}, all);
}

TEST_F(ExtractResultDetailTest, CustomerDatabaseReload) {
  // Four customer records were written in SetUp.
  EXPECT_EQ(4, detail_.LoadCustomerDB());
  ASSERT_EQ(0, Fs().Remove(env_.Database().c_str()));
  EXPECT_EQ(-11, detail_.LoadCustomerDB());
  EXPECT_EQ(3101, detail_.GetErrMsg().GetLastCode());
  WriteEmptyFile(env_.Database());
  EXPECT_EQ(-12, detail_.LoadCustomerDB());
  WriteTable(env_.Database(), {{"1", "a@x"}});
  // A single record of two fields counts as damaged.
  EXPECT_EQ(-15, detail_.LoadCustomerDB());
  EXPECT_EQ(3105, detail_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-4, ExtractResultDetail().LoadCustomerDB());
}

}  // namespace
