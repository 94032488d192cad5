// The POP3 dialogue against a scripted server, with the exact bytes sent.
#include "transport/mail_pop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "transport/scripted_server_test_support.h"

namespace {

// The angle brackets hold one '@', so this greeting also serves an APOP login.
const char kGreeting[] = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n";
// The client's bytes of a USER/PASS login; most transcripts start with them.
const char kUserPass[] = "USER taro\r\nPASS secret\r\n";

// Elapsed wall time in milliseconds, used to prove that cancelled calls do not wait for the
// server's time-outs.
long long MsSince(std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// The server's side of a USER/PASS login.
ScriptedServer& LoggedInScript(ScriptedServer& server) {
  // A free function rather than a fixture member, because PopCancelCase scripts are plain function
  // pointers that must build the login too.
  return server.Send(kGreeting)
      .Expect("USER taro\r\n")
      .Send("+OK\r\n")
      .Expect("PASS secret\r\n")
      .Send("+OK maildrop has 3 messages\r\n");
}

class MailPopDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port of 0 means the scripted server has no port to connect to, and every dialogue would
    // fail.
    ASSERT_NE(0, server_.port());
    // Two-second time-outs make a broken script fail soon instead of hanging the test.
    pop_.SetTimeOutTime(2000);
    pop_.SetTimeOutTimeBeforeConnect(2000);
  }

  // The server's side of a USER/PASS login.
  ScriptedServer& LoggedIn() { return LoggedInScript(server_); }

  int Login(int type = 0, const char* password = "secret") {
    // The script is built before this call; Start runs it against the connection that PopLogin
    // opens.
    server_.Start();
    return pop_.PopLogin("taro", password, "127.0.0.1", server_.port(), type);
  }

  void ExpectTranscript(const std::string& bytes) {
    EXPECT_EQ(bytes, server_.ClientBytes());
    // Each problem the scripted server recorded becomes a failure of the test.
    for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
  }

  int Code() { return pop_.GetErrMsg().GetLastCode(); }
  std::string Message() { return pop_.GetErrMsg().GetLastMsg(); }

  ScriptedServer server_;
  MailPop pop_;
};

TEST_F(MailPopDialogue, LogsInWithUserAndPass) {
  LoggedIn().Expect("QUIT\r\n").Send("+OK bye\r\n");
  EXPECT_EQ(1, Login());
  EXPECT_TRUE(pop_.IsLoggedIn());
  EXPECT_EQ(1, pop_.PopLogout());
  EXPECT_FALSE(pop_.IsConnected());
  ExpectTranscript(std::string(kUserPass) + "QUIT\r\n");
  // A second logout finds no connection and reports 16002.
  EXPECT_EQ(0, pop_.PopLogout());
  EXPECT_EQ(16002, Code());
}

TEST_F(MailPopDialogue, LogoutWhenTheServerLeavesWithoutReplyingToQuit) {
  LoggedIn().Expect("QUIT\r\n").Close();
  ASSERT_EQ(1, Login());
  EXPECT_EQ(1, pop_.PopLogout());
  EXPECT_FALSE(pop_.IsConnected());
  // PopLogout restores the error it had before QUIT, so the failed read leaves code 0.
  EXPECT_EQ(0, Code()) << "the missing reply is no failure of the caller's";
  ExpectTranscript(std::string(kUserPass) + "QUIT\r\n");
}

TEST_F(MailPopDialogue, LogsInWithApop) {
  // RFC 1939 7: the example exchange.
  server_.Send(kGreeting)
      .Expect("APOP taro c4c9334bac560ecc979e58001b3e22fb\r\n")
      .Send("+OK maildrop has 1 message\r\n")
      .Expect("QUIT\r\n")
      .Send("+OK\r\n");
  // Type 1 with this password must send exactly the digest in the script above.
  EXPECT_EQ(1, Login(1, "tanstaaf"));
  pop_.PopLogout();
  ExpectTranscript("APOP taro c4c9334bac560ecc979e58001b3e22fb\r\nQUIT\r\n");
}

struct ApopGreetingCase {
  const char* name;
  const char* greeting;
};

void PrintTo(const ApopGreetingCase& c, std::ostream* os) { *os << c.name; }

class ApopWithoutTimeStamp : public MailPopDialogue, public ::testing::WithParamInterface<ApopGreetingCase> {};

TEST_P(ApopWithoutTimeStamp, IsRefusedBeforeSendingAnything) {
  server_.Send(GetParam().greeting);
  EXPECT_EQ(0, Login(1));
  EXPECT_EQ(16013, Code());
  // The message is the code's table text, a CR LF, and then the greeting as received.
  EXPECT_EQ(std::string("サーバーがAPOPに対応していません\r\n") + GetParam().greeting, Message());
  // A failed login leaves the connection open; the logout that follows sends no QUIT, since the
  // client never logged in.
  EXPECT_TRUE(pop_.IsConnected()) << "the caller logs out";
  EXPECT_EQ(1, pop_.PopLogout());
  ExpectTranscript("");
}

// Each greeting breaks the stamp rule once: no brackets, two '@', none, or no closing '>'.
const ApopGreetingCase kNoStamps[] = {
    {"NoAngleBrackets", "+OK ready\r\n"},
    {"TwoAtSigns", "+OK ready <1.2@a@b>\r\n"},
    {"NoAtSign", "+OK ready <1.2.host>\r\n"},
    {"Unclosed", "+OK ready <1.2@host\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailPop, ApopWithoutTimeStamp, ::testing::ValuesIn(kNoStamps),
                         [](const ::testing::TestParamInfo<ApopGreetingCase>& info) {
                           return std::string(info.param.name);
                         });

struct LoginFailureCase {
  const char* name;
  int type;
  const char* greeting;
  // A null userReply means USER is never reached, as when the greeting already fails. For APOP,
  // passReply is the reply to the APOP line.
  const char* userReply;  // null: not asked
  const char* passReply;
  int code;
  const char* sent;
};

void PrintTo(const LoginFailureCase& c, std::ostream* os) { *os << c.name; }

class LoginFailure : public MailPopDialogue, public ::testing::WithParamInterface<LoginFailureCase> {};

TEST_P(LoginFailure, LeavesTheCodeAndTheConnection) {
  const LoginFailureCase& c = GetParam();
  server_.Send(c.greeting);
  if (c.type == 1) {
    // The digest expected for kGreeting's stamp with the default password "secret".
    server_.Expect("APOP taro 3f18b52881e44c0cc6067f46e0ced7bc\r\n").Send(c.passReply);
  } else if (c.userReply != nullptr) {
    server_.Expect("USER taro\r\n").Send(c.userReply);
    if (c.passReply != nullptr) server_.Expect("PASS secret\r\n").Send(c.passReply);
  }
  EXPECT_EQ(0, Login(c.type));
  EXPECT_EQ(c.code, Code());
  EXPECT_FALSE(pop_.IsLoggedIn());
  // Connected but not logged in, so the logout sends no QUIT and the transcript holds only the
  // login's own lines.
  EXPECT_EQ(1, pop_.PopLogout()) << "connected, not logged in: no QUIT";
  ExpectTranscript(c.sent);
}

const LoginFailureCase kLoginFailures[] = {
    {"NotReady", 0, "-ERR busy\r\n", nullptr, nullptr, 16006, ""},
    {"UserRefused", 0, kGreeting, "-ERR who\r\n", nullptr, 16007, "USER taro\r\n"},
    {"WrongPassword", 0, kGreeting, "+OK\r\n", "-ERR [AUTH] Authentication failed.\r\n", 16007, kUserPass},
    {"ApopRefused", 1, kGreeting, nullptr, "-ERR no\r\n", 16007, "APOP taro 3f18b52881e44c0cc6067f46e0ced7bc\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailPop, LoginFailure, ::testing::ValuesIn(kLoginFailures),
                         [](const ::testing::TestParamInfo<LoginFailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MailPopDialogue, WrongPasswordMessageCarriesTheReply) {
  server_.Send(kGreeting).Expect("USER taro\r\n").Send("+OK\r\n").Expect("PASS secret\r\n").Send("-ERR bad\r\n");
  EXPECT_EQ(0, Login());
  // The detail is the reply with its CR LF, since login errors keep the reply unstripped.
  EXPECT_EQ("ログインに失敗しました\r\n-ERR bad\r\n", Message());
}

TEST_F(MailPopDialogue, SecondLoginIsRefused) {
  LoggedIn();
  EXPECT_EQ(1, Login());
  // Already connected, so the call goes straight to Login, which refuses a second login with
  // 16005.
  EXPECT_EQ(0, pop_.PopLogin());
  EXPECT_EQ(16005, Code());
  // A user given now goes to SetUserAccount, which refuses while connected.
  EXPECT_EQ(0, pop_.PopLogin("jiro", nullptr)) << "the account cannot change while connected";
  EXPECT_EQ(16001, Code());
}

TEST_F(MailPopDialogue, EmptyMailboxNeedsNoList) {
  // STAT reports 0 messages, so the transcript shows no LIST or UIDL.
  LoggedIn().Expect("STAT\r\n").Send("+OK 0 0\r\n").Expect("QUIT\r\n").Send("+OK\r\n");
  ASSERT_EQ(1, Login());
  EXPECT_EQ(1, pop_.PopListUidl());
  EXPECT_EQ(0, pop_.GetMailNumber());
  pop_.PopLogout();
  ExpectTranscript(std::string(kUserPass) + "STAT\r\nQUIT\r\n");
}

TEST_F(MailPopDialogue, UidlLinesInAnotherOrderFindTheirEntries) {
  // LIST holds a blank line that must be skipped. UIDL gives 3 before 2 and a number 9 that is not
  // listed; each uid must land on its entry by number, and 9 must be dropped.
  LoggedIn()
      .Expect("STAT\r\n")
      .Send("+OK 3 600\r\n")
      .Expect("LIST\r\n")
      .Send("+OK 3 messages\r\n1 100\r\n\r\n2 200\r\n3 300\r\n.\r\n")
      .Expect("UIDL\r\n")
      .Send("+OK\r\n1 uid-one\r\n3 uid-three\r\n2 uid-two\r\n9 unknown\r\n.\r\n");
  ASSERT_EQ(1, Login());
  ASSERT_EQ(1, pop_.PopListUidl());
  ASSERT_EQ(3, pop_.GetMailNumber());
  const char* kUids[] = {"uid-one", "uid-two", "uid-three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i + 1, pop_.GetMailList()[i].number);
    EXPECT_EQ((i + 1) * 100, pop_.GetMailList()[i].size);
    EXPECT_EQ(kUids[i], pop_.GetUidl(i));
  }
  EXPECT_EQ(1, pop_.GetListComplete());
  // Index 3 is past the three entries, so the uid is empty.
  EXPECT_EQ("", pop_.GetUidl(3));
}

TEST_F(MailPopDialogue, RefusedUidlLeavesTheListWithoutIds) {
  LoggedIn()
      .Expect("STAT\r\n")
      .Send("+OK 2 300\r\n")
      .Expect("LIST\r\n")
      .Send("+OK\r\n1 100\r\n2 200\r\n.\r\n")
      .Expect("UIDL\r\n")
      .Send("-ERR not supported\r\n");
  ASSERT_EQ(1, Login());
  EXPECT_EQ(1, pop_.PopListUidl());
  EXPECT_EQ(2, pop_.GetMailNumber());
  EXPECT_EQ("", pop_.GetUidl(0));
  // UIDL was refused, so the list stays incomplete, with 16008 set despite the return value of 1.
  EXPECT_EQ(0, pop_.GetListComplete());
  EXPECT_EQ(16008, Code());
}

struct ListFailureCase {
  const char* name;
  const char* statReply;
  const char* listReply;  // null: not asked
  const char* message;
};

void PrintTo(const ListFailureCase& c, std::ostream* os) { *os << c.name; }

class ListFailure : public MailPopDialogue, public ::testing::WithParamInterface<ListFailureCase> {};

TEST_P(ListFailure, GivesZeroAnd16008) {
  LoggedIn().Expect("STAT\r\n").Send(GetParam().statReply);
  if (GetParam().listReply != nullptr) server_.Expect("LIST\r\n").Send(GetParam().listReply);
  ASSERT_EQ(1, Login());
  EXPECT_EQ(0, pop_.PopListUidl());
  EXPECT_EQ(16008, Code());
  EXPECT_EQ(GetParam().message, Message());
}

// The STAT detail has no CR LF, because PopListUidl strips that reply; the LIST detail keeps its
// CR LF.
const ListFailureCase kListFailures[] = {
    {"Stat", "-ERR locked\r\n", nullptr, "メールの一覧取得に失敗しました\r\n-ERR locked"},
    {"List", "+OK 1 10\r\n", "-ERR no\r\n", "メールの一覧取得に失敗しました\r\n-ERR no\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailPop, ListFailure, ::testing::ValuesIn(kListFailures),
                         [](const ::testing::TestParamInfo<ListFailureCase>& info) {
                           return std::string(info.param.name);
                         });

// A listed mailbox of two mails.
class MailPopListed : public MailPopDialogue {
 protected:
  // Logs in and lists two mails, numbered 1 and 2 with uids "a" and "b".
  ScriptedServer& Listed() {
    return LoggedIn()
        .Expect("STAT\r\n")
        .Send("+OK 2 300\r\n")
        .Expect("LIST\r\n")
        .Send("+OK\r\n1 100\r\n2 200\r\n.\r\n")
        .Expect("UIDL\r\n")
        .Send("+OK\r\n1 a\r\n2 b\r\n.\r\n");
  }
  // ASSERT in a void helper ends only this helper; the calling test goes on.
  void LogInAndList() {
    ASSERT_EQ(1, Login());
    ASSERT_EQ(1, pop_.PopListUidl());
  }
};

TEST_F(MailPopListed, RetrKeepsTheRawLinesWithTheFinalDot) {
  // The mail arrives in two sends, the second holding a NUL, with an explicit length of 13.
  Listed()
      .Expect("RETR 2\r\n")
      .Send("+OK 200 octets\r\nSubject: x\r\n\r\n..\r\n..dotted\nlf only\r\n")
      .Send(std::string("nul\0here\r\n.\r\n", 13));
  LogInAndList();
  ASSERT_EQ(1, pop_.PopRetr(1));
  // The "+OK" reply line is not in the data, and dot-stuffed lines stay as sent. The expected text
  // has the bare LF as CR LF and the NUL as a space.
  EXPECT_EQ("Subject: x\r\n\r\n..\r\n..dotted\r\nlf only\r\nnul here\r\n.\r\n", pop_.GetMailData());
}

TEST_F(MailPopListed, RetrBeyondTheListSendsNothing) {
  Listed().Expect("QUIT\r\n").Send("+OK\r\n");
  LogInAndList();
  // An index equal to the mail count is refused before anything is sent, as the transcript below
  // shows.
  EXPECT_EQ(0, pop_.PopRetr(pop_.GetMailNumber()));
  EXPECT_EQ(0, pop_.PopDelete(pop_.GetMailNumber()));
  pop_.PopLogout();
  EXPECT_EQ(std::string(kUserPass) + "STAT\r\nLIST\r\nUIDL\r\nQUIT\r\n", server_.ClientBytes());
}

struct CommandFailureCase {
  const char* name;
  const char* command;
  int code;
  const char* message;
};

void PrintTo(const CommandFailureCase& c, std::ostream* os) { *os << c.name; }

class CommandRefused : public MailPopListed, public ::testing::WithParamInterface<CommandFailureCase> {};

TEST_P(CommandRefused, GivesZeroAndItsCode) {
  const CommandFailureCase& c = GetParam();
  Listed().Expect(c.command).Send("-ERR no such message\r\n");
  LogInAndList();
  std::string command = c.command;
  // Chooses the call from the command's text: RSET resets, DELE deletes index 0, and anything else
  // fetches index 0.
  int result = command == "RSET\r\n" ? pop_.PopReset()
               : command.compare(0, 4, "DELE") == 0 ? pop_.PopDelete(0)
                                                    : pop_.PopRetr(0);
  EXPECT_EQ(0, result);
  EXPECT_EQ(c.code, Code());
  EXPECT_EQ(c.message, Message());
  EXPECT_TRUE(pop_.IsConnected());
}

// The RETR detail is stripped of CR LF, while DELE and RSET keep the reply as received.
const CommandFailureCase kRefusedCommands[] = {
    {"Retr", "RETR 1\r\n", 16009, "メール本文の取得に失敗しました\r\n-ERR no such message"},
    {"Dele", "DELE 1\r\n", 16010, "メールの削除に失敗しました\r\n-ERR no such message\r\n"},
    {"Rset", "RSET\r\n", 16011, "削除マークのリセットに失敗しました\r\n-ERR no such message\r\n"},
};

INSTANTIATE_TEST_SUITE_P(MailPop, CommandRefused, ::testing::ValuesIn(kRefusedCommands),
                         [](const ::testing::TestParamInfo<CommandFailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MailPopListed, DeleteResetAndLogout) {
  Listed()
      .Expect("DELE 2\r\n")
      .Send("+OK deleted\r\n")
      .Expect("RSET\r\n")
      .Send("+OK\r\n")
      .Expect("QUIT\r\n")
      .Send("+OK bye\r\n");
  LogInAndList();
  // Index 1 of the two-mail list sends "DELE 2".
  EXPECT_EQ(1, pop_.PopDelete(1));
  EXPECT_EQ(1, pop_.PopReset());
  EXPECT_EQ(1, pop_.PopLogout());
  ExpectTranscript(std::string(kUserPass) + "STAT\r\nLIST\r\nUIDL\r\nDELE 2\r\nRSET\r\nQUIT\r\n");
}

TEST_F(MailPopListed, SilentServerDuringRetrTimesOut) {
  // A 200 ms time-out against a server that stays silent for 5 s mid-mail must fail with 2320.
  pop_.SetTimeOutTime(200);
  Listed().Expect("RETR 1\r\n").Send("+OK\r\nSubject: x\r\n").Silence(5000);
  LogInAndList();
  EXPECT_EQ(0, pop_.PopRetr(0));
  EXPECT_EQ(2320, Code());
  EXPECT_EQ("処理がタイムアウトしました", Message());
}

TEST_F(MailPopDialogue, ServerClosingDuringRetrIsAnAbnormalEnd) {
  LoggedIn()
      .Expect("STAT\r\n")
      .Send("+OK 1 10\r\n")
      .Expect("LIST\r\n")
      .Send("+OK\r\n1 10\r\n.\r\n")
      .Expect("UIDL\r\n")
      .Send("+OK\r\n1 a\r\n.\r\n")
      .Expect("RETR 1\r\n")
      .Send("+OK\r\npart of a mail\r\n")
      .Close();
  ASSERT_EQ(1, Login());
  ASSERT_EQ(1, pop_.PopListUidl());
  EXPECT_EQ(0, pop_.PopRetr(0));
  // The server closing in the middle of a mail ends PopRetr with 0 and code 2326.
  EXPECT_EQ(2326, Code());
}

TEST_F(MailPopDialogue, ForceTimeoutEndsTheWaitAndTheLogoutDoesNotWait) {
  // With time-out 0, only ForceTimeout from the second thread can end the STAT wait. The whole
  // test must take under 3 s, though the server stays silent for 5 s.
  pop_.SetTimeOutTime(0);
  LoggedIn().Expect("STAT\r\n").Silence(5000);
  ASSERT_EQ(1, Login());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pop_.ForceTimeout();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, pop_.PopListUidl());
  canceller.join();
  EXPECT_EQ(2320, Code());
  EXPECT_EQ(1, pop_.PopLogout());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
            3000);
  // The transcript ends at STAT: the cancelled logout sends no QUIT.
  ExpectTranscript(std::string(kUserPass) + "STAT\r\n");
}

// A cancel at any moment of a session: the call in progress and every later
// one return at once as failed (2320, never a success), nothing more goes to
// the server (no QUIT), though the server stays silent and the time-outs are
// long.
struct PopCancelCase {
  const char* name;
  // The server's side; `cancel` cancels the client from the server's thread.
  void (*script)(ScriptedServer& server, const std::function<void()>& cancel);
  bool cancelBeforeLogin;
  bool cancelAfterLogin;  // from the test's thread, between two commands
  // The expected results of PopLogin, PopListUidl and PopRetr; 0 means the call failed.
  int login, list, retr;  // results; deleting and resetting always fail
  const char* transcript;
};

class PopCancel : public MailPopDialogue, public ::testing::WithParamInterface<PopCancelCase> {};

TEST_P(PopCancel, EndsThisAndEveryLaterCallAtOnce) {
  const PopCancelCase& c = GetParam();
  // Time-outs of 20 s make the 5 s bound below reachable only through the cancel.
  pop_.SetTimeOutTime(20000);
  pop_.SetTimeOutTimeBeforeConnect(20000);
  // A case without a script starts no server; the client is cancelled before it connects.
  if (c.script != nullptr) {
    c.script(server_, [this] { pop_.ForceTimeout(); });
    server_.Start();
  }
  auto start = std::chrono::steady_clock::now();
  if (c.cancelBeforeLogin) pop_.ForceTimeout();
  EXPECT_EQ(c.login, pop_.PopLogin("taro", "secret", "127.0.0.1", server_.port(), 0));
  if (c.cancelAfterLogin) pop_.ForceTimeout();
  EXPECT_EQ(c.list, pop_.PopListUidl());
  EXPECT_EQ(c.retr, pop_.PopRetr(0));
  // These fail either because no login happened or because the socket was cancelled.
  EXPECT_EQ(0, pop_.PopDelete(0));
  EXPECT_EQ(0, pop_.PopReset());
  // Logout only while connected; a cancel before or during connecting can leave the object
  // disconnected already.
  if (pop_.IsConnected()) {
    EXPECT_EQ(1, pop_.PopLogout());
  }
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(pop_.IsCancelled());
  // Whatever call failed first, the last code must be the time-out, never another error.
  EXPECT_EQ(2320, Code()) << Message();
  EXPECT_FALSE(pop_.IsConnected());
  ExpectTranscript(c.transcript);
}

const PopCancelCase kPopCancels[] = {
    {"BeforeConnecting", nullptr, true, false, 0, 0, 0, ""},
    {"DuringTheGreeting",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       // The server stays silent for 200 ms, cancels the client during the greeting read, and then
       // stays silent long enough to outlast the test.
       s.Silence(200).Do(cancel).Silence(10000);
     },
     false, false, 0, 0, 0, ""},
    {"DuringTheLogin",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       s.Send(kGreeting).Expect("USER taro\r\n").Silence(200).Do(cancel).Silence(10000);
     },
     false, false, 0, 0, 0, "USER taro\r\n"},
    {"BetweenCommands",
     [](ScriptedServer& s, const std::function<void()>&) { LoggedInScript(s).Silence(10000); },
     false, true, 1, 0, 0, kUserPass},
    {"DuringTheListing",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       // The cancel comes after one LIST line, while the client waits for the next line.
       LoggedInScript(s)
           .Expect("STAT\r\n")
           .Send("+OK 2 20\r\n")
           .Expect("LIST\r\n")
           .Send("+OK\r\n1 10\r\n")
           .Silence(200)
           .Do(cancel)
           .Silence(10000);
     },
     false, false, 1, 0, 0, "USER taro\r\nPASS secret\r\nSTAT\r\nLIST\r\n"},
    {"DuringRetr",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       LoggedInScript(s)
           .Expect("STAT\r\n")
           .Send("+OK 1 40\r\n")
           .Expect("LIST\r\n")
           .Send("+OK\r\n1 40\r\n.\r\n")
           .Expect("UIDL\r\n")
           .Send("+OK\r\n1 a\r\n.\r\n")
           .Expect("RETR 1\r\n")
           .Send("+OK\r\nSubject: a\r\n")
           .Silence(200)
           .Do(cancel)
           .Silence(10000);
     },
     false, false, 1, 1, 0, "USER taro\r\nPASS secret\r\nSTAT\r\nLIST\r\nUIDL\r\nRETR 1\r\n"},
};

// A generic lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(MailPop, PopCancel, ::testing::ValuesIn(kPopCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailPopDialogue, ResetCancelServesANewSession) {
  // The cancel comes before any socket exists, so PopLogin's Connect must honour the flag and fail
  // with 2320.
  pop_.ForceTimeout();
  EXPECT_EQ(0, pop_.PopLogin("taro", "secret", "127.0.0.1", server_.port(), 0));
  EXPECT_EQ(2320, Code());
  pop_.ResetCancel();
  EXPECT_FALSE(pop_.IsCancelled());
  // After ResetCancel, the same object must run a whole new session against the started server.
  LoggedIn().Expect("QUIT\r\n").Send("+OK\r\n");
  EXPECT_EQ(1, Login());
  EXPECT_EQ(1, pop_.PopLogout());
  ExpectTranscript(std::string(kUserPass) + "QUIT\r\n");
  // Only the second login reached the server, so the cancelled attempt never connected.
  EXPECT_EQ(1, server_.Connections()) << "the cancelled login never connected";
}

TEST(MailPopConfig, ValidatesHostAndAccount) {
  MailPop pop;
  struct {
    const char* host;
    int port, type;
  } kBadHosts[] = {{nullptr, 110, 0}, {"", 110, 0}, {"pop.example.jp", 0, 0}, {"pop.example.jp", 110, 2},
                   {"pop.example.jp", 110, -1}};
  for (const auto& h : kBadHosts) {
    EXPECT_EQ(0, pop.SetPopHost(h.host, h.port, h.type));
    EXPECT_EQ(16004, pop.GetErrMsg().GetLastCode());
  }
  EXPECT_EQ(1, pop.SetPopHost("pop.example.jp", 995, 1));
  EXPECT_EQ("pop.example.jp", pop.GetPopHost());
  EXPECT_EQ(995, pop.GetPopPort());
  EXPECT_EQ(1, pop.GetPopType());

  EXPECT_EQ(0, pop.SetUserAccount("", "pw"));
  EXPECT_EQ(16003, pop.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, pop.SetUserAccount("taro", nullptr));
  EXPECT_EQ(16003, pop.GetErrMsg().GetLastCode());
  // An empty password is accepted, but an empty user is not.
  EXPECT_EQ(1, pop.SetUserAccount("taro", ""));
  EXPECT_EQ("taro", pop.GetUserNameA());
  EXPECT_EQ("", pop.GetPassword());

  // Without a login, listing and fetching return 0 at once.
  EXPECT_EQ(0, pop.PopListUidl()) << "not logged in";
  EXPECT_EQ(0, pop.PopRetr(0));
}

TEST(MailPopConfig, RefusedConnectionUsesTheConnectMapping) {
  int port;
  {
    // The server is destroyed at the end of this scope, so its port refuses connections when
    // PopLogin runs.
    ScriptedServer gone;
    port = gone.port();
  }
  MailPop pop;
  EXPECT_EQ(0, pop.PopLogin("taro", "pw", "127.0.0.1", port, 0));
  // The refusal maps through the connect column, and the failed Connect leaves the object
  // disconnected.
  EXPECT_EQ(2307, pop.GetErrMsg().GetLastCode());
  EXPECT_FALSE(pop.IsConnected());
}

TEST(MailPopStatics, ResponseStatusAndWords) {
  std::vector<std::string> words;
  EXPECT_EQ(1, MailPop::GetResponseStatus("+OK 2 320\r\n", &words));
  EXPECT_EQ((std::vector<std::string>{"+OK", "2", "320\r\n"}), words);
  EXPECT_EQ(0, MailPop::GetResponseStatus("-ERR  x", &words));
  // Two spaces give an empty middle word, and the reply still fails since it does not start with
  // "+OK".
  EXPECT_EQ((std::vector<std::string>{"-ERR", "", "x"}), words);
  EXPECT_EQ(0, MailPop::GetResponseStatus("+O", nullptr));
  EXPECT_EQ(0, MailPop::GetResponseStatus(nullptr, nullptr));
  // CR and LF are removed wherever they stand, not only at the end.
  std::string text = "a\r\nb\rc\n";
  MailPop::StripCrLf(text);
  EXPECT_EQ("abc", text);
}

}  // namespace
