/*
 * Tests HtmlMailEncoder with the date and millisecond clocks held still, so seeding repeats and
 * boundaries can be pinned. A subclass opens the protected steps; BoundaryOf reads the boundary
 * back out of the Content-Type pieces, and Lines splits text on CR LF. The checks cover the ASCII
 * body layout, the boundary's format and retry, the JIS and quoted-printable path read back
 * through MimeDecodeTool and DecodeMailBody, refusals, line-break insertion, meta rewriting and
 * quoted-printable line lengths.
 */
#include "mime/html_mail_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/kcode.h"
#include "mime/mime_decode.h"
#include "platform/date_time.h"
#include "platform/precise_clock.h"

namespace {

// The protected steps, reachable from the tests.
class Encoder : public HtmlMailEncoder {
 public:
  using HtmlMailEncoder::ConvertMetaCharset;
  using HtmlMailEncoder::HtmlCrLfInsert;
  using HtmlMailEncoder::HtmlMailBodyQEncode;
  using HtmlMailEncoder::MakeBoundary;
  using HtmlMailEncoder::StrAfterCrLfInsert;
};

// A clock that stands still, so that the seed and the boundary repeat.
class HtmlMailEncoderTest : public testing::Test {
 protected:
  // Both clocks are replaced, because the seed and the boundary take the calendar time from one
  // and the millisecond from the other.
  void SetUp() override {
    DateTime::SetClockForTesting([] { return DateTime(2024, 1, 2, 3, 4, 5); });
    SetUtcClockForTesting([] {
      UtcTimeMs t;
      t.millisecond = 6;
      return t;
    });
  }
  void TearDown() override {
    DateTime::SetClockForTesting(nullptr);
    SetUtcClockForTesting(nullptr);
  }

  static std::string BoundaryOf(HtmlMailEncoder& encoder) {
    std::string type, subtype, params;
    encoder.GetContentTypeString(type, subtype, params);
    EXPECT_EQ("multipart", type);
    EXPECT_EQ("alternative", subtype);
    const std::string head = "\r\n\t;boundary=\"";
    EXPECT_EQ(0u, params.find(head));
    EXPECT_EQ('"', params.back());
    // Drops the head and the closing quote, leaving only the boundary.
    return params.substr(head.size(), params.size() - head.size() - 1);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // The <= keeps a final empty line: "a\r\n" gives {"a", ""} and "" gives {""}.
    while (pos <= text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
};

TEST_F(HtmlMailEncoderTest, AsciiTextsGoOutAsUsAscii7bit) {
  HtmlMailEncoder encoder;
  encoder.SetPlainText("Hello");
  encoder.SetHtmlText("<p>Hello</p>");
  ASSERT_EQ(1, encoder.Encode());
  std::string b = BoundaryOf(encoder);
  // Pure ASCII gives US-ASCII 7bit for both parts. Each part ends in the CR LF that Encode adds,
  // and the three delimiters come in order.
  EXPECT_EQ("\r\n--" + b + "\r\n" +
                "Content-Type: text/plain;\r\n\tcharset=US-ASCII\r\n"
                "Content-Transfer-Encoding: 7bit\r\n\r\nHello\r\n"
                "--" + b + "\r\n" +
                "Content-Type: text/html;\r\n\tcharset=US-ASCII\r\n"
                "Content-Transfer-Encoding: 7bit\r\n\r\n<p>Hello</p>\r\n"
                "--" + b + "--\r\n",
            encoder.GetMailBodyString());
}

TEST_F(HtmlMailEncoderTest, BoundaryHasTheTimeAndFourRandomCharacters) {
  Encoder encoder;
  std::string b = encoder.MakeBoundary();
  // The 47 characters are 14 for the prefix, 14 digits of date and time, 3 of milliseconds, "_", 4
  // random characters and 11 for the suffix.
  ASSERT_EQ(47u, b.size()) << b;
  // The first 32 characters are fixed by the held clock; the 4 after them are the random ones.
  EXPECT_EQ("_--_MULTIPART_20240102030405006_", b.substr(0, 32));
  EXPECT_EQ("_MULTIPART_", b.substr(36));
  // The same clock gives the same seed and so the same boundary.
  EXPECT_EQ(b, Encoder().MakeBoundary());
}

TEST_F(HtmlMailEncoderTest, BoundaryNeverOccursInAPart) {
  HtmlMailEncoder first;
  first.SetPlainText("x");
  first.SetHtmlText("y");
  ASSERT_EQ(1, first.Encode());
  // With the clock held, each new encoder's first boundary equals this one.
  const std::string taken = BoundaryOf(first);

  // With the clock standing still the first choice is the same again; it
  // occurs in the text, so another one must be found (and found at once).
  for (int where = 0; where < 2; ++where) {
    HtmlMailEncoder second;
    // Case 0 puts the taken boundary in the plain text and case 1 puts it in the HTML, so the
    // search of each part is tested.
    second.SetPlainText(where == 0 ? "quoted: --" + taken + "\r\n" : "plain");
    second.SetHtmlText(where == 1 ? "<p>" + taken + "</p>" : "<p>html</p>");
    ASSERT_EQ(1, second.Encode());
    std::string b = BoundaryOf(second);
    EXPECT_NE(taken, b);
    EXPECT_EQ(47u, b.size());
    std::string body = second.GetMailBodyString();
    // Exactly the three delimiter lines carry it.
    size_t count = 0;
    // Overlapping finds are counted too. Exactly three means no part contains the boundary.
    for (size_t p = body.find(b); p != std::string::npos; p = body.find(b, p + 1)) ++count;
    EXPECT_EQ(3u, count);
  }
}

TEST_F(HtmlMailEncoderTest, JapaneseGoesOutAsIso2022JpWithQuotedPrintableHtml) {
  const std::string html =
      "<HTML><HEAD>\n<META http-equiv=Content-Type content=\"text/html; charset=shift_jis\">\n"
      "</HEAD><BODY>日本語のＨＴＭＬメール。" + std::string(40, 'x') +
      "漢字が続きます漢字が続きます漢字が続きます漢字が続きます= ｶﾅ<BR>次の行</BODY></HTML>";
  HtmlMailEncoder encoder;
  // The \n line end becomes \r\n, as the expected plain body shows.
  encoder.SetPlainText("本文\n二行目");
  encoder.SetHtmlText(html);
  ASSERT_EQ(1, encoder.Encode());

  // Read it back with the parser; the parts are as declared.
  std::string type, subtype, params;
  encoder.GetContentTypeString(type, subtype, params);
  MimeDecodeTool tool;
  MimeFormatStruct m;
  // The pieces are joined as EmlFileEncoder joins them: type/subtype, then the params with their
  // folded line.
  ASSERT_EQ(1, tool.MimeDecode("Content-Type: " + type + "/" + subtype + params + "\r\n\r\n" +
                                   encoder.GetMailBodyString(),
                               m));
  ASSERT_EQ(2u, m.parts.size());
  // The values keep the blank after the field name, and the folded "\r\n\t" is gone.
  EXPECT_EQ(" text/plain;charset=iso-2022-jp", m.parts[0].contentTypeValue);
  EXPECT_EQ(" 7bit", m.parts[0].transferEncodingValue);
  EXPECT_EQ(SjisToJis("本文\r\n二行目", 0) + "\r\n", m.parts[0].body);

  EXPECT_EQ(" text/html;charset=iso-2022-jp", m.parts[1].contentTypeValue);
  EXPECT_EQ(" quoted-printable", m.parts[1].transferEncodingValue);
  const std::string& qp = m.parts[1].body;
  // No raw ESC remains, because quoted-printable escaped every one; the first escape shows as =1B
  // followed by its literal characters.
  EXPECT_EQ(std::string::npos, qp.find('\x1B'));
  EXPECT_NE(std::string::npos, qp.find("=1B$B"));
  // This includes soft-broken lines, which end in "=" and still stay within 76.
  for (const std::string& line : Lines(qp)) EXPECT_LE(line.size(), 76u) << line;

  // Undoing both steps gives back the Shift-JIS HTML with the rewritten meta tag, \n turned into
  // \r\n, a CR LF after <BR> and a final CR LF.
  std::string back = JisToSjis(DecodeMailBody(qp, 2));
  std::string expected =
      "<HTML><HEAD>\r\n<META content=\"text/html; charset=iso-2022-jp\" http-equiv=Content-Type>\r\n"
      "</HEAD><BODY>日本語のＨＴＭＬメール。" + std::string(40, 'x') +
      "漢字が続きます漢字が続きます漢字が続きます漢字が続きます= ｶﾅ<BR>\r\n次の行</BODY></HTML>\r\n";
  EXPECT_EQ(expected, back);
}

TEST_F(HtmlMailEncoderTest, EmptyTextIsRefusedAndResultsStay) {
  HtmlMailEncoder encoder;
  // A fresh encoder has empty texts, so it refuses and its body is still empty.
  EXPECT_EQ(0, encoder.Encode());
  EXPECT_EQ("", encoder.GetMailBodyString());
  encoder.SetPlainText("a");
  encoder.SetHtmlText("b");
  ASSERT_EQ(1, encoder.Encode());
  const std::string body = encoder.GetMailBodyString();
  const std::string boundary = BoundaryOf(encoder);
  encoder.SetPlainText("");
  EXPECT_EQ(0, encoder.Encode());
  encoder.SetPlainText("a");
  encoder.SetHtmlText("");
  EXPECT_EQ(0, encoder.Encode());
  // Neither refusal touched the results of the successful call.
  EXPECT_EQ(body, encoder.GetMailBodyString());
  EXPECT_EQ(boundary, BoundaryOf(encoder));
}

TEST_F(HtmlMailEncoderTest, LineBreaksAfterBrAndDiv) {
  Encoder e;
  struct {
    std::string in, out;
  } cases[] = {
      {"<BR>abc", "<BR>\r\nabc"},
      {"<br>\r\nabc", "<br>\r\nabc"},
      {"<Br>\nabc", "<Br>\nabc"},
      {"a<br>", "a<br>\r\n"},
      {"<div>x</DIV>y</div>", "<div>x</DIV>\r\ny</div>\r\n"},
      {"<br/>x<BR >y", "<br/>x<BR >y"},
      {"", ""},
  };
  // "<br/>" and "<BR >" do not match "<BR>". A tag at the end of the text gets CR LF too, and the
  // empty string stays empty.
  for (auto& c : cases) EXPECT_EQ(c.out, e.HtmlCrLfInsert(c.in)) << c.in;
  // The tag is matched in any case, and the text's own spelling is copied.
  EXPECT_EQ("a<P>\r\nb", e.StrAfterCrLfInsert("a<P>b", "<p>"));
}

TEST_F(HtmlMailEncoderTest, MetaCharsetRewrite) {
  Encoder e;
  const std::string replaced = "<META content=\"text/html; charset=iso-2022-jp\" http-equiv=Content-Type>";
  struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"usual tag", "<head><META http-equiv=Content-Type content=\"text/html; charset=shift_jis\"></head>",
       "<head>" + replaced + "</head>"},
      {"any case", "<meta HTTP-EQUIV=content-type content=\"x\">", replaced},
      {"quoted http-equiv stays", "<meta http-equiv=\"Content-Type\" content=\"x\">",
       "<meta http-equiv=\"Content-Type\" content=\"x\">"},
      {"first matching tag only",
       "<meta name=a><meta http-equiv=content-type a><meta http-equiv=content-type b>",
       "<meta name=a>" + replaced + "<meta http-equiv=content-type b>"},
      {"no tag, none added", "<p>x</p>", "<p>x</p>"},
      {"unclosed meta ends the search", "<meta http-equiv=content-type", "<meta http-equiv=content-type"},
  };
  // All cases go through ConvertMetaCharset, which only forwards to ReplaceMetaCharset.
  for (auto& c : cases) EXPECT_EQ(c.out, e.ConvertMetaCharset(c.in, "iso-2022-jp")) << c.name;
}

TEST_F(HtmlMailEncoderTest, QuotedPrintableLines) {
  Encoder e;
  // "=" and ESC become =3D and =1B, and the CR LF passes through unchanged.
  EXPECT_EQ("a=3Db=1B$B\r\n", e.HtmlMailBodyQEncode("a=b\x1B$B\r\n"));
  // Trailing blanks before a hard break are written as they are.
  EXPECT_EQ("trailing  \r\nnext", e.HtmlMailBodyQEncode("trailing  \r\nnext"));
  // Bytes above 0x7E are escaped with upper-case hex digits.
  EXPECT_EQ("=82=A0", e.HtmlMailBodyQEncode("\x82\xA0"));

  // 75 characters and the "=" of the soft break: never over 76.
  std::string long_line = e.HtmlMailBodyQEncode(std::string(200, 'a') + "\x1B\x1B\x1B" + "b");
  std::vector<std::string> lines = Lines(long_line);
  // The first 150 "a" fill two lines of 75 plus "=". The third line holds 50 "a", three =1B and
  // "b": 50 + 9 + 1 = 60 columns, with no trailing CR LF.
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(std::string(75, 'a') + "=", lines[0]);
  EXPECT_EQ(std::string(75, 'a') + "=", lines[1]);
  // An escape is not split across the break.
  std::string escapes = e.HtmlMailBodyQEncode(std::string(74, 'a') + "\x1B");
  // 74 + 3 > 75, so the break comes before =1B.
  EXPECT_EQ(std::string(74, 'a') + "=\r\n=1B", escapes);
  // DecodeMailBody with 2 removes the soft breaks and escapes, giving the input back.
  EXPECT_EQ(std::string(200, 'a') + "\x1B\x1B\x1B" "b", DecodeMailBody(long_line, 2));
}

}  // namespace
