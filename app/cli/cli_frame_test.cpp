// The frame of kestrel-cli: reading files given on the command line,
// JSON quoting, option parsing and the terminal's prompts.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/cli_command.h"
#include "cli/terminal_prompts.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"

namespace {

struct TextFileCase {
  const char* name;
  std::string bytes;
  int result;
  std::string sjis;  // expected text, or a part of the error
};

void PrintTo(const TextFileCase& c, std::ostream* os) { *os << c.name; }

class TextFileTest : public ::testing::TestWithParam<TextFileCase> {};

// Writes the raw bytes and reads them back. On success the text must match exactly; otherwise the
// error must contain `sjis`.
TEST_P(TextFileTest, ReadsUtf8OrCp932IntoShiftJis) {
  ScopedTempDir tmp("lorwen-clifile-");
  const std::string path = tmp.Path("body.txt");
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), GetParam().bytes));
  std::string text, error;
  EXPECT_EQ(GetParam().result, CliReadTextFile(path, &text, &error));
  if (GetParam().result == 0) {
    EXPECT_EQ(GetParam().sjis, text);
  } else {
    EXPECT_NE(std::string::npos, error.find(GetParam().sjis)) << error;
  }
}

// "こんにちは、<%名前(姓)%>様\r\n" in UTF-8 bytes; the expected text is the
// literal, which this file's character set makes Shift-JIS.
const std::string kUtf8Greeting =
    "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81<%\xE5\x90\x8D\xE5\x89\x8D("
    "\xE5\xA7\x93)%>\xE6\xA7\x98\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cli, TextFileTest,
    ::testing::Values(
        TextFileCase{"Utf8", kUtf8Greeting, 0, "こんにちは、<%名前(姓)%>様\r\n"},
        TextFileCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF" + kUtf8Greeting, 0, "こんにちは、<%名前(姓)%>様\r\n"},
        // Shift-JIS bytes of "ソフト①" (a trail byte 0x5C and a vendor row).
        TextFileCase{"Cp932", "\x83\x5C\x83\x74\x83\x67\x87\x40", 0, "ソフト①"},
        TextFileCase{"Ascii", "plain\n", 0, "plain\n"},
        TextFileCase{"EmojiIsNamedWithItsLine", "ok\n\xE3\x81\x82\xF0\x9F\x98\x80\n", -2, "2行目の文字 U+1F600"}),
    [](const ::testing::TestParamInfo<TextFileCase>& info) { return info.param.name; });

TEST(CliTextFile, MissingFileIsAnError) {
  std::string text, error;
  EXPECT_EQ(-1, CliReadTextFile("/nonexistent-lorwen/body.txt", &text, &error));
  // The error message names the path that could not be read.
  EXPECT_NE(std::string::npos, error.find("/nonexistent-lorwen/body.txt"));
}

TEST(CliJson, QuotesWithoutTouchingTrailBytes) {
  EXPECT_EQ("\"ソ表\"", CliJsonQuote("ソ表"));  // both end in byte 0x5C
  EXPECT_EQ("\"a\\\"b\\\\c\\r\\n\\t\\u0001\"", CliJsonQuote("a\"b\\c\r\n\t\x01"));
}

TEST(CliArgs, OptionsAreTakenAndWordsRemain) {
  std::vector<std::string> args{"import", "a.csv", "--map", "1=2,3=4", "--skip-first", "--sep=;",
                                "--body-file", "x", "--body-file=y", "--", "--skip-first"};
  std::string v;
  std::vector<std::string> all;
  // Only the "--skip-first" before "--" is removed; the one after it stays as a word.
  EXPECT_TRUE(CliTakeFlag(&args, "--skip-first"));
  EXPECT_EQ(1, CliTakeOption(&args, "--map", &v));
  EXPECT_EQ("1=2,3=4", v);
  EXPECT_EQ(1, CliTakeOption(&args, "--sep", &v));
  EXPECT_EQ(";", v);
  // Both the "--body-file x" and "--body-file=y" forms are collected, in order.
  EXPECT_EQ(1, CliTakeOptions(&args, "--body-file", &all));
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), all);
  // Absent gives 0, and v keeps its previous value.
  EXPECT_EQ(0, CliTakeOption(&args, "--quote", &v));
  // After "--" nothing is an option.
  EXPECT_EQ((std::vector<std::string>{"import", "a.csv", "--", "--skip-first"}), args);
  EXPECT_EQ(nullptr, CliUnknownOption(args));
  std::vector<std::string> dangling{"x", "--mode"};
  EXPECT_EQ(-1, CliTakeOption(&dangling, "--mode", &v));
  // "-5" is passed over as a negative number, so "--bogus" is the first unknown option.
  std::vector<std::string> stray{"x", "-5", "--bogus"};
  ASSERT_NE(nullptr, CliUnknownOption(stray));
  EXPECT_EQ("--bogus", *CliUnknownOption(stray));
}

// The terminal's prompts: which answer each way of running gives.
struct PromptCase {
  const char* name;
  TerminalPrompts::Answer answer;
  bool interactive;
  const char* typed;  // what the user types (null: nothing)
  // MessageBox style flags: buttons, default button and icon.
  unsigned type;
  int expected;
  const char* said;   // part of what is written
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class TerminalPromptsTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(TerminalPromptsTest, Answers) {
  const PromptCase& c = GetParam();
  std::string input = c.typed != nullptr ? c.typed : "";
  FILE* in = fmemopen(input.empty() ? nullptr : &input[0], input.size(), "r");
  // With nothing typed, the stream is opened on a one-byte null buffer instead.
  if (input.empty()) in = fmemopen(nullptr, 1, "r");
  ASSERT_NE(nullptr, in);
  std::string written;
  // The writer lambda collects everything the prompts print, so the test can search it.
  TerminalPrompts prompts(c.answer, in, c.interactive, [&](const std::string& s) { written += s; });
  EXPECT_EQ(c.expected, prompts.MessageBox("本当に削除しますか？", "確認", c.type));
  EXPECT_NE(std::string::npos, written.find("[確認] 本当に削除しますか？")) << written;
  EXPECT_NE(std::string::npos, written.find(c.said)) << written;
  // A prompt is unattended exactly when it is not interactive.
  EXPECT_EQ(!c.interactive, prompts.Unattended());
  std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, TerminalPromptsTest,
    ::testing::Values(
        PromptCase{"YesFlag", TerminalPrompts::ALWAYS_YES, false, nullptr, MB_YESNO | MB_DEFBUTTON2, IDYES, "--yes"},
        PromptCase{"YesFlagOnOkCancel", TerminalPrompts::ALWAYS_YES, false, nullptr, MB_OKCANCEL, IDOK, "OK"},
        PromptCase{"NoFlag", TerminalPrompts::ALWAYS_NO, true, "y\n", MB_YESNO, IDNO, "--no"},
        PromptCase{"NoFlagWithoutNoButton", TerminalPrompts::ALWAYS_NO, false, nullptr, MB_OKCANCEL, IDCANCEL, "キャンセル"},
        PromptCase{"UnattendedTakesTheDefaultButton", TerminalPrompts::ASK, false, "y\n", MB_YESNO | MB_DEFBUTTON2, IDNO,
                   "既定の「いいえ」"},
        PromptCase{"UnattendedFirstButtonDefault", TerminalPrompts::ASK, false, nullptr, MB_YESNO, IDYES, "既定の「はい」"},
        PromptCase{"TypedYes", TerminalPrompts::ASK, true, "y\n", MB_YESNO | MB_DEFBUTTON2, IDYES, "y=はい"},
        PromptCase{"EnterTakesTheDefault", TerminalPrompts::ASK, true, "\n", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL,
                   "c=キャンセル"},
        PromptCase{"UnknownWordAsksAgain", TerminalPrompts::ASK, true, "maybe\nno\n", MB_YESNO, IDNO, "n=いいえ"},
        PromptCase{"EndOfInputTakesTheDefault", TerminalPrompts::ASK, true, nullptr, MB_YESNO | MB_DEFBUTTON2, IDNO,
                   "入力が終わった"},
        PromptCase{"PlainMessageNeedsNoAnswer", TerminalPrompts::ASK, false, nullptr, MB_OK | MB_ICONWARNING, IDOK,
                   "削除"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

// Unattended text and file questions are cancelled even under ALWAYS_YES, and the text answer is
// cleared.
TEST(TerminalPromptsText, UnattendedCancelsTextAndFileChoices) {
  FILE* in = fmemopen(nullptr, 1, "r");
  std::string written;
  TerminalPrompts prompts(TerminalPrompts::ALWAYS_YES, in, false, [&](const std::string& s) { written += s; });
  std::string answer = "x";
  EXPECT_EQ(IDCANCEL, prompts.PromptText("パスワード", "POP", true, &answer));
  EXPECT_EQ("", answer);
  FileChoice choice;
  EXPECT_EQ(IDCANCEL, prompts.ChooseFile(&choice));
  std::fclose(in);
}

TEST(TerminalPromptsText, InteractiveReadsALine) {
  std::string input = "secret\n";
  FILE* in = fmemopen(&input[0], input.size(), "r");
  TerminalPrompts prompts(TerminalPrompts::ASK, in, true, [](const std::string&) {});
  std::string answer;
  EXPECT_EQ(IDOK, prompts.PromptText("パスワード", "POP", true, &answer));
  // The line is returned without its line end.
  EXPECT_EQ("secret", answer);
  std::fclose(in);
}

}  // namespace
