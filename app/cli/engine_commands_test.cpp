// The engine commands of kestrel-cli, run as the built program against an
// environment on disk and a local SMTP server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/engine_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using engine_test::RuleSmtpServer;
using mailstore_test::Customer;

class EngineCommandsTest : public ::testing::Test {
 protected:
  EngineCommandsTest() : env_(server_.port()) {
    config_ = env_.e.Data() + "/../config";
    env_.Customers({Customer(1, "a@example.jp"), Customer(2, "b@example.jp")});
  }

  std::string Command(const std::string& args) {
    return "env XDG_CONFIG_HOME='" + config_ + "' '" KESTREL_CLI_PATH "' -e '" + env_.e.Data() + ".env' " + args +
           " </dev/null >/dev/null 2>&1";
  }
  // Runs the program, stopped by SIGTERM after 20 s at the latest.
  int Cli(const std::string& args) {
    int status = system(("timeout -s TERM 20 " + Command(args)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  RuleSmtpServer server_;
  EngineEnvironment env_;
  std::string config_;
};

TEST_F(EngineCommandsTest, TickHonoursTheReservedTime) {
  env_.Mail(7, "W", "2026/05/06 10:03:00", "S", "B\r\n", {1, 2});

  EXPECT_EQ(0, Cli("tick --at '2026/05/06 10:00:00'"));
  EXPECT_EQ(0, server_.Connections());
  EXPECT_EQ(0, Cli("tick --at '2026/05/06 10:05:00'"));
  EXPECT_EQ(0, server_.Connections());
  EXPECT_EQ("W", env_.Row(7)[MAILLIST_STATE]);
}

TEST_F(EngineCommandsTest, SecondRunOnOneEnvironmentIsRefused) {
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + Command("run")).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Time for the first one to open the environment; a second one that got
  // in all the same is stopped by timeout (exit 124) instead of hanging.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(4, Cli("run"));
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
