/*
 * Runs ExtractAction against a test environment of seven customers. SetUp writes the customers,
 * sets up the options and database, and binds a new address list (ID -1), so each test starts with
 * 15 unused conditions in memory. Table-driven cases test the filter through one stored condition
 * per case, the load through files of several shapes, and the value and range helpers called
 * directly. Other tests cover the value-list round trip, argument and owner checks, the
 * constructors' message boxes, and the write paths, including a new list's first save and a failed
 * save.
 */
#include "mailstore/extract_action.h"

#include <gtest/gtest.h>

#include "customers/database_edit.h"
#include "mailstore/extract_match.h"
#include "mailstore/mailstore_test_support.h"
#include "storage/system_option.h"

namespace {

using namespace mailstore_test;

// These are element indices the fixture fills. Their database types (text, number, date) decide
// which tests PracticalExtractAction picks for the cases below.
constexpr int kPrefecture = 11;
constexpr int kExtraNumber = 28;  // attribute A, described as a number
constexpr int kExtraDate = 29;    // attribute B, described as a date

// A new address list's records, and its file after an unchanged forced save: 15 copies of the
// unused condition.
const Rows kUnusedSet(15, {"-1", "E", "", "Y", "", "", "Y"});

// Customers 1-7; 4 refuses direct mail, 5 is deleted.
class ExtractActionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Customers 1 and 6 have mixed-case mail addresses for the case-blind tests. Customers 3 and 7
    // have dates with a time at the edges of January 2003.
    WriteCustomers(
        env_,
        {{1, "Taro@Example.JP", "Y", "",
          {{kPrefecture, "東京都"}, {kExtraNumber, "10"}, {kExtraDate, "2003/01/15"},
           {8, "1970/5/12"}}},
         {2, "hanako@docomo.ne.jp", "Y", "",
          {{kPrefecture, "大阪府"}, {kExtraNumber, "9"}, {kExtraDate, "2003/02/01"},
           {8, "1980/05/01"}}},
         {3, "jiro@example.com", "Y", "", {{kExtraDate, "2002/12/31 23:59:59"}}},
         {4, "saburo@ezweb.ne.jp", "N", "",
          {{kPrefecture, "東京都"}, {kExtraNumber, "25"}, {kExtraDate, "2003/01/20"}}},
         {5, "shiro@example.jp", "Y", "Y", {{kPrefecture, "東京都"}, {kExtraNumber, "100"}}},
         {6, "goro@EXAMPLE.jp", "Y", "",
          {{kPrefecture, "京都府"}, {kExtraNumber, "10"}, {kExtraDate, "2003/01/01"}}},
         {7, "sonoko@example.org", "Y", "", {{kExtraDate, "2003/01/31 23:59:59"}}}});
    ASSERT_EQ(1, options_.SetEnvManager(env_.env()));
    ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(34, "1"));
    ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(35, "2"));
    ASSERT_EQ(1, db_.SetSystemOption(&options_));
    ASSERT_EQ(1, db_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, action_.SetEnvManager(env_.env()));
    ASSERT_EQ(1, action_.SetDatabaseEdit(&db_));
    // An address list with ID -1 is a new list, so the load below fills in defaults instead of
    // reading a file.
    ASSERT_EQ(0, action_.SetTypeAndID(ECTYPE_EXTRACT, -1));
    ASSERT_EQ(0, action_.GetExtractConditionFromFileToMemory());
  }

  TestEnvironment env_;
  RecordingPrompt prompt_;
  SystemOption options_;
  CDatabaseEdit db_;
  ExtractAction action_;
};

// Each case holds one condition in OneExtractCondition order and the IDs expected to remain from
// kInput.
struct ConditionCase {
  const char* name;
  int element;
  const char* kind;
  std::vector<std::string> values;
  const char* equalFlag;
  const char* from;
  const char* to;
  const char* rangeFlag;
  std::vector<int> expected;
};

// 99 has no customer record, so any condition in use must drop it.
const std::vector<int> kInput{1, 2, 3, 4, 5, 6, 7, 99};

// Worked range case: NumberFromTenOutside keeps 2 (9 is below 10). Customers 3 and 7 have no
// number, and Check_Renge_Number on empty data with flag N gives 0, so they are dropped.
// DateRangeOfOneMonth keeps 7's last second of January but not 3's 2002/12/31.
const ConditionCase kConditionCases[] = {
    // An unused condition changes nothing, not even for 4 (no direct mail)
    // and 99 (unknown). A used one drops them but keeps the deleted 5: the
    // run starts from the customers that are not deleted.
    {"Unused", -1, "E", {"x"}, "Y", "", "", "Y", kInput},
    {"MailAddressIgnoresCase", 1, "E", {"EXAMPLE"}, "Y", "", "", "Y", {1, 3, 5, 6, 7}},
    // 東京都 contains 京都: the search is by characters.
    {"TextContains", kPrefecture, "E", {"京都"}, "Y", "", "", "Y", {1, 5, 6}},
    {"TextOneOfTwo", kPrefecture, "E", {"大阪", "京都府"}, "Y", "", "", "Y", {2, 6}},
    // "N" with two values: a field holding either is dropped; an empty one
    // holds neither.
    {"EqualFlagNTwoValues", kPrefecture, "E", {"大阪", "京都府"}, "N", "", "", "Y", {1, 3, 5, 7}},
    {"EmptyValueFindsEmptyFields", kPrefecture, "E", {}, "Y", "", "", "Y", {3, 7}},
    {"EmptyValueNFindsFilledFields", kPrefecture, "E", {}, "N", "", "", "Y", {1, 2, 5, 6}},
    {"NumberEquality", kExtraNumber, "E", {"010"}, "Y", "", "", "Y", {1, 6}},
    {"NumberFromTen", kExtraNumber, "R", {}, "Y", "10", "", "Y", {1, 5, 6}},
    // Outside the range, but never the customers without a value.
    {"NumberFromTenOutside", kExtraNumber, "R", {}, "Y", "10", "", "N", {2}},
    {"DateRangeOfOneMonth", kExtraDate, "R", {}, "Y", "2003/1", "2003/1", "Y", {1, 6, 7}},
    {"DateValueOfOneMonth", kExtraDate, "E", {"2003/01"}, "Y", "", "", "Y", {1, 6, 7}},
    // The birthday is a date although the database describes it as text:
    // 1970/5/12 is found by 1970/05.
    {"BirthdayIsADate", 8, "E", {"1970/05"}, "Y", "", "", "Y", {1}},
    {"BirthdayRange", 8, "R", {}, "Y", "1975", "", "Y", {2}},
    {"TextRangeByCharacterCodes", kPrefecture, "R", {}, "Y", "京都府", "東京都", "Y", {1, 2, 5, 6}},
    {"MailAddressBoundsIgnoreCase", 1, "R", {}, "Y", "A", "I", "Y", {2, 6}},
};

// Every case starts from SetUp's fresh list, so no case sees another case's condition.
class PracticalExtractTest : public ExtractActionTest,
                             public testing::WithParamInterface<ConditionCase> {};

TEST_P(PracticalExtractTest, KeepsTheMatchingCustomersInOrder) {
  const ConditionCase& c = GetParam();
  OneExtractCondition cond;
  cond.element = c.element;
  cond.kind = c.kind;
  cond.values = c.values;
  cond.equalFlag = c.equalFlag;
  cond.rangeFrom = c.from;
  cond.rangeTo = c.to;
  cond.rangeFlag = c.rangeFlag;
  // The condition is stored through the struct path first, so each case also passes the store's
  // element check.
  ASSERT_EQ(0, action_.SetExtractConditionFromStructToMemory(cond, EC_TAB_1, EC_CON_3));
  std::vector<int> ids = kInput;
  // Comparing whole vectors checks both which IDs remain and that they keep kInput's order.
  ASSERT_EQ(0, action_.PracticalExtractAction(ids, EC_TAB_1, EC_CON_3));
  EXPECT_EQ(c.expected, ids);
}

// Case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PracticalExtractTest, testing::ValuesIn(kConditionCases),
                         [](const testing::TestParamInfo<ConditionCase>& i) {
                           return std::string(i.param.name);
                         });

// The quoted value keeps its quotes through the join and the split. The trailing empty value
// survives because the split pushes its last value even when empty.
TEST_F(ExtractActionTest, ConditionRoundTripKeepsQuotedValuesWhole) {
  OneExtractCondition c;
  c.element = kPrefecture;
  c.values = {"東京都", "\"大阪,府\"", ""};
  c.equalFlag = "N";
  ASSERT_EQ(0, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_2, EC_CON_4));
  OneExtractCondition back;
  ASSERT_EQ(0, action_.GetExtractConditionFromMemoryToStruct(back, EC_TAB_2, EC_CON_4));
  EXPECT_EQ(c.values, back.values);
  EXPECT_EQ("N", back.equalFlag);
  EXPECT_EQ(1, action_.CheckExtractEffective(EC_TAB_2, EC_CON_4));
  EXPECT_EQ(0, action_.CheckExtractEffective(EC_TAB_2, EC_CON_3));

  // out starts non-empty to show that the split clears it before returning on empty text.
  std::vector<std::string> out{"stale"};
  action_.DivideExtractCsv("", out);
  EXPECT_TRUE(out.empty());
  action_.DivideExtractCsv("a,,\"b,c\"", out);
  EXPECT_EQ((std::vector<std::string>{"a", "", "\"b,c\""}), out);
}

TEST_F(ExtractActionTest, QuotedValueIsSearchedWithoutItsQuotes) {
  WriteCustomers(env_, {{1, "a@x.jp", "Y", "", {{kPrefecture, "大阪,府"}}},
                        {2, "b@x.jp", "Y", "", {{kPrefecture, "大阪"}}}});
  // The database is reloaded after the rewrite so the filter reads these two records.
  ASSERT_EQ(2, db_.SetDBFromFile());
  OneExtractCondition c;
  c.element = kPrefecture;
  c.values = {"\"大阪,府\""};
  ASSERT_EQ(0, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_0, EC_CON_0));
  std::vector<int> ids{1, 2};
  // The stored value keeps its quotes, yet customer 2's 大阪 does not match. The search looks for
  // the whole unquoted text, comma included.
  ASSERT_EQ(0, action_.PracticalExtractAction(ids, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(std::vector<int>{1}, ids);
}

// SetUp has loaded the set, so the shape check passes and the tab and condition range codes show.
TEST_F(ExtractActionTest, TabConditionAndElementAreChecked) {
  OneExtractCondition c;
  std::vector<int> ids{1};
  EXPECT_EQ(-14, action_.GetExtractConditionFromMemoryToStruct(c, static_cast<EC_TAB_NUM>(3),
                                                               EC_CON_0));
  EXPECT_EQ(6014, action_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-15, action_.CheckExtractEffective(EC_TAB_0, static_cast<EC_CON_NUM>(5)));
  EXPECT_EQ(6015, action_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-14, action_.PracticalExtractAction(ids, static_cast<EC_TAB_NUM>(-1), EC_CON_0));
  // Tab and condition may be given as plain numbers.
  EXPECT_EQ(-14, action_.CheckExtractEffective(3, 0));
  EXPECT_EQ(-15, action_.GetExtractConditionFromMemoryToStruct(c, 0, 5));
  EXPECT_EQ(-15, action_.SetExtractConditionFromStructToMemory(c, 2, -1));
  EXPECT_EQ(-14, action_.PracticalExtractAction(ids, -1, 0));
  EXPECT_EQ(0, action_.CheckExtractEffective(2, 4));
  c.element = 56;
  EXPECT_EQ(-13, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(6013, action_.GetErrMsg().GetLastCode());
  c.element = -2;
  EXPECT_EQ(-13, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_0, EC_CON_0));
  c.element = 1;
  c.kind = "X";
  // An unknown kind is stored without complaint. It is refused only when applied, and ids stays as
  // it was.
  ASSERT_EQ(0, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(-16, action_.PracticalExtractAction(ids, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(6016, action_.GetErrMsg().GetLastCode());
  EXPECT_EQ(std::vector<int>{1}, ids);

  // noDb lacks a database, which is checked first, so it gives -4. unloaded has a database, so its
  // missing set shows as -7.
  ExtractAction noDb;
  EXPECT_EQ(-4, noDb.PracticalExtractAction(ids, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(6004, noDb.GetErrMsg().GetLastCode());
  ExtractAction unloaded;
  unloaded.SetDatabaseEdit(&db_);
  EXPECT_EQ(-7, unloaded.PracticalExtractAction(ids, EC_TAB_0, EC_CON_0));
  EXPECT_EQ(6007, unloaded.GetErrMsg().GetLastCode());
}

// A file can hold an element the store path would refuse. The load accepts it; applying the
// condition refuses it.
TEST_F(ExtractActionTest, ElementOutOfRangeInTheFileIsRefusedWhenApplied) {
  Rows set = kUnusedSet;
  set[0][0] = "56";
  WriteTable(env_.ExtractFile(3, "exrd"), set);
  ASSERT_EQ(0, action_.SetTypeAndID(ECTYPE_EXTRACT, 3));
  ASSERT_EQ(0, action_.GetExtractConditionFromFileToMemory());
  std::vector<int> ids{1};
  EXPECT_EQ(-13, action_.PracticalExtractAction(ids, EC_TAB_0, EC_CON_0));
}

// Each case gives the file written for mail 4 and the return value and error code expected from
// the load.
struct LoadCase {
  const char* name;
  int records;       // records of 7 fields; -1 no file; 0 an empty file
  int fields;
  int expected;
  int code;
};

const LoadCase kLoadCases[] = {
    {"Complete", 15, 7, 0, 0},
    {"MissingFile", -1, 7, -41, 6401},
    {"EmptyFile", 0, 7, -42, 6402},
    {"FourteenRecords", 14, 7, -7, 6007},
    {"SixteenRecords", 16, 7, -7, 6007},
    {"SixFields", 15, 6, -7, 6007},
};

class ConditionLoadTest : public ExtractActionTest,
                          public testing::WithParamInterface<LoadCase> {};

TEST_P(ConditionLoadTest, LoadsOnlyFifteenRecordsOfSeven) {
  const LoadCase& c = GetParam();
  // The mail folder is always made, so only the file's presence and shape differ between cases.
  env_.MakeMailFolder(4);
  const std::string path = env_.MailFile(4, "merd");
  if (c.records == 0) {
    WriteEmptyFile(path);
  } else if (c.records > 0) {
    WriteTable(path, Rows(c.records, std::vector<std::string>(c.fields, "-1")));
  }
  // The constructor binds mail 4 and passes the owner checks, so only the file decides the result.
  ExtractAction a(env_.env(), &db_, ECTYPE_MAIL, 4);
  EXPECT_EQ(c.expected, a.GetExtractConditionFromFileToMemory());
  EXPECT_EQ(c.code, a.GetErrMsg().GetLastCode());
  if (c.expected != 0) {
    // The failed load zeroed the field count, so even a valid tab and condition give -7.
    EXPECT_EQ(-7, a.CheckExtractEffective(EC_TAB_0, EC_CON_0));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConditionLoadTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(ExtractActionTest, OwnerChecks) {
  // A default-constructed action has nothing set. Each step below supplies one missing piece and
  // exposes the next check: environment, then type, then ID range.
  ExtractAction a;
  EXPECT_EQ(-1, a.GetExtractConditionFromFileToMemory());
  EXPECT_EQ(6001, a.GetErrMsg().GetLastCode());
  a.SetEnvManager(env_.env());
  EXPECT_EQ(-8, a.GetExtractConditionFromFileToMemory());
  EXPECT_EQ(6008, a.GetErrMsg().GetLastCode());
  EXPECT_EQ(-12, a.SetTypeAndID(ECTYPE_MAIL, -1));
  EXPECT_EQ(6012, a.GetErrMsg().GetLastCode());
  EXPECT_EQ(-12, a.SetTypeAndID(0, -1));  // 0 is the mail
  // ID -2 is accepted when bound and refused only by the load.
  EXPECT_EQ(0, a.SetTypeAndID(ECTYPE_MAIL, -2));
  EXPECT_EQ(-10, a.GetExtractConditionFromFileToMemory());
  EXPECT_EQ(6010, a.GetErrMsg().GetLastCode());

  // The constructors cannot return codes, so each failure shows a message box and throws. The
  // recording prompt keeps the boxes in order.
  EXPECT_THROW(ExtractAction(env_.env(), &db_, ECTYPE_MAIL, -1), UserAbortException);
  EXPECT_THROW(ExtractAction(nullptr, &db_), UserAbortException);
  // So far there are two boxes: the owner error from the first throw and the environment error
  // from the null environment.
  ASSERT_EQ(2u, prompt_.boxes.size());
  EXPECT_THROW(ExtractAction(env_.env(), &db_, 0, -1), UserAbortException);
  EXPECT_EQ("抽出条件の操作先とIDの組み合わせが異常です", prompt_.boxes[0].text);
  EXPECT_EQ("環境の設定に失敗しました", prompt_.boxes[1].text);
}

// Starting from SetUp's new list: the plain write refuses ID -1, the New write stores under 8 and
// adopts that ID, and a second New write fails because the ID is no longer -1.
TEST_F(ExtractActionTest, NewListIsWrittenUnderItsNewId) {
  OneExtractCondition c;
  c.element = kPrefecture;
  c.values = {"東京"};
  ASSERT_EQ(0, action_.SetExtractConditionFromStructToMemory(c, EC_TAB_0, EC_CON_1));
  EXPECT_EQ(-12, action_.WriteAllExtractConditionOnMemoryToFile());
  ASSERT_EQ(0, action_.WriteAllExtractConditionOnMemoryToFileNew(8));
  EXPECT_EQ(8, action_.GetID());
  Rows expected = kUnusedSet;
  // Record 1 is tab 0, condition 1 (0 * 5 + 1); every other record keeps the unused default.
  expected[1] = {"11", "E", "東京", "Y", "", "", "Y"};
  EXPECT_EQ(expected, ReadTable(env_.ExtractFile(8, "exrd")));
  EXPECT_EQ(-12, action_.WriteAllExtractConditionOnMemoryToFileNew(9));

  // Unchanged: the plain write leaves the file alone, the forced one not.
  ASSERT_EQ(0, Fs().Remove(env_.ExtractFile(8, "exrd").c_str()));
  EXPECT_EQ(0, action_.WriteAllExtractConditionOnMemoryToFile());
  EXPECT_FALSE(FileExists(env_.ExtractFile(8, "exrd").c_str()));
  EXPECT_EQ(0, action_.WriteAllExtractConditionOnMemoryToFileCompel());
  EXPECT_EQ(expected, ReadTable(env_.ExtractFile(8, "exrd")));

  // Constructing with ID 8 does not load the set, so the forced write refuses it instead of
  // overwriting file 8.
  ExtractAction unloaded(env_.env(), &db_, ECTYPE_EXTRACT, 8);
  EXPECT_EQ(-7, unloaded.WriteAllExtractConditionOnMemoryToFileCompel());
}

TEST_F(ExtractActionTest, FailedWriteGives6404) {
  // A mail's set lives in the mail's folder. Without the folder the save fails with -44 and code
  // 6404.
  ASSERT_EQ(0, action_.SetTypeAndID(ECTYPE_MAIL, 12));  // MAIL/12/ does not exist
  EXPECT_EQ(-44, action_.WriteAllExtractConditionOnMemoryToFileCompel());
  EXPECT_EQ(6404, action_.GetErrMsg().GetLastCode());
}

struct MatchCase {
  const char* name;
  int (*test)(const std::string&, const std::string&, const std::string&);
  const char* data;
  const char* value;
  const char* flag;
  int expected;
};

// Flag N inverts the result of the occurrence test. An empty value matches only empty data,
// numbers compare by value (42 and +42), and a year-and-month date matches any day of that month.
const MatchCase kMatchCases[] = {
    {"TextOccursY", Check_Equal_String, "東京都港区", "港", "Y", 1},
    {"TextOccursN", Check_Equal_String, "東京都港区", "港", "N", 0},
    {"TextAbsentN", Check_Equal_String, "東京都", "港", "N", 1},
    {"BothEmptyY", Check_Equal_String, "", "", "Y", 1},
    {"BothEmptyN", Check_Equal_String, "", "", "N", 0},
    {"OneEmptyY", Check_Equal_String, "x", "", "Y", 0},
    {"OneEmptyN", Check_Equal_String, "", "x", "N", 1},
    // 0x83 0x5C is one character; its trail byte is no backslash.
    {"TrailByteIsNoMatch", Check_Equal_String, "\x83\x5C", "\\", "Y", 0},
    {"NumberEqual", Check_Equal_Number, "42", "+42", "Y", 1},
    {"NumberDiffers", Check_Equal_Number, "42", "4", "Y", 0},
    {"DateYearMonth", Check_Equal_Date, "2003/5/9", "2003/05", "Y", 1},
    {"DateOtherMonth", Check_Equal_Date, "2003/6/9", "2003/05", "Y", 0},
};

class MatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, ValueTests) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(c.expected, c.test(c.data, c.value, c.flag));
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchTest, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& i) {
                           return std::string(i.param.name);
                         });

// Empty data gives 0 both inside and outside a range. Empty bounds leave that side open, and a
// year-month bound covers the whole month up to its last second.
TEST(RangeMatchTest, BoundsAndEmptyData) {
  EXPECT_EQ(0, Check_Renge_Number("", "", "", "N"));
  EXPECT_EQ(1, Check_Renge_Number("5", "", "", "Y"));
  EXPECT_EQ(1, Check_Renge_Number("-3", "-5", "0", "Y"));
  EXPECT_EQ(1, Check_Renge_Date("2003/01/31 23:59:59", "2003/1", "2003/1", "Y"));
  EXPECT_EQ(0, Check_Renge_Date("2003/02/01", "2003/1", "2003/1", "Y"));
  EXPECT_EQ(1, Check_Renge_Date("2003/02/01", "2003/1", "2003/1", "N"));
  EXPECT_EQ(1, Check_Renge_Date("2004/02/29", "2004/2/29", "2004/2/29", "Y"));
  EXPECT_EQ(1, Check_Renge_String("b", "a", "c", "Y"));
  EXPECT_EQ(0, Check_Renge_String("", "", "", "Y"));
  // Half-width katakana is a single-byte character: it sorts before every
  // double-byte one, although its byte is above their lead bytes.
  EXPECT_LT(MbsCompare("\xB1", "\x82\xA0"), 0);
  EXPECT_GT(MbsCompare("ab", "a"), 0);
  EXPECT_EQ(0, MbsCompare("東京", "東京"));
}

}  // namespace
