// `kestrel-cli receive` and `queue` run as the built program against the
// real Postfix and Dovecot of the tests, including kill -9 in the middle of
// a receive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "engine/engine_test_support.h"
#include "platform/text_codec.h"
#include "storage/date_utils.h"
#include "transport/mail_send.h"
#include "transport/mail_servers_test_support.h"

namespace {

using engine_test::EngineEnvironment;
using mailstore_test::Customer;
using mailstore_test::ReadTable;
using mailstore_test::Rows;
using mailstore_test::WriteTable;

// Shop account registered with the test mail servers in SetUpTestSuite and also written into the
// environment settings, so the CLI logs into the same mailbox the tests deliver to.
const char kShop[] = "shop@example.test";
const char kShopPassword[] = "shop-pw";

std::string IdOf(int customer) {
  return "20260506101320" + std::to_string(100 + customer) + ".00000.7@mail.example.test";
}

// Multipart delivery-status bounce whose failed recipient is `to` and whose attached headers carry
// Message-ID <id>; that ID is what lets a receive find the matching history row.
std::string Bounce(const std::string& id, const std::string& to) {
  return "From: Mail Delivery System <MAILER-DAEMON@example.test>\r\n"
         "Subject: Undelivered Mail Returned to Sender\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B\"\r\n"
         "\r\n--B\r\nContent-Type: text/plain\r\n\r\nnot delivered\r\n"
         "--B\r\nContent-Type: message/delivery-status\r\n\r\n"
         "Final-Recipient: rfc822; " + to + "\r\nAction: failed\r\nStatus: 5.1.1\r\n"
         "--B\r\nContent-Type: text/rfc822-headers\r\n\r\n"
         "From: shop@example.test\r\nMessage-ID: <" + id + ">\r\n--B--\r\n";
}

// Disposition-notification read receipt from `from` whose Original-Message-ID names `id`.
std::string Receipt(const std::string& id, const std::string& from) {
  return "From: " + from + "\r\nSubject: Read\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/report; report-type=disposition-notification; boundary=\"R\"\r\n"
         "\r\n--R\r\nContent-Type: text/plain\r\n\r\ndisplayed\r\n"
         "--R\r\nContent-Type: message/disposition-notification\r\n\r\n"
         "Original-Message-ID: <" + id + ">\r\nDisposition: manual-action/MDN-sent-manually; displayed\r\n"
         "--R--\r\n";
}

// The subject repeats the sender, so check_invariant can find this refusal on the server by
// searching for "Subject: stop " followed by the address.
std::string Refusal(const std::string& from) {
  return "From: " + from + "\r\nSubject: stop " + from + "\r\n\r\n<REFUSE>\r\n";
}

// The address is closed by "</EMAIL>", so the crash test can look for "<EMAIL>" + address + "<"
// without matching a longer address such as new1 inside new10.
std::string Registration(const std::string& address) {
  return "From: " + address + "\r\nSubject: join\r\n\r\n<REGISTER>\r\n<EMAIL>" + address +
         "</EMAIL>\r\n<NAME_SEI>Yamada</NAME_SEI>\r\n";
}

// What the program writes to the terminal (UTF-8) for a text of ours.
std::string Shown(const std::string& sjis) { return Utf8FromSjis(sjis); }

// A loopback port nobody listens on.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding to port 0 makes the kernel pick an unused loopback port, and getsockname reads it
  // back. The socket is closed before returning, so nothing listens there when the CLI connects.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// One pair of mail servers is shared by every test of the suite and its subclass. Each test gets
// its own EngineEnvironment, config directory and output buffers.
class ReceiveCommandsTest : public ::testing::Test {
 protected:
  // A start failure is kept in error_ instead of being asserted here, so SetUp reports it in each
  // test.
  static void SetUpTestSuite() {
    servers_ = new TestMailServers;
    if (!servers_->Start({{kShop, kShopPassword}, {"alice@example.test", "alice-pw"}})) error_ = servers_->Error();
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }

  ReceiveCommandsTest() : env_(servers_ != nullptr ? servers_->SmtpPort() : 25) {
    // Config directory beside the data directory; Cli passes it as XDG_CONFIG_HOME.
    config_ = env_.e.Data() + "/../config";
    env_.Set(0, kShop);
    env_.Set(1, "127.0.0.1");
    env_.Set(2, std::to_string(servers_ != nullptr ? servers_->PopPort() : 110));
    env_.Set(3, "0");
    env_.Set(4, kShop);
    env_.Set(5, kShopPassword);
    env_.Set(6, "Y");
    env_.Set(7, "Y");
    env_.Set(54, "Y");
    env_.Set(65, "1");
    env_.Set(66, "60");
  }

  // The mailboxes are emptied before each test because the servers are shared, and a receive would
  // otherwise also fetch an earlier test's leftovers.
  void SetUp() override {
    ASSERT_TRUE(error_.empty()) << "the mail servers for this test could not be started: " << error_;
    servers_->ClearMailbox(kShop);
    servers_->ClearMailbox("alice@example.test");
  }

  // Runs kestrel-cli; stdout and stderr in out_ and err_.
  int Cli(const std::string& args) {
    const std::string out = env_.e.Data() + "/../out.txt", err = env_.e.Data() + "/../err.txt";
    // `timeout -s KILL 60` bounds a hung run, and stdin comes from /dev/null so no prompt can wait
    // for input. A run ended by a signal returns -1.
    std::string command = "timeout -s KILL 60 env XDG_CONFIG_HOME='" + config_ + "' '" KESTREL_CLI_PATH "' -e '" +
                          env_.e.Data() + ".env' " + args + " </dev/null >'" + out + "' 2>'" + err + "'";
    int status = system(command.c_str());
    out_ = Read(out);
    err_ = Read(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads the whole file as bytes; a missing file gives an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Deliver(const std::string& text) {
    ASSERT_TRUE(servers_->SubmitMessage("sender@example.test", {kShop}, text)) << servers_->MailLog();
  }
  // Waits until the mailbox holds all of the messages, so the next CLI run fetches them in one
  // session.
  void DeliverAll(const std::vector<std::string>& texts) {
    for (const auto& t : texts) Deliver(t);
    ASSERT_TRUE(servers_->WaitForMessages(kShop, texts.size())) << servers_->MailLog();
  }
  // Column 0 of a history row is the customer number; an empty vector means there is no row for
  // that customer.
  std::vector<std::string> HistoryOf(int customer) {
    for (auto& h : env_.History(7))
      if (h[0] == std::to_string(customer)) return h;
    return {};
  }
  // The queues that a receive fills, read straight from the DB directory: registrations waiting
  // for `queue register`, and refusals.
  Rows Registrations() { return ReadTable(env_.e.Data() + "/DB/autoreg.dat"); }
  Rows Refusals() { return ReadTable(env_.e.Data() + "/DB/autoref.dat"); }

  // Static so the servers survive across tests; defined below.
  static TestMailServers* servers_;
  static std::string error_;
  EngineEnvironment env_;
  std::string config_;
  std::string out_, err_;
};

TestMailServers* ReceiveCommandsTest::servers_ = nullptr;
std::string ReceiveCommandsTest::error_;

// A history of mail 7 with customers 1..n, each sent with IdOf(customer).
void MakeHistory(EngineEnvironment& env, int n) {
  Rows rows;
  // Columns 1, 2 and 3 start at "C", "0" and "N". The tests read them as the state (W after a
  // bounce, E when given up), the count that becomes "1" after a bounce, and the flag that becomes
  // "Y" on a receipt.
  for (int c = 1; c <= n; ++c) rows.push_back({std::to_string(c), "C", "0", "N", IdOf(c), "2026/05/06 10:13:20"});
  WriteTable(env.e.MailFile(7, "hist"), rows);
}

TEST_F(ReceiveCommandsTest, RefusalAndRegistrationMailsReachTheCustomers) {
  env_.Customers({Customer(1, "alice@example.test")});
  env_.Mail(7, "C", "2026/05/06 10:10:00", "S", "B\r\n", {});
  DeliverAll({Refusal("Alice <alice@example.test>"), Registration("new@example.test")});

  ASSERT_EQ(0, Cli("receive")) << err_;
  // A refusal is applied during the receive, while a registration is only queued and announced.
  EXPECT_NE(std::string::npos, out_.find("[alice@example.test] ")) << out_;
  EXPECT_NE(std::string::npos, out_.find(Shown("未処理の自動登録メールが1件あります"))) << out_;
  EXPECT_EQ("N", env_.CustomerField(1, 21));
  EXPECT_TRUE(Refusals().empty());
  // Both messages are removed from the server once they are processed.
  EXPECT_TRUE(servers_->MaildirMessages(kShop).empty());

  ASSERT_EQ(0, Cli("queue show --format tsv")) << err_;
  EXPECT_NE(std::string::npos, out_.find("1\tnew@example.test\tYamada")) << out_;
  ASSERT_EQ(0, Cli("--yes queue register 1")) << err_;
  EXPECT_TRUE(Registrations().empty());
  bool found = false;
  // Looks for the new customer, with the address in column 1 and the surname in column 2.
  for (auto& r : ReadTable(env_.e.Database())) found = found || (r[1] == "new@example.test" && r[2] == "Yamada");
  EXPECT_TRUE(found);
}

TEST_F(ReceiveCommandsTest, ReadReceiptIsCountedOnceEvenWhenFetchedAgain) {
  env_.Set(7, "N");
  env_.Customers({Customer(1, "alice@example.test")});
  env_.Mail(7, "C", "2026/05/06 10:10:00", "S", "B\r\n", {});
  MakeHistory(env_, 1);
  DeliverAll({Receipt(IdOf(1), "alice@example.test")});

  ASSERT_EQ(0, Cli("receive")) << err_;
  // LAST_UID forgotten: the message is fetched again but not counted again.
  std::ofstream(env_.e.Data() + "/KestrelT.ini", std::ios::trunc).close();
  ASSERT_EQ(0, Cli("receive")) << err_;

  EXPECT_EQ("Y", HistoryOf(1)[3]);
  // The count is its starting value plus one. This matches the crash test's 2 + kRounds *
  // kReceipts, so the re-fetched receipt was not counted twice.
  EXPECT_EQ("3", env_.Row(7)[MAILLIST_SENTOPEN]);
  // With setting 7 at "N" in this test, the receipt stays on the server after both runs.
  EXPECT_EQ(1u, servers_->MaildirMessages(kShop).size());
}

// A real bounce from Postfix: the first one schedules a resend after the
// interval, the resend bounces again, and the recipient is given up.
TEST_F(ReceiveCommandsTest, RealBounceIsRetriedAfterTheIntervalThenGivenUp) {
  env_.Customers({Customer(1, "nobody@example.test")});
  env_.Mail(7, "W", "2026/05/06 10:10:00", "Sale", "Buy now\r\n", {1});
  ASSERT_EQ(0, Cli("--yes send")) << err_;
  ASSERT_EQ("C", HistoryOf(1)[1]) << err_;
  ASSERT_TRUE(servers_->WaitForMessages(kShop, 1)) << servers_->MailLog();

  ASSERT_EQ(0, Cli("receive")) << err_;
  EXPECT_EQ("W", HistoryOf(1)[1]);
  EXPECT_EQ("1", HistoryOf(1)[2]);
  std::vector<std::string> row = env_.Row(7);
  EXPECT_EQ("R", row[MAILLIST_STATE]);
  const DateTime resend = Convert_DateData2COleDateTime(row[MAILLIST_RESERVEDATE].c_str());
  // Now is read after the receive has ended, so one minute of slack keeps an hour-ahead
  // reservation from failing on elapsed time. The next check expects the reservation to fall on a
  // whole ten minutes.
  EXPECT_GE(resend, DateTime::Now().AddMinutes(59));
  EXPECT_EQ(0, resend.GetMinute() % 10);

  // The resend is due only at its reserved time.
  ASSERT_EQ(0, Cli("tick --at '" + resend.AddMinutes(-10).ToString() + "'")) << err_;
  EXPECT_EQ("1", HistoryOf(1)[2]);
  ASSERT_EQ(0, Cli("tick --at '" + resend.ToString() + "'")) << err_;
  ASSERT_TRUE(servers_->WaitForMessages(kShop, 1)) << servers_->MailLog();
  ASSERT_EQ(0, Cli("receive")) << err_;

  EXPECT_EQ("E", HistoryOf(1)[1]);
  // Giving up also sets customer field 21 to "N", as a refusal does.
  EXPECT_EQ("N", env_.CustomerField(1, 21));
  EXPECT_TRUE(servers_->MaildirMessages(kShop).empty());
}

// `type` goes to setting 3 (1 in both APOP cases) and `password` to setting 5. When server_up is
// false, the POP port is pointed at FreePort().
struct LoginCase {
  const char* name;
  int type;
  std::string password;
  bool server_up;
  int exit_code;
  const char* stderr_text;
};

class ReceiveLoginCommandTest : public ReceiveCommandsTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(ReceiveLoginCommandTest, ExitAndMessage) {
  const LoginCase& c = GetParam();
  env_.Customers({Customer(1, "alice@example.test")});
  env_.Mail(7, "C", "2026/05/06 10:10:00", "S", "B\r\n", {});
  env_.Set(3, std::to_string(c.type));
  env_.Set(5, c.password);
  if (!c.server_up) env_.Set(2, std::to_string(FreePort()));
  DeliverAll({Refusal("alice@example.test")});

  EXPECT_EQ(c.exit_code, Cli("receive")) << err_;
  EXPECT_NE(std::string::npos, err_.find(Shown(c.stderr_text))) << err_;
  // A failed login or connection changes nothing and leaves the refusal on the server; a success
  // applies it and deletes it.
  EXPECT_EQ(c.exit_code == 0 ? "N" : "Y", env_.CustomerField(1, 21));
  EXPECT_EQ(c.exit_code == 0 ? 0u : 1u, servers_->MaildirMessages(kShop).size());
}

// ServerDown keeps the right password, so only the connection can fail.
const LoginCase kLogins[] = {
    {"Apop", 1, kShopPassword, true, 0, "受信が正常に終了しました"},
    {"WrongPassword", 0, "wrong", true, 1, "ログインに失敗しました"},
    {"WrongApopPassword", 1, "wrong", true, 1, "ログインに失敗しました"},
    {"ServerDown", 0, kShopPassword, false, 1, "受信が正常に終了しませんでした"},
};

INSTANTIATE_TEST_SUITE_P(Logins, ReceiveLoginCommandTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

// kill -9 at random moments of receives of 50 mixed messages with deletion
// on: each round delivers a fresh batch and kills the receive that takes
// it. After every kill nothing has left the server without its effect on
// disk; in the end every message was applied exactly once.
TEST_F(ReceiveCommandsTest, KilledReceivesApplyEveryMessageOnce) {
  // 35 customer-related mails per round (15 bounces, 10 receipts, 10 refusals) plus 10
  // registrations and 5 unrelated mails make 50 messages. Six rounds refer to 210 customers.
  constexpr int kRounds = 6;
  constexpr int kBounces = 15, kReceipts = 10, kRefusals = 10, kRegistrations = 10, kUnrelated = 5;
  constexpr int kPerRound = kBounces + kReceipts + kRefusals;  // customers a round refers to
  constexpr int kCustomers = kRounds * kPerRound;
  std::vector<Customer> customers;
  for (int c = 1; c <= kCustomers; ++c) customers.emplace_back(c, "c" + std::to_string(c) + "@example.test");
  env_.Set(65, "5");
  env_.Customers(customers);
  env_.Mail(7, "C", "2026/05/06 10:10:00", "S", "B\r\n", {});
  // History rows for all 210 customers exist from the start; a later round's customers stay
  // untouched until their round.
  MakeHistory(env_, kCustomers);
  // Customer c of round r is r * kPerRound + k, k = 1..kPerRound: bounces,
  // then receipts, then refusals.
  auto kind_of = [&](int c) { return (c - 1) % kPerRound; };
  auto registration = [](int n) { return "new" + std::to_string(n) + "@example.test"; };

  // What a message that left the server must have left on disk.
  auto check_invariant = [&](int trial, int rounds) {
    std::string left;
    for (const auto& m : servers_->MaildirMessages(kShop)) left += m;
    Rows hist = env_.History(7);
    Rows queued = Registrations();
    Rows refused = Refusals();
    for (int c = 1; c <= rounds * kPerRound; ++c) {
      const std::string& address = customers[c - 1].email;
      // Indexes the history by customer, so the rows are expected in customer order.
      const std::vector<std::string>& h = hist[c - 1];
      const int k = kind_of(c);
      if (k < kBounces) {
        if (left.find("<" + IdOf(c) + ">") == std::string::npos) {
          EXPECT_EQ("W", h[1]) << trial << " bounce " << c;
        }
      } else if (k < kBounces + kReceipts) {
        if (left.find("<" + IdOf(c) + ">") == std::string::npos) {
          EXPECT_EQ("Y", h[3]) << trial << " receipt " << c;
        }
      } else if (left.find("Subject: stop " + address) == std::string::npos) {
        bool queued_refusal = false;
        for (auto& r : refused) queued_refusal = queued_refusal || r[0] == address;
        EXPECT_TRUE(queued_refusal || env_.CustomerField(c, 21) == "N") << trial << " refusal " << c;
      }
    }
    for (int n = 1; n <= rounds * kRegistrations; ++n) {
      if (left.find("<EMAIL>" + registration(n) + "<") != std::string::npos) continue;
      bool found = false;
      for (auto& q : queued) found = found || q[1] == registration(n);
      EXPECT_TRUE(found) << trial << " registration " << n;
    }
  };

  auto Tag = [](int round, size_t i) {
    return "X-Round: " + std::to_string(round) + "-" + std::to_string(i) + "\r\n";
  };
  auto WaitForTags = [&](int round, size_t count) {
    // Up to 500 polls at 20 ms, about ten seconds.
    for (int tries = 0; tries < 500; ++tries) {
      std::string all;
      for (const auto& m : servers_->MaildirMessages(kShop)) all += m;
      size_t found = 0;
      for (size_t i = 0; i < count; ++i) {
        std::string tag = Tag(round, i);
        // Drops the CRLF of the tag before searching with LF.
        tag.resize(tag.size() - 2);  // Maildir keeps LF line ends
        if (all.find(tag + "\n") != std::string::npos) ++found;
      }
      if (found == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };

  // A fixed seed makes both the shuffle and the kill moments repeat from run to run.
  std::mt19937 random(2026);
  // `exec` makes the shell replace itself with the CLI, so the SIGKILL hits the CLI itself and not
  // a parent shell.
  const std::string command = "exec env XDG_CONFIG_HOME='" + config_ + "' '" KESTREL_CLI_PATH "' -e '" +
                              env_.e.Data() + ".env' receive </dev/null >/dev/null 2>&1";
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> texts;
    for (int k = 0; k < kPerRound; ++k) {
      const int c = round * kPerRound + k + 1;
      const std::string& address = customers[c - 1].email;
      if (k < kBounces)
        texts.push_back(Bounce(IdOf(c), address));
      else if (k < kBounces + kReceipts)
        texts.push_back(Receipt(IdOf(c), address));
      else
        texts.push_back(Refusal(address));
    }
    // Registration numbers continue across rounds; for example, round 2 uses new21 to new30.
    for (int n = 1; n <= kRegistrations; ++n) texts.push_back(Registration(registration(round * kRegistrations + n)));
    for (int u = 1; u <= kUnrelated; ++u)
      texts.push_back("From: friend@example.test\r\nSubject: hi " + std::to_string(round * kUnrelated + u) +
                      "\r\n\r\nhello\r\n");
    std::shuffle(texts.begin(), texts.end(), random);
    // Each message of the round carries a tag, so the wait for their
    // delivery does not depend on what an earlier session still expunges.
    for (size_t i = 0; i < texts.size(); ++i) Deliver(Tag(round, i) + texts[i]);
    ASSERT_TRUE(WaitForTags(round, texts.size())) << servers_->MailLog();

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      // _exit leaves the child without running the parent's exit handlers if execl fails.
      _exit(127);
    }
    // The run waits about two seconds in its status pauses before the
    // messages; the kills fall before, inside and after the processing and
    // the commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(1200, 3200)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    // Reaps the killed child; its status is not needed.
    waitpid(pid, &status, 0);
    // Checks every round delivered so far, since an earlier round's leftovers may have been taken
    // by this run.
    check_invariant(round, round + 1);
  }

  // A final run without a kill takes whatever is left.
  ASSERT_EQ(0, Cli("receive")) << err_;
  check_invariant(kRounds, kRounds);
  Rows hist = env_.History(7);
  for (int c = 1; c <= kCustomers; ++c) {
    const int k = kind_of(c);
    if (k < kBounces) {
      EXPECT_EQ("W", hist[c - 1][1]) << c;
      EXPECT_EQ("1", hist[c - 1][2]) << c;
    } else if (k < kBounces + kReceipts) {
      EXPECT_EQ("Y", hist[c - 1][3]) << c;
    } else {
      EXPECT_EQ("N", env_.CustomerField(c, 21)) << c;
    }
  }
  std::vector<std::string> row = env_.Row(7);
  // The counts rise by exactly one per bounce (90) and per receipt (60), so no message was counted
  // twice across the kills.
  EXPECT_EQ(std::to_string(1 + kRounds * kBounces), row[MAILLIST_SENTERROR]);
  EXPECT_EQ(std::to_string(2 + kRounds * kReceipts), row[MAILLIST_SENTOPEN]);
  // Each bounce leaves one pending resend, 90 in all.
  EXPECT_EQ(static_cast<size_t>(kRounds * kBounces), env_.Pending(7).size());
  // Exactly 60 queued registrations, so none was lost or queued twice.
  EXPECT_EQ(static_cast<size_t>(kRounds * kRegistrations), Registrations().size());
  EXPECT_TRUE(Refusals().empty());
  // Only the 30 unrelated mails remain on the server.
  EXPECT_EQ(static_cast<size_t>(kRounds * kUnrelated), servers_->MaildirMessages(kShop).size());
}

}  // namespace
