// The lenient reader on damaged and unusual structure: what it keeps of a
// mail that MimeDecodeTool calls irregular.
#include "analysis/lenient_mail.h"

#include <gtest/gtest.h>

#include <string>

namespace analysis {
namespace {

// The entity at a path of child indices ("" is the root, "1.0" the first
// child of the second child).
const LenientEntity* At(const LenientEntity& root, const std::string& path) {
  // Each path character at an even position is read as one decimal digit, and the step of 2 skips
  // the "." between digits. For "1.0", i=0 gives index 1 and i=2 gives index 0. Only indices 0 to
  // 9 can be named. An index past the children gives null, so the test fails at ASSERT_NE instead
  // of reading out of range.
  const LenientEntity* e = &root;
  for (size_t i = 0; i < path.size(); i += 2) {
    size_t index = static_cast<size_t>(path[i] - '0');
    if (index >= e->children.size()) return nullptr;
    e = &e->children[index];
  }
  return e;
}

// One row per damaged or unusual shape. `root_cut_short` is always checked on the root, whatever
// `path` points at.
struct StructureCase {
  const char* name;
  const char* mail;
  const char* path;        // the entity looked at
  const char* type;        // its "type/subtype", or "" for none
  const char* field;       // a field it must have ("" for none) ...
  const char* value;       // ... with this value
  const char* body;        // its body
  size_t children;         // how many children it has
  bool root_cut_short;
};

const StructureCase kStructures[] = {
    {"LastPartWithoutClosingDelimiterRunsToTheEnd",
     "Content-Type: multipart/report; boundary=b\n\n--b\nContent-Type: text/plain\n\none\n--b\n"
     "Content-Type: text/plain\n\ntwo\nthree\n",
     "1", "text/plain", "", "", "two\nthree\n", 0, true},
    {"ClosedMultipartIsNotCutShort", "Content-Type: multipart/mixed; boundary=\"b\"\n\npreamble\n--b\n\nx\n--b--\nepilogue\n",
     "0", "", "", "", "x", 0, false},
    {"DelimiterWithTrailingBlanksCounts", "Content-Type: multipart/mixed; boundary=b\n\n--b  \n\nx\n--b--\t\n", "", "multipart/mixed",
     "", "", "", 1, false},
    {"LookAlikeBoundaryLineIsContent", "Content-Type: multipart/mixed; boundary=b\n\n--b\n\nx\n--bc\ny\n--b--\n", "0", "", "",
     "", "x\n--bc\ny", 0, false},
    {"EnclosedMessageCutInsideItsHeader",
     "Content-Type: message/rfc822\n\nFrom: dm@example.jp\nMessage-ID: <1@example.jp>\nX-Mai", "0", "", "message-id",
     " <1@example.jp>", "", 0, false},
    {"PartWithoutHeaderKeepsItsFirstLine", "Content-Type: multipart/mixed; boundary=b\n\n--b\nThis is text: with a colon\n--b--\n",
     "0", "", "", "", "This is text: with a colon", 0, false},
    {"FieldLineWithoutColonIsSkipped", "Subject: a\nbroken line\nTo: x@example.jp\n\nbody\n", "", "", "to", " x@example.jp",
     "body\n", 0, false},
    {"FoldedFieldKeepsTheBlank", "Diagnostic-Code: smtp; 550 user\n unknown\n\n", "", "", "diagnostic-code",
     " smtp; 550 user unknown", "", 0, false},
    {"Base64EnclosedMessageIsDecoded",
     "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
     "TWVzc2FnZS1JRDogPDJAZXhhbXBsZS5qcD4KCmhp\n",
     "0", "", "message-id", " <2@example.jp>", "hi", 0, false},
    {"CrLfAndLoneCrBecomeLf", "Subject: a\r\nTo: b\r\rbody\rmore", "", "", "to", " b", "body\nmore", 0, false},
    {"MultipartWithoutBoundaryStaysALeaf", "Content-Type: multipart/mixed\n\n--b\nx\n", "", "multipart/mixed", "", "",
     "--b\nx\n", 0, false},
};

class LenientStructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(LenientStructureTest, KeepsWhatCanBeRead) {
  const StructureCase& c = GetParam();
  LenientMail mail(c.mail);
  const LenientEntity* e = At(mail.Root(), c.path);
  ASSERT_NE(e, nullptr);
  // The type is rebuilt as "type/subtype" only when a type exists, so "" in a case means no
  // Content-Type at all.
  std::string type = e->type.empty() ? "" : e->type + "/" + e->subtype;
  EXPECT_EQ(type, c.type);
  if (c.field[0] != '\0') {
    ASSERT_NE(e->Field(c.field), nullptr);
    EXPECT_EQ(*e->Field(c.field), c.value);
  }
  std::string body = mail.DecodedBody(*e);
  // Only a prefix of the body is compared, as long as the expected text. So "x" matches a body "x"
  // with or without a trailing line end, and an empty expected body checks nothing.
  EXPECT_EQ(body.substr(0, std::string(c.body).size()), c.body);
  EXPECT_EQ(e->children.size(), c.children);
  // Cut short is a property of the root multipart, not of the entity at `path`.
  EXPECT_EQ(mail.Root().cut_short, c.root_cut_short);
}

// Each case's name becomes the test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Shapes, LenientStructureTest, ::testing::ValuesIn(kStructures),
                         [](const ::testing::TestParamInfo<StructureCase>& i) { return std::string(i.param.name); });

// 1000 nested message/rfc822 headers, far past kMaxDepth. Following first children until one has
// none counts the levels actually taken apart. The test expects exactly kMaxDepth (16); the level
// below that keeps its body whole.
TEST(LenientMailBounds, NestingStopsAtTheDepthLimit) {
  std::string mail;
  for (int i = 0; i < 1000; ++i) mail += "Content-Type: message/rfc822\n\n";
  mail += "Message-ID: <deep@example.jp>\n\nx\n";
  LenientMail parsed(mail);
  int depth = 0;
  for (const LenientEntity* e = &parsed.Root(); !e->children.empty(); e = &e->children[0]) ++depth;
  EXPECT_EQ(depth, LenientMail::kMaxDepth);
}

// kMaxEntities + 100 parts (4196) are written. The root must get some children, but fewer than
// kMaxEntities: once the limit is reached, the remaining parts are no longer taken apart.
TEST(LenientMailBounds, PartsBeyondTheLimitAreNotTakenApart) {
  std::string mail = "Content-Type: multipart/mixed; boundary=b\n\n";
  for (size_t i = 0; i < LenientMail::kMaxEntities + 100; ++i) mail += "--b\n\nx\n";
  mail += "--b--\n";
  LenientMail parsed(mail);
  EXPECT_LT(parsed.Root().children.size(), LenientMail::kMaxEntities);
  EXPECT_GT(parsed.Root().children.size(), 0u);
}

TEST(LenientMailFieldBlocks, BlocksSeparatedByEmptyOrBlankLines) {
  // The leading empty line opens no block. The blank-only "  " line separates blocks like an empty
  // one. " not a block start" begins with a blank, so it folds into C. Two empty lines in a row
  // give no empty block. The last block "E: 5" ends without a line end. The result is {A,B},
  // {C,D}, {E}.
  auto blocks = LenientMail::ReadFieldBlocks("\nA: 1\nB: 2\n\n  \nC: 3\n not a block start\nD: 4\n\n\nE: 5");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].size(), 2u);
  ASSERT_EQ(blocks[1].size(), 2u);
  EXPECT_EQ(blocks[1][0].value, " 3 not a block start");
  EXPECT_EQ(blocks[2][0].name, "E");
}

}  // namespace
}  // namespace analysis
