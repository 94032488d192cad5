// The desktop's text edge: CP932 bytes in and out, strict refusal of what
// CP932 cannot hold, and the folding of the code points Unix input methods
// type for characters CP932 has under another code point.
#include <gtest/gtest.h>

#include "sjis.h"

namespace {

struct RoundTrip {
  const char* name;
  const char* utf8;
  const char* sjis;
};

// Each row: the text as the user sees it and its CP932 bytes; decoding the
// bytes and encoding the text must meet.
const RoundTrip kRoundTrips[] = {
    {"Ascii", "abc 123", "abc 123"},
    {"Hiragana", "あいう", "\x82\xa0\x82\xa2\x82\xa4"},
    {"HalfWidthKana", "ｶﾀｶﾅ", "\xb6\xc0\xb6\xc5"},
    {"NecCircledDigit", "①", "\x87\x40"},
    {"NecKabushiki", "㈱", "\x87\x8a"},
    {"IbmExtension", "髙", "\xfb\xfc"},
    {"FullWidthTilde", "～", "\x81\x60"},
    {"SecondByteBackslash", "ソ表", "\x83\x5c\x95\x5c"},
};

class SjisRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SjisRoundTrip, DecodesAndEncodesTheSameBytes) {
  const RoundTrip& row = GetParam();
  EXPECT_EQ(FromSjis(row.sjis), QString::fromUtf8(row.utf8));
  std::string out;
  ASSERT_TRUE(ToSjisStrict(QString::fromUtf8(row.utf8), &out));
  EXPECT_EQ(out, std::string(row.sjis));
}

INSTANTIATE_TEST_SUITE_P(Rows, SjisRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct Typed {
  const char* name;
  const char* utf8;
  bool accepted;
  const char* sjis;      // when accepted
  const char* bad_char;  // when refused
  const char* code;      // how the message names it
};

// Text as a Linux input method or a pasted web page delivers it.
const Typed kTyped[] = {
    {"WaveDashFoldsToTilde", "10時〜12時", true, "10\x8e\x9e\x81\x60" "12\x8e\x9e", "", ""},
    {"MinusSignFolds", "−5", true, "\x81\x7c" "5", "", ""},
    {"DoubleVerticalLineFolds", "‖", true, "\x81\x61", "", ""},
    {"CentSignFolds", "¢", true, "\x81\x91", "", ""},
    {"EmojiRefused", "予約😀です", false, "", "😀", "U+1F600"},
    {"HangulRefused", "안녕", false, "", "안", "U+C548"},
    {"UmlautRefused", "Müller", false, "", "ü", "U+00FC"},
};

class SjisTyped : public ::testing::TestWithParam<Typed> {};

TEST_P(SjisTyped, FoldsOrRefusesWithTheFirstBadCharacter) {
  const Typed& row = GetParam();
  std::string out = "untouched";
  QString bad;
  EXPECT_EQ(ToSjisStrict(QString::fromUtf8(row.utf8), &out, &bad), row.accepted);
  if (row.accepted) {
    EXPECT_EQ(out, std::string(row.sjis));
  } else {
    EXPECT_EQ(out, "untouched");  // never a text with '?' in it
    EXPECT_EQ(bad, QString::fromUtf8(row.bad_char));
    // The message names the character in a form that survives Shift-JIS.
    const QString message = NotSjisMessage(bad);
    EXPECT_TRUE(message.contains(QString::fromUtf8(row.code))) << message.toStdString();
    std::string sjis;
    EXPECT_TRUE(ToSjisStrict(message, &sjis));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SjisTyped, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sjis, BrokenBytesFromOutsideDataDoNotStopTheRest) {
  // A lone lead byte in the middle of mail data.
  const QString shown = FromSjis(std::string("ok\x82 end"));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("ok")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("end")) || shown.contains(QChar(0xFFFD)));
}

TEST(Sjis, ProgramTextDropsOnlyTheUnconvertibleCharacters) {
  EXPECT_EQ(ToSjis(QString::fromUtf8("a😀b")), "ab");
}

}  // namespace
