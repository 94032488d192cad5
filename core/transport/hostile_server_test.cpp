// Servers that do not speak the protocol: the clients must end with their
// failure result and code, within their time-out, with bounded memory.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/scripted_server_test_support.h"
#include "transport/socket_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// 10 << 20 is 10,485,760 bytes, all sent as one greeting line.
const std::string kTenMegabyteLine = "220 " + std::string(10 << 20, 'x') + "\r\n";

// result is the expected return value of Send, and code the expected GetLastCode afterwards.
struct SmtpHostileCase {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  int result;
  int code;
};

// Google Test uses this overload to print a parameter, so a failure shows the case name rather
// than the bytes of the std::function.
void PrintTo(const SmtpHostileCase& c, std::ostream* os) { *os << c.name; }

class HostileSmtpServer : public ::testing::TestWithParam<SmtpHostileCase> {};

// With a 300 ms time-out, every case must end within 10 s, including those whose server stays
// silent for 5 s or sends without end.
TEST_P(HostileSmtpServer, EndsWithTheFailureResult) {
  ScriptedServer server;
  // The case's script is queued on the server before it starts.
  GetParam().script(server);
  server.Start();
  MailSend mail;
  mail.SetSmtpHost("127.0.0.1", server.port());
  mail.SetTimeOutTime(300);
  mail.SetSenderAddr("dm@example.jp");
  mail.AddRecipient("a@example.jp");
  mail.AddHeader("Subject: x");
  mail.SetBody("x");
  auto start = Clock::now();
  EXPECT_EQ(GetParam().result, mail.Send());
  EXPECT_EQ(GetParam().code, mail.GetErrMsg().GetLastCode()) << mail.GetErrMsg().GetLastMsg();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 10000);
  // Whatever the failure, the client must have closed its connection.
  EXPECT_FALSE(mail.IsConnected());
  // The bound on bytes pushed by SendForever catches a client that keeps reading without limit.
  EXPECT_LT(server.BytesSentForever(), size_t{64} << 20) << "the client stopped reading early";
}

// Only UnknownCode expects the client to answer with QUIT; it is also the only case expecting -4
// rather than -3.
const SmtpHostileCase kSmtpCases[] = {
    {"TenMegabyteGreetingLine", [](ScriptedServer& s) { s.Send(kTenMegabyteLine); }, -3, 2326},
    {"EndlessMultiLineReply",
     [](ScriptedServer& s) { s.Send("220 ok\r\n").Expect("HELO localhost\r\n").SendForever("250-more\r\n"); }, -3,
     2326},
    {"UnfinishedMultiLineReply",
     [](ScriptedServer& s) { s.Send("220 ok\r\n").Expect("HELO localhost\r\n").Send("250-more\r\n").Silence(5000); },
     -3, 2320},
    {"GarbageThenSilence", [](ScriptedServer& s) { s.Send("hello there\r\n").Silence(5000); }, -3, 2320},
    {"EndlessGarbage", [](ScriptedServer& s) { s.SendForever("what?\r\n"); }, -3, 2326},
    {"EndlessBytesWithoutLineEnd", [](ScriptedServer& s) { s.SendForever(std::string(4096, 'z')); }, -3, 2326},
    {"UnknownCode", [](ScriptedServer& s) { s.Send("999 what\r\n").Expect("QUIT\r\n").Send("221 bye\r\n"); }, -4,
     2104},
    {"CloseAfterGreeting", [](ScriptedServer& s) { s.Send("220 ok\r\n").Expect("HELO localhost\r\n").Close(); }, -3,
     2326},
    {"CloseInTheMiddleOfData",
     [](ScriptedServer& s) {
       // The exchange runs normally up to DATA. The server then closes right after receiving the
       // first header line.
       s.Send("220 ok\r\n").Expect("HELO localhost\r\n").Send("250 hi\r\n");
       s.Expect("MAIL FROM:<dm@example.jp>\r\n").Send("250 ok\r\n");
       s.Expect("RCPT TO:<a@example.jp>\r\n").Send("250 ok\r\n").Expect("DATA\r\n").Send("354 go\r\n");
       s.Expect("Subject: x\r\n").Close();
     },
     -3, 2326},
};

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Transport, HostileSmtpServer, ::testing::ValuesIn(kSmtpCases),
                         [](const ::testing::TestParamInfo<SmtpHostileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HostileSmtpServer, NulBytesInRepliesAreHarmless) {
  ScriptedServer server;
  // The explicit lengths keep the embedded NUL bytes, which a plain literal would cut off.
  server.Send(std::string("220 re\0ady\r\n", 12)).Expect("HELO localhost\r\n").Send(std::string("250 \0\0\r\n", 8));
  server.Expect("MAIL FROM:<dm@example.jp>\r\n").Send("250 ok\r\n");
  server.Expect("RCPT TO:<a@example.jp>\r\n").Send(std::string("550 \0no\r\n", 9));
  server.Expect("QUIT\r\n").Send("221 bye\r\n");
  server.Start();
  MailSend mail;
  mail.SetSmtpHost("127.0.0.1", server.port());
  mail.SetTimeOutTime(2000);
  mail.SetSenderAddr("dm@example.jp");
  mail.AddRecipient("a@example.jp");
  mail.AddHeader("Subject: x");
  mail.SetBody("x");
  // Send returns 0 although one recipient is refused; GetErrList reports that single entry.
  EXPECT_EQ(0, mail.Send());
  std::vector<MailSendErr> refused;
  ASSERT_EQ(1, mail.GetErrList(refused));
  // The expected text has a space where the NUL of "550 \0no" was.
  EXPECT_EQ("メールサーバーから送信を拒否されました\r\n[550  no]", refused[0].message);
}

struct PopHostileCase {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  int step;  // the call that fails: 0 login, 1 listing, 2 retrieval
  int code;
};

void PrintTo(const PopHostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePopServer : public ::testing::TestWithParam<PopHostileCase> {};

const char kLogin[] = "+OK ready\r\n";

// Scripts a full login and a listing of one message, so the retrieval cases can start straight at
// RETR.
void LoggedInAndListed(ScriptedServer& s) {
  s.Send(kLogin).Expect("USER u\r\n").Send("+OK\r\n").Expect("PASS p\r\n").Send("+OK\r\n");
  s.Expect("STAT\r\n").Send("+OK 1 10\r\n").Expect("LIST\r\n").Send("+OK\r\n1 10\r\n.\r\n");
  s.Expect("UIDL\r\n").Send("+OK\r\n1 a\r\n.\r\n");
}

TEST_P(HostilePopServer, EndsWithTheFailureResult) {
  ScriptedServer server;
  GetParam().script(server);
  server.Start();
  MailPop pop;
  pop.SetTimeOutTime(300);
  auto start = Clock::now();
  // Steps that are not run keep 1, so only the expected failing step may return 0.
  int results[3] = {pop.PopLogin("u", "p", "127.0.0.1", server.port(), 0), 1, 1};
  if (results[0] == 1) results[1] = pop.PopListUidl();
  // Retrieval runs only for step-2 cases. PopRetr(0) is met by the scripts' "RETR 1".
  if (results[1] == 1 && GetParam().step == 2) results[2] = pop.PopRetr(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i == GetParam().step ? 0 : 1, results[i]) << i;
  EXPECT_EQ(GetParam().code, pop.GetErrMsg().GetLastCode()) << pop.GetErrMsg().GetLastMsg();
  // Fifteen seconds allows for up to three calls, each limited by the 300 ms time-out.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 15000);
  // Even after endless data, the stored mail is at most kMaxMailSize plus one line, and the
  // message count at most kMaxListEntries.
  EXPECT_LE(pop.GetMailData().size(), MailPop::kMaxMailSize + SocketSupport::kMaxLineLength);
  EXPECT_LE(static_cast<size_t>(pop.GetMailNumber()), MailPop::kMaxListEntries);
  // Logout must still return 1 after every kind of failure.
  EXPECT_EQ(1, pop.PopLogout());
}

// Each case names the step expected to fail and the code expected afterwards.
const PopHostileCase kPopCases[] = {
    {"TenMegabyteGreetingLine", [](ScriptedServer& s) { s.Send("+OK " + std::string(10 << 20, 'x') + "\r\n"); }, 0,
     2326},
    {"SilentGreeting", [](ScriptedServer& s) { s.Silence(5000); }, 0, 2320},
    {"GarbageGreeting", [](ScriptedServer& s) { s.Send("\x01\x02 hello\r\n"); }, 0, 16006},
    {"EndlessList",
     [](ScriptedServer& s) {
       s.Send(kLogin).Expect("USER u\r\n").Send("+OK\r\n").Expect("PASS p\r\n").Send("+OK\r\n");
       s.Expect("STAT\r\n").Send("+OK 1 10\r\n").Expect("LIST\r\n").Send("+OK\r\n");
       std::string lines;
       // Each repetition is 10,000 six-byte entries (60,000 bytes), and the closing "." line never
       // comes.
       for (int i = 0; i < 10000; ++i) lines += "1 10\r\n";
       s.SendForever(lines);
     },
     1, 2326},
    {"GarbageStat",
     [](ScriptedServer& s) {
       s.Send(kLogin).Expect("USER u\r\n").Send("+OK\r\n").Expect("PASS p\r\n").Send("+OK\r\n");
       s.Expect("STAT\r\n").Send("\x7f\x7f\r\n");
     },
     1, 16008},
    {"EndlessMail",
     [](ScriptedServer& s) {
       LoggedInAndListed(s);
       // Lines are 998 bytes plus CR LF, 1,000 bytes in all, and the end-of-mail line never
       // follows.
       s.Expect("RETR 1\r\n").Send("+OK\r\n").SendForever(std::string(998, 'm') + "\r\n");
     },
     2, 2326},
    {"MailWithoutEnd",
     [](ScriptedServer& s) {
       LoggedInAndListed(s);
       s.Expect("RETR 1\r\n").Send("+OK\r\nSubject: x\r\n\r\nbody\r\n").Silence(5000);
     },
     2, 2320},
    {"ResetDuringMail",
     [](ScriptedServer& s) {
       LoggedInAndListed(s);
       // The connection is reset partway through the mail, where MailWithoutEnd goes silent
       // instead.
       s.Expect("RETR 1\r\n").Send("+OK\r\nSubject: x\r\n").Reset();
     },
     2, 2327},
};

INSTANTIATE_TEST_SUITE_P(Transport, HostilePopServer, ::testing::ValuesIn(kPopCases),
                         [](const ::testing::TestParamInfo<PopHostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
