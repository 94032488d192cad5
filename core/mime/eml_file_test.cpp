/*
 * Exercises EmlFileEncoder and EmlFileDecoder on their own and together. Encoder output is checked
 * field by field and by reparsing with MimeDecodeTool, and round trips check that the decoder's
 * changes to the HTML happen once. Stored .eml fixtures cover multipart/related layouts, JIS
 * without a charset, repeated leaves and irregular input.
 */
#include <gtest/gtest.h>

#include <string>

#include "mime/base64.h"
#include "mime/eml_file_decoder.h"
#include "mime/eml_file_encoder.h"
#include "mime/kcode.h"
#include "mime/mime_decode.h"
#include "platform/file_system.h"

namespace {

std::string Fixture(const std::string& name) {
  std::string here = __FILE__;
  // Fixtures are found next to this source file, under testdata/eml. The check expects
  // ReadWholeFile to give 0 when it succeeds.
  std::string path = here.substr(0, here.rfind('/')) + "/testdata/eml/" + name;
  std::string text;
  EXPECT_EQ(0, ReadWholeFile(path.c_str(), &text)) << path;
  return text;
}

std::string Encode(const std::string& subject, const std::string& plain, const std::string& html) {
  EmlFileEncoder encoder;
  encoder.SetEmlSubject(subject);
  encoder.SetEmlPlainTextBody(plain);
  encoder.SetEmlHtmlTextBody(html);
  std::string out;
  // Each call builds a new encoder, so no subject or body carries over between calls.
  EXPECT_EQ(1, encoder.EmlEncode(out));
  return out;
}

const char kHtml[] =
    "<HTML><HEAD>\r\n"
    "<META http-equiv=Content-Type content=\"text/html; charset=shift_jis\">\r\n"
    "</HEAD>\r\n"
    "<BODY>\r\n"
    "<DIV>ご案内の本文です。ｶﾀｶﾅ</DIV>\r\n"
    "<DIV>二行目<BR>\r\n三行目</DIV>\r\n"
    "</BODY></HTML>\r\n";

TEST(EmlFileEncoder, AsciiSubjectIsWrittenAsIs) {
  std::string eml = Encode("abc", "plain\r\n", "<p>x</p>");
  // The boundary parameter follows a folded line, so the header text is pinned up to the opening
  // quote of the boundary.
  EXPECT_EQ(0u, eml.find("Subject: abc\r\nContent-Type: multipart/alternative\r\n\t;boundary=\""));
  MimeDecodeTool tool;
  MimeFormatStruct m;
  ASSERT_EQ(1, tool.MimeDecode(eml, m));
  EXPECT_EQ(2u, m.headers.size());  // no other header is written
  EXPECT_EQ(2u, m.parts.size());
  // The body starts with an empty line before the first delimiter. Its 18 characters are CR LF,
  // "--" and the 14-character boundary prefix.
  EXPECT_EQ("\r\n--_--_MULTIPART_", eml.substr(eml.find("\r\n\r\n") + 4, 18));
}

TEST(EmlFileEncoder, JapaneseSubjectIsEncodedWords) {
  std::string eml = Encode("会議 abc のお知らせ", "plain\r\n", "<p>x</p>");
  // Everything before the Content-Type line is the whole, folded Subject field.
  std::string subjectLine = eml.substr(0, eml.find("\r\nContent-Type:"));
  // One word per Japanese run, the ASCII between them plain, folded lines.
  EXPECT_EQ("Subject: =?ISO-2022-JP?B?" + Base64Encode(SjisToJis("会議", 0)) + "?=\r\n\t abc " +
                "=?ISO-2022-JP?B?" + Base64Encode(SjisToJis("のお知らせ", 0)) + "?=",
            subjectLine);
}

TEST(EmlFileEncoder, EmptyBodyIsRefused) {
  // The HTML body is never set, so the first refusal is for an empty HTML and the second for an
  // empty plain text.
  EmlFileEncoder encoder;
  encoder.SetEmlSubject("s");
  encoder.SetEmlPlainTextBody("text");
  std::string out = "untouched";
  EXPECT_EQ(0, encoder.EmlEncode(out));
  EXPECT_EQ("untouched", out);
  encoder.SetEmlPlainTextBody("");
  encoder.SetEmlHtmlTextBody("<p>x</p>");
  EXPECT_EQ(0, encoder.EmlEncode(out));
  EXPECT_EQ("untouched", out);
}

TEST(EmlFile, RoundTripAddsTheLastLineOnce) {
  // Half-width katakana, brackets and ASCII check that the subject survives the JIS and
  // encoded-word trip.
  const std::string subject = "【ご案内】新商品 ｾｰﾙ 2024";
  const std::string plain = "ご案内の本文です。ｶﾀｶﾅ\r\n二行目\r\n";
  std::string eml = Encode(subject, plain, kHtml);

  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(eml));
  EXPECT_EQ(subject, decoder.GetSubject());
  EXPECT_EQ(plain, decoder.GetPlainText());
  std::string expectedHtml = kHtml;
  // The tag from "<META" through its ">" takes the rewritten form, because the decoder sees JIS
  // and sets Shift-JIS.
  expectedHtml.replace(expectedHtml.find("<META"), expectedHtml.find('>', expectedHtml.find("<META")) -
                                                        expectedHtml.find("<META") + 1,
                       "<META content=\"text/html; charset=Shift-JIS\" http-equiv=Content-Type>");
  // kHtml has no blank DIV line before </BODY>, so the decoder adds one.
  expectedHtml.insert(expectedHtml.find("</BODY>"), "<DIV>&nbsp;</DIV>\r\n");
  EXPECT_EQ(expectedHtml, decoder.GetHtmlText());

  // Saving what was read and reading it again changes nothing more.
  std::string again = Encode(decoder.GetSubject(), decoder.GetPlainText(), decoder.GetHtmlText());
  EmlFileDecoder second;
  ASSERT_EQ(1, second.EmlDecode(again));
  EXPECT_EQ(subject, second.GetSubject());
  EXPECT_EQ(plain, second.GetPlainText());
  EXPECT_EQ(expectedHtml, second.GetHtmlText());
}

TEST(EmlFile, AsciiRoundTrip) {
  std::string eml = Encode("Hello", "Hi there\r\n", "<html><body>Hi</body></html>\r\n");
  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(eml));
  EXPECT_EQ("Hello", decoder.GetSubject());
  EXPECT_EQ("Hi there\r\n", decoder.GetPlainText());
  // ASCII HTML is not converted and has no meta tag to touch; only the last line is added, before
  // the lower-case </body>.
  EXPECT_EQ("<html><body>Hi<DIV>&nbsp;</DIV>\r\n</body></html>\r\n", decoder.GetHtmlText());
}

TEST(EmlFileDecoder, OutlookRelatedWithAlternativeRoot) {
  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(Fixture("related-alternative-root.eml")));
  EXPECT_EQ("新商品のお知らせ", decoder.GetSubject());
  EXPECT_EQ("お知らせ本文です。\r\n", decoder.GetPlainText());
  // The writer left an empty line before the delimiter; a part keeps the
  // line end the delimiter takes, so the HTML ends in an empty line.
  EXPECT_EQ(
      "<HTML><HEAD>\r\n<META content=\"text/html; charset=Shift-JIS\" http-equiv=Content-Type>\r\n"
      "</HEAD>\r\n<BODY>\r\n<DIV>お知らせ本文です。<IMG src=\"cid:logo@example.jp\"></DIV>\r\n"
      "<DIV>&nbsp;</DIV>\r\n</BODY></HTML>\r\n\r\n",
      decoder.GetHtmlText());
}

TEST(EmlFileDecoder, RelatedWithHtmlRootReadsOnlyTheRoot) {
  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(Fixture("related-html-root.eml")));
  EXPECT_EQ("<html><body>ルート<DIV>&nbsp;</DIV>\r\n</body></html>\r\n", decoder.GetHtmlText());
  // Only the root was read, so no plain text was found.
  EXPECT_EQ("", decoder.GetPlainText());
}

TEST(EmlFileDecoder, LaterTextOfTheSameKindWins) {
  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(Fixture("two-plain-leaves.eml")));
  // Of two plain leaves the second is kept, because each leaf overwrites plainText_.
  EXPECT_EQ("フッター\r\n", decoder.GetPlainText());
}

TEST(EmlFileDecoder, JisWithoutCharsetIsRecognised) {
  EmlFileDecoder decoder;
  ASSERT_EQ(1, decoder.EmlDecode(Fixture("jis-without-charset.eml")));
  EXPECT_EQ("文字コード", decoder.GetSubject());
  // The text had no charset but reads as JIS, so it comes out in Shift-JIS.
  EXPECT_EQ("本文はJISです。\r\n二行目\r\n", decoder.GetPlainText());
}

TEST(EmlFileDecoder, IrregularMessageGivesNothing) {
  EmlFileDecoder decoder;
  // A successful decode fills the texts first, so the checks below show that the failing call
  // cleared them.
  ASSERT_EQ(1, decoder.EmlDecode(Fixture("two-plain-leaves.eml")));
  // The only part is never closed by a final delimiter. EmlDecode gives 0 here after its reset has
  // already emptied the texts.
  EXPECT_EQ(0, decoder.EmlDecode("Subject: s\r\nContent-Type: multipart/mixed; boundary=x\r\n\r\n"
                                 "--x\r\nContent-Type: text/plain\r\n\r\nnever closed\r\n"));
  EXPECT_EQ("", decoder.GetSubject());
  EXPECT_EQ("", decoder.GetPlainText());
  EXPECT_EQ("", decoder.GetHtmlText());
}

TEST(EmlFileDecoder, MessageWithoutTextPartsGivesEmptyTexts) {
  EmlFileDecoder decoder;
  // The single part is an image, not text, so parsing succeeds and nothing is extracted.
  EXPECT_EQ(1, decoder.EmlDecode("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                 "iVBORw0KGgo=\r\n"));
  EXPECT_EQ("", decoder.GetSubject());
  EXPECT_EQ("", decoder.GetPlainText());
  EXPECT_EQ("", decoder.GetHtmlText());
}

TEST(EmlFileDecoder, LastLineGoesBeforeTheLastBodyTagOnly) {
  struct {
    const char* name;
    std::string html;
    std::string out;
  } cases[] = {
      {"already there", "<body>x<DIV>&nbsp;</DIV>\r\n</body>", "<body>x<DIV>&nbsp;</DIV>\r\n</body>"},
      {"no body tag", "<p>x</p>", "<p>x</p>"},
      {"last of two", "</BODY>a</Body>", "</BODY>a<DIV>&nbsp;</DIV>\r\n</Body>"},
  };
  for (auto& c : cases) {
    EmlFileDecoder decoder;
    // Each case is a one-part text/html message. The US-ASCII charset keeps the declared-JIS
    // branch out, leaving AddLastLine as the step that changes the text.
    ASSERT_EQ(1, decoder.EmlDecode("Content-Type: text/html; charset=US-ASCII\r\n\r\n" + c.html));
    EXPECT_EQ(c.out + "\r\n", decoder.GetHtmlText()) << c.name;
  }
}

}  // namespace
