/*
 * Checks the customer record and the element rules. It covers every element's round trip through
 * OneCustomer and the registration-mail tags. It also runs a table of ApplyElementRule cases as
 * one parameterised test and checks the byte rules of IsCleanSjisText. Each table case is named by
 * its name field, so a failure reports which case broke.
 */
#include "customers/customer_record.h"

#include <gtest/gtest.h>

#include <string>

#include "customers/element_rules.h"

namespace {

TEST(OneCustomerTest, ElementsRoundTripThroughTheirMembers) {
  OneCustomer c;
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    // Each element gets text its member can give back unchanged. The ID needs decimal digits and
    // elements 54 and 55 need a date already in the "YYYY/MM/DD hh:mm:ss" form. The rest get a
    // distinct "v" plus the element number.
    std::string text = e == 0 ? "42" : (e >= 54 ? "2003/04/05 06:07:08" : "v" + std::to_string(e));
    // The reserved ranges are written out again here, so the test does not depend on IsReserved.
    const bool reserved = (e >= 23 && e <= 27) || (e >= 48 && e <= 52);
    EXPECT_EQ(reserved ? 0 : 1, c.SetElement(e, text)) << e;
    EXPECT_EQ(reserved ? "" : text, c.GetElement(e)) << e;
  }
  EXPECT_EQ(42, c.id);
  EXPECT_EQ("v1", c.data[0]);
  EXPECT_EQ("v20", c.data[19]);
  EXPECT_EQ("v21", c.dmOk);
  EXPECT_EQ("v22", c.otherMailOk);
  EXPECT_EQ("v28", c.extra[0]);
  EXPECT_EQ("v47", c.extra[19]);
  EXPECT_EQ("v53", c.deleteFlag);
  // Both numbers just outside 0..55 are refused by SetElement and read back as empty.
  EXPECT_EQ(0, c.SetElement(56, "x"));
  EXPECT_EQ(0, c.SetElement(-1, "x"));
  EXPECT_EQ("", c.GetElement(56));
  // An unparsable date is stored as an invalid value, which reads back as empty text.
  c.SetElement(54, "not a date");
  EXPECT_EQ("", c.GetElement(54));
}

TEST(OneCustomerTest, MailTagsOfTheElements) {
  const char* open = nullptr;
  const char* close = nullptr;
  const char* alternative = nullptr;
  struct Row {
    int element;
    const char* open;
    const char* close;
  } rows[] = {{1, "<EMAIL>", "</EMAIL>"},       {4, "<NAME_KANASEI>", "</NAME_KANASEI>"},
              {7, "<POST>", "</POST>"},         {19, "<PORTABLE_1>", "</PORTABLE_1>"},
              {21, "<DMOK>", "</DMOK>"},        {28, "<EXTRA_A>", "</EXTRA_A>"},
              {47, "<EXTRA_T>", "</EXTRA_T>"}};
  // The check on alternative confirms it is set to null for every element other than 11.
  for (const Row& r : rows) {
    ASSERT_TRUE(CustomerElementMailTags(r.element, &open, &close, &alternative)) << r.element;
    EXPECT_STREQ(r.open, open);
    EXPECT_STREQ(r.close, close);
    EXPECT_EQ(nullptr, alternative);
  }
  ASSERT_TRUE(CustomerElementMailTags(11, &open, &close, &alternative));
  EXPECT_STREQ("</PREFECTURE>", close);
  EXPECT_STREQ("</PREFCTURE>", alternative);
  // These elements have no mail tag: the ID, 22, the edges of both reserved ranges, the delete
  // flag, the two dates, and 56 just outside the table.
  for (int e : {0, 22, 23, 27, 48, 52, 53, 54, 55, 56}) {
    EXPECT_FALSE(CustomerElementMailTags(e, &open, &close, &alternative)) << e;
  }
}

// type is the data type handed to the rule (0 text, 1 number, 2 date, as in the header's enum).
// stored is the text expected in the output afterwards.
struct RuleCase {
  const char* name;
  int element;
  int type;
  ValueSource source;
  const char* value;
  bool ok;
  const char* stored;
};

constexpr auto kMail = ValueSource::kRegistrationMail;
constexpr auto kFile = ValueSource::kImportFile;

// Each failing case expects stored to be empty, so the rule must clear the output rather than keep
// its previous text. "NumberLeadingZeros" shows that a number is stored in normalised form: "007"
// becomes "7".
const RuleCase kRuleCases[] = {
    {"EmptyIsAlwaysAccepted", 9, 0, kFile, "", true, ""},
    {"AddressValid", 1, 0, kFile, "a.b+c@example.co.jp", true, "a.b+c@example.co.jp"},
    {"AddressDoubleDot", 1, 0, kFile, "a@example..jp", false, ""},
    {"AddressBlank", 1, 0, kMail, "a b@example.jp", false, ""},
    {"BirthdayCutToTheDate", 8, 0, kFile, "1980/7/8 12:00", true, "1980/07/08"},
    {"BirthdayWithoutDay", 8, 0, kFile, "1980/7", false, ""},
    {"ZipDigits", 10, 0, kFile, "0123", true, "0123"},
    {"ZipWithDash", 9, 0, kFile, "123-", false, ""},
    {"PhoneRestWithDash", 16, 0, kFile, "1234-5678", true, "1234-5678"},
    {"PhoneRestWithLetter", 20, 0, kFile, "1234-567a", false, ""},
    {"DmFromMailOneLetter", 21, 0, kMail, "YN", false, ""},
    {"DmFromFileLettersYN", 21, 0, kFile, "N", true, "N"},
    {"DmFromFileOther", 21, 0, kFile, "y", false, ""},
    {"DeleteFlagY", 53, 0, kFile, "Y", true, "Y"},
    {"DeleteFlagN", 53, 0, kFile, "N", false, ""},
    {"NumberNineDigits", 30, 1, kFile, "-123456789", true, "-123456789"},
    {"NumberTenDigits", 30, 1, kFile, "1234567890", false, ""},
    {"NumberLeadingZeros", 30, 1, kFile, "007", true, "7"},
    {"DateAttribute", 31, 2, kFile, "2004/2/29 1:2:3", true, "2004/02/29 01:02:03"},
    {"DateAttributeNoLeapDay", 31, 2, kFile, "2003/2/29", false, ""},
    {"TextAttribute", 32, 0, kFile, " any 値 ", true, " any 値 "},
};

class ElementRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ElementRuleTest, Applies) {
  const RuleCase& c = GetParam();
  // Starts non-empty, so a case that left the output untouched would fail against its expected
  // text.
  std::string stored = "previous";
  EXPECT_EQ(c.ok, ApplyElementRule(c.element, c.type, c.value, c.source, &stored));
  EXPECT_EQ(c.stored, stored);
}

// The lambda gives each case its name field as the test name. gtest needs those names unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ElementRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElementRuleTest, CleanShiftJisText) {
  struct {
    std::string text;
    bool clean;
  } cases[] = {
      {"山田 太郎\tｶﾅ", true},
      {"", true},
      {std::string("a\0b", 3), false},
      {"\x83", false},         // lead byte cut off
      {"\x83\x20", false},     // lead byte with a blank after it
      {"\xE3\x81\x82", false}, // UTF-8 "あ": E3 81 is a character, 82 a lone lead byte
      {"\x7F", false},
      {"\xFF", false},
      {"a\rb", false},
  };
  // The length is passed explicitly, so the embedded NUL in the third case lies inside the checked
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.clean, IsCleanSjisText(c.text.data(), c.text.size())) << c.text;
  }
}

}  // namespace
