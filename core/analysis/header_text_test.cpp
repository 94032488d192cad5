/*
 * Checks the header text helpers against small literal inputs. Reformatting and address extraction
 * run as table-driven parameterised suites named after each case. The other tests call the
 * bracket, line-parsing, case-insensitive and Shift-JIS functions directly and pin their edge
 * cases.
 */
#include "analysis/header_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace analysis;

struct TextCase {
  const char* name;
  const char* in;
  const char* out;
};

// "CommentsDoNotNest" traces " a(b(c)d)e": the comment closes at the first ')', leaving "ad)e". In
// "QEncodedWordKeptWhole" the parentheses survive because the encoded word is consumed before '('
// is seen. In "EqualsQuestionWithoutCharset" the empty charset makes each byte plain.
const TextCase kReformat[] = {
    {"BlanksAndTabsGo", " Foo Bar\t<a@b.jp>", "FooBar<a@b.jp>"},
    {"QuotedStringKept", " \"Foo  Bar\" <a@b.jp>", "\"Foo  Bar\"<a@b.jp>"},
    {"EscapedQuoteInsideQuoted", " \"a \\\" b\" x", "\"a \\\" b\"x"},
    {"OpenQuoteRunsToEnd", " \"a b", "\"a b"},
    {"CommentRemoved", " a@b.jp (Mail Delivery System)", "a@b.jp"},
    {"CommentsDoNotNest", " a(b(c)d)e", "ad)e"},
    {"OpenCommentRunsToEnd", " a@b.jp (open", "a@b.jp"},
    {"ParenInsideQuotedKept", " \"(x y)\" z", "\"(x y)\"z"},
    {"EncodedWordKept", " =?ISO-2022-JP?B?GyRCJCIbKEI=?= <a@b.jp>", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=<a@b.jp>"},
    {"QEncodedWordKeptWhole", " =?iso-2022-jp?Q?a_(b)?= c", "=?iso-2022-jp?Q?a_(b)?=c"},
    {"UnclosedEncodedWordIsPlain", " =?x?B?ab c", "=?x?B?abc"},
    {"EqualsQuestionWithoutCharset", " =?? a", "=??a"},
    {"Empty", "", ""},
};

class ReformatTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReformatTest, Normalises) { EXPECT_EQ(ReformatHeaderValue(GetParam().in), GetParam().out); }

// The case name becomes the test name, so each name must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, ReformatTest, ::testing::ValuesIn(kReformat),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// "ReturnPathEmpty" shows that "<>" yields an empty address, not the whole value.
const TextCase kAddress[] = {
    {"DisplayNameUnquoted", " MAILER-DAEMON <MAILER-DAEMON@mx.example.jp>", "MAILER-DAEMON@mx.example.jp"},
    {"DisplayNameQuotedWithBracket", " \"Foo <x@y>\" <a@b.jp>", "a@b.jp"},
    {"DisplayNameEncoded", " =?ISO-2022-JP?B?GyRCJCIbKEI=?= <a@b.jp>", "a@b.jp"},
    {"CommentForm", " MAILER-DAEMON@mx.example.jp (Mail Delivery System)", "MAILER-DAEMON@mx.example.jp"},
    {"BareAddress", " a@b.jp", "a@b.jp"},
    {"ListTakesFirst", " a@b.jp, c@d.jp", "a@b.jp"},
    {"OpenBracketRunsToEnd", " Foo <a@b.jp", "a@b.jp"},
    {"ReturnPathEmpty", " <>", ""},
};

class AddressTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddressTest, CutsDown) { EXPECT_EQ(CutDownAddress(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(Values, AddressTest, ::testing::ValuesIn(kAddress),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// The id starts as "kept" so the checks below can prove that failed calls leave it untouched.
TEST(BracketedTest, FirstAndLastPairs) {
  std::string id = "kept";
  EXPECT_FALSE(CutDownBracketed(" no brackets", id));
  EXPECT_FALSE(CutDownBracketed(" <open only", id));
  EXPECT_FALSE(CutDownBracketed(" close> only", id));
  EXPECT_EQ(id, "kept");
  EXPECT_TRUE(CutDownBracketed(" <a@b> <c@d>", id));
  EXPECT_EQ(id, "a@b");
  EXPECT_TRUE(CutDownBracketed("<>", id));
  EXPECT_EQ(id, "");

  EXPECT_TRUE(CutDownLastBracketed(" <a@b> <c@d>", id));
  EXPECT_EQ(id, "c@d");
  // The last '>' closes the pair "<a@b>", because "<c@d" never closes.
  EXPECT_TRUE(CutDownLastBracketed(" <a@b> <c@d", id));
  EXPECT_EQ(id, "a@b");
  // The only '>' has no '<' before it, so this fails even though a '<' follows.
  EXPECT_FALSE(CutDownLastBracketed(" >a<", id));
  EXPECT_FALSE(CutDownLastBracketed(">", id));
}

TEST(ParseHeaderLinesTest, UnfoldsSkipsAndStops) {
  std::vector<HeaderLine> f = ParseHeaderLines(
      "\r\n\r\nReporting-UA: host; Mailer\r\nOriginal-Message-ID:\r\n <1@x.jp>\r\nno colon here\r\n"
      " continuation of nothing\r\nDisposition : manual-action/MDN-sent-manually; displayed\r\n\r\n"
      "After-Empty: ignored\r\n");
  // The continuation after "no colon here" is dropped, and the empty line stops parsing before
  // "After-Empty" is read. That leaves exactly three fields.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].name, "Reporting-UA");
  // The blank after the colon stays part of the value.
  EXPECT_EQ(f[0].value, " host; Mailer");
  EXPECT_EQ(f[1].name, "Original-Message-ID");
  // The folded line loses its line break and the one leading blank.
  EXPECT_EQ(f[1].value, "<1@x.jp>");
  EXPECT_EQ(f[2].name, "Disposition");

  std::string id;
  EXPECT_TRUE(FindBracketedField(f, "original-message-id", id));
  EXPECT_EQ(id, "1@x.jp");
  EXPECT_FALSE(FindBracketedField(f, "message-id", id));
}

TEST(ParseHeaderLinesTest, LineEndsAndUnterminatedLast) {
  // Covers LF, a lone CR, and a last line with no line end at all.
  std::vector<HeaderLine> f = ParseHeaderLines("A: 1\nB: 2\rC: 3");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[2].value, " 3");
  EXPECT_TRUE(ParseHeaderLines("").empty());
  EXPECT_TRUE(ParseHeaderLines("\r\n\r\n").empty());
}

TEST(FindBracketedFieldTest, SkipsFieldsWithoutBrackets) {
  // The first Message-ID has no brackets and is skipped; the name match also ignores case on both
  // sides.
  std::vector<HeaderLine> f = ParseHeaderLines("Message-ID: broken\r\nMESSAGE-ID: <2@x.jp>\r\n");
  std::string id;
  EXPECT_TRUE(FindBracketedField(f, "Message-Id", id));
  EXPECT_EQ(id, "2@x.jp");
}

TEST(ContainsNoCaseSjisTest, MatchesOnlyAtCharacterStarts) {
  EXPECT_TRUE(ContainsNoCaseSjis("Returned mail: USER UNKNOWN", "user"));
  EXPECT_TRUE(ContainsNoCaseSjis("abc", ""));
  EXPECT_FALSE(ContainsNoCaseSjis("ab", "abc"));
  // 0x83 0x55 is the katakana "ザ"; its trail byte is the ASCII 'U'.
  EXPECT_FALSE(ContainsNoCaseSjis("\x83" "User", "user"));
  // Here 0x83 pairs with 0x55, so the scan skips both and then finds "User" at index 2.
  EXPECT_TRUE(ContainsNoCaseSjis("\x83" "\x55" "User", "user"));
  // A lead byte at the very end is taken alone.
  EXPECT_TRUE(ContainsNoCaseSjis("x\x83", "\x83"));
}

TEST(CaseTest, EqualsAndPrefix) {
  EXPECT_TRUE(EqualsNoCase("Message-ID", "message-id"));
  EXPECT_FALSE(EqualsNoCase("Message-IDs", "message-id"));
  EXPECT_TRUE(StartsWithNoCase("mailer-daemon@x", "MAILER-DAEMON"));
  EXPECT_FALSE(StartsWithNoCase("mailer", "MAILER-DAEMON"));
}

TEST(ParameterValueTest, QuotedUnquotedAndMissing) {
  std::string v;
  EXPECT_TRUE(ParameterValue("text/plain; CHARSET=\"ISO-2022-JP\"; format=flowed", "charset=", v));
  EXPECT_EQ(v, "ISO-2022-JP");
  EXPECT_TRUE(ParameterValue("multipart/report; report-type=delivery-status  ; boundary=x", "report-type=", v));
  EXPECT_EQ(v, "delivery-status");
  EXPECT_TRUE(ParameterValue("text/plain; charset=\"open", "charset=", v));
  EXPECT_EQ(v, "open");
  EXPECT_TRUE(ParameterValue("text/plain; charset=", "charset=", v));
  EXPECT_EQ(v, "");
  v = "kept";
  EXPECT_FALSE(ParameterValue("text/plain", "charset=", v));
  EXPECT_EQ(v, "kept");
  // The search starts at 3, so the 'c' at index 2 is passed over and the 'C' at 5 is found.
  EXPECT_EQ(FindNoCase("abcABC", "C", 3), 5u);
  EXPECT_EQ(FindNoCase("abc", "d"), std::string::npos);
  // A start beyond the size gives npos instead of reading past the end.
  EXPECT_EQ(FindNoCase("abc", "c", 9), std::string::npos);
}

}  // namespace
