/*
 * Checks how registration mail bodies become customer structures. Each table row gives a body, the
 * strictness flag, the expected return and the element texts that must follow. One parameterized
 * test runs the rows against a database where attribute B is a number and C a date. Separate tests
 * cover a database without options, and bodies made of random bytes, a null pointer or a cut-off
 * double-byte character.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "customers/database_edit.h"
#include "customers/test_environment.h"

namespace {

// One mail body with the strictness flag passed as the third argument and the return expected, 0
// or -43.
struct MailCase {
  const char* name;
  const char* body;
  int strict;
  int result;
  // Expected elements after the conversion: element number and text.
  std::vector<std::pair<int, std::string>> expect;
};

const std::string kAddr = "<EMAIL>taro@example.jp</EMAIL>";

// Outside strict mode, a bad optional value such as "1O0", which holds a letter O, only empties
// its element. With the flag set, the same value refuses the whole mail. "+0042" is reprinted as
// "42", while ten digits are refused. 2100/2/29 fails because 2100 is no leap year. Spaces in a
// text attribute are kept. A bad or empty DMOK keeps "Y". The close-tag search starts after the
// open tag, and the nearer of the two prefecture closes wins.
const MailCase kMailCases[] = {
    {"OnlyTheAddress", "<EMAIL>taro@example.jp</EMAIL>", 0, 0,
     {{1, "taro@example.jp"}, {2, ""}, {11, ""}, {21, "Y"}, {22, "Y"}, {28, ""}, {53, ""}}},
    {"WithoutAddressIsRefused",
     "<NAME_SEI>山田</NAME_SEI><NAME_MEI>太郎</NAME_MEI><PREFECTURE>東京都</PREFECTURE>", 0, -43,
     {}},
    {"EmptyAddressIsRefused", "<EMAIL></EMAIL><NAME_SEI>山田</NAME_SEI>", 0, -43, {}},
    {"UnclosedAddressIsRefused", "<EMAIL>taro@example.jp", 0, -43, {}},
    {"InvalidAddressIsRefused", "<EMAIL>taro@@example.jp</EMAIL>", 0, -43, {}},
    {"AllTextElements",
     "<EMAIL>a@b.jp</EMAIL><NAME_SEI>山田</NAME_SEI><NAME_MEI>太郎</NAME_MEI>"
     "<NAME_KANASEI>やまだ</NAME_KANASEI><NAME_KANAMEI>たろう</NAME_KANAMEI>"
     "<COMPANY>(株)見本</COMPANY><POST>営業部</POST><ADDRESS_1>千代田区</ADDRESS_1>"
     "<ADDRESS_2>1-2-3</ADDRESS_2><BUILDING>見本ビル 5F</BUILDING>",
     0, 0,
     {{2, "山田"}, {3, "太郎"}, {4, "やまだ"}, {5, "たろう"}, {6, "(株)見本"}, {7, "営業部"},
      {12, "千代田区"}, {13, "1-2-3"}, {14, "見本ビル 5F"}}},
    {"NumbersAndDashes",
     "<EMAIL>a@b.jp</EMAIL><ZIPCODE_1>100</ZIPCODE_1><ZIPCODE_2>0001</ZIPCODE_2>"
     "<PHONE_1>03</PHONE_1><PHONE_2>1234-5678</PHONE_2><FAX_1>03</FAX_1><FAX_2>1234-0000</FAX_2>"
     "<PORTABLE_1>090</PORTABLE_1><PORTABLE_2>1111-2222</PORTABLE_2>",
     0, 0,
     {{9, "100"}, {10, "0001"}, {15, "03"}, {16, "1234-5678"}, {17, "03"}, {18, "1234-0000"},
      {19, "090"}, {20, "1111-2222"}}},
    {"InvalidPostalCodeOnlyEmptiesIt",
     "<EMAIL>a@b.jp</EMAIL><ZIPCODE_1>1O0</ZIPCODE_1><NAME_SEI>山田</NAME_SEI>", 0, 0,
     {{9, ""}, {2, "山田"}}},
    {"InvalidPostalCodeStrict", "<EMAIL>a@b.jp</EMAIL><ZIPCODE_1>1O0</ZIPCODE_1>", 1, -43, {}},
    {"DashOnlyWhereAllowed", "<EMAIL>a@b.jp</EMAIL><PHONE_1>03-</PHONE_1><PHONE_2>1-2</PHONE_2>",
     0, 0, {{15, ""}, {16, "1-2"}}},
    {"MisspeltPrefectureClose", "<EMAIL>a@b.jp</EMAIL><PREFECTURE>東京都</PREFCTURE>", 0, 0,
     {{11, "東京都"}}},
    {"PrefectureTakesTheNearerClose",
     "<EMAIL>a@b.jp</EMAIL><PREFECTURE>大阪府</PREFCTURE>x</PREFECTURE>", 0, 0, {{11, "大阪府"}}},
    {"BirthdayReformatted", "<EMAIL>a@b.jp</EMAIL><BIRTHDAY>1970/1/5</BIRTHDAY>", 0, 0,
     {{8, "1970/01/05"}}},
    {"BirthdayWithTimeKeepsTheDate", "<EMAIL>a@b.jp</EMAIL><BIRTHDAY>1970/12/31 10:11</BIRTHDAY>",
     0, 0, {{8, "1970/12/31"}}},
    {"ImpossibleBirthdayLeftEmpty", "<EMAIL>a@b.jp</EMAIL><BIRTHDAY>1970/2/30</BIRTHDAY>", 0, 0,
     {{8, ""}}},
    {"ImpossibleBirthdayStrict", "<EMAIL>a@b.jp</EMAIL><BIRTHDAY>1970/2/30</BIRTHDAY>", 1, -43, {}},
    {"DmRefused", "<EMAIL>a@b.jp</EMAIL><DMOK>N</DMOK>", 0, 0, {{21, "N"}, {22, "Y"}}},
    {"DmBadValueKeepsTheDefault", "<EMAIL>a@b.jp</EMAIL><DMOK>NO</DMOK>", 0, 0, {{21, "Y"}}},
    {"DmEmptyKeepsTheDefault", "<EMAIL>a@b.jp</EMAIL><DMOK></DMOK>", 0, 0, {{21, "Y"}}},
    {"NumberAttributeReprinted", "<EMAIL>a@b.jp</EMAIL><EXTRA_B>+0042</EXTRA_B>", 0, 0,
     {{29, "42"}}},
    {"NumberAttributeOfTenDigits", "<EMAIL>a@b.jp</EMAIL><EXTRA_B>1234567890</EXTRA_B>", 0, 0,
     {{29, ""}}},
    {"NumberAttributeStrict", "<EMAIL>a@b.jp</EMAIL><EXTRA_B>12a</EXTRA_B>", 1, -43, {}},
    {"DateAttributeFullDateTime", "<EMAIL>a@b.jp</EMAIL><EXTRA_C>2004/2/29</EXTRA_C>", 0, 0,
     {{30, "2004/02/29 00:00:00"}}},
    {"DateAttributeInvalid", "<EMAIL>a@b.jp</EMAIL><EXTRA_C>2100/2/29</EXTRA_C>", 0, 0,
     {{30, ""}}},
    {"TextAttributeUnchanged", "<EMAIL>a@b.jp</EMAIL><EXTRA_A> 自由 </EXTRA_A><EXTRA_T>t</EXTRA_T>",
     0, 0, {{28, " 自由 "}, {47, "t"}}},
    {"TagsSpreadOverLines",
     "登録します\r\n<EMAIL>\r\ntaro@exa\r\nmple.jp\r\n</EMAIL>\r\n<NAME_SEI>山\n田</NAME_SEI>\n", 0,
     0, {{1, "taro@example.jp"}, {2, "山田"}}},
    {"TagsAreCaseSensitive", "<email>a@b.jp</email>", 0, -43, {}},
    {"OnlyTheFirstPairCounts",
     "<EMAIL>a@b.jp</EMAIL><NAME_SEI>一</NAME_SEI><NAME_SEI>二</NAME_SEI>", 0, 0, {{2, "一"}}},
    {"UnclosedOtherTagIsSkipped", "<EMAIL>a@b.jp</EMAIL><NAME_SEI>山田", 0, 0, {{2, ""}}},
    {"UnclosedOtherTagStrict", "<EMAIL>a@b.jp</EMAIL><NAME_SEI>山田", 1, -43, {}},
    {"CloseBeforeOpenIsNotAValue", "</NAME_SEI><EMAIL>a@b.jp</EMAIL><NAME_SEI>x", 0, 0,
     {{2, ""}}},
    {"EmptyBody", "", 0, -43, {}},
};

class RegistrationMailTest : public CustomerEnvTest,
                             public ::testing::WithParamInterface<MailCase> {
 protected:
  // B and C are retyped so that the EXTRA_B and EXTRA_C rows go through the number and date rules.
  void SetUp() override {
    CustomerEnvTest::SetUp();
    SetExtraType(1, 1);  // B: number
    SetExtraType(2, 2);  // C: date
  }
};

TEST_P(RegistrationMailTest, Converts) {
  const MailCase& c = GetParam();
  CDatabaseEdit& db = Open();
  OneCustomer customer;
  EXPECT_EQ(c.result, db.ConvertEMailToOneCunstomer(c.body, customer, c.strict));
  // Every refusal sets 10801 with the same message. The element checks still run, but refusing
  // rows list none.
  if (c.result == -43) {
    EXPECT_EQ(10801, db.GetErrMsg().GetLastCode());
    EXPECT_STREQ("個人情報自動登録メールの書式に不正があります", db.GetErrMsg().GetLastMsg());
  }
  for (const auto& [element, text] : c.expect) {
    EXPECT_EQ(text, customer.GetElement(element)) << "element " << element;
  }
  // A converted customer has no ID yet, shown as -1, and both its dates come from the fixed test
  // clock.
  if (c.result == 0) {
    EXPECT_EQ(-1, customer.id);
    EXPECT_EQ(now_, customer.entryDate);
    EXPECT_EQ(now_, customer.updateDate);
  }
  EXPECT_EQ(0, db.GetDirtyFlag());  // only the structure is filled
}

INSTANTIATE_TEST_SUITE_P(Bodies, RegistrationMailTest, ::testing::ValuesIn(kMailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerEnvTest, RegistrationMailNeedsTheOptions) {
  CDatabaseEdit db;
  // The environment is set but no SystemOption is given. The element-info lookup therefore fails,
  // and the call returns -17 with 10403 before the body is read.
  ASSERT_EQ(1, db.SetEnvManager(&env_));
  OneCustomer customer;
  EXPECT_EQ(-17, db.ConvertEMailToOneCunstomer("<EMAIL>a@b.jp</EMAIL>", customer, 0));
  EXPECT_EQ(10403, db.GetErrMsg().GetLastCode());
}

TEST_F(CustomerEnvTest, RegistrationMailSurvivesJunk) {
  CDatabaseEdit& db = Open();
  OneCustomer customer;
  std::string junk;
  // (i*37)%255 runs from 0 to 254, so the bytes run from 1 to 255. For i=0 the byte is 1; for i=7
  // it is 259%255+1 = 5. No byte is 0, so c_str() hands over all 200000 bytes.
  for (int i = 0; i < 200000; ++i) junk.push_back(static_cast<char>(1 + (i * 37) % 255));
  EXPECT_EQ(-43, db.ConvertEMailToOneCunstomer(junk.c_str(), customer, 0));
  // A null body is read as empty text, so the address tag is missing and the mail is refused.
  EXPECT_EQ(-43, db.ConvertEMailToOneCunstomer(nullptr, customer, 0));
  std::string tail = "<EMAIL>a@b.jp</EMAIL><COMPANY>\x83";  // a cut-off lead byte
  // The company tag never closes, so outside strict mode it is skipped. The call succeeds and the
  // company stays empty.
  EXPECT_EQ(0, db.ConvertEMailToOneCunstomer(tail.c_str(), customer, 0));
  EXPECT_EQ("", customer.data[kElementCompany - 1]);
}

}  // namespace
