// The SMTP dialogue against a scripted server: each test plays the server's
// side and checks the exact bytes the client sent.
#include "transport/mail_send.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "transport/scripted_server_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// With no security and no account set, the session is plain SMTP, so the client opens with HELO.
// Every plain script expects exactly these bytes, with "localhost" as the name.
const char kHello[] = "HELO localhost\r\n";
// The envelope form of the sender that SetUp gives the client. Each transaction's first command.
const char kMailFrom[] = "MAIL FROM:<dm@example.jp>\r\n";
// Ends every transcript in which the client closes a session it opened; a cancelled send leaves it
// out.
const char kQuit[] = "QUIT\r\n";
// The message of the fixture as it goes over the wire.
const char kData[] =
    "Subject: hello\r\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n"
    "Hello\r\n"
    "\r\n.\r\n";

std::string Rcpt(const std::string& address) { return "RCPT TO:<" + address + ">\r\n"; }

// The server's side up to the recipient's RCPT TO, its reply not sent yet.
ScriptedServer& UpToRecipientScript(ScriptedServer& server, const char* recipient) {
  // Returns the same server so a caller can go on scripting from the point where the reply to RCPT
  // TO is due. The cancel case instead stays silent there.
  return server.Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt(recipient));
}

// The server's side up to the data, for one recipient.
ScriptedServer& UpToDataScript(ScriptedServer& server, const char* recipient) {
  // Adds the 250 for the recipient, the DATA command and the 354 that invites the message. The
  // caller then expects kData or breaks the connection.
  return UpToRecipientScript(server, recipient).Send("250 ok\r\n").Expect("DATA\r\n").Send("354 go ahead\r\n");
}

// Each test gets its own scripted server on a free local port and a client aimed at it. Scripts
// are written first and replayed when the client connects.
class MailSendDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port of 0 means the server could not listen; the assertion stops the test before any
    // client call.
    ASSERT_NE(0, server_.port());
    ASSERT_EQ(1, mail_.SetSmtpHost("127.0.0.1", server_.port()));
    mail_.SetSenderAddr("dm@example.jp");
    // Two seconds per step keeps a broken script from hanging the run. The time-out tests lower
    // this to 200 ms.
    mail_.SetTimeOutTime(2000);
    mail_.SetTimeOutTimeBeforeConnect(2000);
    // Gives the "Subject: hello" line that opens kData. The Content-Type, Mime-Version and
    // Content-Transfer-Encoding lines that follow it in kData are added by the client at send
    // time.
    mail_.AddHeader("Subject", "hello", nullptr);
    mail_.SetBody("Hello\r\n");
  }

  // The server's side up to the data, for one recipient.
  ScriptedServer& UpToData(const char* recipient = "a@example.jp") {
    // The default recipient is the one most scripts name, so UpToData() alone covers the
    // single-recipient cases.
    return UpToDataScript(server_, recipient);
  }

  int Run() {
    // The script must be complete before Start(), since the server plays it as soon as the client
    // connects inside Send().
    server_.Start();
    return mail_.Send();
  }

  // First the exact byte stream the client wrote, in order. Then every complaint the script raised
  // itself (an Expect that did not match, a wait that ran out) becomes a test failure.
  void ExpectTranscript(const std::string& bytes) {
    EXPECT_EQ(bytes, server_.ClientBytes());
    for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
  }

  // The CErrMsg code left by the client's last failing call.
  int Code() { return mail_.GetErrMsg().GetLastCode(); }

  ScriptedServer server_;
  MailSend mail_;
};

TEST_F(MailSendDialogue, DeliversAfterAMultiLineGreeting) {
  mail_.AddRecipient("a@example.jp");
  // ExpectNothing(150) fails if the client writes anything within 150 ms of the "220-" line. The
  // client must read on to the final "220 " line, whose code GetResponseStatus gives as positive.
  server_.Send("220-mail.example.jp\r\n")
      .ExpectNothing(150)  // HELO only after the greeting's last line
      .Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt("a@example.jp"))
      .Send("250 ok\r\n")
      .Expect("DATA\r\n")
      .Send("354 go ahead\r\n")
      .Expect(kData)
      .Send("250-queued\r\n250 as 1234\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  EXPECT_EQ(1, Run());
  ExpectTranscript(std::string(kHello) + kMailFrom + Rcpt("a@example.jp") + "DATA\r\n" + kData + kQuit);
  // ContCountMax is 1 by default, so the connection is closed after QUIT.
  EXPECT_FALSE(mail_.IsConnected());
  EXPECT_TRUE(mail_.GetRecipientArray().empty()) << "recipients are cleared after each message";
}

TEST_F(MailSendDialogue, RefusedRecipientIsListedWhileTheOthersGetTheMail) {
  for (const char* r : {"a@example.jp", "nobody@example.jp", "c@example.jp"}) mail_.AddRecipient(r);
  server_.Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt("a@example.jp"))
      .Send("250 ok\r\n")
      .Expect(Rcpt("nobody@example.jp"))
      .Send("550 unknown user\r\n")
      .Expect(Rcpt("c@example.jp"))
      .Send("250 ok\r\n")
      .Expect("DATA\r\n")
      .Send("354 go ahead\r\n")
      .Expect(kData)
      .Send("250 queued\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  // Two of three accepted. A 550 at RCPT TO does not end the transaction; the next recipient is
  // still tried and DATA follows.
  EXPECT_EQ(2, Run());
  ExpectTranscript(std::string(kHello) + kMailFrom + Rcpt("a@example.jp") + Rcpt("nobody@example.jp") +
                   Rcpt("c@example.jp") + "DATA\r\n" + kData + kQuit);
  std::vector<MailSendErr> refused;
  ASSERT_EQ(1, mail_.GetErrList(refused));
  EXPECT_EQ("nobody@example.jp", refused[0].address);
  EXPECT_EQ(2105, refused[0].errorCode);
  EXPECT_EQ(550, refused[0].GetReplyCode());
  // The client's own text, then the server's reply in square brackets with its final CR LF
  // removed.
  EXPECT_EQ("メールサーバーから送信を拒否されました\r\n[550 unknown user]", refused[0].message);
  // Only a reply that ends the transaction sets the last reply code; a recipient's refusal goes to
  // the error list alone.
  EXPECT_EQ(0, mail_.GetLastReplyCode()) << "a refused recipient does not end the transaction";
}

TEST_F(MailSendDialogue, AllRecipientsRefusedSendsNoDataButQuit) {
  mail_.AddRecipient("x@example.jp");
  mail_.AddRecipient("y@example.jp");
  server_.Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt("x@example.jp"))
      .Send("550 no\r\n")
      .Expect(Rcpt("y@example.jp"))
      .Send("551-not here\r\n551 really\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  // 0 accepted: the client skips DATA but still closes the session with QUIT.
  EXPECT_EQ(0, Run());
  ExpectTranscript(std::string(kHello) + kMailFrom + Rcpt("x@example.jp") + Rcpt("y@example.jp") + kQuit);
  std::vector<MailSendErr> refused;
  EXPECT_EQ(2, mail_.GetErrList(refused));
  // A multi-line reply is kept whole inside the brackets. Its inner CR LF stays; only the last one
  // is removed. The code 551 comes from its last line.
  EXPECT_EQ("メールサーバーから送信を拒否されました\r\n[551-not here\r\n551 really]", refused[1].message);
  EXPECT_EQ(550, refused[0].GetReplyCode());
  EXPECT_EQ(551, refused[1].GetReplyCode());
}

// A refusal at one step of the dialogue: the result, the code, and the
// transcript, which always ends with QUIT.
struct RefusalCase {
  const char* name;
  int refusedStep;  // 0 greeting, 1 HELO, 2 MAIL, 3 DATA, 4 end of data
  const char* reply;
  int code;
  const char* message;
  int replyCode;
  MailSend::ReplyStep step;
};

// Lets googletest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MailSendRefusal : public MailSendDialogue, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MailSendRefusal, EndsWithTheServersReplyAndQuit) {
  const RefusalCase& c = GetParam();
  mail_.AddRecipient("a@example.jp");
  struct Step {
    std::string command, reply;
  };
  // Each entry is a command the client sends and the server's normal reply; the greeting has no
  // command. The fourth entry joins RCPT TO and DATA because only the reply to DATA can be the
  // refusal here.
  std::vector<Step> steps = {{"", "220 ready\r\n"},
                             {kHello, "250 hi\r\n"},
                             {kMailFrom, "250 ok\r\n"},
                             {Rcpt("a@example.jp") + "DATA\r\n", "354 go\r\n"},
                             {kData, "250 ok\r\n"}};
  std::string sent;
  // Replays the steps up to the refused one, which gets c.reply instead of its normal reply. For
  // refusedStep 2: 220, HELO and 250, then MAIL FROM answered "550 bad sender", then QUIT.
  for (int i = 0; i <= c.refusedStep; ++i) {
    // The recipient's 250 must come between RCPT TO and DATA, so this step is scripted apart from
    // the table's single reply.
    if (i == 3) {
      server_.Expect(Rcpt("a@example.jp")).Send("250 ok\r\n").Expect("DATA\r\n");
    } else if (!steps[i].command.empty()) {
      server_.Expect(steps[i].command);
    }
    // Collects what the client should have written, for the transcript check after the run.
    sent += steps[i].command;
    server_.Send(i == c.refusedStep ? c.reply : steps[i].reply);
  }
  // Even a refused greeting is followed by QUIT: the session counts as open once a greeting was
  // read, whatever its code.
  server_.Expect(kQuit).Send("221 bye\r\n");
  EXPECT_EQ(-4, Run());
  ExpectTranscript(sent + kQuit);
  EXPECT_EQ(c.code, Code());
  EXPECT_STREQ(c.message, mail_.GetErrMsg().GetLastMsg());
  EXPECT_EQ(c.replyCode, mail_.GetLastReplyCode());
  EXPECT_EQ(c.step, mail_.GetLastReplyStep());
  EXPECT_FALSE(mail_.IsConnected());
}

// Refusals of the greeting or HELO give 2104; refusals of MAIL FROM, DATA or the end of data give
// 2105. A 4xx reply ends Send() exactly as a 5xx does; only GetLastReplyCode tells them apart.
const RefusalCase kRefusals[] = {
    {"Greeting", 0, "554 go away\r\n", 2104, "メールサーバーの準備が出来ていません\r\n[554 go away]", 554,
     MailSend::kStepGreeting},
    {"Helo", 1, "501 bad\r\n", 2104, "メールサーバーの準備が出来ていません\r\n[501 bad]", 501, MailSend::kStepHello},
    {"MailFrom", 2, "550 bad sender\r\n", 2105, "メールサーバーから送信を拒否されました\r\n[550 bad sender]", 550,
     MailSend::kStepMailFrom},
    {"MailFromTemporary", 2, "451 try later\r\n", 2105, "メールサーバーから送信を拒否されました\r\n[451 try later]",
     451, MailSend::kStepMailFrom},
    {"Data", 3, "554 no data\r\n", 2105, "メールサーバーから送信を拒否されました\r\n[554 no data]", 554,
     MailSend::kStepData},
    {"EndOfData", 4, "552 too big\r\n", 2105, "メールサーバーから送信を拒否されました\r\n[552 too big]", 552,
     MailSend::kStepEndOfData},
    {"EndOfDataTemporary", 4, "452-no room\r\n452 now\r\n", 2105,
     "メールサーバーから送信を拒否されました\r\n[452-no room\r\n452 now]", 452, MailSend::kStepEndOfData},
};

// The third argument names each instance after its case, e.g.
// EndsWithTheServersReplyAndQuit/Greeting, instead of a bare index.
INSTANTIATE_TEST_SUITE_P(MailSend, MailSendRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MailSendDialogue, SilentServerTimesOutWithoutQuit) {
  mail_.AddRecipient("a@example.jp");
  mail_.SetTimeOutTime(200);
  // The server accepts the connection but sends no greeting.
  server_.Silence(5000);
  auto start = Clock::now();
  EXPECT_EQ(-3, Run());
  // Well under the 5000 ms silence: the 200 ms step limit ended the wait.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
  EXPECT_EQ(2320, Code());
  EXPECT_STREQ("処理がタイムアウトしました", mail_.GetErrMsg().GetLastMsg());
  // No greeting was read, so no session is open and the client sends not even QUIT.
  ExpectTranscript("");
  EXPECT_FALSE(mail_.IsConnected());
}

TEST_F(MailSendDialogue, TimeOutInTheDialogueStillSendsQuit) {
  mail_.AddRecipient("a@example.jp");
  mail_.SetTimeOutTime(200);
  // The silence starts after MAIL FROM, so the time-out falls inside an open session.
  server_.Send("220 ready\r\n").Expect(kHello).Send("250 hi\r\n").Expect(kMailFrom).Silence(5000);
  EXPECT_EQ(-3, Run());
  EXPECT_EQ(2320, Code());
  // Unlike a cancel, a time-out inside an open session still sends QUIT.
  ExpectTranscript(std::string(kHello) + kMailFrom + kQuit);
}

TEST_F(MailSendDialogue, ForceTimeoutFromAnotherThreadEndsTheSendAtOnce) {
  mail_.AddRecipient("a@example.jp");
  // The canceller thread calls ForceTimeout 150 ms later, while Send() is blocked reading the
  // reply to HELO.
  mail_.SetTimeOutTime(0);  // only the cancel can end the wait
  server_.Send("220 ready\r\n").Expect(kHello).Silence(5000);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    mail_.ForceTimeout();
  });
  auto start = Clock::now();
  EXPECT_EQ(-3, Run());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 3000);
  canceller.join();
  EXPECT_EQ(2320, Code());
  // Only HELO: after a cancel, the rest of Send() closes without writing QUIT.
  ExpectTranscript(kHello);  // a cancelled send does not wait for QUIT
}

// A cancel at any moment of a send, with the server silent and long
// time-outs: Send() returns at once as failed (2320), sends no QUIT, and a
// later Send() of the same client fails at once too, without connecting.
struct SmtpCancelCase {
  const char* name;
  // The server's side; `cancel` cancels the client from the server's thread.
  void (*script)(ScriptedServer& server, const std::function<void()>& cancel);
  // Result of the first Send(): -2 when the cancel came before connecting, -3 when it ended a
  // receive.
  int result;
  // All the server should have received; it never holds QUIT.
  std::string transcript;
};

class SmtpCancel : public MailSendDialogue, public ::testing::WithParamInterface<SmtpCancelCase> {};

TEST_P(SmtpCancel, EndsTheSendAndEveryLaterOneAtOnce) {
  const SmtpCancelCase& c = GetParam();
  // With 20-second limits, only the cancel can explain a return within the 5-second bound checked
  // below.
  mail_.SetTimeOutTime(20000);
  mail_.SetTimeOutTimeBeforeConnect(20000);
  mail_.AddRecipient("a@example.jp");
  // A null script means cancelling before Send(). The server is then never started, and Send()
  // must not connect.
  if (c.script != nullptr) {
    // The cancel runs on the server's thread, in the middle of the client's blocking call. This
    // exercises ForceTimeout's thread safety.
    c.script(server_, [this] { mail_.ForceTimeout(); });
    server_.Start();
  } else {
    mail_.ForceTimeout();
  }
  auto start = Clock::now();
  EXPECT_EQ(c.result, mail_.Send());
  EXPECT_EQ(2320, Code());
  EXPECT_TRUE(mail_.IsCancelled());
  EXPECT_FALSE(mail_.IsConnected());
  // The recipients of the first message were cleared, so one is added again. The cancel still
  // holds, so this Send() gives -2 with 2320 before any connection.
  mail_.AddRecipient("a@example.jp");
  EXPECT_EQ(-2, mail_.Send()) << "a later send does not connect";
  EXPECT_EQ(2320, Code());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
            5000);
  ExpectTranscript(c.transcript);
  // One connection with a script (the first Send() only); none when the cancel preceded it.
  EXPECT_EQ(c.script != nullptr ? 1 : 0, server_.Connections());
}

const SmtpCancelCase kSmtpCancels[] = {
    {"BeforeConnecting", nullptr, -2, ""},
    {"DuringTheGreeting",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       // The 200 ms pause lets the client reach its wait for the greeting before the cancel lands.
       s.Silence(200).Do(cancel).Silence(10000);
     },
     -3, ""},
    {"DuringTheRecipients",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       // Here the client is waiting for the reply to RCPT TO.
       UpToRecipientScript(s, "a@example.jp").Silence(200).Do(cancel).Silence(10000);
     },
     -3, std::string(kHello) + kMailFrom + Rcpt("a@example.jp")},
    {"AfterTheData",
     [](ScriptedServer& s, const std::function<void()>& cancel) {
       // Here the client is waiting for the final reply after the whole message went out.
       UpToDataScript(s, "a@example.jp").Expect(kData).Silence(200).Do(cancel).Silence(10000);
     },
     -3, std::string(kHello) + kMailFrom + Rcpt("a@example.jp") + "DATA\r\n" + kData},
};

INSTANTIATE_TEST_SUITE_P(MailSend, SmtpCancel, ::testing::ValuesIn(kSmtpCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailSendDialogue, ResetCancelServesANewRun) {
  mail_.AddRecipient("a@example.jp");
  // Cancelled before any server is scripted, so the Send() below fails with -2 and never connects.
  mail_.ForceTimeout();
  EXPECT_EQ(-2, mail_.Send());
  // Lifts the cancel; the same object can then run a complete dialogue.
  mail_.ResetCancel();
  EXPECT_FALSE(mail_.IsCancelled());
  mail_.AddRecipient("a@example.jp");
  UpToData().Expect(kData).Send("250 queued\r\n").Expect(kQuit).Send("221 bye\r\n");
  EXPECT_EQ(1, Run());
  ExpectTranscript(std::string(kHello) + kMailFrom + Rcpt("a@example.jp") + "DATA\r\n" + kData +
                   kQuit);
  EXPECT_EQ(1, server_.Connections()) << "the cancelled send never connected";
}

TEST_F(MailSendDialogue, ServerClosingMidDialogueIsAnAbnormalEnd) {
  mail_.AddRecipient("a@example.jp");
  // The server closes right after MAIL FROM arrives. The client's read then ends with 2326, and
  // the result is -3.
  server_.Send("220 ready\r\n").Expect(kHello).Send("250 hi\r\n").Expect(kMailFrom).Close();
  EXPECT_EQ(-3, Run());
  EXPECT_EQ(2326, Code());
  EXPECT_STREQ("接続が異常終了しました", mail_.GetErrMsg().GetLastMsg());
}

TEST_F(MailSendDialogue, ServerResettingDuringTheDataFailsTheSend) {
  mail_.AddRecipient("a@example.jp");
  // Far more than the socket buffers hold, so the reset meets the sending.
  mail_.SetBody(std::string(16 << 20, 'x').c_str());
  UpToData().Reset();
  int result = Run();
  // The reset may surface during the send (-5) or during the next read (-3), depending on timing.
  // The code is 2327 either way.
  EXPECT_TRUE(result == -5 || result == -3) << result;
  EXPECT_EQ(2327, Code());
  EXPECT_FALSE(mail_.IsConnected());
}

TEST_F(MailSendDialogue, RefusedConnectionIsResultTwo) {
  mail_.AddRecipient("a@example.jp");
  int port;
  {
    // The server is destroyed at the end of the block. Nothing listens on its port any more, so
    // the connect is refused: -2 with 2307.
    ScriptedServer gone;
    port = gone.port();
  }
  ASSERT_EQ(1, mail_.SetSmtpHost("127.0.0.1", port));
  EXPECT_EQ(-2, mail_.Send());
  EXPECT_EQ(2307, Code());
}

TEST_F(MailSendDialogue, EveryLineBeginningWithADotIsStuffed) {
  mail_.AddRecipient("a@example.jp");
  // A lone LF is made a CR LF first, so its "." line is stuffed as well.
  mail_.SetBody(".first\r\nmiddle\r\n.\r\n..two\nbare\n.\nend");
  // A header line of the caller's that begins with "." is stuffed too.
  mail_.AddHeader("X-Note: a\r\n.\r\nRSET");
  // Every line starting with "." gains one more: ".first" becomes "..first", "..two" becomes
  // "...two", a lone "." becomes "..". Lone LFs become CR LF, and "end", which has no line end,
  // gets one before the closing ".".
  UpToData().Expect(
      "Subject: hello\r\n"
      "X-Note: a\r\n..\r\nRSET\r\n"
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "Mime-Version: 1.0\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "..first\r\nmiddle\r\n..\r\n...two\r\nbare\r\n..\r\nend"
      "\r\n.\r\n")
      .Send("250 ok\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  EXPECT_EQ(1, Run());
  // Only the script's problems are checked here; the expected bytes already sit in the script's
  // Expect.
  for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
}

TEST_F(MailSendDialogue, JapaneseTextTravelsAsIso2022Jp) {
  mail_.AddRecipient("a@example.jp");
  mail_.ClearMailHeader();
  mail_.AddHeader("Subject", "あ", nullptr);
  mail_.AddHeader("From", "営業", "dm@example.jp");
  // Given without angle brackets; the client adds them in the Message-Id line.
  mail_.SetMessageID("20030401123456789.00000.7@example.jp");
  // A static shared by every instance; reset to empty below so that other tests' data carries no
  // X-Mailer line.
  MailSend::SetXMailer("Kestrel version 1.0.0.0/1.0.0.0");
  // The params are appended as given after "multipart/alternative", so the caller supplies the
  // leading "; ".
  mail_.SetContentType("multipart", "alternative", "; boundary=\"b1\"");
  mail_.SetBody("あｱ\r\nabc");
  // The header order is the caller's lines, then Message-Id, X-Mailer, Content-Type, Mime-Version
  // and Content-Transfer-Encoding. Japanese values become encoded words, and the body goes out as
  // ISO-2022-JP.
  UpToData()
      .Expect(
          "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n"
          "From: \"=?ISO-2022-JP?B?GyRCMUQ2SBsoQg==?=\" <dm@example.jp>\r\n"
          "Message-Id: <20030401123456789.00000.7@example.jp>\r\n"
          "X-Mailer: Kestrel version 1.0.0.0/1.0.0.0\r\n"
          "Content-Type: multipart/alternative; boundary=\"b1\"\r\n"
          "Mime-Version: 1.0\r\n"
          "Content-Transfer-Encoding: 7bit\r\n"
          "\r\n"
          "\x1b$B$\"\x1b(I1\x1b(B\r\nabc"
          "\r\n.\r\n")
      .Send("250 ok\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  EXPECT_EQ(1, Run());
  MailSend::SetXMailer("");
  for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
  // Like the recipients, the message ID holds for one message only.
  EXPECT_TRUE(mail_.GetMessageID().empty()) << "the message ID is cleared after each message";
}

TEST_F(MailSendDialogue, ContCountMaxKeepsTheSessionForTheNextMessage) {
  // Up to two messages share one connection and SMTP session.
  mail_.SetContCountMax(2);
  server_.Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt("a@example.jp"))
      .Send("250 ok\r\n")
      .Expect("DATA\r\n")
      .Send("354 go\r\n")
      .Expect(kData)
      .Send("250 ok\r\n")
      .Expect(kMailFrom)  // the next message: no new greeting, no QUIT between
      .Send("250 ok\r\n")
      .Expect(Rcpt("b@example.jp"))
      .Send("250 ok\r\n")
      .Expect("DATA\r\n")
      .Send("354 go\r\n")
      .Expect(kData)
      .Send("250 ok\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  server_.Start();
  mail_.AddRecipient("a@example.jp");
  EXPECT_EQ(1, mail_.Send());
  EXPECT_TRUE(mail_.IsConnected());
  // The host cannot change under an open connection: 0 with 2201, and the session stays as it was.
  EXPECT_EQ(0, mail_.SetSmtpHost("other.example.jp", 25));
  EXPECT_EQ(2201, Code());
  mail_.AddRecipient("b@example.jp");
  // The second message brings the count to 2, so QUIT follows its transaction and the connection
  // closes.
  EXPECT_EQ(1, mail_.Send());
  EXPECT_FALSE(mail_.IsConnected());
  // Both messages went over the single connection.
  EXPECT_EQ(1, server_.Connections());
  for (const std::string& problem : server_.Problems()) ADD_FAILURE() << problem;
}

TEST_F(MailSendDialogue, LogRecordsTheDialogue) {
  // mkstemp replaces the X's with a unique name and creates the file; its descriptor is closed at
  // once because only the path is needed.
  char path[] = "/tmp/lorwen-smtp-log-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  mail_.SetLogFilePath(path);
  mail_.ToBeAvailableLogWrite();
  // Leaves the message data out of the log; a "C" note is written in its place.
  mail_.NoLogWriteMailBody();
  mail_.AddRecipient("a@example.jp");
  server_.Send("220-a\r\n220 b\r\n");
  server_.Expect(kHello).Send("250 hi\r\n").Expect(kMailFrom).Send("250 ok\r\n");
  server_.Expect(Rcpt("a@example.jp")).Send("250 ok\r\n").Expect("DATA\r\n").Send("354 go\r\n");
  server_.Expect(kData).Send("250 ok\r\n").Expect(kQuit).Send("221 bye\r\n");
  EXPECT_EQ(1, Run());
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  std::remove(path);
  // The first line of the greeting gets a record of its own.
  EXPECT_NE(std::string::npos, log.find("｜R｜220-a\r\n")) << log;
  // After the second line, one record holds the reply read so far, both lines together.
  EXPECT_NE(std::string::npos, log.find("｜R｜220-a\r\n220 b\r\n")) << "the reply so far, in one record";
  EXPECT_NE(std::string::npos, log.find("｜S｜HELO localhost\r\n"));
  EXPECT_NE(std::string::npos, log.find("｜C｜--- Mail body abbreviation. ---\r\n"));
  EXPECT_EQ(std::string::npos, log.find("Hello")) << "no message data";
  // Holds only when the file's last five bytes are "---\r\n". For a 900-byte log with the last
  // "---\r\n" at 895, 900 - 895 - 5 gives 0.
  EXPECT_EQ(0u, log.size() - log.rfind("---\r\n") - 5) << "ends with the record after the send";
}

// An envelope address that could break out of its command (RFC 5321 4.1.2
// has no room for these bytes in a path): the client refuses it itself and
// nothing of it reaches the wire.
struct UnsafeAddressCase {
  const char* name;
  const char* address;
  // When the address is the envelope sender, the error Send() reports: 2206 for a bad byte, 2005
  // for an empty one (missing data).
  int senderCode;  // Send()'s error when it is the envelope sender
};

void PrintTo(const UnsafeAddressCase& c, std::ostream* os) { *os << c.name; }

// Each address holds one byte that IsSafeEnvelopeAddress rejects (CR, LF, another control byte,
// tab, DEL, space or an angle bracket), or is empty. As a recipient, every one of them gives 2207.
const UnsafeAddressCase kUnsafeAddresses[] = {
    {"InjectedCommand", "x@example.jp>\r\nRCPT TO:<victim@example.jp", 2206},
    {"BareLf", "x@example.jp\nDATA", 2206},
    {"BareCr", "x@example.jp\rQUIT", 2206},
    {"ControlByte", "x\x01@example.jp", 2206},
    {"Tab", "x\t@example.jp", 2206},
    {"Delete", "x\x7f@example.jp", 2206},
    {"Space", "x y@example.jp", 2206},
    {"AngleOpen", "x<y@example.jp", 2206},
    {"ParameterAfterAngle", "x@example.jp> SIZE=1", 2206},
    {"Empty", "", 2005},
};

class MailSendUnsafeAddress : public MailSendDialogue, public ::testing::WithParamInterface<UnsafeAddressCase> {};

// The bad address sits between two good ones. It must vanish from the wire while a and c are
// delivered.
TEST_P(MailSendUnsafeAddress, RecipientIsRefusedWhileTheOthersGetTheMail) {
  const UnsafeAddressCase& c = GetParam();
  for (const char* r : {"a@example.jp", c.address, "c@example.jp"}) mail_.AddRecipient(r);
  server_.Send("220 ready\r\n")
      .Expect(kHello)
      .Send("250 hi\r\n")
      .Expect(kMailFrom)
      .Send("250 ok\r\n")
      .Expect(Rcpt("a@example.jp"))
      .Send("250 ok\r\n")
      .Expect(Rcpt("c@example.jp"))
      .Send("250 ok\r\n")
      .Expect("DATA\r\n")
      .Send("354 go ahead\r\n")
      .Expect(kData)
      .Send("250 queued\r\n")
      .Expect(kQuit)
      .Send("221 bye\r\n");
  // Two accepted; the client's own refusal counts like a server's in the error list.
  EXPECT_EQ(2, Run());
  ExpectTranscript(std::string(kHello) + kMailFrom + Rcpt("a@example.jp") + Rcpt("c@example.jp") + "DATA\r\n" +
                   kData + kQuit);
  std::vector<MailSendErr> refused;
  ASSERT_EQ(1, mail_.GetErrList(refused));
  EXPECT_EQ(c.address, refused[0].address);
  EXPECT_EQ(2207, refused[0].errorCode);
  // A reply code of 0 marks a refusal no later attempt can change.
  EXPECT_EQ(0, refused[0].GetReplyCode()) << "no server reply: the client refused it";
  EXPECT_EQ("宛先のメールアドレスに使用できない文字が含まれています", refused[0].message);
}

TEST_P(MailSendUnsafeAddress, SenderEndsTheSendBeforeConnecting) {
  const UnsafeAddressCase& c = GetParam();
  mail_.SetSenderAddr(c.address);
  mail_.AddRecipient("a@example.jp");
  // The server is never started: a connection would wait for a greeting
  // until the time-out and end with -3.
  EXPECT_EQ(-1, mail_.Send());
  EXPECT_EQ(c.senderCode, Code());
  EXPECT_FALSE(mail_.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(MailSend, MailSendUnsafeAddress, ::testing::ValuesIn(kUnsafeAddresses),
                         [](const ::testing::TestParamInfo<UnsafeAddressCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(MailSendDialogue, OnlyUnsafeRecipientsNeedNoConnection) {
  mail_.AddRecipient("x@example.jp\r\nDATA");
  mail_.AddRecipient("y z@example.jp");
  // With every recipient refused by the client, Send() returns 0 without connecting at all; the
  // server was never started.
  EXPECT_EQ(0, mail_.Send());
  EXPECT_FALSE(mail_.IsConnected());
  std::vector<MailSendErr> refused;
  // Both refusals are listed, in the order the recipients were added.
  ASSERT_EQ(2, mail_.GetErrList(refused));
  EXPECT_EQ("y z@example.jp", refused[1].address);
  EXPECT_EQ(2207, refused[1].errorCode);
}

TEST_F(MailSendDialogue, MissingDataIsRefusedWithoutConnecting) {
  struct Missing {
    const char* name;
    void (*clear)(MailSend&);
  };
  const Missing kMissing[] = {
      {"header", [](MailSend& m) { m.ClearMailHeader(); }},
      {"body", [](MailSend& m) { m.ClearMailBody(); }},
      {"recipients", [](MailSend& m) { m.ClearRecipient(); }},
      {"sender", [](MailSend& m) { m.SetSenderAddr(""); }},
  };
  // A fresh MailSend for each case, so each clears exactly one item while the rest stay filled.
  for (const Missing& m : kMissing) {
    MailSend mail;
    mail.SetSmtpHost("127.0.0.1", server_.port());
    mail.SetSenderAddr("dm@example.jp");
    mail.AddRecipient("a@example.jp");
    mail.AddHeader("Subject: x");
    mail.SetBody("x");
    m.clear(mail);
    // Any missing item gives -1 with 2005, before any connection.
    EXPECT_EQ(-1, mail.Send()) << m.name;
    EXPECT_EQ(2005, mail.GetErrMsg().GetLastCode()) << m.name;
  }
  MailSend noHost;
  noHost.SetSenderAddr("dm@example.jp");
  noHost.AddRecipient("a@example.jp");
  noHost.AddHeader("Subject: x");
  noHost.SetBody("x");
  // No host set at all gives -1 with 2005, like the other missing data.
  EXPECT_EQ(-1, noHost.Send());
  EXPECT_EQ(2005, noHost.GetErrMsg().GetLastCode());
}

TEST(MailSendConfig, SetSmtpHostRefusesAnEmptyHostOrBadPort) {
  MailSend mail;
  EXPECT_EQ(0, mail.SetSmtpHost("", 25));
  EXPECT_EQ(2205, mail.GetErrMsg().GetLastCode());
  // A null host is refused like an empty one.
  EXPECT_EQ(0, mail.SetSmtpHost(nullptr, 25));
  EXPECT_EQ(0, mail.SetSmtpHost("smtp.example.jp", 0));
  EXPECT_EQ(0, mail.SetSmtpHost("smtp.example.jp", -1));
  // The port is not limited to 25; a valid pair is kept as given.
  EXPECT_EQ(1, mail.SetSmtpHost("smtp.example.jp", 587));
  EXPECT_EQ("smtp.example.jp", mail.GetSmtpHost());
  EXPECT_EQ(587, mail.GetSmtpPort());
  // Without a connection, Disconnect gives 0 with 2202.
  EXPECT_EQ(0, mail.Disconnect());
  EXPECT_EQ(2202, mail.GetErrMsg().GetLastCode());
}

struct HeaderCase {
  const char* name;
  const char* field;
  const char* value;
  const char* address;
  int result;
  const char* line;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class AddHeaderLine : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(AddHeaderLine, AppendsTheFieldAsWritten) {
  const HeaderCase& c = GetParam();
  MailSend mail;
  // A first line already in the block shows that the call appends instead of replacing.
  mail.AddHeader("X-First: 1");
  EXPECT_EQ(c.result, mail.AddHeader(c.field, c.value, c.address));
  // For NullName the block stays "X-First: 1\r\n" alone.
  EXPECT_EQ(std::string("X-First: 1\r\n") + c.line, mail.GetHeader());
}

// Values lose CR, LF, other control bytes and DEL; a tab becomes a space, so "a\nb\x01\x7f\tc"
// gives "ab c". In a quoted name, '"' becomes '\"' and '\' becomes '\\'. The folded Subject's
// first line is 76 characters; adding " on" would make it 79. A word longer than a line, such as
// the URL, is kept whole on its own line.
const HeaderCase kHeaders[] = {
    {"Plain", "Subject", "abc", nullptr, 1, "Subject: abc\r\n"},
    {"AddressAlone", "From", "", "dm@example.jp", 1, "From: dm@example.jp\r\n"},
    {"NullValueWithAddress", "To", nullptr, "a@example.jp", 1, "To: a@example.jp\r\n"},
    {"NameAndAddress", "From", "Shop", "dm@example.jp", 1, "From: \"Shop\" <dm@example.jp>\r\n"},
    {"Japanese", "Subject", "あ", nullptr, 1, "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=\r\n"},
    {"NullName", nullptr, "abc", nullptr, 0, ""},
    // Nothing of a value can end the field or start another.
    {"LineEndsInValue", "Subject", "hi\r\nBcc: x@evil.example\r\n\r\nbody", nullptr, 1,
     "Subject: hiBcc: x@evil.examplebody\r\n"},
    {"BareLfAndControls", "Subject", "a\nb\x01\x7f\tc", nullptr, 1, "Subject: ab c\r\n"},
    {"LineEndsInName", "To", "Yamada\r\nBcc: x@evil.example", "a@example.jp", 1,
     "To: \"YamadaBcc: x@evil.example\" <a@example.jp>\r\n"},
    {"LineEndsInAddress", "From", "", "dm@example.jp\r\nBcc: x@evil.example", 1,
     "From: dm@example.jpBcc: x@evil.example\r\n"},
    {"JapaneseWithLineEnd", "Subject", "あ\r\nい", nullptr, 1,
     "Subject: =?ISO-2022-JP?B?GyRCJCIkJBsoQg==?=\r\n"},
    {"QuoteInName", "From", "Bob \"Boss\" \\ Co", "b@example.jp", 1,
     "From: \"Bob \\\"Boss\\\" \\\\ Co\" <b@example.jp>\r\n"},
    // Long values are folded before white space (RFC 5322 2.2.3).
    {"LongValueFolded", "Subject",
     "Spring sale at every branch of our shop this weekend with discounts on all the winter goods left", nullptr,
     1,
     "Subject: Spring sale at every branch of our shop this weekend with discounts\r\n"
     " on all the winter goods left\r\n"},
    {"LongWordKeptWhole", "Subject", "x https://example.jp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa end",
     nullptr, 1,
     "Subject: x\r\n https://example.jp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
     " end\r\n"},
};

// Names each instance after its case, e.g. AppendsTheFieldAsWritten/Plain.
INSTANTIATE_TEST_SUITE_P(MailSend, AddHeaderLine, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MailSendHeader, SetHeaderReplacesTheBlock) {
  MailSend mail;
  mail.AddHeader("A: 1");
  // The one-argument SetHeader replaces the whole block with its line plus CR LF.
  mail.SetHeader("B: 2");
  EXPECT_EQ("B: 2\r\n", mail.GetHeader());
  // The three-argument form also replaces the block. An empty value leaves the address alone, with
  // no angle brackets.
  mail.SetHeader("To", "", "a@example.jp");
  EXPECT_EQ("To: a@example.jp\r\n", mail.GetHeader());
  mail.SetBody("x");
  // Empties header and body; the recipients and sender are not touched here.
  mail.ClearMail();
  EXPECT_EQ("", mail.GetHeader());
  EXPECT_EQ("", mail.GetBody());
}

struct StatusCase {
  const char* name;
  const char* reply;
  // Negative for a continuation line ("250-"), positive for a final one.
  int signedCode;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ReplyStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ReplyStatus, ReadsTheCodeOfTheLastLine) {
  // Starts at 12345, so the check proves the function writes the out value, 0 included.
  int code = 12345;
  EXPECT_EQ(GetParam().signedCode < 0 ? -GetParam().signedCode : GetParam().signedCode,
            MailSend::GetResponseStatus(GetParam().reply, &code));
  EXPECT_EQ(GetParam().signedCode, code);
}

// Only the last line counts, e.g. "220-a\r\n354 go" gives 354. A code is three digits followed by
// a space, "-", CR LF or the end, so "25 ok" and "250x" give 0. Empty and null replies give 0.
const StatusCase kStatuses[] = {
    {"Final", "250 ok\r\n", 250},
    {"Continued", "250-first\r\n", -250},
    {"LastOfMany", "220-a\r\n220-b\r\n220 c\r\n", 220},
    {"LastWithoutLineEnd", "220-a\r\n354 go", 354},
    {"CodeAlone", "250\r\n", 250},
    {"CodeAloneNoLineEnd", "221", 221},
    {"Garbage", "hello\r\n", 0},
    {"TwoDigits", "25 ok\r\n", 0},
    {"LetterAfterCode", "250x\r\n", 0},
    {"Empty", "", 0},
    {"NullReply", nullptr, 0},
};

// Names each instance after its case, e.g. ReadsTheCodeOfTheLastLine/Final.
INSTANTIATE_TEST_SUITE_P(MailSend, ReplyStatus, ::testing::ValuesIn(kStatuses),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
