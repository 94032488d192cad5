/*
 * Checks both directions on a table of Shift-JIS/UTF-8 pairs, with one parameterized test per row
 * named after its name field. It also checks the '?' replacement and the strict refusals on broken
 * input.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

// Literals here are Shift-JIS (the tests are compiled for CP932), so
// u8 literals give the UTF-8 side.
struct CodecCase {
  const char* name;
  std::string sjis;
  std::string utf8;
};

// Each row must convert exactly in both directions, so it holds text with a single mapping each
// way. The empty row checks that empty input gives empty output and still succeeds in strict mode.
const CodecCase kCases[] = {
    {"ascii", "abc 123", "abc 123"},
    {"kanji_with_5c_trail", "表示", reinterpret_cast<const char*>(u8"表示")},
    {"vendor_rows", "①㈱～", reinterpret_cast<const char*>(u8"①㈱～")},
    {"halfwidth_kana", "ｱｲｳ", reinterpret_cast<const char*>(u8"ｱｲｳ")},
    {"empty", "", ""},
};

class TextCodec : public testing::TestWithParam<CodecCase> {};

TEST_P(TextCodec, ConvertsBothWays) {
  const CodecCase& c = GetParam();
  EXPECT_EQ(c.utf8, Utf8FromSjis(c.sjis));
  EXPECT_EQ(c.sjis, SjisFromUtf8(c.utf8));
  std::string out;
  EXPECT_TRUE(Utf8FromSjisStrict(c.sjis, &out));
  EXPECT_EQ(c.utf8, out);
}

INSTANTIATE_TEST_SUITE_P(All, TextCodec, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodecCase>& i) { return i.param.name; });

TEST(TextCodecErrors, LoneLeadByteIsReplacedOrRefused) {
  std::string broken = std::string("a") + '\x82';
  EXPECT_EQ("a?", Utf8FromSjis(broken));
  std::string out;
  EXPECT_FALSE(Utf8FromSjisStrict(broken, &out));
  EXPECT_FALSE(SjisFromUtf8Strict("\xff\xfe", &out));
}

}  // namespace
