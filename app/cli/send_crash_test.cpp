// Crash safety of the send run: `kestrel-cli send` killed with SIGKILL at
// random moments of a 2,000-recipient run, then run until the mail is sent.
// Every recipient must have the mail, at most one extra copy per kill, the
// history one "C" row per recipient naming a message in that mailbox, and
// every data file must load.
//
// Sizes: 2,000 recipients and 20 kills (as the issue asks); each trial waits
// for the program's own pauses (about 3 s before the first message), so the
// whole test takes a few minutes on two cores.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/engine_test_support.h"
#include "transport/mail_servers_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using mailstore_test::Customer;

constexpr int kRecipients = 2000;
constexpr int kKills = 20;

std::string Recipient(int i) {
  char local[16];
  snprintf(local, sizeof local, "r%04d", i);
  return TestMailServers::Address(local);
}

TEST(SendCrashTest, KilledRunsResumeWithoutLosingOrRepeatingRecipients) {
  TestMailServers servers;
  std::vector<TestMailServers::User> users = {{TestMailServers::Address("shop"), "pw"}};
  for (int i = 1; i <= kRecipients; ++i) users.push_back({Recipient(i), "pw"});
  if (!servers.Start(users)) GTEST_SKIP() << servers.Error();

  EngineEnvironment env(servers.SmtpPort());
  env.Set(0, TestMailServers::Address("shop"));
  env.Set(1, "127.0.0.1");
  env.Set(2, std::to_string(servers.PopPort()));
  env.Set(4, TestMailServers::Address("shop"));
  env.Set(5, "pw");
  env.Set(6, "Y");
  std::vector<Customer> customers;
  std::vector<int> ids;
  for (int i = 1; i <= kRecipients; ++i) {
    customers.push_back(Customer(i, Recipient(i)));
    ids.push_back(i);
  }
  env.Customers(customers);
  env.Mail(7, "W", "2003/01/01 00:00:00", "Sale", "Dear customer\r\n", ids);
  const std::string config = env.e.Data() + "/../config";
  const std::string command = "exec env XDG_CONFIG_HOME='" + config + "' '" KESTREL_CLI_PATH "' -e '" +
                              env.e.Data() + ".env' send </dev/null >/dev/null 2>&1";

  std::mt19937 random(20260506);
  std::uniform_int_distribution<int> moment(2500, 6000);
  int kills = 0;
  for (int trial = 0; trial < kKills; ++trial) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    if (kill(pid, SIGKILL) == 0) ++kills;
    waitpid(pid, nullptr, 0);
  }
  for (int finish = 0; finish < 5 && env.Row(7)[MAILLIST_STATE] != "C"; ++finish) {
    int status = system(("timeout 600 sh -c \"" + command + "\"").c_str());
    (void)status;
  }
  ASSERT_EQ("C", env.Row(7)[MAILLIST_STATE]);

  std::map<std::string, std::string> messageIds;
  mailstore_test::Rows history = env.History(7);
  ASSERT_EQ(static_cast<size_t>(kRecipients), history.size());
  for (const auto& h : history) {
    EXPECT_EQ("C", h[1]) << h[0];
    ASSERT_EQ(0u, messageIds.count(h[0])) << "two rows for " << h[0];
    messageIds[h[0]] = h[4];
  }
  int extra = 0;
  for (int i = 1; i <= kRecipients; ++i) {
    ASSERT_TRUE(servers.WaitForMessages(Recipient(i), 1, 60000)) << Recipient(i);
    std::vector<std::string> got = servers.MaildirMessages(Recipient(i));
    extra += static_cast<int>(got.size()) - 1;
    bool named = false;
    for (const auto& m : got) named = named || m.find("<" + messageIds[std::to_string(i)] + ">") != std::string::npos;
    EXPECT_TRUE(named) << Recipient(i);
  }
  RecordProperty("kills", kills);
  RecordProperty("extra_copies", extra);
  EXPECT_LE(extra, kills);
  EXPECT_TRUE(env.Pending(7).empty());
  EXPECT_EQ(static_cast<size_t>(kRecipients), mailstore_test::ReadTable(env.e.Database()).size());
  EXPECT_FALSE(mailstore_test::ReadTable(env.e.MailList()).empty());
}

}  // namespace
