// Returned mail recognised by the standards, over fixture mails written from
// the RFCs and from what common servers send: each row names the fixture,
// what kind of mail it is and what the receive run needs from it.
#include "analysis/delivery_report.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/test_mail_files.h"

namespace {

using Kind = ReturnedMailKind;
using Source = OriginalIdSource;

// The expected reading of one fixture mail; its fields mirror the kind, recipient_address, status,
// permanent, NamesDeadAddress() and original Message-ID of the ReturnedMailReport that
// AnalyzeReturnedMail gives back for that file.
struct ReportCase {
  // Becomes the suffix of the test name, so it must be unique across kReports and hold only
  // letters, digits and underscores.
  const char* name;
  const char* file;  // below testdata/
  Kind kind;
  // Expected recipient_address; rows of kinds other than kFailed and kComplaint expect "" here.
  const char* recipient;  // recipient_address
  // Expected enhanced status code; it can be "" for a failure whose text gives no code, while
  // permanent may still be true, as in MobileCarrierPlainTextReplyCodeOnly, so the two are checked
  // apart.
  const char* status;
  bool permanent;
  // True only in rows with a permanent 5.1.1, 5.1.2 or 5.1.10; 5.2.2 (mailbox full), 5.7.1 and the
  // temporary 4.4.1 row expect false.
  bool dead_address;  // NamesDeadAddress()
  // Written without its domain: the test appends kOurs unless the string is empty, which stands
  // for no Message-ID at all.
  const char* original_id;
  // kNotFound exactly in the rows whose original_id is empty, the same pairing the fuzz target
  // demands of every report.
  Source source;
};

// Domain part added to every non-empty original_id of kReports; the ids of kInline carry it
// written out in full instead.
const char kOurs[] = "@lorwen.example.jp";

// Grouped by kind of mail; each row runs through both tests of DeliveryReportTest, so each fixture
// must read the same whether its lines end in LF or in CR LF.
const ReportCase kReports[] = {
    // Failure reports with an RFC 3464 part.
    {"PostfixUserUnknown", "bounce/postfix-full-original.eml", Kind::kFailed, "nobody@mx.example.jp", "5.1.1", true,
     true, "20240501031521457.00000.12.34", Source::kEnclosedMessage},
    {"PostfixHeadersOnly", "bounce/postfix-headers-only.eml", Kind::kFailed, "nobody@mx.example.jp", "5.1.1", true,
     true, "20240501031521457.00000.12.34", Source::kEnclosedHeaders},
    {"PostfixGaveUpAfterDeferralIsTemporaryClass", "failed/postfix-gave-up-after-deferral-4.4.1.eml", Kind::kFailed,
     "kobayashi@down.example.com", "4.4.1", false, false, "20240601030000001.00010.12.70", Source::kEnclosedHeaders},
    {"PostfixCutShortWithoutClosingBoundary", "failed/cut-short-report-without-closing-boundary.eml", Kind::kFailed,
     "kato@cut.example.jp", "5.1.1", true, true, "20240601014957001.00006.12.66", Source::kEnclosedMessage},
    {"SendmailHostUnknownFoldedIdInHeadersPart", "failed/sendmail-host-unknown-5.1.2-headers-only.eml", Kind::kFailed,
     "sato@no-such-host.example", "5.1.2", true, true, "20240601010957001.00002.12.62", Source::kEnclosedHeaders},
    {"SendmailDisplayName", "bounce/sendmail-display-name.eml", Kind::kFailed, "someone@relay.example.org", "5.1.1",
     true, true, "20240501032009001.00000.12.40", Source::kEnclosedMessage},
    {"EximReportMailboxFullIsNoDeadAddress", "failed/exim-report-mailbox-full-5.2.2.eml", Kind::kFailed,
     "suzuki@exim.example.org", "5.2.2", true, false, "20240601000000001.00001.12.61", Source::kEnclosedMessage},
    {"Microsoft365NullMxStatusOriginalRecipient", "failed/microsoft365-recipient-not-found-5.1.10.eml", Kind::kFailed,
     "kimura@contoso.example", "5.1.10", true, true, "20240601011958001.00003.12.63", Source::kEnclosedMessage},
    {"ExchangePostmasterFoldedHeaders", "bounce/postmaster-delivery-status-headers-folded.eml", Kind::kFailed,
     "left@exchange.example.com", "5.1.10", true, true, "20240501032958001.00000.12.41", Source::kEnclosedHeaders},
    {"GmailAccountDoesNotExist", "failed/gmail-account-does-not-exist.eml", Kind::kFailed,
     "yamada.taro.notexist@gmail.com", "5.1.1", true, true, "20240601013000001.00004.12.64", Source::kEnclosedMessage},
    {"AmazonSesBounce", "failed/amazon-ses-bounce-5.1.1.eml", Kind::kFailed, "ito@ses.example.com", "5.1.1", true,
     true, "20240601014000001.00005.12.65", Source::kEnclosedMessage},
    {"GatewayBase64EncodedReportParts", "failed/report-parts-base64-encoded.eml", Kind::kFailed,
     "matsumoto@example.co.jp", "5.7.1", true, false, "20240601031000001.00011.12.71", Source::kEnclosedMessage},
    {"RecipientsRunTogetherGenericStatusRefined", "failed/delivery-status-recipients-run-together.eml", Kind::kFailed,
     "second@relay.example.net", "5.1.1", true, true, "20240601032000001.00012.12.72", Source::kEnclosedHeaders},
    {"OriginalIdFromReportFieldWithoutOriginal", "failed/report-field-original-message-id-without-original.eml",
     Kind::kFailed, "endo@blocked.example.com", "5.7.1", true, false, "20240602025958001.00013.12.73",
     Source::kReportField},
    {"MobileCarrierNoOriginalButFinalRecipient", "failed/mobile-carrier-report-without-original.eml", Kind::kFailed,
     "hanako-0601@docomo.example.ne.jp", "5.2.0", true, false, "", Source::kNotFound},

    // Failure reports without a machine-readable part.
    {"QmailCopyBelowThisLine", "bounce/qmail-below-this-line.eml", Kind::kFailed, "gone@example.net", "5.1.1", true,
     true, "20240501031521457.00001.12.35", Source::kQuotedHeaders},
    {"QmailWithoutCopyNamesRecipient", "failed/qmail-without-copy-of-original.eml", Kind::kFailed,
     "hayashi@qmail.example.org", "5.1.1", true, true, "", Source::kNotFound},
    {"EximPlainFailedRecipientsHeader", "failed/exim-plain-x-failed-recipients.eml", Kind::kFailed,
     "tanaka@exim.example.org", "5.1.1", true, true, "20240601010209001.00000.12.60", Source::kQuotedHeaders},
    {"MobileCarrierPlainTextReplyCodeOnly", "failed/mobile-carrier-plain-text-user-unknown.eml", Kind::kFailed,
     "jiro-mobile@ezweb.example.ne.jp", "", true, false, "", Source::kNotFound},
    {"MobileCarrierMixedWithOriginal", "failed/mobile-carrier-mixed-with-original.eml", Kind::kFailed,
     "saburo@sb.example.ne.jp", "5.1.1", true, true, "20240601023958001.00009.12.69", Source::kEnclosedMessage},
    {"LocalisedSubjectNoReplySender", "failed/localised-subject-no-reply-sender.eml", Kind::kFailed,
     "nakamura@isp.example.ne.jp", "5.1.1", true, true, "20240601020000001.00007.12.67", Source::kQuotedHeaders},
    {"Utf8LocalisedReportBase64Body", "failed/utf8-localised-report-base64-body.eml", Kind::kFailed,
     "watanabe@mobile.example.jp", "", false, false, "20240601021000001.00008.12.68", Source::kQuotedHeaders},
    {"LocalisedSubjectFromSystemAdministrator", "failed/localised-subject-system-admin-without-copy.eml",
     Kind::kFailed, "fukuda@isp.example.jp", "", false, false, "", Source::kNotFound},
    {"OrdinarySenderUserUnknownSubject", "bounce/ordinary-sender-user-unknown-subject.eml", Kind::kFailed,
     "info@hosting.example.com", "", false, false, "20240501030500001.00000.12.52", Source::kReferences},
    {"NoEnclosedHeadersTwoIdsInReplyTo", "bounce/in-reply-to-two-ids.eml", Kind::kFailed, "user@isp.example.ne.jp",
     "", false, false, "20240501030000001.00001.12.51", Source::kReferences},

    // Delay warnings and success notices: never a returned mail.
    {"PostfixDelayedMailWarning", "delayed/postfix-delayed-mail-warning.eml", Kind::kDelayedOnly, "", "", false, false,
     "20240601010000001.00020.12.80", Source::kEnclosedHeaders},
    {"SendmailWarningFourHours", "delayed/sendmail-warning-could-not-send-for-4-hours.eml", Kind::kDelayedOnly, "", "",
     false, false, "20240601010958001.00021.12.81", Source::kEnclosedHeaders},
    {"EximPlainDelayWarning", "delayed/exim-plain-delay-warning.eml", Kind::kDelayedOnly, "", "", false, false,
     "20240531010000001.00022.12.82", Source::kReferences},
    {"GmailDeliveryIncomplete", "delayed/gmail-delivery-incomplete.eml", Kind::kDelayedOnly, "", "", false, false,
     "20240601020000001.00023.12.83", Source::kEnclosedMessage},
    {"Microsoft365DeliveryDelayed", "delayed/microsoft365-delivery-delayed.eml", Kind::kDelayedOnly, "", "", false,
     false, "20240601050000001.00024.12.84", Source::kEnclosedHeaders},
    {"RelayedAndDelivered", "delayed/relayed-and-delivered-success-notice.eml", Kind::kDelayedOnly, "", "", false,
     false, "20240601060000001.00025.12.85", Source::kEnclosedMessage},

    // Feedback reports.
    {"ArfAbuseRecipientFromOriginalHeaders", "complaint/arf-abuse-redacted-recipient.eml", Kind::kComplaint,
     "redacted@mail.example.com", "", false, false, "20240601000000001.00030.12.90", Source::kEnclosedHeaders},
    {"AmazonSesComplaintOriginalRcptTo", "complaint/amazon-ses-complaint-original-rcpt-to.eml", Kind::kComplaint,
     "ueda@isp.example.com", "", false, false, "20240601010500001.00031.12.91", Source::kEnclosedMessage},
    {"ArfNotSpamIsNoComplaint", "complaint/arf-not-spam-is-no-complaint.eml", Kind::kNone, "", "", false, false,
     "20240601011000001.00032.12.92", Source::kEnclosedMessage},

    // Automatic replies: never a returned mail.
    {"Rfc3834VacationAutoReplied", "autoreply/rfc3834-vacation-auto-replied.eml", Kind::kAutoReply, "", "", false,
     false, "20240601080000001.00040.12.95", Source::kReferences},
    {"OutlookAutomaticReply", "autoreply/outlook-automatic-reply.eml", Kind::kAutoReply, "", "", false, false,
     "20240601081000001.00041.12.96", Source::kReferences},
    {"AbsenceTextReplyFromAdminAddress", "autoreply/absence-text-reply-from-admin-address.eml", Kind::kAutoReply,
     "", "", false, false, "20240601130000001.00042.12.98", Source::kReferences},
    {"VacationFromAdminAddressWithoutHeaders", "autoreply/vacation-from-admin-address-without-headers.eml",
     Kind::kAutoReply, "", "", false, false, "", Source::kNotFound},

    // Read receipts.
    {"ReceiptRfc8098", "receipt/rfc8098-displayed.eml", Kind::kReadReceipt, "", "", false, false,
     "20240501031521457.00002.12.36", Source::kDispositionNotification},
    {"ReceiptFromPostmasterWithReturnedMailSubject", "receipt/report-type-quoted-mixed-case.eml", Kind::kReadReceipt,
     "", "", false, false, "20240501031521457.00004.12.38", Source::kDispositionNotification},
    {"ReceiptWithoutOriginalIdFallsBack", "receipt/without-original-message-id.eml", Kind::kReadReceipt, "", "", false,
     false, "20240501031521457.00005.12.39", Source::kReferences},
    {"ReceiptCutShort", "receipt/read-receipt-cut-short.eml", Kind::kReadReceipt, "", "", false, false,
     "20240601090000001.00050.12.97", Source::kDispositionNotification},

    // Mails that are no report at all.
    {"RefusalFromPostmasterKeepsTheRequestOrder", "request/refuse-lowercase-from-postmaster.eml", Kind::kNone, "", "",
     false, false, "", Source::kNotFound},
    {"RefusalTagInSubjectKeepsTheRequestOrder", "request/refuse-subject-from-postmaster.eml", Kind::kNone, "", "",
     false, false, "", Source::kNotFound},
    {"ForwardedMailIsNoReport", "ordinary/attachments-around-body.eml", Kind::kNone, "", "", false, false, "",
     Source::kNotFound},
    {"JapaneseOrdinaryMail", "ordinary/japanese-subject-and-jis-body.eml", Kind::kNone, "", "", false, false, "",
     Source::kNotFound},
};

// Parameterised over kReports with no setup of its own; every row is an independent case.
class DeliveryReportTest : public ::testing::TestWithParam<ReportCase> {};

// Checks the whole of one row: kind, recipient, status, permanent class, dead-address verdict and
// where the original Message-ID came from.
TEST_P(DeliveryReportTest, KindRecipientStatusAndOriginalId) {
  const ReportCase& c = GetParam();
  std::string mail = ReadTestMail(c.file);
  // Stops the case when the fixture text is empty, so an empty read (which AnalyzeReturnedMail
  // reads as kNone) is not compared field by field with the row.
  ASSERT_FALSE(mail.empty()) << c.file;
  ReturnedMailReport r = AnalyzeReturnedMail(mail);
  // Kinds are compared by their names, so a mismatch prints words such as "delayed-only" instead
  // of the bytes of an enum value.
  EXPECT_STREQ(ReturnedMailKindName(r.kind), ReturnedMailKindName(c.kind));
  EXPECT_EQ(r.recipient_address, c.recipient);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.permanent, c.permanent);
  EXPECT_EQ(r.NamesDeadAddress(), c.dead_address);
  std::string expected_id = c.original_id[0] == '\0' ? std::string() : std::string(c.original_id) + kOurs;
  EXPECT_EQ(r.original_message_id, expected_id);
  // As with the kind, the source is compared by name for a readable failure message.
  EXPECT_STREQ(OriginalIdSourceName(r.original_id_source), OriginalIdSourceName(c.source));
}

// A POP3 server hands the same mails over with CR LF line ends and the
// terminating "." line: the reading must not change.
TEST_P(DeliveryReportTest, SameResultInPopForm) {
  // Same row as the test above, but only its file is used; the expected values come from the LF
  // reading itself.
  const ReportCase& c = GetParam();
  std::string mail = ReadTestMail(c.file);
  ReturnedMailReport lf = AnalyzeReturnedMail(mail);
  // Compared with the LF reading rather than with the row, so this case checks only that the POP
  // form changes nothing, whatever the row expects.
  ReturnedMailReport pop = AnalyzeReturnedMail(ToPopText(mail));
  // Only the fields the receive run acts on are compared; recipients, permanent and the id source
  // are left out.
  EXPECT_EQ(pop.kind, lf.kind);
  EXPECT_EQ(pop.recipient_address, lf.recipient_address);
  EXPECT_EQ(pop.status, lf.status);
  EXPECT_EQ(pop.original_message_id, lf.original_message_id);
}

// The lambda turns each row's name into the test name, giving names such as
// Fixtures/DeliveryReportTest.KindRecipientStatusAndOriginalId/PostfixUserUnknown.
INSTANTIATE_TEST_SUITE_P(Fixtures, DeliveryReportTest, ::testing::ValuesIn(kReports),
                         [](const ::testing::TestParamInfo<ReportCase>& i) { return std::string(i.param.name); });

// The recipients of RFC 3464 reports, one row per recipient field block.
struct RecipientCase {
  // Used as the test name suffix, so unique across kRecipients.
  const char* name;
  const char* file;
  // Position in r.recipients, which keeps the order of the recipient field blocks in the
  // delivery-status part.
  size_t index;
  const char* final_recipient;
  // Expected "" where the block has no Original-Recipient field.
  const char* original_recipient;
  const char* action;
  const char* status;
  // Only the start of diagnostic_code is checked; an empty prefix accepts any Diagnostic-Code,
  // including none.
  const char* diagnostic_prefix;
  // Expected value of RecipientReport::failed, derived from Action (or a 5.x.x Status when Action
  // is missing).
  bool failed;
};

const RecipientCase kRecipients[] = {
    {"PostfixBothRecipientFields", "bounce/postfix-full-original.eml", 0, "nobody@mx.example.jp",
     "nobody@mx.example.jp", "failed", "5.1.1", "X-Postfix; unknown user", true},
    {"RunTogetherFirstIsDelayed", "failed/delivery-status-recipients-run-together.eml", 0,
     "first@relay.example.net", "", "delayed", "4.2.0", "", false},
    {"RunTogetherSecondFailed", "failed/delivery-status-recipients-run-together.eml", 1, "second@relay.example.net",
     "", "failed", "5.1.1", "smtp; 550 5.1.1 No such user", true},
    {"DiagnosticUnfolded", "failed/gmail-account-does-not-exist.eml", 0, "yamada.taro.notexist@gmail.com", "",
     "failed", "5.1.1", "smtp; 550-5.1.1 The email account that you tried to reach does not exist.", true},
    {"Base64EncodedStatusPart", "failed/report-parts-base64-encoded.eml", 0, "matsumoto@example.co.jp", "",
     "failed", "5.7.1", "smtp; 550 5.7.1", true},
    {"RelayedIsNoFailure", "delayed/relayed-and-delivered-success-notice.eml", 1, "aoki@legacy.example.net", "",
     "relayed", "2.0.0", "smtp; 250", false},
};

// Parameterised over kRecipients; each row reads its fixture anew.
class RecipientFieldsTest : public ::testing::TestWithParam<RecipientCase> {};

TEST_P(RecipientFieldsTest, ReadFromTheDeliveryStatusPart) {
  const RecipientCase& c = GetParam();
  ReturnedMailReport r = AnalyzeReturnedMail(ReadTestMail(c.file));
  // Stops before indexing when the report holds too few recipients, so r.recipients[c.index] is
  // never read out of range.
  ASSERT_GT(r.recipients.size(), c.index);
  const RecipientReport& got = r.recipients[c.index];
  EXPECT_EQ(got.final_recipient, c.final_recipient);
  EXPECT_EQ(got.original_recipient, c.original_recipient);
  EXPECT_EQ(got.action, c.action);
  EXPECT_EQ(got.status, c.status);
  // Compares the first n characters, n being the prefix length; a diagnostic shorter than the
  // prefix yields the whole shorter string and fails the comparison.
  EXPECT_EQ(got.diagnostic_code.substr(0, std::string(c.diagnostic_prefix).size()), c.diagnostic_prefix);
  EXPECT_EQ(got.failed, c.failed);
  // Every file here carries a delivery-status part, so each reading must rest on it rather than on
  // sender and words.
  EXPECT_TRUE(r.machine_readable);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RecipientFieldsTest, ::testing::ValuesIn(kRecipients),
                         [](const ::testing::TestParamInfo<RecipientCase>& i) { return std::string(i.param.name); });

// Small mails that isolate one rule each.
struct InlineCase {
  // Used as the test name suffix under the Rules prefix.
  const char* name;
  // The whole raw mail, header and body, with LF line ends.
  const char* mail;
  Kind kind;
  // Expected with its domain already written in, unlike kReports.
  const char* original_id;
  Source source;
};

// Each mail is built from adjacent string literals with short boundaries; each one isolates a
// single rule: delay before sender words, a report forwarded inside message/rfc822, Auto-Submitted
// "no", a quoted bounce subject, a feedback report without its part, empty brackets and the empty
// mail.
const InlineCase kInline[] = {
    // A delay warning whose sender and subject match the analyzer's words
    // for returned mail is still a delay warning.
    {"DelayReportFromMailerDaemonWithReturnedMailSubject",
     "From: MAILER-DAEMON@mx.example.jp\nSubject: Returned mail: User unknown\n"
     "Content-Type: multipart/report; report-type=delivery-status; boundary=b\n\n"
     "--b\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx\n\n"
     "Final-Recipient: rfc822; a@example.jp\nAction: delayed\nStatus: 4.4.1\n--b--\n",
     Kind::kDelayedOnly, "", Source::kNotFound},
    {"PlainDelayWarningKnownBySendmailsMark",
     "From: MAILER-DAEMON@mx.example.jp\nSubject: Returned mail: see transcript for details\n"
     "Auto-Submitted: auto-generated (warning-timeout)\nReferences: <3.3.3@lorwen.example.jp>\n\n"
     "The original message was received 4 hours ago.\n",
     Kind::kDelayedOnly, "3.3.3@lorwen.example.jp", Source::kReferences},
    {"PlainDelayWarningKnownBySubject",
     "From: postmaster@mx.example.jp\nSubject: DELAYED: June newsletter\n\nYour message to x@example.jp is delayed.\n",
     Kind::kDelayedOnly, "", Source::kNotFound},
    {"ReportWithoutStatusPartFallsBackToWords",
     "From: postmaster@mx.example.jp\nSubject: Undeliverable\n"
     "Content-Type: multipart/report; report-type=delivery-status; boundary=b\n\n"
     "--b\nContent-Type: text/plain\n\nDelivery has failed.\n--b\nContent-Type: text/rfc822-headers\n\n"
     "Message-ID: <1.2.3@lorwen.example.jp>\n--b--\n",
     Kind::kFailed, "1.2.3@lorwen.example.jp", Source::kEnclosedHeaders},
    {"ReportForwardedAsAttachment",
     "From: helpdesk@example.jp\nSubject: Fwd: bounce\nContent-Type: multipart/mixed; boundary=o\n\n"
     "--o\nContent-Type: text/plain\n\nsee attached\n--o\nContent-Type: message/rfc822\n\n"
     "From: MAILER-DAEMON@mx\nContent-Type: multipart/report; report-type=delivery-status; boundary=i\n\n"
     "--i\nContent-Type: message/delivery-status\n\nFinal-Recipient: rfc822; x@example.jp\nAction: failed\n"
     "Status: 5.1.1\n--i\nContent-Type: text/rfc822-headers\n\nMessage-ID: <9.9.9@lorwen.example.jp>\n--i--\n--o--\n",
     Kind::kFailed, "9.9.9@lorwen.example.jp", Source::kEnclosedHeaders},
    {"AutoSubmittedNoIsAnOrdinaryReply",
     "From: taro@example.jp\nAuto-Submitted: no\nSubject: Re: June newsletter\nIn-Reply-To: <5.5.5@lorwen.example.jp>\n\n"
     "Thank you.\n",
     Kind::kNone, "5.5.5@lorwen.example.jp", Source::kReferences},
    {"HumanReplyQuotingABounceSubject",
     "From: taro@example.jp\nSubject: Re: Undeliverable: June newsletter\n\nI got this, why?\n", Kind::kNone, "",
     Source::kNotFound},
    {"FeedbackReportWithoutItsPart",
     "From: fbl@isp.example\nContent-Type: multipart/report; report-type=feedback-report; boundary=f\n\n"
     "--f\nContent-Type: text/plain\n\nabuse report\n--f\nContent-Type: message/rfc822\n\n"
     "To: k@isp.example\nMessage-ID: <7.7.7@lorwen.example.jp>\n\nx\n--f--\n",
     Kind::kComplaint, "7.7.7@lorwen.example.jp", Source::kEnclosedMessage},
    // An empty "<>" names no message; the search goes on to the next source.
    {"EmptyBracketsAreNoMessageId",
     "From: MAILER-DAEMON@mx\nReferences: <1.1.1@lorwen.example.jp> <>\nIn-Reply-To: <>\n"
     "Content-Type: multipart/report; report-type=delivery-status; boundary=b\n\n"
     "--b\nContent-Type: message/delivery-status\n\nFinal-Recipient: rfc822; x@example.jp\nAction: failed\n"
     "--b\nContent-Type: text/rfc822-headers\n\nMessage-ID: <>\n--b--\n",
     Kind::kFailed, "", Source::kNotFound},
    {"EmptyMail", "", Kind::kNone, "", Source::kNotFound},
};

// Parameterised over kInline; no fixture files are read.
class InlineReportTest : public ::testing::TestWithParam<InlineCase> {};

// Checks only the kind and the original Message-ID with its source; recipients and status are not
// part of these rules.
TEST_P(InlineReportTest, Kind) {
  const InlineCase& c = GetParam();
  ReturnedMailReport r = AnalyzeReturnedMail(c.mail);
  EXPECT_STREQ(ReturnedMailKindName(r.kind), ReturnedMailKindName(c.kind));
  // Compared as written, since the inline ids already hold the domain; for
  // EmptyBracketsAreNoMessageId "" is expected even though References starts with a non-empty ID,
  // because only its last ID counts and that one, like In-Reply-To and the enclosed Message-ID, is
  // "<>".
  EXPECT_EQ(r.original_message_id, c.original_id);
  EXPECT_STREQ(OriginalIdSourceName(r.original_id_source), OriginalIdSourceName(c.source));
}

// The Rules prefix keeps these names apart from the Fixtures instantiations of the other two
// suites.
INSTANTIATE_TEST_SUITE_P(Rules, InlineReportTest, ::testing::ValuesIn(kInline),
                         [](const ::testing::TestParamInfo<InlineCase>& i) { return std::string(i.param.name); });

}  // namespace
