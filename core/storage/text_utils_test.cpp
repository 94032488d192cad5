/*
 * Google Test cases for the Shift-JIS helpers declared in text_utils.h, most of them table-driven.
 * SplitString runs as a value-parameterised suite whose test names come from each case's name
 * field. The string literals are meant as Shift-JIS bytes, as the byte comments on ア, ソ, ポ and 表
 * state. Several cases therefore place an ASCII-valued trail byte where a separator, pattern or
 * letter would otherwise match.
 */
#include "storage/text_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(CrLfConverter, EveryKindOfBreakBecomesOneCrLf) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\nb\rc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\ne"},
      {"a\r\n\r\nb", "a\r\n\r\nb"},
      {"\n\n", "\r\n\r\n"},
      {"\r\r", "\r\n\r\n"},
      {"\n\r\n", "\r\n\r\n"},
      {"end\r", "end\r\n"},
      {"", ""},
      {"表\n示", "表\r\n示"},
  };
  // The input is streamed after a failure so the failing case can be identified.
  for (auto& c : cases) EXPECT_EQ(c.out, CrLfConverter(c.in)) << c.in;
}

TEST(FormatString4Mail, KanaFirstThenReplacementsInOrder) {
  CodeConvertStruct table[] = {{"ア", "A"}, {"AB", "x"}, {"①", "(1)"}, {nullptr, nullptr}};
  // Starting from "stale" checks that out is cleared, including for the empty input below.
  std::string out = "stale";
  // Trace: kana widening gives "アB①ガ". Then "ア" to "A" gives "AB①ガ", "AB" to "x" gives "x①ガ", and
  // "①" to "(1)" gives "x(1)ガ".
  vel_format_string4mail("ｱB①ｶﾞ", out, table);
  EXPECT_EQ("x(1)ガ", out);
  vel_format_string4mail("", out, table);
  EXPECT_EQ("", out);
  vel_format_string4mail("ｱ", out, nullptr);
  EXPECT_EQ("ア", out);
}

TEST(FormatString4Mail, ReplacementNeverMatchesAcrossCharacters) {
  // "\x95\x5C" is 表; its trail byte is a backslash that must not be replaced.
  CodeConvertStruct table[] = {{"\\", "/"}, {nullptr, nullptr}};
  std::string out;
  // Only the lone backslash is replaced, because FindSjis steps over 表 as one character.
  vel_format_string4mail("表\\", out, table);
  EXPECT_EQ("表/", out);
}

// "(03) 1234-5678" loses its brackets and space. "０３-1" keeps only "-1", because full-width digits
// are double-byte characters.
TEST(FormatCodeNumber, KeepsDigitsAndSingleDashes) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"03-1234-5678", "03-1234-5678"},
      {"03--1234---5678-", "03-1234-5678"},
      {"(03) 1234-5678", "031234-5678"},
      {"tel:0120-", "0120"},
      {"---", ""},
      {"-1", "-1"},
      {"０３-1", "-1"},
      {"", ""},
  };
  for (auto& c : cases) {
    std::string out = "stale";
    vel_format_codenumber(c.in, out);
    EXPECT_EQ(c.out, out) << c.in;
  }
}

struct SplitCase {
  const char* name;
  std::string text;
  std::string separators;
  char quote;
  std::vector<std::string> tokens;
};

// In quote_not_followed_by_separator, the quote before b is kept as a stray character and the
// quote before the comma closes the token.
const SplitCase kSplits[] = {
    {"simple", "a,b,c", ",", '"', {"a", "b", "c"}},
    {"final_separator_adds_nothing", "a,b,", ",", '"', {"a", "b"}},
    {"empty_between", "a,,b", ",", '"', {"a", "", "b"}},
    {"leading_separator", ",a", ",", '"', {"", "a"}},
    {"only_separator", ",", ",", '"', {""}},
    {"empty_text", "", ",", '"', {}},
    {"several_separators", "a b\tc", " \t", '"', {"a", "b", "c"}},
    {"quoted_with_separator", "\"a,b\",c", ",", '"', {"a,b", "c"}},
    {"doubled_quote", "\"say \"\"hi\"\"\",x", ",", '"', {"say \"hi\"", "x"}},
    {"quote_not_followed_by_separator", "\"a\"b\",c", ",", '"', {"a\"b", "c"}},
    {"unterminated_quote", "\"a,b", ",", '"', {"a,b"}},
    {"quote_inside_unquoted", "a\"b,c", ",", '"', {"a\"b", "c"}},
    {"quoting_off", "\"a,b\"", ",", '\0', {"\"a", "b\""}},
    {"trail_7c_is_not_a_separator", "ポ|ソ", "|", '"', {"ポ", "ソ"}},
    {"trail_5c_is_not_a_separator", "表\\示", "\\", '"', {"表", "示"}},
    {"kanji_kept_whole", "漢字,かな", ",", '"', {"漢字", "かな"}},
    {"lone_lead_at_end", "a,\x82", ",", '"', {"a", "\x82"}},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, Splits) {
  const SplitCase& c = GetParam();
  // The preset element checks that SplitString empties out before it appends.
  std::vector<std::string> out = {"stale"};
  EXPECT_EQ(static_cast<int>(c.tokens.size()), SplitString(c.text, out, c.separators, c.quote));
  EXPECT_EQ(c.tokens, out);
}

INSTANTIATE_TEST_SUITE_P(Tokens, SplitTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Split, TrailBytesOfSeparatorValueAreChecked) {
  // ソ is 0x83 0x5C and ポ 0x83 0x7C: their trail bytes are '\\' and '|'.
  std::vector<std::string> out;
  // Only the middle '|' splits: ポ's trail byte equals '|' but is stepped over with its lead.
  SplitString("ソ|ポ", out, "|", '\0');
  EXPECT_EQ((std::vector<std::string>{"ソ", "ポ"}), out);
}

TEST(Search, CaseInsensitiveStaysOnCharacterBoundaries) {
  const char* text = "Hello World";
  EXPECT_EQ(text + 6, velstristr(text, "wORLD"));
  EXPECT_EQ(text, velstristr(text, ""));
  EXPECT_EQ(nullptr, velstristr(text, "xyz"));
  EXPECT_EQ(nullptr, velstristr(nullptr, "a"));
  // ア is 0x83 0x41: its trail byte is 'A' and is neither lowered nor matched.
  const char* kana = "アa";
  // The 'A' trail of ア is skipped, so the match is the lower-case a two bytes in.
  EXPECT_EQ(kana + 2, velstristr(kana, "A"));
  EXPECT_EQ(nullptr, velstristr("ア", "a"));
  // 0x83 0x41 0x83: a match of "\x41\x83" would start on a trail byte.
  EXPECT_EQ(nullptr, velstristr("アア", "\x41\x83"));
}

TEST(Search, HalfAndFullWidthMatchEachOther) {
  EXPECT_EQ(1, velstrhzstr("ＡＢＣ商事", "BC"));
  EXPECT_EQ(1, velstrhzstr("ｶﾌﾞｼｷｶﾞｲｼｬ", "カブシキ"));
  // velstrhzstr is case sensitive after widening, so "bc" does not match ＢＣ.
  EXPECT_EQ(0, velstrhzstr("ＡＢＣ", "bc"));
  EXPECT_EQ(1, velstrhzistr("ＡＢＣ", "bc"));
  EXPECT_EQ(1, velstrhzistr("abc", "ＢＣ"));
  EXPECT_EQ(0, velstrhzistr("abc", "d"));
  EXPECT_EQ(1, velstrhzstr("abc", ""));
}

TEST(StrncpyMb, NeverCutsACharacter) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  strncpy_mb(out, "ab漢字", 5);  // a b 漢(2) 字 does not fit
  EXPECT_STREQ("ab漢", out);
  std::memset(out, 'x', sizeof out);
  strncpy_mb(out, "abc", 3);
  // out is not reset before the next calls; the NUL padding from strncpy_mb is what terminates "a"
  // there.
  EXPECT_EQ(0, std::memcmp(out, "abcx", 4));  // full: like strncpy, no NUL
  // Here i + 2 fits within 7, so the NUL after the lead is read as its trail and rejected.
  strncpy_mb(out, "a\x82", 7);  // a lead byte without its trail
  EXPECT_STREQ("a", out);
  strncpy_mb(out, "a\x82\x20", 7);  // a lead byte with an invalid trail
  EXPECT_STREQ("a", out);
  strncpy_mb(out, nullptr, 7);
  EXPECT_STREQ("", out);
}

TEST(MemMem, FindsBytesIncludingNul) {
  const char data[] = {'a', '\0', 'b', 'c', '\0', 'b', 'd'};
  // The NUL-b pair at offset 1 is followed by 'c', so the three-byte pattern first matches at
  // offset 4.
  EXPECT_EQ(data + 4, velmemmem(data, sizeof data, "\0b\x64", 3));
  EXPECT_EQ(data + 1, velmemmem(data, sizeof data, "\0b", 2));
  EXPECT_EQ(nullptr, velmemmem(data, sizeof data, "bd!", 3));
  // A patternSize of 3 exceeds size 2, so the result is null.
  EXPECT_EQ(nullptr, velmemmem(data, 2, "abc", 3));
  EXPECT_EQ(data, velmemmem(data, sizeof data, "", 0));
  EXPECT_EQ(data + 6, velmemmem(data, sizeof data, "d", 1));
}

}  // namespace
