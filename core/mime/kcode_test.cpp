#include "mime/kcode.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// glibc iconv, the independent converter the conversions are checked
// against. False when iconv refuses a byte of `in`.
bool Iconv(const char* from, const char* to, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return false;
  }
  std::string input = in;
  std::vector<char> buffer(input.size() * 8 + 16);
  char* src = &input[0];
  size_t srcLeft = input.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
  iconv_close(cd);
  out->assign(buffer.data(), dst - buffer.data());
  return ok;
}

std::string Hex(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Detection

struct CheckCase {
  const char* name;
  std::string text;
  int code;
};

class CheckCodeTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckCodeTest, Detects) {
  KCodeC code;
  EXPECT_EQ(GetParam().code, code.CheckCode(GetParam().text.c_str())) << Hex(GetParam().text);
  EXPECT_EQ(GetParam().code, code.CheckCode(GetParam().text)) << Hex(GetParam().text);
}

const CheckCase kCheckCases[] = {
    {"Empty", "", KCodeC::kCodeAscii},
    {"Ascii", "abc", KCodeC::kCodeAscii},
    {"EscapeKanji", "abc\x1B$B$\"\x1B(B", KCodeC::kCodeJis},
    {"EscapeAtOnce", "\x1B(Jx", KCodeC::kCodeJis},
    {"ShiftOut", "a\x0E" "1\x0F", KCodeC::kCodeJis},
    {"Delete", "a\x7F", KCodeC::kCodeNotText},
    {"ByteFF", "\xFF", KCodeC::kCodeNotText},
    {"ControlBeforeEscape", "\x01\x1B$B", KCodeC::kCodeNotText},
    {"EscapeBeforeControl", "\x1B$B\x01", KCodeC::kCodeJis},
    {"UnknownEscapeNoEvidence", "\x1B" "abc", KCodeC::kCodeAscii},
    {"ShiftJisKanji", "漢字のテスト", KCodeC::kCodeSjis},
    {"EucHiragana", "\xA4\xA2\xA4\xA4\xA4\xA6", KCodeC::kCodeEuc},
    // 0x8E is also a Shift-JIS lead byte: both scores are 4.
    {"EucHalfKanaUndecided", "\x8E\xB1\x8E\xB2", KCodeC::kCodeAscii},
    {"OddKanaRunIsShiftJis", "ｱｲｳ", KCodeC::kCodeSjis},
    {"EvenKanaRunReadsAsEuc", "ｱｲ", KCodeC::kCodeEuc},
    // Shift-JIS "あ" and EUC-JP "あ" score 2 each.
    {"Undecided", "\x82\xA0\xA4\xA2", KCodeC::kCodeAscii},
};

INSTANTIATE_TEST_SUITE_P(KCodeC, CheckCodeTest, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& i) { return i.param.name; });

TEST(CheckCode, NullAndEndingEscapeAreSafe) {
  KCodeC code;
  EXPECT_EQ(0, code.CheckCode(static_cast<const char*>(nullptr)));
  // An escape at the very end: the detector must not look past the NUL.
  std::vector<char> text = {'a', '\x1B', '$', 0};
  EXPECT_EQ(0, code.CheckCode(text.data()));
}

// ---------------------------------------------------------------------------
// Shift-JIS to JIS, the send path

struct ConvertCase {
  const char* name;
  std::string in;
  int kana;
  std::string out;
};

std::string CaseName(const testing::TestParamInfo<ConvertCase>& i) { return i.param.name; }

class SjisToJisTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(SjisToJisTest, Converts) {
  KCodeC code;
  EXPECT_EQ(Hex(GetParam().out), Hex(code.sjtojis7(GetParam().in.c_str(), GetParam().kana)));
  EXPECT_EQ(Hex(GetParam().out), Hex(SjisToJis(GetParam().in, GetParam().kana)));
  EXPECT_EQ(Hex(GetParam().out), Hex(code.sjtojis7(GetParam().in, GetParam().kana)));
}

const ConvertCase kSjisToJisCases[] = {
    {"Hiragana", "あ", 0, "\x1B$B$\"\x1B(B"},
    {"AsciiOnlyHasNoEscape", "abc", 0, "abc"},
    {"EndingInAsciiNoTrailingEscape", "あa", 0, "\x1B$B$\"\x1B(Ba"},
    {"EndingInKanjiClosesWithAscii", "aあ", 0, "a\x1B$B$\"\x1B(B"},
    {"HalfKanaUnderEscI", "ｱ", 0, "\x1B(I1\x1B(B"},
    {"HalfKanaRunOneEscape", "ｱｲ漢", 0, "\x1B(I12\x1B$B4A\x1B(B"},
    {"HalfKanaToFullWidth", "ｱ", 1, "\x1B$B%\"\x1B(B"},
    // The sound marks become the stand-alone marks: ｶﾞ is カ゛, not ガ.
    {"VoicedMarkStandsAlone", "ｶﾞﾊﾟ", 1, "\x1B$B%+!+%O!,\x1B(B"},
    {"Trail5C", "ソ表", 0, "\x1B$B%=I=\x1B(B"},
    {"Trail7C", "ポ", 0, "\x1B$B%]\x1B(B"},
    {"LineEndsLeaveKanji", "一\r\n二", 0, "\x1B$B0l\x1B(B\r\n\x1B$BFs\x1B(B"},
    // The NEC row 13 (circled digits) converts by the arithmetic into row
    // 13 of JIS, where CP932-aware decoders read it back.
    {"NecRowByArithmetic", "①", 0, "\x1B$B-!\x1B(B"},
    // User-defined and IBM rows (lead 0xF0 on) have no JIS form: the lead is
    // dropped alone and the trail byte read as a new character.
    {"UserDefinedLeadDroppedAlone", "\xF0\x40z", 0, "\x1B$B\x1B(B@z"},
    {"StrayBytesDropped", "a\x80\xA0" "b", 0, "a\x1B$B\x1B(Bb"},
    {"LeadWithoutTrailDropped", "a\x82", 0, "a\x1B$B\x1B(B"},
    {"LeadWithInvalidTrailDropped", "\x88\x0Dx", 0, "\x1B$B\x1B(B\rx"},
    {"Empty", "", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(KCodeC, SjisToJisTest, testing::ValuesIn(kSjisToJisCases), CaseName);

// ---------------------------------------------------------------------------
// The other directions

enum Direction { kJisToSjis, kJisToEuc, kEucToJis, kEucToSjis, kSjisToEuc };

struct DirectionCase {
  const char* name;
  Direction direction;
  std::string in;
  int kana;
  std::string out;
};

class DirectionTest : public testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionTest, Converts) {
  const DirectionCase& c = GetParam();
  KCodeC code;
  const char* got = nullptr;
  std::string whole;
  switch (c.direction) {
    case kJisToSjis: got = code.jis7tosj(c.in.c_str()); whole = JisToSjis(c.in); break;
    case kJisToEuc: got = code.jis7touj(c.in.c_str()); whole = JisToEuc(c.in); break;
    case kEucToJis: got = code.ujtojis7(c.in.c_str(), c.kana); whole = EucToJis(c.in, c.kana); break;
    case kEucToSjis: got = code.ujtosj(c.in.c_str()); whole = EucToSjis(c.in); break;
    case kSjisToEuc: got = code.sjtouj(c.in.c_str()); whole = SjisToEuc(c.in); break;
  }
  EXPECT_EQ(Hex(c.out), Hex(got));
  EXPECT_EQ(Hex(c.out), Hex(whole));
}

const DirectionCase kDirectionCases[] = {
    {"JisKanji", kJisToSjis, "a\x1B$B$\"4A\x1B(Bb", 0, "aあ漢b"},
    {"JisOldKanjiEscape", kJisToSjis, "\x1B$@$\"\x1B(J" "c", 0, "あc"},
    {"JisLineEndInsideKanji", kJisToSjis, "\x1B$B$\"\r\n$\"\x1B(B", 0, "あ\r\nあ"},
    {"JisHalfCharacterDropped", kJisToSjis, "\x1B$B$\"$", 0, "あ"},
    {"JisShiftOutKana", kJisToSjis, "\x1B(J\x0E" "12\x0Fx", 0, "ｱｲx"},
    // ESC ( I designates the katakana set (ISO 2022 G0): the bytes after it
    // are katakana with or without SO. This is the form sjtojis7 writes.
    {"JisEscIKanaWithoutShift", kJisToSjis, "\x1B(I12\x1B(Bx", 0, "ｱｲx"},
    {"JisEscParenIPreparesShiftOnly", kJisToSjis, "\x1B)Ia\x0E" "1\x0F" "b", 0, "aｱb"},
    {"Jis0212DroppedInShiftJis", kJisToSjis, "a\x1B$(D0!\x1B(Bb", 0, "ab"},
    {"JisUnknownEscapeDropsUntilKnown", kJisToSjis, "a\x1B(Zxyz\x1B(Bb", 0, "ab"},
    {"JisLoneEscapeAtEnd", kJisToSjis, "abc\x1B", 0, "abc"},
    {"JisEightBitPassesInAscii", kJisToSjis, "\x82\xA0", 0, "あ"},
    {"JisToEucKanji", kJisToEuc, "\x1B$B$\"\x1B(B", 0, "\xA4\xA2"},
    {"JisToEucKana", kJisToEuc, "\x1B(I1\x1B(B", 0, "\x8E\xB1"},
    {"JisToEuc0212", kJisToEuc, "\x1B$(D0!\x1B(B", 0, "\x8F\xB0\xA1"},
    {"EucKanji", kEucToJis, "a\xA4\xA2" "b", 0, "a\x1B$B$\"\x1B(Bb"},
    {"EucKanaShiftedIn", kEucToJis, "\x8E\xB1\x8E\xB2" "a", 0, "\x1B(J\x0E" "12\x0F\x1B(Ba"},
    {"EucKanaShiftClosedAtEnd", kEucToJis, "\x8E\xB1", 0, "\x1B(J\x0E" "1\x0F\x1B(B"},
    {"EucKanaFullWidth", kEucToJis, "\x8E\xB1", 1, "\x1B$B%\"\x1B(B"},
    {"Euc0212", kEucToJis, "\x8F\xB0\xA1", 0, "\x1B$(D0!\x1B(B"},
    {"EucBrokenBytesDropped", kEucToJis, "\x8E" "a\xA4", 0, "a"},
    {"EucToSjis", kEucToSjis, "\xB4\xC1\x8E\xB1" "a", 0, "漢ｱa"},
    {"EucToSjis0212Dropped", kEucToSjis, "a\x8F\xB0\xA1" "b", 0, "ab"},
    {"SjisToEuc", kSjisToEuc, "漢ｱa", 0, "\xB4\xC1\x8E\xB1" "a"},
    {"SjisToEucUserDefinedDropped", kSjisToEuc, "a\xF0\x40" "b", 0, "ab"},
};

INSTANTIATE_TEST_SUITE_P(KCodeC, DirectionTest, testing::ValuesIn(kDirectionCases),
                         [](const testing::TestParamInfo<DirectionCase>& i) { return i.param.name; });

TEST(KCodeC, RoundTripsKeepHalfWidthKatakanaAndJisX0212) {
  // Our own JIS must read back: sjtojis7 writes katakana after ESC ( I
  // without SO, and ujtojis7 writes JIS X 0212 after ESC $ ( D.
  KCodeC code;
  std::string sjis = "ﾃｽﾄ 漢字ｶﾅ\r\nｱ";
  std::string jis = code.sjtojis7(sjis.c_str(), 0);
  EXPECT_EQ(Hex(sjis), Hex(code.jis7tosj(jis.c_str())));

  std::string euc = "\xB4\xC1\x8F\xB0\xA1\x8E\xB1" "a\x8F\xB0\xA2";
  jis = code.ujtojis7(euc.c_str(), 0);
  EXPECT_EQ(Hex(euc), Hex(code.jis7touj(jis.c_str())));
}

TEST(KCodeC, DetectingConversionsPickTheSourceCode) {
  KCodeC code;
  const std::string sjis = "あいうえおかきくけこ";
  const std::string euc = SjisToEuc(sjis);
  const std::string jis = SjisToJis(sjis, 0);
  EXPECT_EQ(jis, code.ToJIS(sjis.c_str(), 0));
  EXPECT_EQ(jis, code.ToJIS(euc.c_str(), 0));
  EXPECT_EQ(jis, code.ToJIS(jis.c_str(), 0));  // already JIS: copied
  EXPECT_EQ(sjis, code.ToSJIS(jis.c_str()));
  EXPECT_EQ(sjis, code.ToSJIS(euc.c_str()));
  EXPECT_EQ(sjis, code.ToSJIS(sjis.c_str()));
  EXPECT_EQ(euc, code.ToEUC(jis.c_str()));
  EXPECT_EQ(euc, code.ToEUC(sjis.c_str()));
  EXPECT_STREQ("plain", code.ToSJIS("plain"));
  EXPECT_STREQ("", code.ToJIS(nullptr, 0));
}

TEST(KCodeC, ResultStaysValidUntilTheNextConversion) {
  KCodeC code;
  const char* first = code.sjtojis7("あ", 0);
  std::string copy = first;
  EXPECT_EQ(copy, first);
  KCodeC other;
  other.sjtojis7("漢字漢字漢字", 0);  // another object leaves it alone
  EXPECT_EQ(copy, first);
}

TEST(KCodeC, DestinationOverloadsMatchAndNeverWritePastTheDocumentedSize) {
  KCodeC code;
  struct {
    std::string in;
    size_t factor;
    int which;
  } cases[] = {
      {"あいう abc ｱ", 4, 0},
      {"ｱ", 4, 0},                  // needs 7 bytes; 5 are there
      {"aｱaｱaｱaｱ", 4, 0},
      {"\xA4\xA2\x8E\xB1", 3, 1},    // EUC kana needs ESC ( J SO .. SI ESC ( B
      {"\x1B(I1111111111", 1, 2},    // one katakana byte becomes two in EUC
      {"漢ｱ", 2, 3},
  };
  for (auto& c : cases) {
    const size_t size = c.factor * c.in.size() + 1;
    std::vector<char> dst(size, '#');
    std::string whole;
    switch (c.which) {
      case 0: code.sjtojis7(dst.data(), c.in.c_str(), 0); whole = SjisToJis(c.in, 0); break;
      case 1: code.ujtojis7(dst.data(), c.in.c_str(), 0); whole = EucToJis(c.in, 0); break;
      case 2: code.jis7touj(dst.data(), c.in.c_str()); whole = JisToEuc(c.in); break;
      case 3: code.sjtouj(dst.data(), c.in.c_str()); whole = SjisToEuc(c.in); break;
    }
    std::string got = dst.data();  // terminated within the buffer
    ASSERT_LT(got.size(), size) << Hex(c.in);
    EXPECT_EQ(whole.substr(0, got.size()), got) << Hex(c.in);
    if (whole.size() < size) {
      EXPECT_EQ(whole, got) << Hex(c.in);
    }
  }
}

TEST(KCodeC, HostileBytesConvertSafely) {
  // Every byte value in every position, lone escapes and shifts included.
  std::string junk;
  unsigned seed = 12345;
  for (int i = 0; i < 1 << 16; ++i) {
    seed = seed * 1103515245 + 12345;
    unsigned char c = static_cast<unsigned char>(seed >> 16);
    if (c == 0) c = 0x1B;
    junk.push_back(static_cast<char>(c));
  }
  for (const char* tail : {"\x1B", "\x1B$", "\x1B$(", "\x82", "\x8F\xB0", "\x0E"}) {
    std::string text = junk + tail;
    KCodeC code;
    code.CheckCode(text.c_str());
    code.jis7tosj(text.c_str());
    code.jis7touj(text.c_str());
    code.ujtosj(text.c_str());
    code.sjtouj(text.c_str());
    std::string jis = code.sjtojis7(text.c_str(), 1);
    jis = code.ujtojis7(text.c_str(), 0);
    // Whatever goes in, JIS output is 7-bit apart from what the JIS
    // writers never emit: bytes with the high bit.
    for (char c : jis) ASSERT_EQ(0, static_cast<unsigned char>(c) & 0x80);
    code.sjtojis7header(text.c_str());
  }
}

// ---------------------------------------------------------------------------
// Against glibc iconv

struct TextCase {
  const char* name;
  std::string sjis;
};

const TextCase kTexts[] = {
    {"Kanji", "漢字変換の試験"},
    {"Hiragana", "あいうえおがぎぐげごぱぴぷぺぽ"},
    {"Katakana", "カタカナヴァヶ"},
    {"Ascii", "Hello, World! 123 ~^|"},
    {"MixedLine", "件名：テスト abc 123 です。"},
    {"Trail5C", "ソフト表示能力"},
    {"Trail7C", "ポーズ"},
    {"LineEnds", "一行目\r\n二行目\nthird\r\n四\r\n"},
    {"FullWidthSymbols", "１２３ＡＢＣ　「」【】※〒→"},
    {"Greek", "αβγΩ"},
    {"Cyrillic", "АБВжзи"},
    {"Row84", "熙"},
    {"EndsInAscii", "漢字abc"},
    {"StartsInAscii", "abc漢字"},
};

class IconvTest : public testing::TestWithParam<TextCase> {};

TEST_P(IconvTest, ShiftJisToJisMatchesIconv) {
  std::string expected;
  ASSERT_TRUE(Iconv("CP932", "ISO-2022-JP", GetParam().sjis, &expected));
  KCodeC code;
  EXPECT_EQ(Hex(expected), Hex(code.sjtojis7(GetParam().sjis.c_str(), 0)));
  EXPECT_EQ(Hex(GetParam().sjis), Hex(code.jis7tosj(expected.c_str())));
}

TEST_P(IconvTest, ShiftJisToEucMatchesIconv) {
  std::string expected;
  ASSERT_TRUE(Iconv("CP932", "EUC-JP", GetParam().sjis, &expected));
  KCodeC code;
  EXPECT_EQ(Hex(expected), Hex(code.sjtouj(GetParam().sjis.c_str())));
  EXPECT_EQ(Hex(GetParam().sjis), Hex(code.ujtosj(expected.c_str())));
  // And EUC-JP to JIS agrees with iconv's JIS of the same text.
  std::string jis;
  ASSERT_TRUE(Iconv("EUC-JP", "ISO-2022-JP", expected, &jis));
  EXPECT_EQ(Hex(jis), Hex(code.ujtojis7(expected.c_str(), 0)));
  EXPECT_EQ(Hex(expected), Hex(code.jis7touj(jis.c_str())));
}

INSTANTIATE_TEST_SUITE_P(KCodeC, IconvTest, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<TextCase>& i) { return i.param.name; });

TEST(IconvKana, HalfWidthKatakanaLikeIso2022Jp3) {
  // ISO-2022-JP (RFC 1468) has no half-width katakana; iconv refuses them.
  // We send them under ESC ( I, as ISO-2022-JP-3 writes them, so that they
  // arrive as written (kana = 0 everywhere in this system).
  const std::string sjis = "aｱｲｳ漢ｶﾞ\r\nﾃｽﾄ";
  std::string refused;
  EXPECT_FALSE(Iconv("CP932", "ISO-2022-JP", sjis, &refused));
  std::string expected;
  ASSERT_TRUE(Iconv("CP932", "ISO-2022-JP-3", sjis, &expected));
  KCodeC code;
  EXPECT_EQ(Hex(expected), Hex(code.sjtojis7(sjis.c_str(), 0)));
  EXPECT_EQ(Hex(sjis), Hex(code.jis7tosj(expected.c_str())));

  std::string euc;
  ASSERT_TRUE(Iconv("CP932", "EUC-JP", sjis, &euc));
  EXPECT_EQ(Hex(euc), Hex(code.sjtouj(sjis.c_str())));
  EXPECT_EQ(Hex(sjis), Hex(code.ujtosj(euc.c_str())));
}

// Every double-byte code of Shift-JIS, one at a time. glibc's SJIS is the
// JIS X 0208 table itself; CP932 adds the vendor rows. Where iconv defines a
// character, our arithmetic must give the same bytes in both directions.
TEST(IconvSweep, EveryDoubleByteCharacter) {
  KCodeC code;
  int compared = 0;
  std::vector<std::string> vendorOnly;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string sjis = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string jis, euc, unused;
      bool inJis = Iconv("SJIS", "ISO-2022-JP", sjis, &jis) && Iconv("SJIS", "EUC-JP", sjis, &euc);
      if (!inJis) {
        if (Iconv("CP932", "UTF-8", sjis, &unused)) vendorOnly.push_back(sjis);
        continue;
      }
      ++compared;
      ASSERT_EQ(Hex(jis), Hex(code.sjtojis7(sjis.c_str(), 0))) << Hex(sjis);
      ASSERT_EQ(Hex(sjis), Hex(code.jis7tosj(jis.c_str()))) << Hex(sjis);
      ASSERT_EQ(Hex(euc), Hex(code.sjtouj(sjis.c_str()))) << Hex(sjis);
      ASSERT_EQ(Hex(sjis), Hex(code.ujtosj(euc.c_str()))) << Hex(sjis);
      ASSERT_EQ(Hex(jis), Hex(code.ujtojis7(euc.c_str(), 0))) << Hex(sjis);
    }
  }
  EXPECT_EQ(6879, compared);  // all of JIS X 0208

  // What CP932 alone defines: the NEC row 13 (lead 0x87), the NEC-selected
  // IBM rows (0xED, 0xEE), the user-defined area (0xF0-0xF9) and the IBM
  // rows (0xFA-0xFC). The first two go out by the arithmetic (JIS rows 13
  // and 89-92, read back by CP932-aware mailers and by jis7tosj); leads from
  // 0xF0 on have no JIS form and are dropped.
  for (const std::string& sjis : vendorOnly) {
    unsigned char lead = static_cast<unsigned char>(sjis[0]);
    ASSERT_TRUE(lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xF0) << Hex(sjis);
    std::string jis = code.sjtojis7(sjis.c_str(), 0);
    if (lead >= 0xF0) {
      EXPECT_EQ(0u, jis.find("\x1B$B\x1B(")) << Hex(sjis);  // no JIS X 0208 bytes
    } else {
      EXPECT_EQ(Hex(sjis), Hex(code.jis7tosj(jis.c_str()))) << Hex(sjis);
    }
  }
  EXPECT_FALSE(vendorOnly.empty());
}

TEST(IconvSweep, EveryHalfWidthKatakana) {
  KCodeC code;
  for (int b = 0xA1; b <= 0xDF; ++b) {
    std::string sjis(1, static_cast<char>(b));
    std::string euc, jis3, full;
    ASSERT_TRUE(Iconv("CP932", "EUC-JP", sjis, &euc));
    ASSERT_TRUE(Iconv("CP932", "ISO-2022-JP-3", sjis, &jis3));
    EXPECT_EQ(Hex(euc), Hex(code.sjtouj(sjis.c_str())));
    EXPECT_EQ(Hex(sjis), Hex(code.ujtosj(euc.c_str())));
    EXPECT_EQ(Hex(jis3), Hex(code.sjtojis7(sjis.c_str(), 0)));
    EXPECT_EQ(Hex(sjis), Hex(code.jis7tosj(jis3.c_str())));
  }
}

}  // namespace
