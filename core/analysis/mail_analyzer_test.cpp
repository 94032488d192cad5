/*
 * Tests MailAnalyzer on stored mail files and on small mails built inline. A table of fixture rows
 * checks every getter for each file, once as read and once as POP3 text. Tables of senders and
 * subjects pin the rules that mark a mail as returned. Single tests pin the From precedence, the
 * Message-ID choice, the search for the original ID, how reuse resets state, that loading then
 * analysing gives the same result as analysing at once, attachment copies, the choice of body,
 * subject blanks and the send date. FixedClockTest holds the clock so that a fallback send date
 * can be compared with kAnalysisTime.
 */
#include "analysis/mail_analyzer.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/test_mail_files.h"
#include "platform/date_time.h"

namespace {

// The fixed instant the clock returns. kAnalysisTimeText must stay its ToString form, because
// fixture rows whose Date cannot be read expect exactly this text.
const DateTime kAnalysisTime(2024, 6, 1, 9, 0, 0);
const char kAnalysisTimeText[] = "2024/06/01 09:00:00";

// Holds the program's clock at kAnalysisTime for one test.
class FixedClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda returns the constant on every call, so every DateTime::Now() during a test gives
    // 2024/06/01 09:00:00.
    DateTime::SetClockForTesting([] { return kAnalysisTime; });
  }
  // Clears the override installed in SetUp, so the fixed time does not leak into tests that do not
  // use this fixture.
  void TearDown() override { DateTime::SetClockForTesting(nullptr); }
};

// One row per mail file, with the expected value of each getter. result is what MailAnalysis
// returns (0, or -1 for the mail with a broken header line). type is the GetMailType code: in
// these rows bounce/ files expect 1, receipt/ files 2, refusals 3, registrations 4, mails of no
// class -1, and the unanalysed mail -2.
struct FixtureCase {
  const char* name;
  const char* file;  // below testdata/
  int result;
  int type;
  const char* message_id;
  const char* original_id;
  const char* from;
  const char* subject;
  // Only a prefix is compared, so a row can leave out a long tail. If the body is shorter than the
  // prefix, substr yields the whole body and the comparison fails.
  const char* body_prefix;
  int attachments;
  // Compared with GetMailSendDate().ToString(), in the form "2024/05/01 12:15:23".
  const char* send_date;
};

// The rows also pin the order of the rules. ReceiptBeforeReturnedMailRules and
// RefuseInSubjectBeforeReturnedMailRules come from postmaster with a "Returned mail" subject, yet
// expect 2 and 3. RegisterBodyBeforeRefuseSubject expects 4 although its subject holds <REFUSE>.
// RefuseOnSecondLineIsNot expects -1, so a body tag counts only on the first line. The last two
// rows expect kAnalysisTimeText, because neither has a send date the analyzer reads.
const FixtureCase kFixtures[] = {
    {"PostfixWholeOriginal", "bounce/postfix-full-original.eml", 0, 1, "20240501031523.4VTz1C52A2@mx.example.jp",
     "20240501031521457.00000.12.34@lorwen.example.jp", "MAILER-DAEMON@mx.example.jp",
     "Undelivered Mail Returned to Sender", "This is the mail system at host mx.example.jp.", 2,
     "2024/05/01 12:15:23"},
    {"PostfixHeadersOnly", "bounce/postfix-headers-only.eml", 0, 1, "20240501031523.4VTz1C52A2@mx.example.jp",
     "20240501031521457.00000.12.34@lorwen.example.jp", "MAILER-DAEMON@mx.example.jp",
     "Undelivered Mail Returned to Sender", "This is the mail system at host mx.example.jp.", 2,
     "2024/05/01 12:15:23"},
    {"QmailCopyBelowThisLine", "bounce/qmail-below-this-line.eml", 0, 1, "",
     "20240501031521457.00001.12.35@lorwen.example.jp", "MAILER-DAEMON@mail.example.net", "failure notice",
     "Hi. This is the qmail-send program at mail.example.net.", 0, "2024/05/01 12:15:24"},
    {"MailerDaemonDisplayNameUnquoted", "bounce/sendmail-display-name.eml", 0, 1,
     "202405010320.44130KbC004321@relay.example.org", "20240501032009001.00000.12.40@lorwen.example.jp",
     "MAILER-DAEMON@relay.example.org", "Returned mail: see transcript for details",
     "The original message was received at", 2, "2024/05/01 12:20:11"},
    {"PostmasterDeliveryStatusFoldedHeaderId", "bounce/postmaster-delivery-status-headers-folded.eml", 0, 1,
     "bounce-7781@exchange.example.com", "20240501032958001.00000.12.41@lorwen.example.jp",
     "postmaster@exchange.example.com", "Undeliverable: May newsletter",
     "Delivery has failed to these recipients or groups:\r\n\r\nleft@exchange.example.com\r\n"
     "The e-mail address you entered couldn't be found. Please check the recipient's e-mail",
     2, "2024/05/01 12:30:00"},
    {"NoEnclosedHeadersTwoIdsInReplyTo", "bounce/in-reply-to-two-ids.eml", 0, 1, "nd-1@isp.example.ne.jp",
     "20240501030000001.00001.12.51@lorwen.example.jp", "postmaster@isp.example.ne.jp", "Mail delivery failed",
     "The following address could not be reached:", 0, "2024/05/01 13:00:00"},
    {"OrdinarySenderUserUnknownSubject", "bounce/ordinary-sender-user-unknown-subject.eml", 0, 1,
     "desk-2@hosting.example.com", "20240501030500001.00000.12.52@lorwen.example.jp", "desk@hosting.example.com",
     "Returned mail: User unknown", "Your mail to info@hosting.example.com", 0, "2024/05/01 13:05:00"},

    {"ReceiptRfc8098", "receipt/rfc8098-displayed.eml", 0, 2, "mdn-20240501-1@example.co.jp",
     "20240501031521457.00002.12.36@lorwen.example.jp", "hanako@example.co.jp", "Disposition notification",
     "The message sent on 2024-05-01", 2, "2024/05/01 14:00:00"},
    {"ReceiptOriginalMessageIdFolded", "receipt/original-message-id-folded.eml", 0, 2,
     "mdn-20240501-2@example.ne.jp", "20240501031521457.00003.12.37@lorwen.example.jp", "ichiro@example.ne.jp",
     "Read: May newsletter", "Your message was displayed.", 1, "2024/05/01 14:05:00"},
    {"ReceiptBeforeReturnedMailRules", "receipt/report-type-quoted-mixed-case.eml", 0, 2, "mdn-20240501-3@example.org",
     "20240501031521457.00004.12.38@lorwen.example.jp", "postmaster@example.org", "Returned mail notice: read",
     "Displayed.", 1, "2024/05/01 14:10:00"},
    {"ReceiptWithoutOriginalIdFallsBack", "receipt/without-original-message-id.eml", 0, 2,
     "mdn-20240501-4@example.com", "20240501031521457.00005.12.39@lorwen.example.jp", "jiro@example.com",
     "Read receipt", "Displayed.", 1, "2024/05/01 14:15:00"},

    {"RefuseFirstLine", "request/refuse-first-line.eml", 0, 3, "req-1@example.jp",
     "20240501031521457.00006.12.42@lorwen.example.jp", "taro@example.jp", "配信停止",
     "<REFUSE>\r\n今後のメールは不要です。\r\n", 0, "2024/05/01 15:00:00"},
    {"RefuseLowerCaseFromPostmaster", "request/refuse-lowercase-from-postmaster.eml", 0, 3, "req-2@example.com", "",
     "postmaster@example.com", "Returned mail: please stop", "<refuse> for postmaster@example.com", 0,
     "2024/05/01 15:05:00"},
    {"RefuseOnSecondLineIsNot", "request/refuse-on-second-line.eml", 0, -1, "req-3@example.co.jp", "",
     "hanako@example.co.jp", "stop", "Please stop sending.\r\n<REFUSE>", 0, "2024/05/01 15:10:00"},
    {"RefuseBase64InAlternative", "request/refuse-base64-in-alternative.eml", 0, 3, "req-4@example.net", "",
     "saburo@example.net", "unsubscribe", "<Refuse>\r\nよろしくお願いします。\r\n", 1, "2024/05/01 15:15:00"},
    {"RegisterIso2022Jp", "request/register-iso-2022-jp.eml", 0, 4, "req-5@example.jp", "", "shiro@example.jp",
     "登録希望",
     "<REGISTER>\r\n<EMAIL>shiro@example.jp</EMAIL>\r\n<NAME_SEI>山田</NAME_SEI><NAME_MEI>四郎</NAME_MEI>\r\n"
     "<PREFECTURE>東京都</PREFECTURE>",
     0, "2024/05/01 15:20:00"},
    // Answers to a List-Unsubscribe header: a provider's own body keeps only
    // the subject; a mail client sends subject and body as the URI says.
    {"RefuseInSubjectWithProviderBody", "request/unsubscribe-provider-body-subject-tag.eml", 0, 3,
     "CAG4xk1=unsub-7781@mail.gmail.example", "", "hanako.yamada@gmail.example", "<REFUSE> 42-9f2c4e1a7b3d5f60",
     "This message was automatically generated by Gmail.", 0, "2024/05/02 09:12:40"},
    {"RefuseInEncodedSubject", "request/unsubscribe-mail-client-encoded-subject.eml", 0, 3, "unsub-2@example.ne.jp",
     "", "ichiro@example.ne.jp", "配信停止 <REFUSE> 7-00ff00ff00ff00ff", "今後のご案内は不要です。", 0,
     "2024/05/02 09:20:00"},
    {"RefuseInSubjectBeforeReturnedMailRules", "request/refuse-subject-from-postmaster.eml", 0, 3,
     "unsub-4@example.org", "", "postmaster@example.org", "Returned mail: <REFUSE> please stop",
     "Please remove this address", 0, "2024/05/02 09:40:00"},
    {"RegisterBodyBeforeRefuseSubject", "request/unsubscribe-subject-tag-register-body.eml", 0, 4,
     "unsub-3@example.jp", "", "shiro@example.jp", "<REFUSE> old list, new address", "<REGISTER>", 0,
     "2024/05/02 09:30:00"},

    {"JapaneseSubjectAndJisBody", "ordinary/japanese-subject-and-jis-body.eml", 0, -1, "ord-1@example.co.jp", "",
     "hanako@example.co.jp", "五月のご案内（会員様向け）",
     "いつもお世話になっております。\r\n来月もよろしくお願いします。\r\n", 0, "2024/05/01 16:00:00"},
    {"JisBodyWithoutCharset", "ordinary/jis-body-without-charset.eml", 0, -1, "ord-2@example.jp", "",
     "goro@example.jp", "hello", "文字コードの指定がない本文です。\r\n", 0, "2024/05/01 16:05:00"},
    {"AttachmentsAroundBody", "ordinary/attachments-around-body.eml", 0, -1, "ord-3@example.jp", "",
     "rokuro@example.jp", "documents", "Please find the price list attached. Total = 3 files. Thanks.\r\n", 3,
     "2024/05/01 16:10:00"},
    {"TwoDigitYearKeepsAnalysisTime", "ordinary/two-digit-year.eml", 0, -1, "ord-4@example.jp", "",
     "nanao@example.jp", "old client", "An old mail client", 0, kAnalysisTimeText},
    {"HeaderLineWithoutColonNotAnalysed", "ordinary/header-line-without-colon.eml", -1, -2, "", "", "", "", "", 0,
     kAnalysisTimeText},
};

// Derives from FixedClockTest so that rows which fall back to the analysis time compare equal on
// any day.
class FixtureTest : public FixedClockTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(FixtureTest, Analyses) {
  const FixtureCase& c = GetParam();
  // An empty text stops the case here, instead of failing every field with a misleading
  // difference.
  std::string text = ReadTestMail(c.file);
  ASSERT_FALSE(text.empty()) << c.file;

  MailAnalyzer analyzer;
  // Every getter is checked even when result is -1, so a failed analysis must also leave the empty
  // values in the row.
  EXPECT_EQ(analyzer.MailAnalysis(text), c.result);
  EXPECT_EQ(analyzer.GetMailType(), c.type);
  EXPECT_EQ(analyzer.GetMessageID(), c.message_id);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), c.original_id);
  EXPECT_EQ(analyzer.GetFromAddress(), c.from);
  EXPECT_EQ(analyzer.GetDecodeMailSubject(), c.subject);
  EXPECT_EQ(analyzer.GetDecodeMailBody().substr(0, std::string(c.body_prefix).size()), c.body_prefix);
  EXPECT_EQ(analyzer.GetAttachFileNum(), c.attachments);
  EXPECT_EQ(analyzer.GetMailSendDate().ToString(), c.send_date);
}

// The same mail as a POP3 server hands it over: CR LF line ends and the
// terminating "." line still attached.
TEST_P(FixtureTest, AnalysesPopText) {
  const FixtureCase& c = GetParam();
  std::string text = ToPopText(ReadTestMail(c.file));

  // This pass checks only the result, the type, the original ID and the sender. Body, subject,
  // attachments and date are left to the Analyses test.
  MailAnalyzer analyzer;
  EXPECT_EQ(analyzer.MailAnalysis(text), c.result);
  EXPECT_EQ(analyzer.GetMailType(), c.type);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), c.original_id);
  EXPECT_EQ(analyzer.GetFromAddress(), c.from);
}

// The generator uses each row's name as the test name. GoogleTest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mails, FixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& i) { return std::string(i.param.name); });

// Builds a minimal mail with a fixed To and Message-ID. from, subject and body go in as given,
// without encoding, so each table row controls just one header.
std::string SimpleMail(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nTo: dm@lorwen.example.jp\r\nSubject: " + subject +
         "\r\nMessage-ID: <m@example.jp>\r\n\r\n" + body + "\r\n";
}

struct SenderCase {
  const char* name;
  const char* from;
  int type;
};

// Only the address decides, in any letter case. A daemon name in a display name or in a comment
// gives -1. Some names count inside a longer local part ("ccadmin", "admins2", "supervisor.team"),
// but "root" counts only as the whole local part: "chroot" and "rooted" give -1.
const SenderCase kSenders[] = {
    {"MailerDaemon", "MAILER-DAEMON@mx.example.jp", 1},
    {"MailerDaemonLowerCase", "mailer-daemon@mx.example.jp", 1},
    {"Postmaster", "Postmaster@example.jp", 1},
    {"MailDeliverySubsystem", "Mail.Delivery.Subsystem@example.jp", 1},
    {"SysAdmin", "sysadmin@example.jp", 1},
    {"Root", "root@example.jp", 1},
    {"Admin", "admin@example.jp", 1},
    {"Admins2", "admins2@example.jp", 1},
    {"CcAdmin", "ccadmin@example.jp", 1},
    {"Supervisor", "supervisor.team@example.jp", 1},
    {"SmtpAdmin", "smtp-admin@example.jp", 1},
    {"PostMasterHyphen", "post-master@example.jp", 1},
    {"MailerAgent", "Mailer-Agent@example.jp", 1},
    {"SmtpMaster", "smtp-master@example.jp", 1},
    {"Sysop", "sysop@example.jp", 1},
    {"Uxgw", "uxgw@example.jp", 1},
    {"DisplayNameNotAddress", "MAILER-DAEMON <someone@example.jp>", -1},
    {"QuotedDisplayNameIgnored", "\"Postmaster\" <someone@example.jp>", -1},
    {"CommentIgnored", "someone@example.jp (Postmaster)", -1},
    {"RootNotAtStart", "chroot@example.jp", -1},
    {"RootWithoutAt", "rooted@example.jp", -1},
    {"Ordinary", "hanako@example.co.jp", -1},
};

class SenderRuleTest : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderRuleTest, DaemonSendersAreReturnedMail) {
  MailAnalyzer analyzer;
  // Subject "hello" and body "text" match no other rule, so the sender alone decides the type.
  ASSERT_EQ(analyzer.MailAnalysis(SimpleMail(GetParam().from, "hello", "text")), 0);
  EXPECT_EQ(analyzer.GetMailType(), GetParam().type) << analyzer.GetFromAddress();
}

INSTANTIATE_TEST_SUITE_P(Senders, SenderRuleTest, ::testing::ValuesIn(kSenders),
                         [](const ::testing::TestParamInfo<SenderCase>& i) { return std::string(i.param.name); });

struct SubjectCase {
  const char* name;
  const char* subject;
  int type;
};

// Word pairs match in any letter case and need no space between them ("unknownuser"). The five
// words of "mail could not be delivered" may be spread out, but all five must appear, so "Mail
// could be delivered" gives -1. A single word such as "Unknown" or "Returned" is not enough. An
// encoded word next to the plain words does not stop the match.
const SubjectCase kSubjects[] = {
    {"UserUnknown", "Returned mail: User unknown", 1},
    {"UserUnknownAnyCase", "USER UNKNOWN", 1},
    {"WordsAnywhere", "unknownuser", 1},
    {"HostUnknown", "Host unknown (Name server: example.jp: host not found)", 1},
    {"ServiceUnavailable", "Warning: service temporarily unavailable", 1},
    {"FailureNotice", "failure notice", 1},
    {"ReturnedMail", "Returned mail: see transcript for details", 1},
    {"MailCouldNotBeDelivered", "Mail could not be delivered", 1},
    {"AllFiveWordsSpread", "Your mail to x could not be delivered", 1},
    {"EncodedJapaneseAroundWords", "=?ISO-2022-JP?B?GyRCJCIbKEI=?= User unknown", 1},
    {"OneWordOfPairOnly", "Unknown", -1},
    {"FourOfFiveWords", "Mail could be delivered", -1},
    {"ReturnedAlone", "Returned", -1},
    {"Ordinary", "May newsletter", -1},
    // "ザ" is 0x83 0x55 in Shift-JIS: its trail byte is the ASCII 'U'.
    {"TrailByteIsNoLetter", "ザser unknown", -1},
};

class SubjectRuleTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectRuleTest, SubjectWordsMarkReturnedMail) {
  MailAnalyzer analyzer;
  // The sender is an ordinary address, so only the subject can make the mail returned.
  ASSERT_EQ(analyzer.MailAnalysis(SimpleMail("hanako@example.co.jp", GetParam().subject, "text")), 0);
  EXPECT_EQ(analyzer.GetMailType(), GetParam().type) << analyzer.GetDecodeMailSubject();
}

INSTANTIATE_TEST_SUITE_P(Subjects, SubjectRuleTest, ::testing::ValuesIn(kSubjects),
                         [](const ::testing::TestParamInfo<SubjectCase>& i) { return std::string(i.param.name); });

// The same analyzer is reused, so each call must reset the sender. From wins over Sender, and
// Sender over Return-Path, whose angle brackets are dropped. With none of the three, the sender is
// empty. Only the first address of the first From field is taken.
TEST(FromAddressTest, FromThenSenderThenReturnPath) {
  MailAnalyzer analyzer;
  analyzer.MailAnalysis("Return-Path: <bounce@example.jp>\r\nSender: list@example.jp\r\nFrom: a@example.jp\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetFromAddress(), "a@example.jp");
  analyzer.MailAnalysis("Return-Path: <bounce@example.jp>\r\nSender: list@example.jp\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetFromAddress(), "list@example.jp");
  analyzer.MailAnalysis("Return-Path: <bounce@example.jp>\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetFromAddress(), "bounce@example.jp");
  analyzer.MailAnalysis("Subject: none\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetFromAddress(), "");
  // Only the first From field counts.
  analyzer.MailAnalysis("From: a@example.jp, b@example.jp\r\nFrom: c@example.jp\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetFromAddress(), "a@example.jp");
}

TEST(MessageIdTest, LastBracketedMessageIdWins) {
  MailAnalyzer analyzer;
  // Field names match in any case. The second bracketed ID replaces the first, and the unbracketed
  // "broken" is skipped, so the result is "second@x".
  analyzer.MailAnalysis("Message-ID: <first@x>\r\nmessage-id: <second@x>\r\nMESSAGE-ID: broken\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetMessageID(), "second@x");
}

TEST(OriginalIdTest, ReferencesBeforeInReplyToAndEveryKind) {
  MailAnalyzer analyzer;
  analyzer.MailAnalysis(
      "From: a@example.jp\r\nIn-Reply-To: <irt@x>\r\nReferences: <r1@x>\r\n <r2@x> (comment <c@x>)\r\n\r\nx\r\n");
  // Reply headers alone do not classify a mail from an ordinary sender: the type stays -1.
  EXPECT_EQ(analyzer.GetMailType(), -1);
  // References is read before In-Reply-To, and its last ID is taken, over a folded line. "<c@x>"
  // sits in a comment and is ignored, giving "r2@x".
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "r2@x");

  // A quoted string or encoded word holding brackets is not an ID.
  analyzer.MailAnalysis("From: a@example.jp\r\nIn-Reply-To: <irt@x> \"<q@x>\" =?us-ascii?Q?<e@x>?=\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "irt@x");

  // A References value without any ID falls back to In-Reply-To.
  analyzer.MailAnalysis("From: a@example.jp\r\nReferences: none\r\nIn-Reply-To: <irt@x>\r\n\r\nx\r\n");
  // References holds no ID, so the search moves on to In-Reply-To even though References comes
  // first in the mail.
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "irt@x");
}

TEST(ReturnedMailTest, EnclosedMessageWithoutIdFallsBackToReferences) {
  std::string mail =
      "From: MAILER-DAEMON@mx.example.jp\r\nReferences: <ref@lorwen.example.jp>\r\n"
      "Content-Type: multipart/report; report-type=delivery-status; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nfailed\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nFrom: dm@lorwen.example.jp\r\nMessage-ID: no brackets\r\n"
      "Message-ID: <second-field@x>\r\n\r\nbody\r\n"
      "--b--\r\n";
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(mail), 0);
  // The MAILER-DAEMON sender makes it returned mail. The enclosed first Message-ID has no
  // brackets, so the ID in the second field is not used and References supplies the original ID.
  EXPECT_EQ(analyzer.GetMailType(), 1);
  // Only the enclosed message's first Message-ID field is read.
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "ref@lorwen.example.jp");
}

TEST(ReturnedMailTest, ReportWrappedInMixedIsSearched) {
  std::string mail =
      "From: MAILER-DAEMON@gw.example.jp\r\n"
      "Content-Type: multipart/mixed; boundary=outer\r\n\r\n"
      "--outer\r\nContent-Type: text/plain\r\n\r\nscanned by the gateway\r\n"
      "--outer\r\nContent-Type: multipart/report; report-type=delivery-status; boundary=inner\r\n\r\n"
      "--inner\r\nContent-Type: message/delivery-status\r\n\r\nAction: failed\r\n"
      "--inner\r\nContent-Type: text/rfc822-headers\r\n\r\nMessage-Id: <wrapped@lorwen.example.jp>\r\n"
      "--inner--\r\n"
      "--outer--\r\n";
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(mail), 0);
  // The delivery report is nested inside multipart/mixed. Its text/rfc822-headers part is still
  // found, and "Message-Id" matches in any case.
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "wrapped@lorwen.example.jp");
}

TEST(ReadReceiptTest, NotificationMustBeTheSecondPart) {
  std::string mail =
      "From: a@example.jp\r\nIn-Reply-To: <irt@x>\r\n"
      "Content-Type: multipart/report; report-type=disposition-notification; boundary=b\r\n\r\n"
      "--b\r\nContent-Type: message/disposition-notification\r\n\r\nOriginal-Message-ID: <first-part@x>\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nOriginal-Message-ID: <second-part@x>\r\n"
      "--b--\r\n";
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(mail), 0);
  // The report type alone gives type 2. Original-Message-ID is read only from the second part and
  // only when that part is the notification, so neither ID here is taken and In-Reply-To supplies
  // "irt@x".
  EXPECT_EQ(analyzer.GetMailType(), 2);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "irt@x");
}

TEST(ReadReceiptTest, ReportTypeMustMatchWholly) {
  MailAnalyzer analyzer;
  // A wrong report-type, a report-type on multipart/mixed, and multipart/report without a
  // report-type each give -1. The analyzer is reused across the three mails.
  for (const char* ct : {"multipart/report; report-type=disposition-notifications; boundary=b",
                         "multipart/mixed; report-type=disposition-notification; boundary=b",
                         "multipart/report; boundary=b"}) {
    std::string mail = std::string("From: a@example.jp\r\nContent-Type: ") + ct +
                       "\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n";
    ASSERT_EQ(analyzer.MailAnalysis(mail), 0);
    EXPECT_EQ(analyzer.GetMailType(), -1) << ct;
  }
}

TEST_F(FixedClockTest, ReuseStartsAfresh) {
  MailAnalyzer analyzer;
  // Fills the analyzer with a returned mail, two attachments and a send date before the ordinary
  // mails that follow.
  ASSERT_EQ(analyzer.MailAnalysis(ReadTestMail("bounce/postfix-full-original.eml")), 0);
  ASSERT_EQ(analyzer.GetAttachFileNum(), 2);

  ASSERT_EQ(analyzer.MailAnalysis(SimpleMail("a@example.jp", "hi", "text")), 0);
  EXPECT_EQ(analyzer.GetMailType(), -1);
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "");
  EXPECT_EQ(analyzer.GetAttachFileNum(), 0);
  // SimpleMail has no Date field, so the send date is the analysis time and not the previous
  // mail's date.
  EXPECT_EQ(analyzer.GetMailSendDate(), kAnalysisTime);

  ASSERT_EQ(analyzer.MailAnalysis(ReadTestMail("receipt/rfc8098-displayed.eml")), 0);
  // A failed analysis clears every field, not just some of them: the type goes to -2, strings
  // become empty, attachments 0, and the date returns to the analysis time.
  ASSERT_EQ(analyzer.MailAnalysis(ReadTestMail("ordinary/header-line-without-colon.eml")), -1);
  EXPECT_EQ(analyzer.GetMailType(), -2);
  EXPECT_EQ(analyzer.GetMessageID(), "");
  EXPECT_EQ(analyzer.GetOriginalMessageID(), "");
  EXPECT_EQ(analyzer.GetFromAddress(), "");
  EXPECT_EQ(analyzer.GetDecodeMailBody(), "");
  EXPECT_EQ(analyzer.GetDecodeMailSubject(), "");
  EXPECT_EQ(analyzer.GetAttachFileNum(), 0);
  EXPECT_EQ(analyzer.GetMailSendDate(), kAnalysisTime);
}

TEST(LoadThenAnalyseTest, ParsedMailAndConstructorsGiveTheSameResult) {
  std::string text = ReadTestMail("bounce/postfix-headers-only.eml");
  MimeFormatStruct parsed;
  MimeDecodeTool tool;
  // MimeDecode reports success with 1, while MailAnalysis uses 0.
  ASSERT_EQ(tool.MimeDecode(text, parsed), 1);

  MailAnalyzer from_parsed;
  EXPECT_EQ(from_parsed.MailAnalysis(parsed), 0);
  MailAnalyzer constructed_text(text);
  // The text constructor only loads the mail. The type stays -2 until MailAnalysis() is called
  // without arguments.
  EXPECT_EQ(constructed_text.GetMailType(), -2);  // loaded, not analysed
  EXPECT_EQ(constructed_text.MailAnalysis(), 0);
  MailAnalyzer constructed_parsed(parsed);
  EXPECT_EQ(constructed_parsed.MailAnalysis(), 0);
  // Analysing the loaded mail twice gives the same attachments, not twice as many.
  EXPECT_EQ(constructed_parsed.MailAnalysis(), 0);

  // All three routes must agree on the type, the original ID and the attachment count.
  for (MailAnalyzer* a : {&from_parsed, &constructed_text, &constructed_parsed}) {
    EXPECT_EQ(a->GetMailType(), 1);
    EXPECT_EQ(a->GetOriginalMessageID(), "20240501031521457.00000.12.34@lorwen.example.jp");
    EXPECT_EQ(a->GetAttachFileNum(), 2);
  }

  MimeFormatStruct back;
  from_parsed.GetMailData(back);
  EXPECT_EQ(back.headers.size(), parsed.headers.size());
  // GetMailData copies back the parsed mail: the same header count as was parsed, and three
  // top-level parts.
  EXPECT_EQ(back.parts.size(), 3u);

  MailAnalyzer broken;
  // A header line without a colon makes loading fail with -1. A later valid text loads with 0 on
  // the same object.
  EXPECT_EQ(broken.SetMailData(std::string("X-Broken\r\nFrom: a@b.jp\r\n\r\nx\r\n")), -1);
  EXPECT_EQ(broken.SetMailData(text), 0);
}

TEST(AttachmentTest, CopiesInOrderAndRefusesOutOfRange) {
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(ReadTestMail("ordinary/attachments-around-body.eml")), 0);
  ASSERT_EQ(analyzer.GetAttachFileNum(), 3);

  MimeFormatStruct part;
  // Attachments are indexed from 0 in the order they appear, and GetAttachFileData returns 1 for a
  // valid index. The copy keeps the encoded body as received.
  ASSERT_EQ(analyzer.GetAttachFileData(0, part), 1);
  EXPECT_NE(part.contentTypeValue.find("application/pdf"), std::string::npos);
  EXPECT_NE(part.body.find("JVBERi0xLjQK"), std::string::npos);  // still Base64, as received
  ASSERT_EQ(analyzer.GetAttachFileData(1, part), 1);
  EXPECT_NE(part.contentTypeValue.find("image/png"), std::string::npos);
  ASSERT_EQ(analyzer.GetAttachFileData(2, part), 1);
  ASSERT_FALSE(part.headers.empty());
  // Header values keep their leading blank, as in " forwarded".
  EXPECT_EQ(part.headers[1].value, " forwarded");

  MimeFormatStruct untouched;
  untouched.body = "kept";
  // For an index of 3 with three attachments, or for -1, the call returns 0 and leaves the target
  // unchanged, as the body "kept" shows.
  EXPECT_EQ(analyzer.GetAttachFileData(3, untouched), 0);
  EXPECT_EQ(analyzer.GetAttachFileData(-1, untouched), 0);
  EXPECT_EQ(untouched.body, "kept");
}

TEST(BodyTest, PartWithoutContentTypeIsTextAndLaterTextIsAttachment) {
  std::string mail =
      "From: a@example.jp\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Disposition: inline\r\n\r\nplain part without type\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nsecond text\r\n"
      "--b--\r\n";
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis(mail), 0);
  // The first part has no Content-Type, so it is treated as text and becomes the body. The later
  // text/plain part is counted as an attachment.
  EXPECT_EQ(analyzer.GetDecodeMailBody(), "plain part without type\r\n");
  EXPECT_EQ(analyzer.GetAttachFileNum(), 1);
}

TEST(BodyTest, CharsetOtherThanJisStaysAsItIs) {
  // Shift-JIS declared as such is already the library's text.
  MailAnalyzer analyzer;
  ASSERT_EQ(analyzer.MailAnalysis("From: a@example.jp\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
                                  "日本語\r\n"),
            0);
  // The body is returned unchanged because its charset is not JIS.
  EXPECT_EQ(analyzer.GetDecodeMailBody(), "日本語\r\n");
}

TEST(SubjectTest, OnlyOneLeadingBlankRemoved) {
  MailAnalyzer analyzer;
  analyzer.MailAnalysis("From: a@example.jp\r\nSubject:  two blanks\r\n\r\nx\r\n");
  // Only one blank after the colon is removed, and with no blank nothing is removed.
  EXPECT_EQ(analyzer.GetDecodeMailSubject(), " two blanks");
  analyzer.MailAnalysis("From: a@example.jp\r\nSubject:no blank\r\nSubject: second\r\n\r\nx\r\n");
  // A second Subject field does not replace the first.
  EXPECT_EQ(analyzer.GetDecodeMailSubject(), "no blank");
}

TEST_F(FixedClockTest, SendDateIsMovedToLocalTimeOrStaysAtAnalysisTime) {
  MailAnalyzer analyzer;
  analyzer.MailAnalysis("From: a@example.jp\r\nDate: Tue, 01 Apr 2003 12:00:00 GMT\r\n\r\nx\r\n");
  // GMT 12:00 is expected to read 21:00, so the test assumes a local zone nine hours ahead of GMT.
  EXPECT_EQ(analyzer.GetMailSendDate().ToString(), "2003/04/01 21:00:00");
  // Only the first Date field counts, even when a later one could be read.
  analyzer.MailAnalysis("From: a@example.jp\r\nDate: 1 Apr 03 12:00 JST\r\nDate: 01 Apr 2003 12:00 JST\r\n\r\nx\r\n");
  // The first Date has a two-digit year, which the analyzer does not read. The readable second
  // Date is ignored, so the date stays at the analysis time.
  EXPECT_EQ(analyzer.GetMailSendDate(), kAnalysisTime);
  analyzer.MailAnalysis("From: a@example.jp\r\n\r\nx\r\n");
  EXPECT_EQ(analyzer.GetMailSendDate(), kAnalysisTime);
}

TEST(ReformatHeaderBodyStringTest, IsTheMemberForm) {
  MailAnalyzer analyzer;
  // Whitespace and the comment "(note)" are dropped, while the quoted display name and the
  // bracketed address are kept side by side.
  EXPECT_EQ(analyzer.ReformatHeaderBodyString(" \"A B\" (note) <a@b.jp>"), "\"A B\"<a@b.jp>");
}

}  // namespace
