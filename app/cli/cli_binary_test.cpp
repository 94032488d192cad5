// kestrel-cli as a user runs it: on real environments in a temporary
// folder, with its own settings folder, without a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "platform/text_codec.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/test_prompts_test_support.h"

namespace {

// The result of one run of the binary.
struct CliRun {
  int code = -1;
  std::string out;  // Shift-JIS
  std::string err;  // Shift-JIS
};

class CliBinaryTest : public ::testing::Test {
 protected:
  // Runs kestrel-cli with `args` (a shell word list, Shift-JIS) in the test
  // folder, `input` on its standard input, a UTF-8 locale.
  CliRun Cli(const std::string& args, const std::string& input = "") {
    // Standard input comes from a file, so the child never has a terminal and takes the unattended
    // answers.
    WriteFileAtomically(tmp_.Path("stdin").c_str(), input);
    // cd makes relative markers such as loc/Shop.env resolve inside the test folder.
    // XDG_CONFIG_HOME keeps the settings in cfg. LANG=C.UTF-8 with an empty LC_ALL gives a UTF-8
    // terminal. args are not quoted, so the shell splits them into words.
    const std::string cmd = "cd '" + tmp_.path() + "' && env LANG=C.UTF-8 LC_ALL= XDG_CONFIG_HOME='" +
                            tmp_.Path("cfg") + "' '" KESTREL_CLI_PATH "' " + Utf8FromSjis(args) +
                            " <stdin >stdout 2>stderr";
    CliRun r;
    int status = std::system(cmd.c_str());
    // A child killed by a signal reports -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string out, err;
    ReadWholeFile(tmp_.Path("stdout").c_str(), &out);
    ReadWholeFile(tmp_.Path("stderr").c_str(), &err);
    // Output is turned back into Shift-JIS so that expectations can be written as this file's
    // Shift-JIS literals.
    r.out = SjisFromUtf8(out);
    r.err = SjisFromUtf8(err);
    return r;
  }
  std::string Marker() const { return tmp_.Path("loc/Shop.env"); }
  void Create() {
    // --yes answers the creation question. stdout then holds only the new marker path.
    CliRun r = Cli("--yes env create loc Shop");
    ASSERT_EQ(0, r.code) << r.err;
    ASSERT_EQ(Marker() + "\n", r.out);
  }

  ScopedTempDir tmp_{"lorwen-cli-"};
};

TEST_F(CliBinaryTest, CreateSetAndGetOptions) {
  Create();
  // The new environment is the most recent: -e may be left out.
  CliRun set = Cli("options set 0=dm@example.jp smtp_server=mail.example.jp 9=587 82=山田商店");
  ASSERT_EQ(0, set.code) << set.err;
  // "5=-" reads the password from standard input. The PasswordOnTheCommandLine case shows that
  // "5=secret" is refused.
  CliRun pw = Cli("-e loc/Shop.env options set 5=-", "pop-secret\n");
  ASSERT_EQ(0, pw.code) << pw.err;
  CliRun get = Cli("-e loc/Shop.env --format=tsv options get 0 smtp_server 9 5 82");
  ASSERT_EQ(0, get.code) << get.err;
  // Rows follow the order requested, the name smtp_server is reported as number 8, and the
  // password is masked.
  EXPECT_EQ(
      "number\tname\tvalue\n0\tsender_address\tdm@example.jp\n8\tsmtp_server\tmail.example.jp\n9\tsmtp_port\t587\n"
      "5\tpop3_password\t********\n82\tsender_name\t山田商店\n",
      get.out);
  // --format may come after the group's words, and -e is omitted again.
  CliRun json = Cli("options get 9 --format json");
  ASSERT_EQ(0, json.code) << json.err;
  EXPECT_EQ("[\n  {\"number\": \"9\", \"name\": \"smtp_port\", \"value\": \"587\"}\n]\n", json.out);
}

struct UsageCase {
  const char* name;
  const char* args;
  int code;
  const char* said;  // part of stderr
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class CliUsageTest : public CliBinaryTest, public ::testing::WithParamInterface<UsageCase> {};

// Every case first creates the environment, so only the arguments decide the exit code and
// message.
TEST_P(CliUsageTest, ExitCodeAndMessage) {
  Create();
  CliRun r = Cli(GetParam().args);
  EXPECT_EQ(GetParam().code, r.code) << r.err;
  // An empty `said` matches any stderr.
  EXPECT_NE(std::string::npos, r.err.find(GetParam().said)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsageTest,
    ::testing::Values(
        UsageCase{"NoGroup", "", 2, ""}, UsageCase{"UnknownGroup", "frobnicate", 2, "不明なグループです"},
        UsageCase{"BadFormat", "--format=xml options get", 2, "--format"},
        UsageCase{"YesAndNo", "--yes --no options get", 2, "同時に"},
        UsageCase{"UnknownOption", "options get 400", 2, "400"},
        UsageCase{"BadFlagValue", "options set 7=maybe", 2, "Y または N"},
        UsageCase{"NumberOption", "options set smtp_port=abc", 2, "数字"},
        UsageCase{"PasswordOnTheCommandLine", "options set 5=secret", 2, "標準入力"},
        UsageCase{"LayoutMark", "options set 89=Y1", 2, "89"},
        UsageCase{"MissingEnvironment", "-e nowhere/None.env options get", 1, "[エラーコード:0001"},
        // Without a terminal and without --yes, the default No is taken.
        UsageCase{"QuestionWithoutTerminal", "env create newloc Shop2", 3, "既定の「いいえ」"},
        UsageCase{"OverwriteRefusedWithoutYes", "env create loc Shop", 3, "環境上書きの警告"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_F(CliBinaryTest, SecondProcessIsRefusedWithExitFour) {
  Create();
  ScriptedPrompts prompts;
  ProgramIni ini(tmp_.Path("test.ini"));
  EnvironmentSession holder(prompts, ini);
  // This in-process session opens the environment for writing and holds it, so the child's writes
  // meet a second user.
  ASSERT_EQ(1, holder.Open(Marker(), nullptr));
  CliRun set = Cli("-e loc/Shop.env options set 9=2525");
  EXPECT_EQ(4, set.code) << set.err;
  EXPECT_NE(std::string::npos, set.err.find("使用中")) << set.err;
  // Reading needs no lock.
  EXPECT_EQ(0, Cli("-e loc/Shop.env options get 9").code);
  // Replacing it is refused too, even with --yes.
  CliRun over = Cli("--yes env create loc Shop");
  EXPECT_EQ(1, over.code);
  // The file still exists, which shows the refused replacement deleted nothing.
  EXPECT_TRUE(FileExists((tmp_.Path("loc/Shop/systemoption.dat")).c_str()));
  ASSERT_EQ(1, holder.Close(false));
  // Once the holder closes, the same write succeeds.
  EXPECT_EQ(0, Cli("-e loc/Shop.env options set 9=2525").code);
}

TEST_F(CliBinaryTest, CheckReportsTheEnvironment) {
  Create();
  CliRun r = Cli("--format=json env check");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"name\": \"Shop\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"format_mark\": \"Y2\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"customers\": \"0\"")) << r.out;
}

TEST_F(CliBinaryTest, DamagedOptionsAreRebuiltAndKeptAside) {
  Create();
  // A garbage options file must be rebuilt on open. The damaged copy is kept under a name starting
  // with "systemoption.dat.damaged-".
  ASSERT_EQ(0, WriteFileAtomically(tmp_.Path("loc/Shop/systemoption.dat").c_str(), "garbage"));
  CliRun r = Cli("env open");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("[システムオプションファイル再構築]")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find(tmp_.Path("loc/Shop/systemoption.dat.damaged-"))) << r.err;
}

}  // namespace
