/*
 * Tests the mail text checks without touching files. WrapLongLines is checked against byte-exact
 * line lengths, and RunMailTextChecks against the captions of the boxes it shows under scripted
 * answers. Other tests cover the exact wording of the special-character and size questions, and
 * SjisFromEditorText on convertible, unconvertible and malformed input. Each table is
 * parameterised and prints by case name.
 */
#include "shell/mail_text_checks.h"

#include <gtest/gtest.h>

#include "shell/services_test_support.h"

namespace {

using services_test::ScriptedPrompts;

// Lengths of the lines split at LF, each without a trailing CR, so CRLF and LF endings measure
// alike. An empty text gives a single zero.
std::vector<size_t> LineLengths(const std::string& text) {
  std::vector<size_t> lengths;
  size_t start = 0;
  while (true) {
    size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lengths.push_back(line.size());
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lengths;
}

struct WrapCase {
  const char* name;
  std::string body;
  bool cut;
  std::vector<size_t> lengths;  // line lengths without CR of the result
};

const std::string kField = "<%会社名%>";  // 10 bytes

// ThreeHundredAscii cuts at 149 twice: 300 becomes 149 and 151, then 151 becomes 149 and 2.
const WrapCase kWrapCases[] = {
    {"ThreeHundredAscii", std::string(300, 'a'), true, {149, 149, 2}},
    {"ExactlyLimit", std::string(150, 'a'), false, {150}},
    {"CarriageReturnAtLimit", std::string(150, 'a') + "\r\nb", false, {150, 1}},
    {"ShortLinesUntouched", "abc\r\ndef", false, {3, 3}},
    // A double-byte character starting at byte 149 is the last one that
    // starts before 150: the cut falls before it.
    {"DoubleByteAcrossLimit", std::string(149, 'a') + "あ" + std::string(10, 'b'), true, {149, 12}},
    // The cut at 149 would fall inside the field at 145..154: it moves to 145.
    {"MergeFieldAcrossCut", std::string(145, 'a') + kField + std::string(20, 'b'), true, {145, 30}},
    // A field that ends exactly at the cut is not split.
    {"MergeFieldBeforeCut", std::string(139, 'a') + kField + std::string(20, 'b'), true, {149, 20}},
};

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, CutsWhereExpected) {
  const WrapCase& c = GetParam();
  std::string wrapped;
  EXPECT_EQ(c.cut, WrapLongLines(c.body, &wrapped));
  EXPECT_EQ(c.lengths, LineLengths(wrapped));
  if (!c.cut) {
    // With no cut, the body must come back unchanged, CR and LF included.
    EXPECT_EQ(c.body, wrapped);
  }
  // Nothing is lost: the lines joined again give the text back.
  std::string joined;
  // Dropping every CR and LF from both texts shows that wrapping only inserts line breaks.
  for (char ch : wrapped) {
    if (ch != '\r' && ch != '\n') joined += ch;
  }
  std::string original;
  for (char ch : c.body) {
    if (ch != '\r' && ch != '\n') original += ch;
  }
  EXPECT_EQ(original, joined);
}

INSTANTIATE_TEST_SUITE_P(Lines, WrapTest, testing::ValuesIn(kWrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WrapTest, HeadOfACutLineEndsInCarriageReturn) {
  std::string wrapped;
  ASSERT_TRUE(WrapLongLines(std::string(151, 'x'), &wrapped));
  // The cut adds a CR to the head and the join adds an LF, so a line without any ending gains a
  // CRLF.
  EXPECT_EQ(std::string(149, 'x') + "\r\n" + "xx", wrapped);
}

// A draft that passes every check without showing a box.
MailDraft Draft() {
  MailDraft d;
  d.subjects[0] = "件名";
  d.bodies[0] = "本文";
  d.destination = "全員";
  return d;
}

struct CheckCase {
  const char* name;
  // Capture-less lambdas convert to this function pointer, letting each case change the draft its
  // own way.
  void (*arrange)(MailDraft&);
  std::vector<int> answers;
  int result;
  std::vector<std::string> captions;  // every box shown, in order
};

// IModeAtLimit and IModeOverLimit sit on either side of type 1's 500-byte limit.
const CheckCase kCheckCases[] = {
    {"CleanMailAsksNothing", [](MailDraft&) {}, {}, MAILCHECK_OK, {}},
    {"SpecialCharactersYes", [](MailDraft& d) { d.subjects[0] = "ｶﾅ"; }, {IDYES}, MAILCHECK_OK,
     {"通常メールに特殊な文字が含まれています"}},
    {"SpecialCharactersNo", [](MailDraft& d) { d.bodies[0] = "①"; }, {IDNO}, MAILCHECK_STOPPED,
     {"通常メールに特殊な文字が含まれています"}},
    {"LongLineNo", [](MailDraft& d) { d.bodies[0] = std::string(200, 'a'); }, {IDNO},
     MAILCHECK_STOPPED, {"１行が長すぎます"}},
    {"IModeOverLimit", [](MailDraft& d) { d.bodies[1] = std::string(501, 'a'); }, {IDNO},
     MAILCHECK_STOPPED, {"文字数が多すぎます"}},
    {"IModeAtLimit", [](MailDraft& d) { d.bodies[1] = std::string(500, 'a'); }, {}, MAILCHECK_OK, {}},
    {"NoDestination", [](MailDraft& d) { d.destination.clear(); }, {}, MAILCHECK_STOPPED,
     {"メールの情報が足りません"}},
    {"AllThreeQuestionsThenGo",
     [](MailDraft& d) {
       d.subjects[0] = "ｶﾅ";
       d.bodies[0] = std::string(200, 'a');
       // 385 bytes is one over type 3's limit in the table.
       d.bodies[3] = std::string(385, 'a');
     },
     {IDYES, IDYES, IDYES}, MAILCHECK_OK,
     {"通常メールに特殊な文字が含まれています", "１行が長すぎます", "文字数が多すぎます"}},
    // An HTML mail is neither wrapped nor size-checked.
    {"HtmlSkipsWrapAndSizes",
     [](MailDraft& d) {
       d.html = true;
       d.bodies[0] = std::string(200, 'a');
       // 900 bytes for type 1 would fail a text mail's size check.
       d.bodies[1] = std::string(900, 'a');
     },
     {}, MAILCHECK_OK, {}},
    {"HtmlSpecialCharacters",
     [](MailDraft& d) {
       d.html = true;
       d.subjects[0] = "ｶﾅ";
     },
     {IDNO}, MAILCHECK_STOPPED, {"特殊な文字が含まれています"}},
};

class MailChecksTest : public testing::TestWithParam<CheckCase> {};

TEST_P(MailChecksTest, AsksInOrder) {
  const CheckCase& c = GetParam();
  MailDraft draft = Draft();
  c.arrange(draft);
  ScriptedPrompts prompts;
  prompts.answers.assign(c.answers.begin(), c.answers.end());
  EXPECT_EQ(c.result, RunMailTextChecks(draft, prompts));
  std::vector<std::string> captions;
  for (const auto& s : prompts.shown) captions.push_back(s.caption);
  EXPECT_EQ(c.captions, captions);
}

INSTANTIATE_TEST_SUITE_P(Questions, MailChecksTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MailChecksText, ReportNamesBothHeadingsAndKinds) {
  MailDraft draft = Draft();
  draft.subjects[0] = "ｱ";
  draft.bodies[0] = "①";
  ScriptedPrompts prompts;
  prompts.answers = {IDYES};
  ASSERT_EQ(MAILCHECK_OK, RunMailTextChecks(draft, prompts));
  ASSERT_EQ(1u, prompts.shown.size());
  EXPECT_EQ(
      "通常メールのタイトルに\r\n・半角カタカナ\r\n\r\n通常メールの本文に\r\n・機種依存文字\r\n\r\n"
      "が含まれています\r\n送信することは可能ですが、受信する環境によっては\r\n文字化け等の不都合が生じる"
      "可能性があります\r\nこのまま保存を続行しますか？",
      prompts.shown[0].text);
  // Both kinds of check ask Yes/No with a warning icon.
  EXPECT_EQ(unsigned(MB_YESNO | MB_ICONWARNING), prompts.shown[0].type);
}

TEST(MailChecksText, WrapYesReplacesTheBody) {
  MailDraft draft = Draft();
  draft.bodies[0] = std::string(300, 'a');
  ScriptedPrompts prompts;
  prompts.answers = {IDYES};
  ASSERT_EQ(MAILCHECK_OK, RunMailTextChecks(draft, prompts));
  // Yes leaves the wrapped text in the draft, as the 149, 149, 2 lengths show.
  EXPECT_EQ((std::vector<size_t>{149, 149, 2}), LineLengths(draft.bodies[0]));
}

TEST(MailChecksText, SizeQuestionListsTheTerminals) {
  MailDraft draft = Draft();
  draft.bodies[1] = std::string(501, 'a');
  draft.bodies[6] = std::string(3001, 'a');
  ScriptedPrompts prompts;
  prompts.answers = {IDNO};
  RunMailTextChecks(draft, prompts);
  ASSERT_EQ(1u, prompts.shown.size());
  // Terminals are listed in table order, so type 1 comes before type 6.
  EXPECT_EQ(0u, prompts.shown[0].text.find("・i-mode\r\n・ﾊﾟﾙﾃﾞｨｵ\r\n以上の端末のメールで"));
}

struct EncodeCase {
  const char* name;
  std::string utf8;
  bool ok;
  std::string named;  // what the refusal names
};

const EncodeCase kEncodeCases[] = {
    {"Japanese", "\xE5\xB1\xB1\xE7\x94\xB0\xE6\xA7\x98\r\n\xE2\x91\xA0", true, ""},
    {"Emoji", "abc\n\xF0\x9F\x98\x80", false, "2行目の文字(U+1F600)"},
    {"BrokenUtf8", "a\xFF", false, "1行目に文字として読めないバイト(0xFF)"},
};

class EditorTextTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EditorTextTest, RefusesWhatShiftJisCannotHold) {
  const EncodeCase& c = GetParam();
  std::string sjis, message;
  EXPECT_EQ(c.ok, SjisFromEditorText(c.utf8, &sjis, &message));
  if (c.ok) {
    EXPECT_EQ("山田様\r\n①", sjis);
  } else {
    // The refusal must name the failing character by code point or byte, together with its line.
    EXPECT_NE(std::string::npos, message.find(c.named)) << message;
    EXPECT_EQ(std::string::npos, message.find('?'));
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, EditorTextTest, testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
