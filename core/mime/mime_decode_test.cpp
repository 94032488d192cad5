/*
 * Gtest checks of MimeDecodeTool and DecodeMailBody, each test building its input in memory and
 * checking the fields of the resulting tree or the decoded bytes. The helpers at the top convert
 * line ends, parse with a fresh tool, measure tree depth and compare two trees. The line-end test
 * and the deep copy test compare whole trees with ExpectSameTree. The table-driven suites feed
 * boundary variants through one fixed body, and encoded bodies through the string form, the C form
 * and the string-to-buffer form of DecodeMailBody.
 */
#include "mime/mime_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drops every CR, so the CR LF text of the tests becomes LF-only text; a lone CR in the input
// would vanish rather than turn into LF.
std::string Lf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// A new tool per call, so no state can carry over from an earlier parse.
int Parse(const std::string& text, MimeFormatStruct& out) {
  MimeDecodeTool tool;
  return tool.MimeDecode(text, out);
}

// Counts levels including the node itself: a leaf gives 1, a multipart of leaves 2, kMixed gives
// 3.
int Depth(const MimeFormatStruct& m) {
  int deepest = 0;
  for (const MimeFormatStruct& p : m.parts) deepest = std::max(deepest, Depth(p));
  return 1 + deepest;
}

// Compares field by field, but only the values of the MIME fields, not contentTypeName and the
// other names. The ASSERT on the sizes returns from this helper before the loop can index past the
// shorter vector.
void ExpectSameTree(const MimeFormatStruct& a, const MimeFormatStruct& b) {
  ASSERT_EQ(a.headers.size(), b.headers.size());
  for (size_t i = 0; i < a.headers.size(); ++i) {
    EXPECT_EQ(a.headers[i].name, b.headers[i].name);
    EXPECT_EQ(a.headers[i].value, b.headers[i].value);
  }
  EXPECT_EQ(a.contentTypeValue, b.contentTypeValue);
  EXPECT_EQ(a.boundary, b.boundary);
  EXPECT_EQ(a.transferEncodingValue, b.transferEncodingValue);
  EXPECT_EQ(a.contentDispositionValue, b.contentDispositionValue);
  EXPECT_EQ(a.mimeVersion, b.mimeVersion);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.isMultipart, b.isMultipart);
  ASSERT_EQ(a.parts.size(), b.parts.size());
  for (size_t i = 0; i < a.parts.size(); ++i) ExpectSameTree(a.parts[i], b.parts[i]);
}

// Two levels of multipart: "outer" holds an alternative ("inner": plain and html) and a base64
// attachment. The outer Content-Type is folded onto a tab line, and a preamble and an epilogue
// surround the outer delimiters.
const char kMixed[] =
    "From: a@example.jp\r\n"
    "Subject: test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"outer\"\r\n"
    "\r\n"
    "This is the preamble.\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=iso-2022-jp\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "plain line\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=US-ASCII\r\n"
    "\r\n"
    "<p>html</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=a.bin\r\n"
    "Content-Disposition: attachment; filename=a.bin\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC\r\n"
    "--outer--\r\n"
    "This is the epilogue.\r\n";

TEST(MimeDecode, NestedMultipartTree) {
  MimeFormatStruct m;
  ASSERT_EQ(1, Parse(kMixed, m));
  EXPECT_EQ(1, m.isMultipart);
  EXPECT_EQ("outer", m.boundary);
  EXPECT_EQ(1.0, m.mimeVersion);
  EXPECT_EQ("", m.body);
  EXPECT_EQ("Content-Type", m.contentTypeName);
  // Unfolding removed the CR LF and the tab, so "multipart/mixed;" and "boundary=..." abut. The
  // blank after the colon stays part of the value.
  EXPECT_EQ(" multipart/mixed;boundary=\"outer\"", m.contentTypeValue);
  ASSERT_EQ(2u, m.parts.size());

  const MimeFormatStruct& alt = m.parts[0];
  EXPECT_EQ("inner", alt.boundary);
  ASSERT_EQ(2u, alt.parts.size());
  EXPECT_EQ(" 7bit", alt.parts[0].transferEncodingValue);
  EXPECT_EQ("plain line\r\n", alt.parts[0].body);
  EXPECT_EQ("<p>html</p>\r\n", alt.parts[1].body);

  const MimeFormatStruct& bin = m.parts[1];
  EXPECT_EQ(0, bin.isMultipart);
  EXPECT_EQ(" attachment; filename=a.bin", bin.contentDispositionValue);
  EXPECT_EQ("AAEC\r\n", bin.body);  // preamble and epilogue are nowhere
}

// The CR-only text is made by turning the CR LF text into LF and then every LF into CR. All three
// inputs must give the same tree once CrLfConv has normalised them.
TEST(MimeDecode, LineEndsOfAnyKindParseAlike) {
  MimeFormatStruct crlf, lf, cr;
  ASSERT_EQ(1, Parse(kMixed, crlf));
  ASSERT_EQ(1, Parse(Lf(kMixed), lf));
  std::string crOnly = Lf(kMixed);
  for (char& c : crOnly) {
    if (c == '\n') c = '\r';
  }
  ASSERT_EQ(1, Parse(crOnly, cr));
  ExpectSameTree(crlf, lf);
  ExpectSameTree(crlf, cr);
}

TEST(MimeDecode, UnfoldingJoinsEncodedWords) {
  MimeFormatStruct m;
  ASSERT_EQ(1, Parse("Subject: =?ISO-2022-JP?B?xxx?=\r\n =?ISO-2022-JP?B?yyy?=\r\n"
                     "X-Tab: a\r\n\tb\r\n\r\nbody",
                     m));
  ASSERT_EQ(2u, m.headers.size());
  EXPECT_EQ("Subject", m.headers[0].name);
  // The CR LF and the single blank of the continuation line are gone, so the two encoded words
  // touch; likewise "a" and "\tb" become " ab".
  EXPECT_EQ(" =?ISO-2022-JP?B?xxx?==?ISO-2022-JP?B?yyy?=", m.headers[0].value);
  EXPECT_EQ(" ab", m.headers[1].value);
  EXPECT_EQ("body\r\n", m.body);  // a body without a final line end gets one
}

TEST(MimeDecode, HeaderLineWithoutColonIsAFieldAndIrregular) {
  MimeFormatStruct m;
  // The line without a colon still becomes a field, named with the whole line and an empty value.
  // The result is 0, yet the later field and the body are still filled.
  EXPECT_EQ(0, Parse("From: a@example.jp\r\nX-Broken\r\nSubject: s\r\n\r\nbody\r\n", m));
  ASSERT_EQ(3u, m.headers.size());
  EXPECT_EQ("X-Broken", m.headers[1].name);
  EXPECT_EQ("", m.headers[1].value);
  EXPECT_EQ(" s", m.headers[2].value);
  EXPECT_EQ("body\r\n", m.body);
}

TEST(MimeDecode, HeaderAndBodySplit) {
  struct {
    const char* name;
    std::string text;
    size_t headers;
    std::string body;
  } cases[] = {
      {"no line end at all", "just text", 0, "just text"},
      {"no empty line", "a: b\r\nc: d\r\n", 0, "a: b\r\nc: d\r\n"},
      {"leading empty line", "\r\nbody\r\n\r\nmore", 0, "body\r\n\r\nmore"},
      {"empty body", "a: b\r\n\r\n", 1, ""},
      {"value with a colon", "Date: 10:20:30\r\n\r\nx\r\n", 1, "x\r\n"},
  };
  for (auto& c : cases) {
    MimeFormatStruct m;
    EXPECT_EQ(1, Parse(c.text, m)) << c.name;
    EXPECT_EQ(c.headers, m.headers.size()) << c.name;
    EXPECT_EQ(c.body, m.body) << c.name;
  }
}

TEST(MimeDecode, FirstMimeFieldsOfAnyCaseAreTaken) {
  MimeFormatStruct m;
  // Only the first Content-Type counts, whatever its case. mimeVersion keeps the integer part, so
  // "2.5 (x)" gives 2.0.
  ASSERT_EQ(1, Parse("content-type: text/plain\r\nCONTENT-TYPE: text/html\r\n"
                     "Mime-Version: 2.5 (x)\r\ncontent-transfer-encoding: base64\r\n\r\nQQ==\r\n",
                     m));
  EXPECT_EQ("content-type", m.contentTypeName);
  EXPECT_EQ(" text/plain", m.contentTypeValue);
  EXPECT_EQ(2.0, m.mimeVersion);
  EXPECT_EQ(" base64", m.transferEncodingValue);
  EXPECT_EQ("QQ==\r\n", m.body);
}

struct BoundaryCase {
  const char* name;
  std::string contentType;
  int result;
  std::string boundary;
};

class BoundaryTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, FindsTheBoundary) {
  // One part between "--abc" and "--abc--". Its header "X: y" is cut off, leaving "one\r\n" as the
  // part's body.
  const std::string body = "--abc\r\nX: y\r\n\r\none\r\n--abc--\r\n";
  MimeFormatStruct m;
  EXPECT_EQ(GetParam().result, Parse("Content-Type: " + GetParam().contentType + "\r\n\r\n" + body, m));
  EXPECT_EQ(GetParam().boundary, m.boundary);
  if (GetParam().result == 1) {
    ASSERT_EQ(1u, m.parts.size());
    EXPECT_EQ("one\r\n", m.parts[0].body);
  } else {
    EXPECT_EQ(0, m.isMultipart);
    EXPECT_EQ(body, m.body);  // the text is kept for the caller
  }
}

// "BoundaryNotInTheBody" records the boundary, but the body has no "--zzz" delimiter, so the
// result is 0. An unclosed quote yields no boundary at all. Trailing blanks and a following
// parameter are not part of an unquoted boundary.
const BoundaryCase kBoundaryCases[] = {
    {"Quoted", "multipart/mixed; boundary=\"abc\"", 1, "abc"},
    {"UnquotedTrailingBlanks", "multipart/mixed; boundary=abc  ", 1, "abc"},
    {"UnquotedBeforeAParameter", "multipart/mixed; boundary=abc; x=y", 1, "abc"},
    {"AnyCase", "Multipart/Mixed; BOUNDARY=abc", 1, "abc"},
    {"Missing", "multipart/mixed; charset=x", 0, ""},
    {"UnclosedQuote", "multipart/mixed; boundary=\"abc", 0, ""},
    {"BoundaryNotInTheBody", "multipart/mixed; boundary=zzz", 0, "zzz"},
};

INSTANTIATE_TEST_SUITE_P(MimeDecode, BoundaryTest, testing::ValuesIn(kBoundaryCases),
                         [](const testing::TestParamInfo<BoundaryCase>& i) { return i.param.name; });

TEST(MimeDecode, MultipartWithoutCloseDelimiterHasNoParts) {
  // Two delimiters but no "--abc--": no parts are kept and the whole body stays in body, with the
  // boundary still recorded.
  MimeFormatStruct m;
  EXPECT_EQ(0, Parse("Content-Type: multipart/mixed; boundary=abc\r\n\r\n"
                     "--abc\r\n\r\none\r\n--abc\r\n\r\ntwo\r\n",
                     m));
  EXPECT_TRUE(m.parts.empty());
  EXPECT_EQ("abc", m.boundary);
  EXPECT_EQ("--abc\r\n\r\none\r\n--abc\r\n\r\ntwo\r\n", m.body);
}

TEST(MimeDecode, IrregularPartMakesTheWholeIrregular) {
  MimeFormatStruct m;
  // The first part's header line has no colon, which makes the whole result 0. Both parts are
  // still taken apart, the broken line becoming a field name.
  EXPECT_EQ(0, Parse("Content-Type: multipart/mixed; boundary=abc\r\n\r\n"
                     "--abc\r\nBroken line\r\n\r\none\r\n--abc\r\nX: y\r\n\r\ntwo\r\n--abc--\r\n",
                     m));
  ASSERT_EQ(2u, m.parts.size());
  EXPECT_EQ("Broken line", m.parts[0].headers[0].name);
  EXPECT_EQ("two\r\n", m.parts[1].body);
}

TEST(MimeDecode, DelimitersOnAdjacentLinesGiveEmptyParts) {
  // Each part is its text plus the CR LF that the delimiter took.
  MimeFormatStruct m;
  // Three delimiter lines with nothing between them give two parts, each only the CR LF before the
  // next delimiter.
  ASSERT_EQ(1, Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n--b\r\n--b--\r\n", m));
  ASSERT_EQ(2u, m.parts.size());
  EXPECT_EQ("\r\n", m.parts[0].body);
  EXPECT_EQ("\r\n", m.parts[1].body);
}

TEST(MimeDecode, PartWithoutHeaderKeepsItsLeadingEmptyLine) {
  // Without an empty line after the first one there is no header to cut.
  MimeFormatStruct m;
  ASSERT_EQ(1, Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\none\r\n--b--\r\n", m));
  ASSERT_EQ(1u, m.parts.size());
  EXPECT_TRUE(m.parts[0].headers.empty());
  EXPECT_EQ("\r\none\r\n", m.parts[0].body);
}

TEST(MimeDecode, EnclosedMessageIsOneChild) {
  MimeFormatStruct m;
  // A message/rfc822 part is turned into a node with isMultipart 1, an empty body and exactly one
  // child, the enclosed message. That child is parsed with its own headers and body.
  ASSERT_EQ(1, Parse("Content-Type: multipart/report; report-type=delivery-status; boundary=r\r\n\r\n"
                     "--r\r\nContent-Type: text/plain\r\n\r\nreturned\r\n"
                     "--r\r\nContent-Type: message/rfc822\r\n\r\n"
                     "Message-ID: <123.456@example.jp>\r\nSubject: original\r\n\r\noriginal body\r\n"
                     "--r--\r\n",
                     m));
  ASSERT_EQ(2u, m.parts.size());
  const MimeFormatStruct& enclosing = m.parts[1];
  EXPECT_EQ(1, enclosing.isMultipart);
  EXPECT_EQ("", enclosing.body);
  ASSERT_EQ(1u, enclosing.parts.size());
  const MimeFormatStruct& original = enclosing.parts[0];
  ASSERT_EQ(2u, original.headers.size());
  EXPECT_EQ("Message-ID", original.headers[0].name);
  EXPECT_EQ(" <123.456@example.jp>", original.headers[0].value);
  EXPECT_EQ("original body\r\n", original.body);
}

TEST(MimeDecode, TruncatedEnclosedMessageLeavesTheReportRegular) {
  // Servers return the original cut short; its multipart then never closes.
  MimeFormatStruct m;
  // The enclosed multipart has no close delimiter, which alone would give 0. Because it sits
  // inside message/rfc822, the report still returns 1.
  EXPECT_EQ(1, Parse("Content-Type: message/rfc822\r\n\r\n"
                     "Message-ID: <1@x>\r\nContent-Type: multipart/mixed; boundary=o\r\n\r\n"
                     "--o\r\n\r\ncut here",
                     m));
  ASSERT_EQ(1u, m.parts.size());
  EXPECT_EQ(" <1@x>", m.parts[0].headers[0].value);
}

TEST(MimeDecode, NestingIsBounded) {
  // A multipart in a multipart ... thousands deep, and a chain of enclosed
  // messages: parsed to the limit, reported irregular, innermost text kept.
  for (bool enclosed : {false, true}) {
    // 5000 levels of either kind, far past kMaxDepth. The tree must stop at kMaxDepth + 1 levels,
    // i.e. 33 counted by Depth, with result 0.
    const int levels = 5000;
    std::string text;
    for (int i = 0; i < levels; ++i) {
      text += enclosed ? "Content-Type: message/rfc822\r\n\r\n"
                       : "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) +
                             "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    }
    // The empty line ends the innermost level's header, so "innermost" is its body.
    text += "\r\ninnermost\r\n";
    if (!enclosed) {
      // Close delimiters from the innermost boundary outwards, so each multipart is properly
      // closed.
      for (int i = levels - 1; i >= 0; --i) text += "--b" + std::to_string(i) + "--\r\n";
    }
    MimeFormatStruct m;
    EXPECT_EQ(0, Parse(text, m)) << enclosed;
    EXPECT_EQ(MimeDecodeTool::kMaxDepth + 1, Depth(m)) << enclosed;
  }
}

TEST(MimeDecode, ModestNestingIsRegular) {
  // Ten nested multiparts b0 to b9 plus the innermost leaf give 11 levels, well under the limit,
  // so the result is 1.
  std::string text = "Content-Type: multipart/mixed; boundary=b0\r\n\r\n--b0\r\n";
  for (int i = 1; i < 10; ++i) {
    text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  }
  text += "\r\ninnermost\r\n";
  for (int i = 9; i >= 0; --i) text += "--b" + std::to_string(i) + "--\r\n";
  MimeFormatStruct m;
  EXPECT_EQ(1, Parse(text, m));
  EXPECT_EQ(11, Depth(m));
}

TEST(MimeDecode, HostileSizesStayCheap) {
  // A header line of a megabyte, a boundary of 100 kB against a body built
  // to defeat naive searching, ten thousand parts, junk bytes.
  MimeFormatStruct m;
  std::string longHeader = "Subject: " + std::string(1 << 20, 'x') + "\r\n\r\nbody\r\n";
  EXPECT_EQ(1, Parse(longHeader, m));
  // The 2^20 x's plus the blank after the colon.
  EXPECT_EQ((1u << 20) + 1, m.headers[0].value.size());

  std::string boundary(100000, 'a');
  std::string body;
  // Each line is "--" followed by 99999 a's and a "b", differing from the 100000-a boundary only
  // in its last character. So no line is a delimiter and the result is 0.
  for (int i = 0; i < 20; ++i) body += "\r\n--" + std::string(99999, 'a') + "b";
  EXPECT_EQ(0, Parse("Content-Type: multipart/mixed; boundary=" + boundary + "\r\n\r\n" + body, m));

  std::string many = "Content-Type: multipart/mixed; boundary=p\r\n\r\n";
  for (int i = 0; i < 10000; ++i) many += "--p\r\n\r\nx\r\n";
  many += "--p--\r\n";
  EXPECT_EQ(1, Parse(many, m));
  EXPECT_EQ(10000u, m.parts.size());

  std::string junk;
  unsigned seed = 7;
  for (int i = 0; i < 1 << 16; ++i) {
    // A linear congruential step with a fixed seed, so the junk bytes are the same on every run;
    // their parse results are not checked, only that parsing returns.
    seed = seed * 1103515245 + 12345;
    junk += static_cast<char>(seed >> 16);
  }
  // An empty boundary parameter, followed by junk as body.
  Parse("Content-Type: multipart/mixed; boundary=\r\n\r\n" + junk, m);
  Parse(junk + "\r\n\r\n" + junk, m);
}

TEST(MimeDecodeTool, SplitContentType) {
  struct {
    std::string value, type, subtype, params;
  } cases[] = {
      {" text/plain; charset=iso-2022-jp", " text", "plain", "; charset=iso-2022-jp"},
      {"text/html", "text", "html", ""},
      {"text", "text", "", ""},
      {"multipart/mixed;", "multipart", "mixed", ";"},
      {"a/b/c;d;e", "a", "b/c", ";d;e"},
  };
  for (auto& c : cases) {
    // Each output starts as "x" to show that all three are overwritten, even when they come out
    // empty.
    std::string type = "x", subtype = "x", params = "x";
    MimeDecodeTool::SplitContentType(c.value, type, subtype, params);
    EXPECT_EQ(c.type, type) << c.value;
    EXPECT_EQ(c.subtype, subtype) << c.value;
    EXPECT_EQ(c.params, params) << c.value;
  }
}

TEST(MimeDecodeTool, Stristr) {
  const char text[] = "Content-TYPE: x";
  // "Content-" is 8 characters, so the case-insensitive match of "TYPE" starts at offset 8.
  EXPECT_EQ(text + 8, MimeDecodeTool::stristr(text, "type"));
  EXPECT_EQ(text, MimeDecodeTool::stristr(text, ""));
  EXPECT_EQ(nullptr, MimeDecodeTool::stristr(text, "types"));
  EXPECT_EQ(nullptr, MimeDecodeTool::stristr("", "a"));
  EXPECT_EQ(nullptr, MimeDecodeTool::stristr(nullptr, "a"));
}

TEST(MimeDecodeTool, HeaderInfoAndDeepCopy) {
  MimeDecodeTool tool;
  MimeFormatStruct m;
  ASSERT_EQ(1, tool.MimeDecode(kMixed, m));
  // Three leftover entries show that `found` is emptied before the search.
  std::vector<MimeHeaderStruct> found(3);
  tool.GetHeaderInfo("SUBJECT", found, m);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(" test", found[0].value);
  tool.GetHeaderInfo("x-none", found, m);
  EXPECT_TRUE(found.empty());

  MimeFormatStruct copy;
  MimeDecodeTool::CopyMimeFormatStruct(copy, m);
  ExpectSameTree(m, copy);
  // Changing the copy's innermost body must leave the original untouched, which proves the parts
  // were copied and not shared.
  copy.parts[0].parts[0].body = "changed";
  EXPECT_EQ("plain line\r\n", m.parts[0].parts[0].body);
}

// ---------------------------------------------------------------------------

struct BodyCase {
  const char* name;
  std::string text;
  int encoding;
  std::string out;
};

class DecodeMailBodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(DecodeMailBodyTest, Decodes) {
  const BodyCase& c = GetParam();
  EXPECT_EQ(c.out, DecodeMailBody(c.text, c.encoding));
  // The C form writes exactly the decoded bytes into a buffer of the
  // input's length, without a terminator.
  std::vector<char> out(c.text.size() + 1, '#');
  int length = -1;
  DecodeMailBody(c.text.c_str(), c.encoding, out.data(), length);
  ASSERT_GE(length, 0);
  ASSERT_LE(static_cast<size_t>(length), c.text.size());
  EXPECT_EQ(c.out, std::string(out.data(), length));
  EXPECT_EQ('#', out[c.text.size()]);
  // A body held as a string decodes the same into the buffer.
  std::vector<char> fromString(c.text.size() + 1, '#');
  int stringLength = -1;
  DecodeMailBody(c.text, c.encoding, fromString.data(), stringLength);
  // The guard keeps a negative length from reaching the string constructor.
  EXPECT_EQ(c.out, std::string(fromString.data(), stringLength >= 0 ? stringLength : 0));
}

const BodyCase kBodyCases[] = {
    {"QpSoftBreakAndEscape", "a=3Db=\r\nc", 2, "a=bc"},
    {"QpLowerCaseHex", "=1b=e3", 2, "\x1B\xE3"},
    {"QpTruncatedEscapeEndsTheText", "abc=4", 2, "abc"},
    {"QpLoneEqualsAtTheEnd", "abc=", 2, "abc"},
    {"QpNotHexIsCopied", "a=ZZb", 2, "a=ZZb"},
    {"QpHardLineBreaksKept", "a\r\nb=\r\n\r\n", 2, "a\r\nb\r\n"},
    {"Base64WithLineBreaks", "Zm9v\r\nYmFy\r\n", 1, "foobar"},
    {"Base64JunkRemoved", "Zm9v\tYm*Fy!", 1, "foobar"},
    {"Base64PaddingEnds", "Zg==\r\nZm9v", 1, "f"},
    {"Base64Empty", "", 1, ""},
    {"CopyOtherwise", "=41 Zg==", 0, "=41 Zg=="},
    {"CopyUnknownEncoding", "abc", 7, "abc"},
};

INSTANTIATE_TEST_SUITE_P(MimeDecode, DecodeMailBodyTest, testing::ValuesIn(kBodyCases),
                         [](const testing::TestParamInfo<BodyCase>& i) { return i.param.name; });

}  // namespace
