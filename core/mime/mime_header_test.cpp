#include "mime/mime_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mime/base64.h"
#include "mime/kcode.h"
#include "mime/mime_decode.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/temp_dir_test_support.h"

namespace {

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t next = text.find(separator, pos);
    out.push_back(text.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
    if (next == std::string::npos) return out;
    pos = next + separator.size();
  }
}

std::string EncodeWordsWithCApi(const std::string& jis) {
  std::vector<char> dst(3 * jis.size() + 100, '#');
  base64encoding(dst.data(), jis.c_str());
  return dst.data();
}

std::string DecodeWithCApi(const std::string& header) {
  std::vector<char> dst(header.size() + 1, '#');
  MIMEbase64decoding(dst.data(), header.c_str());
  return dst.data();
}

// How the receiving side of this system reads a Subject line back: the MIME
// parser unfolds it, the decoder decodes it, one leading blank goes.
std::string ReadBackSubject(const std::string& encoded) {
  MimeDecodeTool tool;
  MimeFormatStruct message;
  EXPECT_EQ(1, tool.MimeDecode("Subject: " + encoded + "\r\n\r\nbody\r\n", message));
  std::vector<MimeHeaderStruct> found;
  tool.GetHeaderInfo("subject", found, message);
  EXPECT_EQ(1u, found.size());
  std::string value = found.empty() ? "" : DecodeHeaderWords(found[0].value);
  if (!value.empty() && value[0] == ' ') value.erase(0, 1);
  return value;
}

// ---------------------------------------------------------------------------

struct WordsCase {
  const char* name;
  std::string jis;
  std::string out;
};

class EncodeWordsTest : public testing::TestWithParam<WordsCase> {};

TEST_P(EncodeWordsTest, Encodes) {
  EXPECT_EQ(GetParam().out, EncodeWordsWithCApi(GetParam().jis));
  EXPECT_EQ(GetParam().out, EncodeHeaderWords(GetParam().jis));
}

const WordsCase kWordsCases[] = {
    {"AsciiCopied", "abc", "abc"},
    {"OneKanji", "\x1B$B$\"\x1B(B", "=?ISO-2022-JP?B?GyRCJCIbKEI=?="},
    {"AsciiAroundAWord", "ab\x1B$B$\"\x1B(B cd",
     "ab=?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n\t cd"},
    {"ConsecutiveWordsFolded", "\x1B$B$\"\x1B(B\x1B(Ja\x1B(B",
     "=?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n\t=?ISO-2022-JP?B?GyhKYRsoQg==?="},
    {"NoSeparatorAfterTheLastWord", "\x1B(I1\x1B(B", "=?ISO-2022-JP?B?GyhJMRsoQg==?="},
    {"LoneAsciiEscapeSkipped", "a\x1B(Bb", "ab"},
    {"UnclosedWordRunsToTheEnd", "\x1B$B$\"", "=?ISO-2022-JP?B?GyRCJCI=?="},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(HeaderEncoding, EncodeWordsTest, testing::ValuesIn(kWordsCases),
                         [](const testing::TestParamInfo<WordsCase>& i) { return i.param.name; });

TEST(HeaderEncoding, ValueWithoutEightBitBytesIsUnchanged) {
  EXPECT_EQ("Monthly report =?x?= (3)", EncodeHeaderValue("Monthly report =?x?= (3)"));
  EXPECT_EQ("", EncodeHeaderValue(nullptr));
  EXPECT_EQ("", EncodeHeaderValue(""));
}

TEST(HeaderEncoding, OneKanjiIsOneWordOfEightJisBytes) {
  std::string encoded = EncodeHeaderValue("あ");
  EXPECT_EQ("=?ISO-2022-JP?B?GyRCJCIbKEI=?=", encoded);
}

TEST(HeaderEncoding, LongValueIsCutIntoShortWordsOnFoldedLines) {
  const std::string subject =
      "これは長い件名のテストです。件名が三十バイトを超えると複数の符号化語に分割されます。"
      "ABCDEF 12345 ｶﾀｶﾅ";
  std::string encoded = EncodeHeaderValue(subject.c_str());
  std::vector<std::string> words = Split(encoded, "\r\n\t");
  ASSERT_GE(words.size(), 4u);
  for (const std::string& word : words) {
    const std::string open = "=?ISO-2022-JP?B?";
    ASSERT_EQ(0u, word.find(open)) << word;
    ASSERT_EQ(word.size() - 2, word.rfind("?=")) << word;
    std::string jis = Base64Decode(word.substr(open.size(), word.size() - open.size() - 2));
    EXPECT_EQ('\x1B', jis[0]) << word;
    EXPECT_EQ("\x1B(B", jis.substr(jis.size() - 3)) << word;
    // Segments close after 30 bytes, so a word carries at most 30 bytes, one
    // character with its escape and the closing escape.
    EXPECT_LE(jis.size(), 38u) << word;
    EXPECT_LE(word.size() + 1, 76u) << word;  // with the TAB that folds it
  }
  EXPECT_EQ(subject, ReadBackSubject(encoded));
}

TEST(HeaderEncoding, ReadsBackThroughOurOwnDecoder) {
  const std::string texts[] = {
      "会議のお知らせ",
      "Re: 【重要】ご請求書の送付について (3月分)",
      "ﾃｽﾄ ｶﾀｶﾅ 件名",
      "back\\slash ~tilde 表示",
      "①㈱ 機種依存",
      "a  b\tc 漢",
      "ソフト表示能力ポーズ０１２３４５６７８９",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(text, ReadBackSubject(EncodeHeaderValue(text.c_str()))) << text;
  }
}

TEST(HeaderEncoding, CApiStaysWithinItsDocumentedSize) {
  // Texts of tiny words need more than 3n + 100; the C form cuts at a word.
  std::string jis;
  for (int i = 0; i < 200; ++i) jis += "\x1B$B\x1B(B";
  std::vector<char> dst(3 * jis.size() + 100, '#');
  base64encoding(dst.data(), jis.c_str());
  std::string out = dst.data();
  ASSERT_LT(out.size(), dst.size());
  EXPECT_EQ(out.size() - 2, out.rfind("?="));
  EXPECT_LT(out.size(), EncodeHeaderWords(jis).size());
}

// ---------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  std::string in;
  std::string out;
};

class DecodeWordsTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeWordsTest, Decodes) {
  EXPECT_EQ(GetParam().out, DecodeWithCApi(GetParam().in));
  EXPECT_EQ(GetParam().out, DecodeHeaderWords(GetParam().in));
  std::vector<char> dst(GetParam().in.size() + 1, '#');
  MIMEbase64decoding(dst.data(), GetParam().in);  // a header value held as a string
  EXPECT_EQ(GetParam().out, dst.data());
}

const DecodeCase kDecodeCases[] = {
    {"BWord", "=?ISO-2022-JP?B?GyRCJCIbKEI=?=", "あ"},
    {"AnyCase", "=?iso-2022-jp?b?GyRCJCIbKEI=?=", "あ"},
    {"QWord", "=?ISO-2022-JP?Q?=1B$B$=22=1b(B_x?=", "あ x"},
    {"TextAroundKept", "Re: =?ISO-2022-JP?B?GyRCJCIbKEI=?= (2)", "Re: あ (2)"},
    {"BlankBetweenWordsKept", "=?ISO-2022-JP?B?GyRCJCIbKEI=?= =?ISO-2022-JP?B?GyRCJCIbKEI=?=",
     "あ あ"},
    {"TouchingWords", "=?ISO-2022-JP?B?GyRCJCIbKEI=?==?ISO-2022-JP?B?GyRCJCIbKEI=?=", "ああ"},
    {"OtherCharsetUnchanged", "=?utf-8?B?44GC?=", "=?utf-8?B?44GC?="},
    {"UnknownEncodingLetterStopsDecoding", "a =?ISO-2022-JP?X?abc?= =?ISO-2022-JP?B?GyRCJCIbKEI=?=",
     "a =?ISO-2022-JP?X?abc?= =?ISO-2022-JP?B?GyRCJCIbKEI=?="},
    {"UnterminatedWordCopied", "x =?ISO-2022-JP?B?GyRCJCI", "x =?ISO-2022-JP?B?GyRCJCI"},
    {"IntroductionAtTheEnd", "x =?iso-2022-jp?", "x =?iso-2022-jp?"},
    {"WordAfterAGoodOne", "=?ISO-2022-JP?B?GyRCJCIbKEI=?==?ISO-2022-JP?B?", "あ=?ISO-2022-JP?B?"},
    {"RawJisOutsideWords", "\x1B$B$\"\x1B(B", "あ"},
    {"RawShiftJisKept", "件名", "件名"},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(HeaderDecoding, DecodeWordsTest, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase>& i) { return i.param.name; });

TEST(HeaderDecoding, HostileValuesOfAMegabyte) {
  const std::string pieces[] = {"=?iso-2022-jp?B?", "=?iso-2022-jp?Q?=", "=?ISO-2022-JP?B?////?=",
                                "=?", "\x1B$B", "\x1B", "=?iso-2022-jp?b?GyRC?= "};
  for (const std::string& piece : pieces) {
    std::string value;
    while (value.size() < (1u << 20)) value += piece;
    std::string out = DecodeWithCApi(value);
    EXPECT_LE(out.size(), value.size());
  }
  std::vector<char> one(1, '#');
  MIMEbase64decoding(one.data(), nullptr);
  EXPECT_EQ(0, one[0]);
}

// ---------------------------------------------------------------------------
// Independent decoders: Python's email.header (RFC 2047) and nkf.

class IndependentDecoderTest : public testing::Test {
 protected:
  // Decodes each folded header value as RFC 5322 and RFC 2047 say: unfold
  // by removing CR LF, then decode the words (white space between two words
  // is dropped). Results come back in Shift-JIS.
  std::vector<std::string> PythonDecode(const std::vector<std::string>& values) {
    const char script[] =
        "import sys\n"
        "from email.header import decode_header, make_header\n"
        "data = open(sys.argv[1], 'rb').read().decode('ascii')\n"
        "out = []\n"
        "for value in data.split('\\0'):\n"
        "    unfolded = value.replace('\\r\\n', '')\n"
        "    out.append(str(make_header(decode_header(unfolded))).encode('cp932'))\n"
        "open(sys.argv[2], 'wb').write(b'\\0'.join(out))\n";
    std::string input;
    for (size_t i = 0; i < values.size(); ++i) input += (i ? std::string(1, '\0') : "") + values[i];
    EXPECT_EQ(0, WriteFileAtomically((dir_ + "/decode.py").c_str(), script));
    EXPECT_EQ(0, WriteFileAtomically((dir_ + "/in.txt").c_str(), input));
    int code = -1;
    EXPECT_EQ(0, RunProcess("python3 decode.py in.txt out.txt", &code, dir_.c_str()));
    EXPECT_EQ(0, code);
    std::string output;
    EXPECT_EQ(0, ReadWholeFile((dir_ + "/out.txt").c_str(), &output));
    return Split(output, std::string(1, '\0'));
  }

  // nkf -m decodes MIME words in a header line; -x keeps half-width kana.
  std::string NkfDecode(const std::string& line) {
    EXPECT_EQ(0, WriteFileAtomically((dir_ + "/line.txt").c_str(), line));
    int code = -1;
    EXPECT_EQ(0, RunProcess("sh -c \"nkf -x -m -s line.txt > nkf.txt\"", &code, dir_.c_str()));
    EXPECT_EQ(0, code);
    std::string output;
    EXPECT_EQ(0, ReadWholeFile((dir_ + "/nkf.txt").c_str(), &output));
    return output;
  }

  ScopedTempDir tmp_{"lorwen-mime-"};
  const std::string dir_ = tmp_.path();
};

TEST_F(IndependentDecoderTest, PythonDecodesOurWordsToTheSameText) {
  // Python's ISO-2022-JP codec follows RFC 1468 strictly, so these texts
  // keep to it: no half-width katakana (see the nkf test), no backslash or
  // tilde (Python reads them under ESC ( J as yen sign and overline, the
  // JIS X 0201 Roman glyphs), no CP932 vendor characters.
  const std::vector<std::string> texts = {
      "会議のお知らせ",
      "Re: 【重要】ご請求書の送付について (3月分)",
      "これは長い件名のテストです。件名が三十バイトを超えると複数の符号化語に分割されます。",
      "abc 漢字 def",
      "ソフト表示能力ポーズ",
      "１２３４５６７８９０ＡＢＣ",
  };
  std::vector<std::string> encoded;
  for (const std::string& text : texts) encoded.push_back(EncodeHeaderValue(text.c_str()));
  std::vector<std::string> decoded = PythonDecode(encoded);
  ASSERT_EQ(texts.size(), decoded.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], decoded[i]) << encoded[i];
}

TEST_F(IndependentDecoderTest, NkfDecodesHalfWidthKatakanaAsSent) {
  // We send half-width katakana under ESC ( I rather than widening them, so
  // that the recipient sees what was written. Strict RFC 1468 decoders
  // (Python's) refuse the escape; nkf and the Japanese mailers read it.
  const std::string text = "ﾃｽﾄ ｶﾀｶﾅの件名 ABC";
  std::string line = "Subject: " + EncodeHeaderValue(text.c_str()) + "\r\n";
  EXPECT_EQ("Subject: " + text + "\r\n", NkfDecode(line));
}

}  // namespace
