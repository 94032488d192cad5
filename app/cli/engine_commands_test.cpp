// The engine commands of kestrel-cli, run as the built program against an
// environment on disk and the private Postfix and Dovecot of the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/engine_test_support.h"
#include "transport/mail_servers_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using mailstore_test::Customer;

// The mail servers are started once for the whole suite, and each test builds a fresh environment
// on disk.
class EngineCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    // The servers get three accounts. If they fail to start, their error is kept and every test
    // skips instead of failing.
    if (!servers_->Start({{TestMailServers::Address("shop"), "shop-pw"},
                          {TestMailServers::Address("ito"), "pw"},
                          {TestMailServers::Address("kato"), "pw"}})) {
      skip_ = servers_->Error();
    }
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // The servers are shared across tests, so the mailboxes are emptied first.
    for (const char* who : {"shop", "ito", "kato"}) servers_->ClearMailbox(TestMailServers::Address(who));
    env_ = std::make_unique<EngineEnvironment>(servers_->SmtpPort());
    env_->Set(0, TestMailServers::Address("shop"));
    env_->Set(1, "127.0.0.1");
    env_->Set(2, std::to_string(servers_->PopPort()));
    env_->Set(4, TestMailServers::Address("shop"));
    env_->Set(5, "shop-pw");
    env_->Set(6, "Y");
    env_->Customers({Customer(1, TestMailServers::Address("ito")), Customer(2, TestMailServers::Address("kato"))});
    // Mail 7 is waiting ("W") with a reserved time of 10:10 and goes to customers 1 and 2.
    env_->Mail(7, "W", "2026/05/06 10:10:00", "S", "B\r\n", {1, 2});
    // This directory becomes XDG_CONFIG_HOME for the program, keeping its configuration inside the
    // test's area.
    config_ = env_->e.Data() + "/../config";
  }

  std::string Command(const std::string& args) {
    // The environment marker is the data path plus ".env". Standard input comes from /dev/null,
    // and all output is discarded.
    return "env XDG_CONFIG_HOME='" + config_ + "' '" KESTREL_CLI_PATH "' -e '" + env_->e.Data() + ".env' " +
           args + " </dev/null >/dev/null 2>&1";
  }
  // Runs the program, stopped by SIGTERM after 60 s at the latest.
  int Cli(const std::string& args) {
    int status = system(("timeout -s TERM 60 " + Command(args)).c_str());
    // The result is -1 when the shell did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  size_t Arrived(const char* who) {
    return servers_->MaildirMessages(TestMailServers::Address(who)).size();
  }

  static TestMailServers* servers_;
  static std::string skip_;
  std::unique_ptr<EngineEnvironment> env_;
  std::string config_;
};

TestMailServers* EngineCommandsTest::servers_ = nullptr;
std::string EngineCommandsTest::skip_;

TEST_F(EngineCommandsTest, TickHonoursTheReservedTime) {
  // The ticks at 10:00 and 10:05 must leave the mail waiting. Only the 10:10 tick sends it, after
  // which its state becomes "C".
  EXPECT_EQ(0, Cli("tick --at '2026/05/06 10:00:00'"));
  EXPECT_EQ(0, Cli("tick --at '2026/05/06 10:05:00'"));
  EXPECT_EQ("W", env_->Row(7)[MAILLIST_STATE]);

  EXPECT_EQ(0, Cli("tick --at '2026/05/06 10:10:00'"));

  EXPECT_TRUE(servers_->WaitForMessages(TestMailServers::Address("ito"), 1));
  EXPECT_TRUE(servers_->WaitForMessages(TestMailServers::Address("kato"), 1));
  EXPECT_EQ("C", env_->Row(7)[MAILLIST_STATE]);
}

TEST_F(EngineCommandsTest, WrongPopPasswordSendsNothing) {
  env_->Set(5, "wrong");
  // A reserved time in 2003 makes mail 8 due at once.
  env_->Mail(8, "W", "2003/01/01 00:00:00", "S", "B\r\n", {1, 2});

  EXPECT_EQ(1, Cli("send"));

  // The test waits half a second so that any stray delivery would have arrived before the count is
  // taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(0u, Arrived("ito"));
  EXPECT_EQ("W", env_->Row(8)[MAILLIST_STATE]);
}

TEST_F(EngineCommandsTest, SecondRunOnOneEnvironmentIsRefused) {
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // Its clock reaches the 10:10 slot two seconds after the start.
    execl("/bin/sh", "sh", "-c", ("exec " + Command("run --at '2026/05/06 10:09:58'")).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Time for the first one to open the environment; a second one that got
  // in all the same is stopped by the time-out instead of hanging.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // Exit status 4 is expected from the second run on the same environment.
  EXPECT_EQ(4, Cli("run --at '2026/05/06 10:09:58'"));
  EXPECT_TRUE(servers_->WaitForMessages(TestMailServers::Address("ito"), 1, 30000));
  EXPECT_TRUE(servers_->WaitForMessages(TestMailServers::Address("kato"), 1, 30000));
  // The loop polls for at most 100 × 100 ms, that is 10 s, for the first run to mark the mail
  // sent.
  for (int i = 0; i < 100 && env_->Row(7)[MAILLIST_STATE] != "C"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(first, SIGTERM);
  int status = 0;
  waitpid(first, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Exactly one message per customer shows that the refused run sent nothing and the first run did
  // not send twice.
  EXPECT_EQ(1u, Arrived("ito"));
  EXPECT_EQ(1u, Arrived("kato"));
  EXPECT_EQ("C", env_->Row(7)[MAILLIST_STATE]);
}

}  // namespace
