/*
 * Table-driven tests of the conversions: each case names an input and its expected result, and
 * every case is checked through both the string overloads and the buffer overloads. The buffers
 * are exactly the size the header demands and are filled with 0x7F first, so a missing NUL or a
 * wrong returned length shows. A last test sends every half-width byte to full width and back.
 */
#include "storage/kana_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ConvertCase {
  const char* name;
  std::string in;
  std::string all;   // vel_han2zen_sjis_all
  std::string kana;  // vel_han2zen_sjis_kana
};

// The escaped inputs show byte patterns: a lead followed by a trail in the kana range stays one
// pair, and a lead cut off at the end stays a single byte.
const ConvertCase kToFull[] = {
    {"ascii_range", " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~",
     "　！”＃＄％＆’（）＊＋，－．／０９：；＜＝＞？＠ＡＺ［＼］＾＿｀ａｚ｛｜｝～",
     " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"},
    {"kana", "ｱｲｳｴｵｶｷｸｹｺｦﾝｰ", "アイウエオカキクケコヲンー", "アイウエオカキクケコヲンー"},
    {"small_kana_and_marks", "ｧｨｩｪｫｬｭｮｯ｡｢｣､･", "ァィゥェォャュョッ。「」、・",
     "ァィゥェォャュョッ。「」、・"},
    {"voiced", "ｶﾞｻﾞﾀﾞﾊﾞｳﾞ", "ガザダバヴ", "ガザダバヴ"},
    {"semi_voiced", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ", "パピプペポ"},
    {"marks_without_base", "ｱﾞﾏﾟﾞﾟ", "ア゛マ゜゛゜", "ア゛マ゜゛゜"},
    {"double_byte_kept", "漢字ｶﾅabc", "漢字カナａｂｃ", "漢字カナabc"},
    {"trail_in_kana_range_kept", "\x88\xA1\x88\xDF", "\x88\xA1\x88\xDF", "\x88\xA1\x88\xDF"},
    {"trail_5c_kept", "表示", "表示", "表示"},
    {"control_bytes_kept", "\t\r\n", "\t\r\n", "\t\r\n"},
    {"lone_lead_at_end", "a\x82", "ａ\x82", "a\x82"},
    {"empty", "", "", ""},
};

class ToFullTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ToFullTest, Converts) {
  const ConvertCase& c = GetParam();
  EXPECT_EQ(c.all, vel_han2zen_sjis_all(c.in));
  EXPECT_EQ(c.kana, vel_han2zen_sjis_kana(c.in));
  // Exactly twice the input plus the NUL, the room the header asks for; the 0x7F fill makes the
  // string below end only at a NUL the call wrote.
  std::vector<char> out(c.in.size() * 2 + 1, '\x7F');
  EXPECT_EQ(static_cast<int>(c.all.size()), vel_han2zen_sjis_all(out.data(), c.in.c_str()));
  EXPECT_EQ(c.all, std::string(out.data()));
  EXPECT_EQ(static_cast<int>(c.kana.size()), vel_han2zen_sjis_kana(out.data(), c.in.c_str()));
  EXPECT_EQ(c.kana, std::string(out.data()));
}

// The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Kana, ToFullTest, ::testing::ValuesIn(kToFull),
                         [](const auto& info) { return std::string(info.param.name); });

struct HalfCase {
  const char* name;
  std::string in;
  std::string out;
};

const HalfCase kToHalf[] = {
    {"ascii", "　！”＃＄％＆’（）＊＋，－．／０９：；＜＝＞？＠ＡＺ［＼］＾＿｀ａｚ｛｜｝～",
     " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"},
    {"yen_sign", "￥", "\\"},
    {"kana", "アイウエオヲンーァッ。「」、・", "ｱｲｳｴｵｦﾝｰｧｯ｡｢｣､･"},
    {"voiced_become_two_bytes", "ガザダバヴ", "ｶﾞｻﾞﾀﾞﾊﾞｳﾞ"},
    {"semi_voiced", "パポ", "ﾊﾟﾎﾟ"},
    {"marks", "゛゜", "ﾞﾟ"},
    {"no_half_form", "漢字ひらがなヵヶヰヱヮ", "漢字ひらがなヵヶヰヱヮ"},
    {"trail_in_kana_range_kept", "\x88\xA1\x88\xDF", "\x88\xA1\x88\xDF"},
    {"single_bytes_kept", "abcｱ\t", "abcｱ\t"},
    {"lone_lead_at_end", "Ａ\x82", "A\x82"},
};

class ToHalfTest : public ::testing::TestWithParam<HalfCase> {};

TEST_P(ToHalfTest, Converts) {
  const HalfCase& c = GetParam();
  EXPECT_EQ(c.out, vel_zen2han_sjis_all(c.in));
  // The input plus the NUL is enough, since no character grows going to half width.
  std::vector<char> out(c.in.size() + 1, '\x7F');
  EXPECT_EQ(static_cast<int>(c.out.size()), vel_zen2han_sjis_all(out.data(), c.in.c_str()));
  EXPECT_EQ(c.out, std::string(out.data()));
}

INSTANTIATE_TEST_SUITE_P(Kana, ToHalfTest, ::testing::ValuesIn(kToHalf),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KanaRoundTrip, EveryHalfWidthCharacterComesBack) {
  // Every single-byte character that has a full-width form returns to itself.
  for (int c = 0x20; c <= 0xDF; ++c) {
    // 0x7F to 0xA0 have no full-width form, so they are skipped.
    if (c > 0x7E && c < 0xA1) continue;
    std::string half(1, static_cast<char>(c));
    std::string full = vel_han2zen_sjis_all(half);
    // Every half-width byte, a voicing mark included, becomes exactly one double-byte character.
    ASSERT_EQ(2u, full.size()) << c;
    // The backslash comes back from ＼ even though ￥ also converts to a backslash.
    EXPECT_EQ(half, vel_zen2han_sjis_all(full)) << c;
  }
}

}  // namespace
