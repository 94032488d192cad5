/*
 * Table-driven tests of the text checks. Addresses and numbers are tested case by case, the set
 * and ASCII checks with a few direct asserts. The Shift-JIS body cases fix the result, each of the
 * three flags and the list of offending characters. Each table's case names become the test names
 * through the lambda passed to INSTANTIATE_TEST_SUITE_P.
 */
#include "storage/text_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CheckCase {
  const char* name;
  const char* text;
  int valid;
};

// The valid cases use every special character in the local part. The invalid ones cover each
// domain rule and non-ASCII bytes such as full-width forms and half-width kana.
const CheckCase kAddresses[] = {
    {"plain", "taro@example.jp", 1},
    {"plus_and_underscore", "taro_y+dm@mail.example.co.jp", 1},
    {"all_specials_in_local", "a!#$%&'*+-/=?^_`{|}~.b@example.jp", 1},
    {"hyphen_in_domain", "a@my-host.example.jp", 1},
    {"no_at", "example.jp", 0},
    {"at_first", "@example.jp", 0},
    {"empty", "", 0},
    {"no_dot_in_domain", "a@localhost", 0},
    {"two_at", "a@b@example.jp", 0},
    {"domain_starts_with_dot", "a@.example.jp", 0},
    {"double_dot_in_domain", "a@example..jp", 0},
    {"trailing_dot", "a@example.jp.", 0},
    {"empty_domain", "a@", 0},
    {"blank", "ta ro@example.jp", 0},
    {"underscore_in_domain", "a@ex_ample.jp", 0},
    {"full_width_at", "a＠example.jp", 0},
    {"full_width_letter", "ａ@example.jp", 0},
    {"half_width_kana", "ｱ@example.jp", 0},
    {"angle_brackets", "<a@example.jp>", 0},
    {"backslash", "a\\b@example.jp", 0},
    {"comma", "a,b@example.jp", 0},
};

class MailAddressTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(MailAddressTest, Checks) {
  EXPECT_EQ(GetParam().valid, MailAddressChecker(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Addresses, MailAddressTest, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailAddress, NullAndVeryLongText) {
  EXPECT_EQ(0, MailAddressChecker(nullptr));
  std::string longLocal(100000, 'a');
  // A 100000-byte local part passes, so no length limit applies.
  EXPECT_EQ(1, MailAddressChecker((longLocal + "@example.jp").c_str()));
  std::string binary = "a@example.jp";
  // Replacing the "@" with 0xFF leaves no "@" at all, so the text fails.
  binary[1] = '\xFF';
  EXPECT_EQ(0, MailAddressChecker(binary.c_str()));
}

// The one-character rule explains two pairs here: "-" fails while "7" passes, and "+" fails. The
// empty text counts as valid.
const CheckCase kNumbers[] = {
    {"empty", "", 1},
    {"one_digit", "7", 1},
    {"one_sign_alone", "-", 0},
    {"one_letter", "x", 0},
    {"nine_digits", "123456789", 1},
    {"minus_nine_digits", "-123456789", 1},
    {"plus", "+12", 1},
    {"ten_digits", "1234567890", 0},
    {"minus_ten_digits", "-1234567890", 0},
    {"sign_only_then_nothing", "+", 0},
    {"two_signs", "--1", 0},
    {"inner_blank", "1 2", 0},
    {"decimal_point", "1.5", 0},
    {"full_width_digits", "１２", 0},
};

class NumberTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(NumberTest, Checks) { EXPECT_EQ(GetParam().valid, CheckNumberData(GetParam().text)); }

INSTANTIATE_TEST_SUITE_P(Numbers, NumberTest, ::testing::ValuesIn(kNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterSets, SpecialStringCharInStringAndAscii) {
  EXPECT_EQ(1, CheckSpecialStringData("", "0123"));
  EXPECT_EQ(1, CheckSpecialStringData("0-12", "0123456789-"));
  EXPECT_EQ(0, CheckSpecialStringData("0-1a", "0123456789-"));
  EXPECT_EQ(1, CheckCharInString('-', "0123-"));
  EXPECT_EQ(0, CheckCharInString('x', "0123-"));
  // The NUL never matches, even though strchr would find the set's terminator.
  EXPECT_EQ(0, CheckCharInString('\0', "0123-"));
  EXPECT_EQ(1, IsStrAscii("abc ~"));
  EXPECT_EQ(0, IsStrAscii("abcｱ"));
  EXPECT_EQ(0, IsStrAscii("漢字"));
}

struct BodyCase {
  const char* name;
  std::string text;
  int result;
  int noHalfKana;
  int noMachineDependent;
  int noExternal;
  std::vector<std::string> found;
};

// The edges of each range are covered. 87 9C is the last flagged row-13 character. In 88 20 only
// 88 is recorded, and the blank and x after it scan as ASCII. Trails A1..DF after a kanji lead
// stay part of that character and are not half-width kana.
const BodyCase kBodies[] = {
    {"clean", "こんにちは Hello\r\n", 1, 1, 1, 1, {}},
    {"half_kana", "ｱｲｳ", 0, 0, 1, 1, {"ｱ", "ｲ", "ｳ"}},
    {"circled_digit", "①番", 0, 1, 0, 1, {"①"}},
    {"roman_numeral", "Ⅳ", 0, 1, 0, 1, {"Ⅳ"}},
    {"nec_row_end_of_range", "\x87\x9C", 0, 1, 0, 1, {"\x87\x9C"}},
    {"nec_row_after_range", "\x87\x9D", 1, 1, 1, 1, {}},
    {"user_defined_area", "\xF0\x40", 0, 1, 0, 1, {"\xF0\x40"}},
    {"ibm_extension", "\xFA\x40", 0, 1, 0, 1, {"\xFA\x40"}},
    {"lead_with_bad_trail", "\x88\x20x", 0, 1, 1, 0, {"\x88"}},
    {"del", "a\x7F", 0, 1, 1, 0, {"\x7F"}},
    {"lone_80", "\x80", 0, 1, 1, 0, {"\x80"}},
    {"a0", "\xA0", 0, 1, 1, 0, {"\xA0"}},
    {"fd_ff", "\xFD\xFE\xFF", 0, 1, 1, 0, {"\xFD", "\xFE", "\xFF"}},
    {"lead_at_end", "ab\x82", 0, 1, 1, 0, {"\x82"}},
    {"trail_a1_to_df_is_plain_kanji", "\x88\xA1\x88\xDF", 1, 1, 1, 1, {}},
    {"trail_5c_is_not_a_backslash", "表示", 1, 1, 1, 1, {}},
    {"all_three", "ｱ①\xFF", 0, 0, 0, 0, {"ｱ", "①", "\xFF"}},
};

class BodyCodeTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyCodeTest, FlagsAndCollectsOffendingCharacters) {
  const BodyCase& c = GetParam();
  // The flags start at -1 to prove the function sets each one, whether the text is clean or not.
  int halfKana = -1, machine = -1, external = -1;
  EXPECT_EQ(c.result, CheckMailBodyCharacterCode(c.text.c_str(), halfKana, machine, external));
  EXPECT_EQ(c.noHalfKana, halfKana);
  EXPECT_EQ(c.noMachineDependent, machine);
  EXPECT_EQ(c.noExternal, external);
  std::vector<std::string> found;
  // The collecting form must return the same result, and its list must hold each find once, in
  // text order.
  EXPECT_EQ(c.result, CheckMailBodyCharacterCode(c.text.c_str(), halfKana, machine, external, found));
  EXPECT_EQ(c.found, found);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyCodeTest, ::testing::ValuesIn(kBodies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
