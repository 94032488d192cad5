/*
 * Checks SplitCommandLine's quoting and RunProcess's exit codes, start failures and working
 * directory, running real programs (sh, true) found through PATH.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitCommandLine, WordsAndQuotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"conv", "a b.csv", "-x"}), SplitCommandLine("conv  \"a b.csv\" -x"));
  EXPECT_EQ((V{"say", "\"hi\""}), SplitCommandLine("say \\\"hi\\\""));
  EXPECT_EQ((V{"a", ""}), SplitCommandLine("a \"\""));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
  EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(RunProcess, ReportsExitCodeAndStartFailure) {
  int code = -5;
  ASSERT_EQ(0, RunProcess("sh -c \"exit 3\"", &code));
  EXPECT_EQ(3, code);
  ASSERT_EQ(0, RunProcess("true", &code));
  EXPECT_EQ(0, code);
  // A missing program, an empty line and a missing directory each give -1 rather than the child's
  // exit code 127.
  EXPECT_EQ(-1, RunProcess("/nonexistent/converter in.fwa", &code));
  EXPECT_EQ(-1, RunProcess("", &code));
  EXPECT_EQ(-1, RunProcess("true", &code, "/nonexistent-dir"));
}

TEST(RunProcess, RunsInWorkingDirectory) {
  int code = -1;
  // sh expands $(pwd) itself; RunProcess does no expansion.
  ASSERT_EQ(0, RunProcess("sh -c \"test $(pwd) = /tmp\"", &code, "/tmp"));
  EXPECT_EQ(0, code);
}

}  // namespace
